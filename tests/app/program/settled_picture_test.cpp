// When the window tests take a window's picture as settled: a window
// shown but not drawn yet stays one colour, and a window not drawn again
// since a change still shows the picture from before it; neither is
// settled however long it stays. Pictures are fed with the times they were
// taken at, so nothing here waits.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/x11/settled_picture.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// The pictures a case shows the judge, small ones of a window's size in
// kind: one colour (black as never drawn, grey as a cleared frame) or drawn
// (a sidebar's strip on a background, in two versions).
enum class Shot { Black, Grey, Page, OtherPage, PageWider };

Image pictureOf(Shot shot) {
  Image image;
  image.width = shot == Shot::PageWider ? 12 : 8;
  image.height = 6;
  image.rgb.assign(static_cast<std::size_t>(image.width * image.height) * 3, 0);
  const auto fill = [&](int x0, int x1, uint8_t value) {
    for (int y = 0; y < image.height; ++y) {
      for (int x = x0; x < x1; ++x) {
        for (int c = 0; c < 3; ++c) image.rgb[static_cast<std::size_t>((y * image.width + x) * 3 + c)] = value;
      }
    }
  };
  switch (shot) {
    case Shot::Black: break;
    case Shot::Grey: fill(0, image.width, 40); break;
    case Shot::Page:
    case Shot::PageWider:
      fill(0, image.width, 30);
      fill(0, 2, 60);
      break;
    case Shot::OtherPage:
      fill(0, image.width, 30);
      fill(0, 3, 60);
      break;
  }
  return image;
}

struct Look {
  Shot shot;
  int ms;  // when it was taken, from the first look
};

struct SettleCase {
  const char* name;
  std::optional<Shot> unlike;
  std::vector<Look> looks;
  std::optional<Shot> settles;  // on this picture, at the last look; never when empty
};

void PrintTo(const SettleCase& c, std::ostream* out) { *out << c.name; }

class SettledPicture : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettledPicture, SettlesOnlyOnAPictureDrawnSinceTheChangeThatHeldStill) {
  const SettleCase& c = GetParam();
  const SettleJudge::Clock::time_point start{};
  SettleJudge judge(c.unlike ? std::optional<Image>(pictureOf(*c.unlike)) : std::nullopt, 2s);
  for (std::size_t i = 0; i < c.looks.size(); ++i) {
    const bool last = i + 1 == c.looks.size();
    const bool settled = judge.look(pictureOf(c.looks[i].shot), start + std::chrono::milliseconds(c.looks[i].ms));
    EXPECT_EQ(settled, last && c.settles.has_value()) << "look " << i << " at " << c.looks[i].ms << " ms";
  }
  ASSERT_EQ(judge.settled().has_value(), c.settles.has_value());
  if (c.settles) {
    const Image want = pictureOf(*c.settles);
    EXPECT_EQ(judge.settled()->width, want.width);
    EXPECT_TRUE(judge.settled()->rgb == want.rgb);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettledPicture,
    ::testing::Values(
        SettleCase{"NotDrawnForLongThenDrawn",
                   std::nullopt,
                   {{Shot::Black, 0}, {Shot::Black, 2500}, {Shot::Black, 5000}, {Shot::Page, 5250},
                    {Shot::Page, 7000}, {Shot::Page, 7250}},
                   Shot::Page},
        SettleCase{"OneColourNeverSettles",
                   std::nullopt,
                   {{Shot::Grey, 0}, {Shot::Grey, 3000}, {Shot::Grey, 60000}},
                   std::nullopt},
        SettleCase{"NotDrawnSinceTheChange",
                   Shot::Page,
                   {{Shot::Page, 0}, {Shot::Page, 3000}, {Shot::Page, 60000}},
                   std::nullopt},
        SettleCase{"DrawnAgainAfterTheChange",
                   Shot::Page,
                   {{Shot::Page, 0}, {Shot::Page, 3000}, {Shot::OtherPage, 3250}, {Shot::OtherPage, 5250}},
                   Shot::OtherPage},
        SettleCase{"AChangeStartsTheWaitAgain",
                   std::nullopt,
                   {{Shot::Page, 0}, {Shot::Page, 1900}, {Shot::OtherPage, 2000}, {Shot::OtherPage, 3900},
                    {Shot::OtherPage, 4000}},
                   Shot::OtherPage},
        SettleCase{"ASizeChangeStartsTheWaitAgain",
                   std::nullopt,
                   {{Shot::Page, 0}, {Shot::Page, 1900}, {Shot::PageWider, 2000}, {Shot::PageWider, 3900},
                    {Shot::PageWider, 4000}},
                   Shot::PageWider},
        SettleCase{"BlackAfterADrawnPictureIsNoSettling",
                   Shot::Page,
                   {{Shot::Page, 0}, {Shot::Black, 250}, {Shot::Black, 5000}},
                   std::nullopt}),
    [](const ::testing::TestParamInfo<SettleCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorvane::test
