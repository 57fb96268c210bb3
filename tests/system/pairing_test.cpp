// Two computers find each other on their LAN and pair through their
// windows, as two people would: each opens the Computers page and turns
// "Allow pairing" on, each reads the code off its own screen, both codes
// are the same, and each confirms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/system/flows.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

using SystemPairing = TwoComputers;

TEST_F(SystemPairing, BothFindEachOtherAndPairThroughTheirWindows) {
  ASSERT_TRUE(pc(0).start()) << pc(0).failure();
  ASSERT_TRUE(pc(1).start()) << pc(1).failure();

  ShownCodes codes;
  ASSERT_TRUE(openPairing(pc(0), pc(1), codes));
  // The same code on both screens, and one each agent offered (its log is
  // the cross-check of the reading; that it is the last one offered is the
  // next test's matter).
  EXPECT_EQ(codes.a, codes.b);
  EXPECT_THAT(loggedPairingCodes(pc(0)), ::testing::Contains(codes.a));
  EXPECT_THAT(loggedPairingCodes(pc(1)), ::testing::Contains(codes.b));
  pc(0).keepShot("code");
  pc(1).keepShot("code");

  ASSERT_TRUE(confirmPairing(pc(0), pc(1)));
  EXPECT_TRUE(showsOnline(pc(0), pc(1), kOutcomeWait));
  EXPECT_TRUE(showsOnline(pc(1), pc(0), kOutcomeWait));
  EXPECT_TRUE(storesPeer(pc(0), pc(1)));
  EXPECT_TRUE(storesPeer(pc(1), pc(0)));
  pc(0).keepShot("paired");
  pc(1).keepShot("paired");
}

// A code, once shown, stays until the pairing ends: a person compares one
// code and confirms the same one.
TEST_F(SystemPairing, TheCodeOnBothScreensHoldsStillFromShownUntilConfirmed) {
  ASSERT_TRUE(pc(0).start()) << pc(0).failure();
  ASSERT_TRUE(pc(1).start()) << pc(1).failure();
  ShownCodes first;
  ASSERT_TRUE(openPairing(pc(0), pc(1), first));
  // Watched as long as a person takes to read, compare and reach for the
  // button.
  const auto until = std::chrono::steady_clock::now() + 4s;
  int looks = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (std::size_t i = 0; i < 2; ++i) {
      const std::optional<std::string> now = shownPairingCode(pc(i));
      ASSERT_EQ(now, std::optional<std::string>(i == 0 ? first.a : first.b))
          << pc(i).name() << "'s code changed after " << looks << " looks";
    }
    ++looks;
  }
  EXPECT_EQ(first.a, first.b);
  // PC A confirms first; while PC A waits for PC B, both still show the
  // code that was compared, and PC B confirms that one.
  ASSERT_TRUE(pc(0).clickText("Codes match", kButton)) << pc(0).failure();
  ASSERT_TRUE(pc(0).waitForText("Confirmed on this computer. Waiting for the other computer to confirm.",
                                TextStyle{ui::FontFace::Regular, 12}, kOutcomeWait))
      << pc(0).failure();
  pc(0).keepShot("confirmed_here");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(shownPairingCode(pc(i)), std::optional<std::string>(i == 0 ? first.a : first.b))
        << pc(i).name() << "'s code changed after PC A confirmed";
  }
  ASSERT_TRUE(pc(1).clickText("Codes match", kButton)) << pc(1).failure();
  EXPECT_TRUE(showsOnline(pc(0), pc(1), kOutcomeWait));
  EXPECT_TRUE(showsOnline(pc(1), pc(0), kOutcomeWait));
  // No other code was offered for confirmation after the one shown.
  EXPECT_EQ(loggedPairingCode(pc(0)), first.a);
  EXPECT_EQ(loggedPairingCode(pc(1)), first.b);
}

}  // namespace
}  // namespace zorvane::test
