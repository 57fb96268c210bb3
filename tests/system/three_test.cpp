// Three computers, every two paired through their windows. The "next
// computer" hotkey (Ctrl+Alt+Right), typed on PC A's keyboard (its simulated
// hooks), hands the keyboard to each of the others in turn and then home;
// copies made on two computers at the same moment settle on one item on all
// three; and a copy made while a program was stopped reaches all three once
// it runs again.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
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

  // What PC A's log gained from byte `mark` on (the log only grows).
  std::string logSince(std::size_t mark) const {
    const std::string log = pc(0).agentLog();
    return log.substr(std::min(mark, log.size()));
  }

  // The router's lines among them, for failure messages.
  std::string routerLinesSince(std::size_t mark) const {
    std::istringstream lines(logSince(mark));
    std::string out;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"comp\":\"input\"") != std::string::npos) out += "  " + line + "\n";
    }
    return out;
  }

  // Whether the hand-over that a press of the hotkey started on PC A (its
  // log `mark` bytes long before it) has ended, and whom A's window then
  // names (owner). A move to another computer first takes the keyboard home
  // and then offers it: until the offer is accepted, A's window names PC A
  // and keys typed stay there, so PC A read in between is no outcome. The
  // log says each offer, and its lapse, before the window is told; the
  // window may show a change before it is logged, so the log is read first.
  bool handOverEnded(std::size_t mark, const std::string& from, std::string& owner) {
    const std::string log = logSince(mark);
    const std::size_t offer = log.find("offering input focus to ");
    const bool home = log.find("input focus returned to this computer (hotkey)") != std::string::npos;
    if (offer == std::string::npos && !home) return false;  // the hotkey is not handled yet
    owner = ownerOnA();
    if (owner.empty()) return false;
    if (offer == std::string::npos) return owner != from;
    // Taken home again after the offer: it lapsed, or the session was lost.
    const bool lapsed = log.find("focus offer timed out", offer) != std::string::npos ||
                        log.find("input focus returned to this computer", offer) != std::string::npos;
    if (lapsed) return owner == pc(0).name();
    return owner != pc(0).name() && owner != from;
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
  std::string from = a.name();
  const std::size_t start = a.agentLog().size();
  for (int step = 0; step < 3; ++step) {
    const std::size_t mark = a.agentLog().size();
    ASSERT_TRUE(a.play(kFocusNext)) << a.failure();
    std::string owner;
    const bool ended = waitFor([&] { return handOverEnded(mark, from, owner); }, kOutcomeWait, 100ms);
    EXPECT_TRUE(ended && owner != from) << "step " << step + 1 << ": the keyboard stayed with " << from
                                        << "; PC A's window names " << owner << "; its router logged:\n"
                                        << routerLinesSince(mark);
    EXPECT_EQ(whereTypingGoes(owner == a.name() ? 1500ms : std::chrono::milliseconds(kOutcomeWait)), owner)
        << "step " << step + 1 << ": the window names " << owner << "; PC A's router logged:\n"
        << routerLinesSince(mark);
    visited.push_back(owner);
    from = owner;
  }
  a.keepShot("home");
  // PC B and PC C once each, in either order, then home.
  ASSERT_EQ(visited.size(), 3u);
  EXPECT_EQ(visited[2], "PC A");
  EXPECT_TRUE((visited[0] == "PC B" && visited[1] == "PC C") || (visited[0] == "PC C" && visited[1] == "PC B"))
      << visited[0] << ", " << visited[1] << "; PC A's router logged:\n" << routerLinesSince(start);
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
