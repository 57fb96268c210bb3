#pragma once
// The JSON reader. The writer is Value::dump (json_value.h).
//
// The reader takes one value with optional surrounding whitespace (space,
// tab, line feed, carriage return) after an optional UTF-8 byte-order mark.
// It accepts containers nested at most 64 deep below the top-level value,
// keeps duplicate keys in order, copies string bytes unchecked (no UTF-8
// validation), reads numbers without a fraction or exponent as int64
// (saturating) and others as double (infinity on overflow, zero on
// underflow). It never reads past the end of the text and never throws.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zorvane/core/json_value.h"

namespace zorvane::json {

struct ParseError {
  // Byte position, counted after a skipped byte-order mark, at which
  // reading stopped (see json_reader.cpp for each message's position).
  std::size_t offset = 0;
  std::string message;  // the first error met
};

// The value, or nothing with *error filled (when error is not null). On
// success *error is left untouched.
std::optional<Value> parse(std::string_view text, ParseError* error);

}  // namespace zorvane::json
