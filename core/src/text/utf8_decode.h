#pragma once
// Reading one UTF-8 sequence from text that may be malformed (peer names,
// clipboard text). A bad sequence counts as one character up to the byte
// that broke it; that byte then starts the next one.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvane::core {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Utf8Char {
  char32_t cp = kReplacementChar;  // U+FFFD where the bytes are not a well-formed sequence
  std::size_t used = 0;            // bytes it takes, at least 1
  bool cutAtEnd = false;           // a good start that the end of the text cut short
};

// `at` must be below text.size().
inline Utf8Char decodeUtf8At(std::string_view text, std::size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  // Sequence length and the smallest code point it may carry (anything
  // smaller is an overlong form).
  std::size_t length = 1;
  char32_t cp = lead;
  char32_t minimum = 0;
  if (lead >= 0x80) {
    length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    }
  }
  Utf8Char result;
  result.used = 1;
  if (length == 0) return result;
  while (result.used < length) {
    if (at + result.used >= text.size()) {
      result.cutAtEnd = true;
      return result;
    }
    const auto next = static_cast<uint8_t>(text[at + result.used]);
    if ((next & 0xC0) != 0x80) return result;
    cp = (cp << 6) | (next & 0x3F);
    ++result.used;
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return result;
  result.cp = cp;
  return result;
}

}  // namespace zorvane::core
