/*
 * Tests the clipboard's text conversions: UTF-8 to UTF-16 and back, replacing malformed input with
 * U+FFFD, and reading and writing NUL-terminated little-endian UTF-16 byte blocks. Each test walks
 * a table of named cases and streams the name on failure, so a broken case reports itself.
 */
#include "core/src/clipboard/clipboard_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::platform {
namespace {

// Each case is checked in both directions, so well-formed text, including empty input and CRLF
// line ends, must convert without loss.
TEST(ClipboardText, Utf8AndUtf16RoundTrip) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"ASCII", "copy me", u"copy me"},
      {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
      {"three-byte", "\xE2\x82\xAC" "5", u"\u20AC5"},
      {"outside the BMP takes a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"line ends kept", "a\r\nb", u"a\r\nb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.name;
  }
}

TEST(ClipboardText, MalformedInputBecomesReplacementCharacters) {
  struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // The expected outputs fix how many replacement characters each bad sequence yields: two for the
  // overlong two-byte case, but one for the cut-short and overlong three-byte cases.
  const Utf8Case fromUtf8[] = {
      {"stray byte", "a\xFF" "b", u"a\uFFFDb"},
      {"lone continuation", "\x80", u"\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD"},
      {"cut short at the end", "x\xE2\x82", u"x\uFFFD"},
      {"cut short by the next character", "\xE2\x82" "A", u"\uFFFD" "A"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
  };
  for (const Utf8Case& c : fromUtf8) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.name;

  struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  // Each unpaired surrogate becomes one replacement character, and the character after it is still
  // converted.
  const Utf16Case fromUtf16[] = {
      {"high surrogate at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
      {"lone low surrogate", u"\xDE00" "b", "\xEF\xBF\xBD" "b"},
      {"high surrogate before a letter", u"\xD83D" "c", "\xEF\xBF\xBD" "c"},
  };
  for (const Utf16Case& c : fromUtf16) EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.name;
}

TEST(ClipboardText, Utf16BlocksEndAtTheirNulOrTheirSize) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    std::string text;
  };
  // A block is read as little-endian 16-bit units up to the first zero unit or the end, and a
  // trailing odd byte is dropped.
  const Case cases[] = {
      {"NUL-terminated", {'h', 0, 'i', 0, 0, 0}, "hi"},
      {"bytes after the NUL are not text", {'h', 0, 0, 0, 'x', 0}, "h"},
      {"no NUL at all", {'h', 0, 'i', 0}, "hi"},
      {"odd last byte ignored", {'h', 0, 'i'}, "h"},
      {"empty block", {}, ""},
      {"only a NUL", {0, 0}, ""},
      {"little-endian units", {0xAC, 0x20, 0, 0}, "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(textFromUtf16Block(c.block), c.text) << c.name;

  // Writing appends a zero unit, so even empty text yields a two-byte block.
  EXPECT_EQ(utf16BlockFromText("h\xC3\xA9"), (std::vector<uint8_t>{'h', 0, 0xE9, 0, 0, 0}));
  EXPECT_EQ(utf16BlockFromText(""), (std::vector<uint8_t>{0, 0}));
}

}  // namespace
}  // namespace zorvane::platform
