// Three computers, every two paired through their windows. The "next
// computer" hotkey (Ctrl+Alt+Right), typed on PC A's keyboard (its simulated
// hooks), hands the keyboard to each of the others in turn and then home;
// copies made on two computers at the same moment settle on one item on all
// three; and a copy made while a program was stopped reaches all three once
// it runs again.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "tests/support/system/flows.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kFocusNext = {"key down scan 0x1D", "key down scan 0x38", "key down scan 0xE04D",
                                             "key up scan 0xE04D", "key up scan 0x38",   "key up scan 0x1D"};
const std::vector<std::string> kMarker = {"key down scan 0x2D", "key up scan 0x2D"};  // x

class SystemThree : public ThreeComputers {
 protected:
  void startAndPair() {
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(pc(i).start()) << pc(i).failure();
    ASSERT_TRUE(pairAll({&pc(0), &pc(1), &pc(2)}));
  }

  // Started, every two paired, and clipboard sharing on at all three.
  void startPairAndShare() {
    startAndPair();
    if (HasFatalFailure()) return;
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(pc(i).openPage("Utilities")) << pc(i).failure();
      ASSERT_TRUE(pc(i).setSwitch("Share clipboard content", true)) << pc(i).failure();
    }
  }

  // Whom PC A's Computers page names as the keyboard's current owner.
  std::string ownerOnA() {
    const std::optional<Image> image = pc(0).shot();
    if (!image) return {};
    const std::vector<FoundText> label = reader_.find(*image, "Current owner", TextStyle{ui::FontFace::Regular, 12});
    if (label.empty()) return {};
    const WindowRect row{label.front().box.x, label.front().box.y - 4, 480, label.front().box.height + 8};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!reader_.find(*image, pc(i).name(), kInfoValue, row).empty()) return pc(i).name();
    }
    return {};
  }

  // Where a key typed on PC A now goes: the computer that injects it, or
  // PC A itself when no other does within `quiet`. A key that stays on PC A
  // leaves no trace, so the test waits long only where it expects another
  // computer to inject it (a loaded machine takes its time), and the short
  // quiet when it expects none.
  std::string whereTypingGoes(std::chrono::milliseconds quiet) {
    std::vector<std::size_t> before;
    for (std::size_t i = 0; i < 3; ++i) before.push_back(pc(i).injected().size());
    if (!pc(0).play(kMarker)) return "(no feed)";
    std::string where = pc(0).name();
    waitFor(
        [&] {
          for (std::size_t i = 1; i < 3; ++i) {
            const std::vector<std::string> now = pc(i).injected();
            if (std::find(now.begin() + static_cast<std::ptrdiff_t>(std::min(before[i], now.size())), now.end(),
                          "key down scan 0x2D") != now.end()) {
              where = pc(i).name();
              return true;
            }
          }
          return false;
        },
        quiet, 50ms);
    return where;
  }
};

TEST_F(SystemThree, FocusNextReachesEachComputerInTurnAndComesHome) {
  startAndPair();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  ASSERT_EQ(ownerOnA(), "PC A");
  ASSERT_EQ(whereTypingGoes(1500ms), "PC A");

  std::vector<std::string> visited;
  for (int step = 0; step < 3; ++step) {
    const std::string from = ownerOnA();
    ASSERT_TRUE(a.play(kFocusNext)) << a.failure();
    std::string owner;
    EXPECT_TRUE(waitFor([&] { return !(owner = ownerOnA()).empty() && owner != from; }, kOutcomeWait, 100ms))
        << "the keyboard stayed with " << from << " after step " << step + 1;
    EXPECT_EQ(whereTypingGoes(owner == a.name() ? 1500ms : std::chrono::milliseconds(kOutcomeWait)), owner)
        << "step " << step + 1 << ": the window names " << owner;
    visited.push_back(owner);
  }
  a.keepShot("home");
  // PC B and PC C once each, in either order, then home.
  ASSERT_EQ(visited.size(), 3u);
  EXPECT_EQ(visited[2], "PC A");
  EXPECT_TRUE((visited[0] == "PC B" && visited[1] == "PC C") || (visited[0] == "PC C" && visited[1] == "PC B"))
      << visited[0] << ", " << visited[1];
}

TEST_F(SystemThree, CopiesOnTwoComputersAtOnceSettleOnOneItemEverywhere) {
  startPairAndShare();
  if (HasFatalFailure()) return;
  const std::string fromA = "copied on A at the same moment";
  const std::string fromB = "copied on B at the same moment";
  std::thread copyB([&] { pc(1).copyText(fromB); });
  pc(0).copyText(fromA);
  copyB.join();

  auto settled = [&] {
    const std::optional<std::string> text = pc(0).clipboardText();
    return text && (*text == fromA || *text == fromB) && pc(1).clipboardText() == text && pc(2).clipboardText() == text;
  };
  EXPECT_TRUE(waitFor(settled, kOutcomeWait, 100ms)) << "A: " << pc(0).clipboardText().value_or("-")
                                            << "\nB: " << pc(1).clipboardText().value_or("-")
                                            << "\nC: " << pc(2).clipboardText().value_or("-");
  // And it stays settled: no computer takes the other item later.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(settled()) << "A: " << pc(0).clipboardText().value_or("-") << "\nB: " << pc(1).clipboardText().value_or("-")
                         << "\nC: " << pc(2).clipboardText().value_or("-");
}

// PC B's program is stopped while its user copies there: once it runs
// again, all three hold that copy.
TEST_F(SystemThree, ACopyMadeWhileAProgramWasStoppedReachesAllThreeOnceItRunsAgain) {
  startPairAndShare();
  if (HasFatalFailure()) return;
  const std::string older = "x-older, copied on A";
  pc(0).copyText(older);
  const auto allHold = [&](const std::string& text) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (pc(i).clipboardText() != std::optional<std::string>(text)) return false;
    }
    return true;
  };
  ASSERT_TRUE(waitFor([&] { return allHold(older); }, kOutcomeWait, 100ms));
  pc(1).signal(SIGTERM);
  ASSERT_EQ(pc(1).waitForEnd(kOutcomeWait), std::optional<int>(0));
  const std::string fresh = "copied on B while its program was stopped";
  pc(1).copyText(fresh);
  ASSERT_TRUE(pc(1).start()) << pc(1).failure();
  EXPECT_TRUE(waitFor([&] { return allHold(fresh); }, kOutcomeWait, 100ms))
      << "A: " << pc(0).clipboardText().value_or("-") << "\nB: " << pc(1).clipboardText().value_or("-")
      << "\nC: " << pc(2).clipboardText().value_or("-");
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(allHold(fresh)) << "A: " << pc(0).clipboardText().value_or("-") << "\nB: "
                              << pc(1).clipboardText().value_or("-") << "\nC: " << pc(2).clipboardText().value_or("-");
}

}  // namespace
}  // namespace zorvane::test
