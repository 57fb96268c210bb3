// Two computers find each other on their LAN and pair through their
// windows, as two people would: each opens the Computers page and turns
// "Allow pairing" on, each reads the code off its own screen, both codes
// are the same, and each confirms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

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

// How often either agent logged a session ended for silence.
std::size_t silenceEnds(const Computer& a, const Computer& b) {
  std::size_t count = 0;
  for (const Computer* pc : {&a, &b}) {
    const std::string log = pc->agentLog();
    for (std::size_t at = log.find("ended: heartbeat timeout"); at != std::string::npos;
         at = log.find("ended: heartbeat timeout", at + 1)) {
      ++count;
    }
  }
  return count;
}

// From the codes both windows show until both computers confirmed them:
// watched as long as a person takes to read and compare, then PC A
// confirms first, and while PC A waits for PC B both still show the code
// that was compared, and PC B confirms that one.
::testing::AssertionResult codeHoldsUntilConfirmed(Computer& a, Computer& b, const ShownCodes& shown) {
  if (shown.a != shown.b) return ::testing::AssertionFailure() << "different codes: " << shown.a << " and " << shown.b;
  auto changed = [&](const std::string& when) -> std::optional<std::string> {
    for (Computer* pc : {&a, &b}) {
      const std::optional<std::string> now = shownPairingCode(*pc);
      if (now == shown.a) continue;
      pc->keepShot("code_changed");
      return pc->name() + " shows " + now.value_or("no code") + " instead of " + shown.a + " " + when;
    }
    return std::nullopt;
  };
  const auto until = std::chrono::steady_clock::now() + 4s;
  int looks = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (auto change = changed("after " + std::to_string(looks) + " looks")) {
      return ::testing::AssertionFailure() << *change;
    }
    ++looks;
  }
  if (!a.clickText("Codes match", kButton)) return ::testing::AssertionFailure() << a.failure();
  if (!a.waitForText("Confirmed on this computer. Waiting for the other computer to confirm.",
                     TextStyle{ui::FontFace::Regular, 12}, kOutcomeWait)) {
    return ::testing::AssertionFailure() << a.failure();
  }
  a.keepShot("confirmed_here");
  if (auto change = changed("after PC A confirmed")) return ::testing::AssertionFailure() << *change;
  if (!b.clickText("Codes match", kButton)) return ::testing::AssertionFailure() << b.failure();
  for (auto [pc, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    if (::testing::AssertionResult online = showsOnline(*pc, *other, kOutcomeWait); !online) return online;
  }
  return ::testing::AssertionSuccess();
}

// A code, once shown, stays until the pairing ends: a person compares one
// code and confirms the same one. A pairing also ends when one computer
// hears nothing from the other for 1.5 s, as from a program that a loaded
// machine did not run for that long; its code goes with it, the next
// pairing shows another, and the watch starts over with that one.
TEST_F(SystemPairing, TheCodeOnBothScreensHoldsStillFromShownUntilConfirmed) {
  ASSERT_TRUE(pc(0).start()) << pc(0).failure();
  ASSERT_TRUE(pc(1).start()) << pc(1).failure();
  // Counted before a code is shown: the pairing may end before it is read.
  std::size_t silencesBefore = silenceEnds(pc(0), pc(1));
  ShownCodes shown;
  ASSERT_TRUE(openPairing(pc(0), pc(1), shown));
  for (int attempt = 1;; ++attempt) {
    const ::testing::AssertionResult held = codeHoldsUntilConfirmed(pc(0), pc(1), shown);
    if (held) break;
    // Only a pairing that one side ended for silence is let off, and only
    // so often: pairings that never outlast the heartbeat are a fault.
    const bool silenced = waitFor([&] { return silenceEnds(pc(0), pc(1)) > silencesBefore; }, 3s, 100ms);
    ASSERT_TRUE(silenced && attempt < 3) << held.message() << "\n" << pc(0).agentLog() << pc(1).agentLog();
    silencesBefore = silenceEnds(pc(0), pc(1));
    std::optional<std::string> codeA, codeB;
    ASSERT_TRUE(waitFor(
        [&] { return (codeA = shownPairingCode(pc(0))) && (codeB = shownPairingCode(pc(1))) && codeA == codeB; },
        kOutcomeWait, 100ms))
        << "no one code in both windows after a pairing ended for silence";
    shown = {*codeA, *codeB};
  }
  // No other code was offered for confirmation after the one shown.
  EXPECT_EQ(loggedPairingCode(pc(0)), shown.a);
  EXPECT_EQ(loggedPairingCode(pc(1)), shown.b);
}

}  // namespace
}  // namespace zorvane::test
