#pragma once
// Whole numbers read from the settings and state files. The files may hold
// either kind for a number (1 and 1.0 read differently), and hand-edited
// files may hold anything.

#include <cmath>
#include <cstdint>
#include <optional>

#include "zorvane/core/json_value.h"

namespace zorvane::core {

// An int as it is, a double truncated toward zero. Nothing for other kinds,
// and nothing for a double that is not finite or lies outside the int64
// range: converting one of those would be undefined, so it counts as a value
// of the wrong kind.
inline std::optional<int64_t> wholeNumber(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->kind() == json::ValueKind::Int) return value->intValue();
  if (value->kind() != json::ValueKind::Double) return std::nullopt;
  const double d = value->doubleValue();
  // -2^63 is a double exactly; 2^63 is the first one out of range.
  if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(d);
}

// The low bits of a whole number, as the field's width keeps them.
template <class Unsigned>
Unsigned lowBits(int64_t n) {
  return static_cast<Unsigned>(static_cast<uint64_t>(n));
}

}  // namespace zorvane::core
