// Three computers, every two paired through their windows. The "next
// computer" hotkey (Ctrl+Alt+Right), typed on PC A's keyboard (its simulated
// hooks), hands the keyboard to each of the others in turn and then home;
// copies made on two computers at the same moment settle on one item on all
// three; and a copy made while a program was stopped reaches all three once
// it runs again. Three computers where two are paired only through the
// third: the copy made last ends on all three.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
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

// PC A paired with PC B and with PC C, and PC B and PC C not paired with
// each other: what either of them copies reaches the other only through A.
// With C's clock right and with it an hour fast, in either order (C's user
// copies, and once all three hold that copy B's user copies 2 s later; then
// B first and C after): the later copy ends on all three and stays, and the
// computer it was made on never has it replaced by the older one, not for a
// moment. Then a copy on A reaches both.
struct ClockOfC {
  const char* name;
  const char* offset;  // libfaketime's form; none: the real clock
};

void PrintTo(const ClockOfC& row, std::ostream* out) { *out << (row.offset != nullptr ? row.offset : "real"); }

const ClockOfC kClocksOfC[] = {
    {"ClockOfCRight", nullptr},
    {"ClockOfCAnHourFast", "+1h"},
};

constexpr char kAllowPairing[] = "Allow pairing (2 min)";

class SystemThreePartlyPaired : public SystemThree, public ::testing::WithParamInterface<ClockOfC> {
 protected:
  // Started; A paired with B and then with C through their windows, B and
  // C never asked to pair; sharing on at all three.
  void startPairThroughAAndShare() {
    Computer& a = pc(0);
    Computer& b = pc(1);
    Computer& c = pc(2);
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(pc(i).start()) << pc(i).failure();
    ASSERT_TRUE(pairThroughWindows(a, b));
    // Off at B before it comes on at C, so that neither is asked to pair
    // with the other.
    ASSERT_TRUE(b.setSwitch(kAllowPairing, false)) << b.failure();
    ASSERT_TRUE(pairThroughWindows(a, c));
    for (Computer* each : {&a, &c}) ASSERT_TRUE(each->setSwitch(kAllowPairing, false)) << each->failure();
    ASSERT_TRUE(storesPeer(a, b) && storesPeer(a, c));
    ASSERT_FALSE(storesPeer(b, c) || storesPeer(c, b)) << "PC B and PC C are paired";
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(pc(i).openPage("Utilities")) << pc(i).failure();
      ASSERT_TRUE(pc(i).setSwitch("Share clipboard content", true)) << pc(i).failure();
    }
  }

  bool allHold(const std::string& text) const {
    for (std::size_t i = 0; i < 3; ++i) {
      if (pc(i).clipboardText() != std::optional<std::string>(text)) return false;
    }
    return true;
  }

  std::string held() const {
    std::string text;
    for (std::size_t i = 0; i < 3; ++i) text += "\n" + pc(i).name() + ": " + pc(i).clipboardText().value_or("(no text)");
    return text;
  }

  // first's user copies; once all three hold that copy, second's user
  // copies 2 s later. second's clipboard is read every 50 ms from its copy
  // until 2 s after all three hold it.
  void theLaterCopyEndsOnAllThree(Computer& first, Computer& second) {
    const std::string older = "copied first on " + first.name();
    first.copyText(older);
    EXPECT_TRUE(waitFor([&] { return allHold(older); }, kOutcomeWait, 100ms)) << "the first copy:" << held();
    std::this_thread::sleep_for(2s);
    const std::string later = "copied 2 s later on " + second.name();
    second.copyText(later);
    std::optional<std::string> replacedBy;
    const auto look = [&] {
      const std::optional<std::string> now = second.clipboardText();
      if (now != later && !replacedBy) replacedBy = now.value_or("(no text)");
    };
    EXPECT_TRUE(waitFor([&] { look(); return allHold(later); }, kOutcomeWait, 50ms)) << "the later copy:" << held();
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
      look();
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(allHold(later)) << "2 s after:" << held();
    EXPECT_FALSE(replacedBy) << second.name() << "'s own copy was replaced by \"" << replacedBy.value_or("") << "\"";
  }
};

TEST_P(SystemThreePartlyPaired, TheCopyMadeLastEndsOnAllThree) {
  if (GetParam().offset != nullptr) pc(2).setClock(GetParam().offset);
  startPairThroughAAndShare();
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("C first, then B");
    theLaterCopyEndsOnAllThree(pc(2), pc(1));
  }
  {
    SCOPED_TRACE("B first, then C");
    theLaterCopyEndsOnAllThree(pc(1), pc(2));
  }
  const std::string fromA = "copied on A";
  pc(0).copyText(fromA);
  EXPECT_TRUE(waitFor([&] { return allHold(fromA); }, kOutcomeWait, 100ms)) << held();
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(allHold(fromA)) << "2 s after:" << held();
}

INSTANTIATE_TEST_SUITE_P(SystemThree, SystemThreePartlyPaired, ::testing::ValuesIn(kClocksOfC),
                         [](const ::testing::TestParamInfo<ClockOfC>& row) { return row.param.name; });

}  // namespace
}  // namespace zorvane::test
