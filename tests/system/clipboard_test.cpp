// Copy on one computer, paste on the other, as a person does, through the
// simulated clipboards' files (docs/simulated-devices.md, "Clipboard"): a
// copy is the file written whole, a paste reads it. Sharing is turned on in
// each window (Utilities, "Share clipboard content").

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/system/flows.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

constexpr char kShare[] = "Share clipboard content";

class SystemClipboard : public TwoComputers {
 protected:
  // Both started, paired, and sharing their clipboards.
  void pairAndShare() {
    ASSERT_TRUE(startPairedAndOnline(pc(0), pc(1)));
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(pc(i).openPage("Utilities")) << pc(i).failure();
      ASSERT_TRUE(pc(i).setSwitch(kShare, true)) << pc(i).failure();
    }
  }

  // A copy of text on `from` is on `to`'s clipboard within 10 s.
  ::testing::AssertionResult copyReaches(Computer& from, Computer& to, const std::string& text) {
    from.copyText(text);
    if (waitFor([&] { return to.clipboardText() == std::optional<std::string>(text); }, kOutcomeWait, 50ms)) {
      return ::testing::AssertionSuccess();
    }
    from.keepShot("copy_not_sent");
    to.keepShot("copy_not_received");
    return ::testing::AssertionFailure() << "\"" << text << "\" copied on " << from.name() << " is not on "
                                         << to.name() << "'s clipboard, which holds \""
                                         << to.clipboardText().value_or("(no text)") << "\"";
  }

  // Stops pc in order, starts it again and waits until both are online
  // (on the other's Computers page), then goes back to the other's
  // Utilities page.
  void restart(Computer& pc, Computer& other) {
    pc.signal(SIGTERM);
    ASSERT_EQ(pc.waitForEnd(kOutcomeWait), std::optional<int>(0));
    ASSERT_TRUE(other.openPage("Computers")) << other.failure();
    ASSERT_TRUE(pc.start()) << pc.failure();
    ASSERT_TRUE(showsOnline(other, pc, kOutcomeWait));
    ASSERT_TRUE(other.openPage("Utilities")) << other.failure();
  }
};

TEST_F(SystemClipboard, CopiesGoBothWaysAlsoAfterEachComputerRestarts) {
  pairAndShare();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  Computer& b = pc(1);
  EXPECT_TRUE(copyReaches(a, b, "copied on A"));
  EXPECT_TRUE(copyReaches(b, a, "copied on B"));

  // After a restart a computer's copies still reach its peer, and the
  // peer's reach it.
  restart(a, b);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(copyReaches(a, b, "copied on A after A restarted"));
  EXPECT_TRUE(copyReaches(b, a, "copied on B after A restarted"));
  restart(b, a);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(copyReaches(a, b, "copied on A after B restarted"));
  EXPECT_TRUE(copyReaches(b, a, "copied on B after B restarted"));
}

// A copy on PC A made while sharing was off at one end (first PC A's, then
// PC B's) reaches PC B once that end turns sharing on again.
TEST_F(SystemClipboard, ACopyMadeWhileSharingWasOffAtEitherEndReachesThePeerWhenItComesOn) {
  pairAndShare();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  Computer& b = pc(1);
  EXPECT_TRUE(copyReaches(a, b, "first"));
  std::string before = "first";
  for (Computer* off : {&a, &b}) {
    SCOPED_TRACE("sharing off on " + off->name());
    const std::string text = "copied while sharing was off on " + off->name();
    ASSERT_TRUE(off->setSwitch(kShare, false)) << off->failure();
    a.copyText(text);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(b.clipboardText(), std::optional<std::string>(before)) << "sent while sharing was off";
    ASSERT_TRUE(off->setSwitch(kShare, true)) << off->failure();
    EXPECT_TRUE(waitFor([&] { return b.clipboardText() == std::optional<std::string>(text); }, kOutcomeWait, 50ms))
        << "PC B holds \"" << b.clipboardText().value_or("(no text)") << "\"";
    before = text;
  }
}

}  // namespace
}  // namespace zorvane::test
