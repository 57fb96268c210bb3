#include "app/src/ui/text/utf8_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zorvane::ui {
namespace {

struct PrefixCase {
  const char* name;
  std::string text;
  std::size_t maxBytes;
  std::string expected;
};

TEST(Utf8Text, PrefixNeverEndsInsideACharacter) {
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
  EXPECT_EQ(utf8LastCharLength(""), 0u);
  EXPECT_EQ(utf8LastCharLength("ab"), 1u);
  EXPECT_EQ(utf8LastCharLength("a\xC2\xB7"), 2u);
  EXPECT_EQ(utf8LastCharLength("a\xE2\x80\x94"), 3u);
  EXPECT_EQ(utf8LastCharLength("\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(utf8LastCharLength("a\xE2\x80"), 1u) << "a cut sequence is taken apart byte by byte";
}

TEST(Utf8Text, CopyToBufferCutsAtABoundaryAndTerminates) {
  char buffer[6];
  std::memset(buffer, 'x', sizeof(buffer));
  copyToBuffer(buffer, "abcd\xC3\xA9");  // 6 bytes: the 2-byte char does not fit in 5
  EXPECT_STREQ(buffer, "abcd");
  copyToBuffer(buffer, "hi");
  EXPECT_STREQ(buffer, "hi");
  copyToBuffer(buffer, "abcdefgh");
  EXPECT_STREQ(buffer, "abcde");
}

}  // namespace
}  // namespace zorvane::ui
