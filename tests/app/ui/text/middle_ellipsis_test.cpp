// Texts shortened in their middle keep their start and their end, whole
// characters of any script, and fit their room.
#include "app/src/ui/text/middle_ellipsis.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/src/ui/text/utf8_text.h"

namespace zorvane::ui {
namespace {

// One unit per character as a reader counts them, so the cases read as
// counts.
float characters(std::string_view text) { return static_cast<float>(utf8ClusterBounds(text).size()) - 1.0f; }
// utf8ClusterBounds returns no bounds for an empty text, so characters() would give -1; this
// version reports 0 instead.
float charactersOrNone(std::string_view text) { return text.empty() ? 0.0f : characters(text); }

TEST(MiddleEllipsis, KeepsTheStartAndTheEndThatDiffers) {
  const std::string key = "VENDOR-MODEL-SERIAL-" + std::string(24, '0');  // 44 characters shared
  // The room counts the dots as well. With room 7, "..." takes three and four remain, split two
  // and two as ab...ij. With room 8 the spare fifth goes to the start, giving abc...ij. With room
  // 20 the key keeps 9 characters at the start and 8 at the end.
  const struct {
    const char* name;
    std::string text;
    float room;
    std::string expected;
  } cases[] = {
      {"fits", "abc", 5, "abc"},
      {"exactly fits", "abcdefgh", 8, "abcdefgh"},
      {"even share", "abcdefghij", 7, "ab...ij"},
      {"the start takes the odd one", "abcdefghij", 8, "abc...ij"},
      {"keys sharing 44 characters keep their ends", key + "42", 20, "VENDOR-MO...00000042"},
      {"its neighbour reads apart", key + "43", 20, "VENDOR-MO...00000043"},
      {"Cyrillic",
       "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x87\xD0\xB0\xD1\x8F "
       "\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x86\xD0\xB8\xD1\x8F \xD0\x90",
       10, "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE...\xD1\x8F \xD0\x90"},
      {"CJK",
       "\xE5\xB7\xA5\xE4\xBD\x9C\xE7\xAB\x99\xE7\xAC\xAC\xE4\xB8\x80"
       "\xE5\x8F\xB7\xE6\x9C\xBA\xE5\x99\xA8\xE4\xBA\xBA",
       8, "\xE5\xB7\xA5\xE4\xBD\x9C\xE7\xAB\x99...\xE5\x99\xA8\xE4\xBA\xBA"},
      {"Arabic marks stay with their letters",
       "\xD8\xA8\xD9\x90\xD8\xB3\xD9\x92\xD9\x85\xD9\x90\xD8\xA7\xD9\x84\xD9\x84\xD9\x8E\xD9\x87\xD9\x90", 6,
       "\xD8\xA8\xD9\x90\xD8\xB3\xD9\x92...\xD9\x87\xD9\x90"},
      {"flags stay pairs, a room too narrow keeps one each side",
       "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9\xF0\x9F\x87"
       "\xAA\xF0\x9F\x87\xB8",
       3, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA...\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8"},
      {"bad bytes pass through whole", "\xFF\xFE" "abcdef\xC3", 7, "\xFF\xFE...f\xC3"},
      {"too narrow: a character each side", "abcdefgh", 1, "a...h"},
      {"three characters are never shortened", "abc", 1, "abc"},
  };
  // The measure is characters(), so room here is a count of characters, not of pixels.
  for (const auto& c : cases) EXPECT_EQ(shortenInMiddle(c.text, c.room, characters), c.expected) << c.name;
}

// Every room for texts mixing scripts: the result is a start and an end of
// the text at character bounds, joined by "...", and fits when the room
// holds at least a character each side.
TEST(MiddleEllipsis, CutsOnlyBetweenCharactersAndFits) {
  // The expected results are not written out here; each output is checked against the text's own
  // cluster bounds below.
  const std::vector<std::string> texts = {
      "Workstation-Alpha-Conference-Room-Third-Floor",
      "\xCE\xA3\xCF\x84\xCE\xB1\xCE\xB8\xCE\xBC\xCF\x8C\xCF\x82 "
      "\xCE\x95\xCF\x81\xCE\xB3\xCE\xB1\xCF\x83\xCE\xAF\xCE\xB1\xCF\x82 \xCE\x92",
      "\xE3\x81\x8B\xE3\x82\x99\xE3\x81\x8D\xE3\x82\x99\xE5\xB7\xA5\xE4\xBD\x9C\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
      "e\xCC\x81\xE0\xA4\xA8\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87z",
  };
  for (const std::string& text : texts) {
    const std::vector<std::size_t> bounds = utf8ClusterBounds(text);
    // A linear search is enough, since each text has only a few dozen bounds.
    const auto isBound = [&](std::size_t at) {
      for (std::size_t b : bounds) {
        if (b == at) return true;
      }
      return false;
    };
    // The room goes from 0 to one past the character count in whole steps, which covers both a
    // room too narrow to fit and a room wide enough to leave the text whole.
    for (float room = 0; room <= characters(text) + 1; room += 1) {
      const std::string out = shortenInMiddle(text, room, characters);
      if (out == text) {
        // A text longer than three characters may come back unchanged only when room is at least
        // its length. A text of three characters or fewer passes for any room, since room + 1 > 0
        // always holds.
        EXPECT_GT(room + 1, characters(text) > 3 ? characters(text) : 0.0f) << text << " room " << room;
        continue;
      }
      const std::size_t dots = out.find("...");
      ASSERT_NE(dots, std::string::npos) << text << " room " << room;
      const std::string head = out.substr(0, dots);
      const std::string tail = out.substr(dots + 3);
      EXPECT_EQ(text.compare(0, head.size(), head), 0) << "start of " << text;
      EXPECT_TRUE(isBound(head.size())) << "start cut inside a character of " << text << " room " << room;
      // This guards the subtraction below from underflowing before the tail is compared with the
      // end of the text.
      ASSERT_LE(tail.size(), text.size());
      EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << "end of " << text;
      EXPECT_TRUE(isBound(text.size() - tail.size())) << "end cut inside a character of " << text << " room " << room;
      // The tail keeps at least one character and never more than the head, because the start
      // takes any odd character.
      EXPECT_GE(charactersOrNone(tail), 1.0f);
      EXPECT_GE(charactersOrNone(head), charactersOrNone(tail));
      // One character on each side plus three dots needs 5, so below that the output may be wider
      // than the room and the fit is checked only from 5 up.
      if (room >= 5) {
        EXPECT_LE(characters(out), room) << text << " room " << room;
      }
    }
  }
}

}  // namespace
}  // namespace zorvane::ui
