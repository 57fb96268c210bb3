// json::parse on arbitrary bytes; every accepted document must write (compact
// and pretty) to text that reads back and writes to the same text again.
// Doubles are written with six significant digits, so the first write may
// change a value; from there on the text is stable. The one exception is a
// negative zero double: it is written "-0", which reads back as the int 0.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "zorvane/core/json.h"

namespace {

using zorvane::json::Value;
using zorvane::json::ValueKind;

bool holdsNegativeZero(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Double: return v.doubleValue() == 0.0 && std::signbit(v.doubleValue());
    case ValueKind::Array:
      for (const Value& e : v.asArray()) {
        if (holdsNegativeZero(e)) return true;  // at most 65 deep: from the reader
      }
      return false;
    case ValueKind::Object:
      for (const auto& m : v.asObject()) {
        if (holdsNegativeZero(m.second)) return true;
      }
      return false;
    default: return false;
  }
}

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void checkStable(const Value& value, bool pretty, bool negativeZero) {
  const std::string first = value.dump(pretty);
  zorvane::json::ParseError error;
  auto again = zorvane::json::parse(first, &error);
  if (!again) fail(error.message.c_str(), first);
  const std::string second = again->dump(pretty);
  if (!negativeZero && second != first) fail("text changed on re-reading", first);
  // After one round any negative zero has become the int 0.
  auto third = zorvane::json::parse(second, nullptr);
  if (!third) fail("second text does not read", second);
  if (third->dump(pretty) != second) fail("text not stable", second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zorvane::json::ParseError error;
  auto value = zorvane::json::parse(text, &error);
  if (!value) {
    if (error.message.empty() || error.offset > size) fail("bad error record", text);
    return 0;
  }
  const bool negativeZero = holdsNegativeZero(*value);
  checkStable(*value, false, negativeZero);
  checkStable(*value, true, negativeZero);
  return 0;
}
