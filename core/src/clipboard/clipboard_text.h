#pragma once
// Clipboard text between the item's UTF-8 and the UTF-16 the Windows
// clipboard keeps (CF_UNICODETEXT: little-endian units ending in a NUL).
// Malformed input never fails: each bad sequence becomes U+FFFD, as the
// system's own conversions do, so a paste loses a character, not the text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::platform {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// The text in a CF_UNICODETEXT block: units up to the first NUL or the end
// of the block, whichever comes first (a block may be larger than its text
// and need not hold a NUL at all); an odd last byte is ignored.
std::string textFromUtf16Block(std::span<const uint8_t> block);

// The CF_UNICODETEXT block of a text, its NUL included.
std::vector<uint8_t> utf16BlockFromText(std::string_view utf8);

}  // namespace zorvane::platform
