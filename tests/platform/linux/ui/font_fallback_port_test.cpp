// fontconfig's choice of the system's fonts for characters the window's own
// faces lack: a port keeps fontconfig's answers, one for each set of fonts
// that hold a character.

#include "app/src/ui/fonts/font_fallback_port.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <vector>

namespace zorvane::ui {
namespace {

// Characters of several scripts, which different fonts hold (or none: a
// private-use character and an unassigned one), neighbours among them.
constexpr char32_t kCharacters[] = {
    U'A',   0x00E9, 0x0416, 0x0417, 0x05D0, 0x0627, 0x0E01, 0x2603, 0x3042,
    0x4E00, 0x4E01, 0x9FA5, 0xAC00, 0xE000, 0x0378, 0xFFFD, 0x1F600,
};

// Each asked of a port that has been asked nothing before.
std::vector<std::vector<FontFile>> askedAlone() {
  std::vector<std::vector<FontFile>> answers;
  for (const char32_t c : kCharacters) answers.push_back(makeFontFallbackPort()->fontsFor(c));
  return answers;
}

TEST(FontconfigFallback, AnAnswerIsTheSameWhateverWasAskedBefore) {
  const std::vector<std::vector<FontFile>> alone = askedAlone();
  std::set<std::vector<FontFile>> distinct;
  for (const auto& answer : alone) {
    if (!answer.empty()) distinct.insert(answer);
  }
  if (distinct.size() < 2) {
    GTEST_SKIP() << "fontconfig names the same fonts for every character here (scripts/deps installs "
                    "fonts-dejavu-core and fonts-wqy-microhei)";
  }
  const std::size_t count = std::size(kCharacters);
  const auto port = makeFontFallbackPort();
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(port->fontsFor(kCharacters[i]), alone[i]) << "U+" << std::hex << unsigned(kCharacters[i]);
  }
  const auto backwards = makeFontFallbackPort();
  for (std::size_t i = count; i-- > 0;) {
    EXPECT_EQ(backwards->fontsFor(kCharacters[i]), alone[i]) << "U+" << std::hex << unsigned(kCharacters[i]);
  }
  // Asked again, by the port that has answered all of them.
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(port->fontsFor(kCharacters[i]), alone[i]) << "U+" << std::hex << unsigned(kCharacters[i]);
  }
}

}  // namespace
}  // namespace zorvane::ui
