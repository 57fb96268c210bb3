#pragma once
// Cutting UTF-8 text to a byte budget without splitting a character. Names
// and labels come from peers, monitors and files; a cut inside a multi-byte
// sequence would leave an invalid byte that the font draws as a replacement
// glyph and that breaks the text where it is later joined or sent on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::ui {

// The longest prefix of text that is at most maxBytes long and does not end
// inside a UTF-8 sequence. Bytes that are not valid UTF-8 count as one
// character each, so malformed input is still cut and never grows.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// The length in bytes of the last character of text (0 for an empty text).
std::size_t utf8LastCharLength(std::string_view text);

// Where text may be cut without splitting a character or parting a mark
// from the letter it belongs to: the byte offsets where each user-perceived
// character starts (a letter with the combining marks, joiners, variation
// selectors or skin tones after it; a pair of flag letters), ascending,
// then text.size(). Empty for an empty text. Bytes that are not valid
// UTF-8 stand alone, as in utf8Prefix.
std::vector<std::size_t> utf8ClusterBounds(std::string_view text);

// Copies text into a NUL-terminated buffer of the given capacity (the edit
// buffers of text fields), cut at a character boundary to capacity - 1 bytes.
void copyToBuffer(char* buffer, std::size_t capacity, std::string_view text);

template <std::size_t N>
void copyToBuffer(char (&buffer)[N], std::string_view text) {
  copyToBuffer(buffer, N, text);
}

}  // namespace zorvane::ui
