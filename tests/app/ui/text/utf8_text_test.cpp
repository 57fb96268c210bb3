/*
 * Pins how the UTF-8 helpers cut and measure text, so that no result ends inside a character.
 * Prefixes are limited by a byte budget, and cluster bounds mark the places where a reader's
 * characters begin and end. copyToBuffer fills a fixed array to its size. The cases show that
 * stray and cut sequences are split into single bytes rather than dropped.
 */
#include "app/src/ui/text/utf8_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zorvane::ui {
namespace {

// maxBytes is the byte budget the prefix may use; the result may be shorter but never ends
// mid-character.
struct PrefixCase {
  const char* name;
  std::string text;
  std::size_t maxBytes;
  std::string expected;
};

TEST(Utf8Text, PrefixNeverEndsInsideACharacter) {
  // A cut sequence is not a whole character, so its bytes count one by one: with a budget of 3,
  // "ab" and the cut sequence's first byte are kept.
  const PrefixCase cases[] = {
      {"ascii fits", "abc", 5, "abc"},
      {"ascii cut", "abcdef", 4, "abcd"},
      {"two-byte char not split", "ab\xC3\xA9", 3, "ab"},
      {"two-byte char whole", "ab\xC3\xA9", 4, "ab\xC3\xA9"},
      {"three-byte em dash not split", "a\xE2\x80\x94z", 3, "a"},
      {"four-byte emoji not split", "\xF0\x9F\x98\x80!", 3, ""},
      {"stray continuation byte counts alone", "\x80\x80x", 2, "\x80\x80"},
      {"truncated sequence at the end counts bytewise", "ab\xE2\x80", 3, "ab\xE2"},
      {"zero budget", "abc", 0, ""},
      {"empty", "", 10, ""},
  };
  for (const PrefixCase& c : cases) {
    EXPECT_EQ(std::string(utf8Prefix(c.text, c.maxBytes)), c.expected) << c.name;
  }
}

TEST(Utf8Text, LastCharacterLength) {
  // An empty text has no last character, so the length is 0.
  EXPECT_EQ(utf8LastCharLength(""), 0u);
  EXPECT_EQ(utf8LastCharLength("ab"), 1u);
  EXPECT_EQ(utf8LastCharLength("a\xC2\xB7"), 2u);
  EXPECT_EQ(utf8LastCharLength("a\xE2\x80\x94"), 3u);
  EXPECT_EQ(utf8LastCharLength("\xF0\x9F\x98\x80"), 4u);
  // The final two bytes start a sequence that never ends, so only the last byte counts as the
  // final character.
  EXPECT_EQ(utf8LastCharLength("a\xE2\x80"), 1u) << "a cut sequence is taken apart byte by byte";
}

// Cuts fall between what a reader takes for one character, in any script.
TEST(Utf8Text, ClusterBoundsKeepMarksWithTheirLetters) {
  // The bounds include 0 and the text's length, so n characters give n + 1 entries and an empty
  // text gives none. A combining mark or joiner adds its bytes to the preceding character instead
  // of starting a new one.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::size_t> bounds;
  } cases[] = {
      {"empty", "", {}},
      {"ascii", "ab", {0, 1, 2}},
      {"Cyrillic, two bytes each", "\xD0\x90\xD0\x91", {0, 2, 4}},
      {"Greek with a combining acute", "\xCE\xB1\xCC\x81\xCE\xB2", {0, 4, 6}},
      {"e and a combining acute", "e\xCC\x81x", {0, 3, 4}},
      {"CJK, three bytes each", "\xE5\xB7\xA5\xE4\xBD\x9C", {0, 3, 6}},
      {"Arabic letters with harakat", "\xD8\xA8\xD9\x90\xD8\xB3\xD9\x92\xD9\x85", {0, 4, 8, 10}},
      {"Devanagari vowel sign and virama", "\xE0\xA4\xA8\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
       {0, 3, 9, 15}},
      {"Japanese kana voicing mark", "\xE3\x81\x8B\xE3\x82\x99\xE3\x81\x82", {0, 6, 9}},
      {"emoji with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDx", {0, 8, 9}},
      {"emoji joined by ZWJ", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBBx", {0, 11, 12}},
      {"heart with a variation selector", "\xE2\x9D\xA4\xEF\xB8\x8Fx", {0, 6, 7}},
      {"two flags are two pairs", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
       {0, 8, 16}},
      {"bad bytes stand alone, a mark after one joins it", "\xFF\xCC\x81\x80" "a", {0, 3, 4, 5}},
      {"a mark first starts the text", "\xCC\x81" "a", {0, 2, 3}},
      {"a cut sequence at the end", "a\xE2\x80", {0, 1, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ClusterBounds(c.text), c.bounds) << c.name;
}

TEST(Utf8Text, CopyToBufferCutsAtABoundaryAndTerminates) {
  char buffer[6];
  // Filling the buffer with 'x' first shows that the terminator is really written and not left
  // over from a zeroed buffer.
  std::memset(buffer, 'x', sizeof(buffer));
  // copyToBuffer takes the array's size from its type, so 6 bytes leave 5 for text plus the
  // terminator.
  copyToBuffer(buffer, "abcd\xC3\xA9");  // 6 bytes: the 2-byte char does not fit in 5
  EXPECT_STREQ(buffer, "abcd");
  copyToBuffer(buffer, "hi");
  EXPECT_STREQ(buffer, "hi");
  copyToBuffer(buffer, "abcdefgh");
  // ASCII has no multi-byte character to protect, so it is cut at exactly 5 bytes.
  EXPECT_STREQ(buffer, "abcde");
}

}  // namespace
}  // namespace zorvane::ui
