// Forgetting a paired computer on one side, then pairing the two again
// through both windows, as the two people at them would.

#include <gtest/gtest.h>

#include "tests/support/system/flows.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

using SystemForget = TwoComputers;

TEST_F(SystemForget, ForgetOnOneSideThenPairAgainFromBothWindows) {
  Computer& a = pc(0);
  Computer& b = pc(1);
  ASSERT_TRUE(startAndPair(a, b));

  // PC A forgets PC B: its card goes, and so does the pairing on disk.
  ASSERT_TRUE(a.clickText("Forget", kDangerButton)) << a.failure();
  EXPECT_TRUE(a.waitUntilGone("Switch to PC B", kButton, kOutcomeWait));
  EXPECT_TRUE(a.waitUntilGone("Trusted computer", kSubtitle, kOutcomeWait));
  EXPECT_TRUE(waitFor([&] { return !storesPeer(a, b); }, kOutcomeWait));
  // PC B no longer shows PC A as a trusted computer it can switch to: PC A
  // refuses it now, and PC B's card says so.
  EXPECT_TRUE(b.waitUntilGone("Switch to PC A", kButton, kOutcomeWait)) << "PC B still offers to switch to PC A";
  EXPECT_TRUE(b.waitForText("PC A no longer trusts this computer.", TextStyle{ui::FontFace::Semibold, 12}, kOutcomeWait))
      << b.failure();
  a.keepShot("forgot");
  b.keepShot("forgotten");

  // Both turn pairing on again, compare codes and confirm.
  ShownCodes codes;
  ASSERT_TRUE(openPairing(a, b, codes));
  EXPECT_EQ(codes.a, codes.b);
  ASSERT_TRUE(confirmPairing(a, b));
  EXPECT_TRUE(showsOnline(a, b, kOutcomeWait));
  EXPECT_TRUE(showsOnline(b, a, kOutcomeWait));
  EXPECT_TRUE(storesPeer(a, b));
  EXPECT_TRUE(storesPeer(b, a));
  a.keepShot("paired_again");
  b.keepShot("paired_again");
}

}  // namespace
}  // namespace zorvane::test
