#include "app/src/ui/text/utf8_text.h"

#include <cstring>

namespace zorvane::ui {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length a lead byte announces, or 1 for a byte that cannot start a
// sequence (a stray continuation byte or an invalid lead).
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Length of the well-formed sequence starting at text[pos], or 1 when the
// bytes there do not form one (each bad byte then stands alone).
std::size_t charLengthAt(std::string_view text, std::size_t pos) {
  const std::size_t want = sequenceLength(static_cast<unsigned char>(text[pos]));
  if (want == 1 || pos + want > text.size()) return 1;
  for (std::size_t i = 1; i < want; ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[pos + i]))) return 1;
  }
  return want;
}

}  // namespace

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + charLengthAt(text, end);
    if (next > maxBytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::size_t utf8LastCharLength(std::string_view text) {
  std::size_t pos = 0;
  std::size_t last = 0;
  while (pos < text.size()) {
    last = charLengthAt(text, pos);
    pos += last;
  }
  return last;
}

void copyToBuffer(char* buffer, std::size_t capacity, std::string_view text) {
  if (capacity == 0) return;
  const std::string_view cut = utf8Prefix(text, capacity - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

}  // namespace zorvane::ui
