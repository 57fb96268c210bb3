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

// The code point of the well-formed sequence of length n at text[pos].
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t n) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
  switch (n) {
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    default: return byte(0);
  }
}

// Marks that belong to the character before them: combining diacritics of
// every script, the vowel signs and viramas of the Indic scripts, Thai
// vowels and tones, kana voicing marks, joiners, variation selectors, skin
// tones and tag characters.
bool extendsPrevious(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kMarks[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
      {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
      {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
      {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
      {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF},
      {0x1DC0, 0x1DFF}, {0x200C, 0x200D}, {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A},
      {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
  };
  for (const Range& r : kMarks) {
    if (c >= r.first && c <= r.last) return true;
  }
  // The Indic blocks share one layout: signs at 0x01-0x03, nukta, vowel
  // signs and virama at 0x3C-0x4D, length marks at 0x55-0x57, vowel signs
  // at 0x62-0x63 of each 128.
  if (c >= 0x0900 && c <= 0x0DFF) {
    const char32_t at = c & 0x7F;
    return (at >= 0x01 && at <= 0x03) || (at >= 0x3C && at <= 0x4D && at != 0x3D) || (at >= 0x55 && at <= 0x57) ||
           (at >= 0x62 && at <= 0x63);
  }
  return false;
}

bool regionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

}  // namespace

std::vector<std::size_t> utf8ClusterBounds(std::string_view text) {
  std::vector<std::size_t> bounds;
  bool joined = false;    // the previous character was a zero-width joiner
  int flagLetters = 0;    // regional indicators in a row before this one
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = charLengthAt(text, pos);
    const bool wellFormed = n > 1 || static_cast<unsigned char>(text[pos]) < 0x80;
    const char32_t c = wellFormed ? decodeAt(text, pos, n) : 0xFFFD;
    const bool pairsFlag = regionalIndicator(c) && flagLetters % 2 == 1;
    const bool starts = bounds.empty() || !wellFormed || !(extendsPrevious(c) || joined || pairsFlag);
    if (starts) bounds.push_back(pos);
    flagLetters = regionalIndicator(c) ? flagLetters + 1 : 0;
    joined = wellFormed && c == 0x200D;
    pos += n;
  }
  if (!text.empty()) bounds.push_back(text.size());
  return bounds;
}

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
