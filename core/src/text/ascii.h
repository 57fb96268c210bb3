#pragma once
// Character tests of the ASCII range for text the program parses (JSON,
// capabilities strings, beacons, hex keys, device names). Deliberately not
// <cctype>: those follow the process's locale and take only non-negative ints.

#include <string>
#include <string_view>

namespace zorvane::core {

// 0..15 for a hex digit of either case, -1 for anything else.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only A-Z change; every other byte (UTF-8 included) stays as it is.
inline std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zorvane::core
