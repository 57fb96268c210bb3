/*
 * Converts clipboard text between UTF-8 strings and little-endian, zero-terminated UTF-16 byte
 * blocks. The block functions wrap the two string converters, packing or unpacking two bytes per
 * code unit, and unpaired surrogates come out as the replacement character.
 */
#include "core/src/clipboard/clipboard_text.h"
#include "core/src/text/utf8.h"
#include "core/src/text/utf8_decode.h"

namespace zorvane::platform {
namespace {

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // For example, U+1F600 leaves 0xF600, giving the pair 0xD83D, 0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // A valid sequence never yields more code units than bytes, so this usually avoids regrowth.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // A bad sequence is replaced as a whole up to the byte that broke it,
    // which then starts over; so is one the end of the text cut short.
    const core::Utf8Char c = core::decodeUtf8At(utf8, i);
    appendUtf16(out, c.cp);
    i += c.used;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    // Joins a pair only when a low surrogate really follows; the bound check covers a high one at
    // the end.
    if (isHighSurrogate(u) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
      core::appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
      core::appendUtf8(out, core::kReplacementChar);
    } else {
      core::appendUtf8(out, u);
    }
  }
  return out;
}

std::string textFromUtf16Block(std::span<const uint8_t> block) {
  std::u16string units;
  // A trailing odd byte is ignored, and the first zero unit ends the text.
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    // Low byte first.
    const auto unit = static_cast<char16_t>(block[i] | block[i + 1] << 8);
    if (unit == 0) break;
    units += unit;
  }
  return utf16ToUtf8(units);
}

std::vector<uint8_t> utf16BlockFromText(std::string_view utf8) {
  const std::u16string units = utf8ToUtf16(utf8);
  std::vector<uint8_t> block;
  block.reserve(2 * units.size() + 2);
  for (char16_t u : units) {
    block.push_back(static_cast<uint8_t>(u));
    block.push_back(static_cast<uint8_t>(u >> 8));
  }
  // The zero unit that terminates the block.
  block.push_back(0);
  block.push_back(0);
  return block;
}

}  // namespace zorvane::platform
