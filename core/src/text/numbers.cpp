/*
 * Reads a port the way atoi and a 16-bit field would, and turns hex-digit text into bytes,
 * skipping white space.
 */
#include "core/src/text/numbers.h"

#include "core/src/text/ascii.h"

namespace zorvane::core {

uint16_t portFromText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Cutting to 16 bits at every step keeps the value modulo 2^16 with no overflow: "70000" gives
    // 4464.
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  // Negation also wraps modulo 2^16, so "-1" gives 65535.
  return negative ? static_cast<uint16_t>(0u - value) : value;
}

std::optional<std::vector<uint8_t>> hexBytesFromText(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  // -1 means no high digit is waiting for its pair.
  int pending = -1;
  for (char c : text) {
    if (isAsciiSpace(c)) continue;
    const int digit = hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    if (pending < 0) {
      pending = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(pending << 4 | digit));
      pending = -1;
    }
  }
  // A digit left over means an odd digit count.
  if (pending >= 0) return std::nullopt;
  return bytes;
}

}  // namespace zorvane::core
