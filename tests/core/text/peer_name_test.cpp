// A peer's name as received: bounded to 64 characters, cut between
// characters, without control characters, valid UTF-8; ordinary names in any
// script unchanged.

#include "core/src/text/peer_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvane::core {
namespace {

// Concatenates piece times times; zero times gives an empty string.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kMark = "\xEF\xBF\xBD";  // U+FFFD

// What the rows show: control characters are removed before counting. The 64 limit counts
// characters, so 70 two-byte characters keep 64. 63 characters plus a four-byte one make exactly
// 64, so the last is kept whole. Each invalid byte becomes one kMark, so the two-byte overlong
// form gives two marks. A sequence left unfinished at the very end is dropped rather than marked.
TEST(PeerName, Cases) {
  struct Case {
    const char* what;
    std::string raw;
    std::string clean;
  };
  const Case cases[] = {
      {"plain", "Desk PC", "Desk PC"},
      {"empty", "", ""},
      {"accents", "B\xC3\xBCro-PC Zo\xC3\xAB", "B\xC3\xBCro-PC Zo\xC3\xAB"},
      {"CJK", "\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4", "\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4"},
      {"emoji (4 bytes)", "Studio \xF0\x9F\x8E\xA7", "Studio \xF0\x9F\x8E\xA7"},
      {"line breaks, tab and escape dropped", "Lab\r\nPC\t\x1B[31mred", "LabPC[31mred"},
      {"NUL and DEL dropped", std::string("a\0b\x7F" "c", 5), "abc"},
      {"C1 controls dropped (NEL, CSI)", "a\xC2\x85" "b\xC2\x9B" "c", "abc"},
      {"U+00A0 is not a control", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"64 characters kept", repeat("n", 64), repeat("n", 64)},
      {"65 cut to 64", repeat("n", 65), repeat("n", 64)},
      {"the limit counts characters, not bytes", repeat("\xC3\xA9", 70), repeat("\xC3\xA9", 64)},
      {"a cut never splits a character", repeat("x", 63) + "\xF0\x9F\x8E\xA7" + "y",
       repeat("x", 63) + "\xF0\x9F\x8E\xA7"},
      {"controls do not count towards the limit", repeat("\x07", 100) + repeat("k", 70), repeat("k", 64)},
      {"a byte that starts nothing is marked", "a\xFF" "b", "a" + kMark + "b"},
      {"a lone continuation byte is marked", "a\x80" "b", "a" + kMark + "b"},
      {"an overlong form is marked", "a\xC0\xAF" "b", "a" + kMark + kMark + "b"},
      {"a surrogate is marked", "a\xED\xA0\x80" "b", "a" + kMark + "b"},
      {"an unfinished sequence inside is marked", "a\xC3" "b", "a" + kMark + "b"},
      {"an unfinished sequence at the end is dropped", "name\xE2\x82", "name"},
  };
  // Each row feeds its raw bytes through cleanPeerName and labels a failure with its description.
  for (const Case& c : cases) EXPECT_EQ(cleanPeerName(c.raw), c.clean) << c.what;
}

TEST(PeerName, SixtyThousandBytesWithControlsBecomeSixtyFourCharacters) {
  std::string raw;
  while (raw.size() < 60000) raw += "Evil\n\x1B]0;title\x07PC\xC3\xA9 ";
  const std::string clean = cleanPeerName(raw);
  EXPECT_EQ(clean, "Evil]0;titlePC\xC3\xA9 Evil]0;titlePC\xC3\xA9 Evil]0;titlePC\xC3\xA9 Evil]0;titlePC\xC3\xA9 ");
  // The output is already within every rule, so cleaning it again must return it unchanged.
  EXPECT_EQ(cleanPeerName(clean), clean) << "cleaning twice changes nothing";
}

}  // namespace
}  // namespace zorvane::core
