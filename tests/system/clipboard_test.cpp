// Copy on one computer, paste on the other, as a person does, through the
// simulated clipboards' files (docs/simulated-devices.md, "Clipboard"): a
// copy is the file written whole, a paste reads it. Sharing is turned on in
// each window (Utilities, "Share clipboard content"). A faulty peer is the
// test tool zv_peer_tool on a host of the LAN of its own (PeerToolHost),
// paired with the programs through their windows.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "tests/support/agent_log.h"
#include "tests/support/file_replace_watch.h"
#include "tests/support/system/flows.h"
#include "tests/support/system/peer_tool_host.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

constexpr char kShare[] = "Share clipboard content";

class SystemClipboard : public SystemTest {
 protected:
  explicit SystemClipboard(int toolHosts = 0) : SystemTest({"PC A", "PC B"}, toolHosts) {}

  // Both started, paired, and sharing their clipboards.
  void pairAndShare() {
    ASSERT_TRUE(startPairedAndOnline(pc(0), pc(1)));
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(pc(i).openPage("Utilities")) << pc(i).failure();
      ASSERT_TRUE(pc(i).setSwitch(kShare, true)) << pc(i).failure();
    }
  }

  // Both clipboards come to hold text, and still do 2 s later (neither
  // goes on to an older item).
  ::testing::AssertionResult bothHold(Computer& a, Computer& b, const std::string& text) {
    const auto holds = [&] {
      return a.clipboardText() == std::optional<std::string>(text) && b.clipboardText() == std::optional<std::string>(text);
    };
    bool settled = waitFor(holds, kOutcomeWait, 100ms);
    if (settled) {
      std::this_thread::sleep_for(2s);
      settled = holds();
    }
    if (settled) return ::testing::AssertionSuccess();
    a.keepShot("not_settled");
    b.keepShot("not_settled");
    return ::testing::AssertionFailure() << "not both \"" << text.substr(0, 60) << "\": " << a.name() << " holds \""
                                         << a.clipboardText().value_or("(no text)").substr(0, 60) << "\", " << b.name()
                                         << " holds \"" << b.clipboardText().value_or("(no text)").substr(0, 60) << "\"";
  }

  // A copy of text on `from` comes to be on `to`'s clipboard.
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

  // Stops pc in order and starts it again (startAgain). whileStopped runs
  // in between.
  void restart(Computer& pc, Computer& other, const std::function<void()>& whileStopped = {}) {
    pc.signal(SIGTERM);
    ASSERT_EQ(pc.waitForEnd(kOutcomeWait), std::optional<int>(0));
    if (whileStopped) whileStopped();
    startAgain(pc, other);
  }

  // Starts pc, which has stopped, and waits until both are online (on the
  // other's Computers page), then goes back to the other's Utilities page.
  void startAgain(Computer& pc, Computer& other) {
    ASSERT_TRUE(other.openPage("Computers")) << other.failure();
    ASSERT_TRUE(pc.start()) << pc.failure();
    ASSERT_TRUE(showsOnline(other, pc, kOutcomeWait));
    ASSERT_TRUE(other.openPage("Utilities")) << other.failure();
  }

  // PC B's clock two days ahead of PC A's, both programs running: copies
  // go both ways, the later one winning on both. Then one of the clocks is
  // set right (B's back, or A's forward) while both run: copies still go
  // both ways, and neither window says anything of the clocks.
  void clockSetRightWhileBothRun(bool aheadSetBack) {
    Computer& a = pc(0);
    Computer& b = pc(1);
    a.setClock("+0");
    b.setClock("+2d");
    pairAndShare();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(copyReaches(b, a, "copied on B, two days ahead"));
    EXPECT_TRUE(copyReaches(a, b, "copied on A, two days behind"));
    EXPECT_TRUE(copyReaches(b, a, "copied on B again, two days ahead"));
    EXPECT_TRUE(bothHold(a, b, "copied on B again, two days ahead"));

    if (aheadSetBack) {
      b.setClock("+0");
    } else {
      a.setClock("+2d");
    }
    EXPECT_TRUE(copyReaches(a, b, "copied on A after the clock was set right"));
    EXPECT_TRUE(copyReaches(b, a, "copied on B after the clock was set right"));
    EXPECT_TRUE(copyReaches(a, b, "copied on A again"));
    EXPECT_TRUE(bothHold(a, b, "copied on A again"));
    for (Computer* each : {&a, &b}) EXPECT_FALSE(each->shows("Clipboard not shared with", kInfoValue)) << each->name();
  }

  void killedAsALargeItemArrives(bool copyWhileDown);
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

TEST_F(SystemClipboard, AClockAheadSetBackWhileBothRunSharesBothWaysAgain) { clockSetRightWhileBothRun(true); }

TEST_F(SystemClipboard, AClockBehindSetForwardWhileBothRunSharesBothWaysAgain) { clockSetRightWhileBothRun(false); }

// PC A's clock runs 15 minutes fast, PC B's two days ahead. B takes a copy
// made on A; a moment later B's user copies: that copy, the last one made,
// ends on both, and stays there once the user sets B's clock right.
TEST_F(SystemClipboard, TheCopyMadeAfterOneTakenFromAFastClockSurvivesTheClockAheadSetRight) {
  Computer& a = pc(0);
  Computer& b = pc(1);
  a.setClock("+15m");
  b.setClock("+2d");
  pairAndShare();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(copyReaches(a, b, "a1 copied on A, fifteen minutes fast"));
  const std::string last = "b2 copied on B after it took a1";
  b.copyText(last);
  EXPECT_TRUE(bothHold(a, b, last));
  b.setClock("+0");
  EXPECT_TRUE(bothHold(a, b, last));
  EXPECT_TRUE(copyReaches(a, b, "copied on A after the clock was set right"));
  EXPECT_TRUE(copyReaches(b, a, "copied on B after the clock was set right"));
}

// PC B's clock is two days behind; its user copies 3 MB and B's clock is set
// right while that copy is on its way to PC A: the copy, the last one made,
// must end on both, not A's older item.
TEST_F(SystemClipboard, ALargeCopyOnItsWayWhenTheClockBehindIsSetRightEndsOnBoth) {
  for (std::size_t i = 0; i < 2; ++i) pc(i).setSetting("clipboard_max_bytes", json::Value(int64_t{8} << 20));
  Computer& a = pc(0);
  Computer& b = pc(1);
  b.setClock("-2d");
  pairAndShare();
  if (HasFatalFailure()) return;
  a.copyText("older, copied on A");
  std::this_thread::sleep_for(1s);
  std::string large(3'000'000, ' ');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 5 + i / 26) % 26);
  b.copyText(large);
  std::this_thread::sleep_for(400ms);
  b.setClock("+0");
  EXPECT_TRUE(bothHold(a, b, large));
}

// The rounds of the tests that kill a program as an item arrives: 3, or
// ZV_KILL_ROUNDS when set (10, say, for a closer look); nothing, with the
// reason, when that is not a number of rounds.
std::optional<int> killRounds(std::string& reason) {
  const char* set = std::getenv("ZV_KILL_ROUNDS");
  if (set == nullptr || *set == '\0') return 3;
  const std::string_view text(set);
  int rounds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rounds);
  if (error != std::errc() || end != text.data() + text.size() || rounds < 1) {
    reason = "ZV_KILL_ROUNDS is \"" + std::string(text) + "\", not a number of rounds from 1";
    return std::nullopt;
  }
  return rounds;
}

// A text of 3 MB that begins with its name, so that a failure names what a
// clipboard holds.
std::string largeText(const std::string& name) {
  std::string text = name + ": ";
  const std::size_t from = text.size();
  text.resize(3'000'000);
  for (std::size_t i = from; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

// The name largeText gave the text on pc's clipboard.
std::string heldName(const Computer& pc) {
  const std::optional<std::string> text = pc.clipboardText();
  if (!text) return "(no text)";
  return text->substr(0, std::min<std::size_t>(text->find(": "), 60));
}

// The place in the order of the item pc's clipboard-state.json names (Unix
// milliseconds, while every clock is right), or nothing when it names none.
std::optional<uint64_t> keptPlace(const Computer& pc) {
  json::ParseError error;
  const std::optional<json::Value> kept = json::parse(readText(pc.dataDir() / "clipboard-state.json"), &error);
  const json::Value* place = kept ? kept->find("sequence") : nullptr;
  if (place == nullptr || place->kind() != json::ValueKind::String) return std::nullopt;
  const std::string& text = place->stringValue();
  uint64_t value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

uint64_t unixNowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Each round: PC B copies X1, a text of 3 MB, and PC A takes it. PC B copies
// X2, as large, and PC A is killed the moment its clipboard-state.json is
// replaced by one that names X2, which may come before X2 is on its
// clipboard: placing 3 MB takes long (the fixture holds each of PC A's writes
// open for 2 s), and a state kept before the write names an item the
// clipboard does not hold yet. With copyWhileDown, PC B's user copies X3
// before PC A starts again. Once PC A runs again, both hold the newest copy
// (X2, or X3) and keep it: X1, which PC A's clipboard may still hold, came
// from PC B, was never copied on PC A, and must not overwrite B's newer copy.
void SystemClipboard::killedAsALargeItemArrives(bool copyWhileDown) {
  std::string reason;
  const std::optional<int> rounds = killRounds(reason);
  ASSERT_TRUE(rounds) << reason;
  for (std::size_t i = 0; i < 2; ++i) pc(i).setSetting("clipboard_max_bytes", json::Value(int64_t{8} << 20));
  Computer& a = pc(0);
  Computer& b = pc(1);
  a.setDevice(Computer::Device::Clipboard, R"({"text": "held on A", "write_delay_ms": 2000})");
  pairAndShare();
  if (HasFatalFailure()) return;
  // A round that does not end on the newest copy leaves both on one item,
  // from which the next round goes on.
  int ended = 0;
  for (int round = 1; round <= *rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of " + std::to_string(*rounds));
    const std::string ofRound = " of round " + std::to_string(round);
    const std::string x1 = largeText("X1" + ofRound);
    const std::string x2 = largeText("X2" + ofRound);
    const std::string x3 = largeText("X3" + ofRound);
    b.copyText(x1);
    ASSERT_TRUE(waitFor([&] { return a.clipboardText() == std::optional<std::string>(x1); }, kOutcomeWait, 100ms))
        << "PC A never took X1, it holds " << heldName(a);
    // The state that names X2 is told by its place, the moment X2 was
    // copied: PC B's file time dates it to within a few milliseconds of
    // this, while X1 was copied more than PC A's 2 s write of it earlier.
    // PC A may keep its state for X1 after placing X1, while the watch
    // already runs.
    std::unique_ptr<FileReplaceWatch> watch = FileReplaceWatch::start(a.dataDir(), reason);
    ASSERT_TRUE(watch) << reason;
    const uint64_t x2From = unixNowMs() - 1000;
    b.copyText(x2);
    bool namesX2 = false;
    while (!namesX2 && watch->waitFor("clipboard-state.json", kOutcomeWait)) {
      const std::optional<uint64_t> place = keptPlace(a);
      namesX2 = place && *place >= x2From;
    }
    ASSERT_TRUE(namesX2) << "PC A's clipboard-state.json never named X2; PC A holds " << heldName(a);
    a.signal(SIGKILL);
    (void)a.waitForEnd(kOutcomeWait);
    ASSERT_EQ(a.endSignal(), SIGKILL) << "PC A did not end when killed";
    const std::string heldAtKill = heldName(a);
    std::printf("round %d: PC A was killed holding %s\n", round, heldAtKill.c_str());
    if (copyWhileDown) b.copyText(x3);
    startAgain(a, b);
    if (HasFatalFailure()) return;
    const ::testing::AssertionResult held = bothHold(a, b, copyWhileDown ? x3 : x2);
    EXPECT_TRUE(held) << "PC A was killed holding " << heldAtKill;
    if (held) ++ended;
  }
  std::printf("%d of %d rounds ended on the newest copy\n", ended, *rounds);
}

TEST_F(SystemClipboard, AProgramKilledAsALargeItemArrivesEndsOnThatItemWithItsPeer) {
  killedAsALargeItemArrives(false);
}

TEST_F(SystemClipboard, AProgramKilledAsALargeItemArrivesEndsOnACopyMadeOnItsPeerWhileItWasDown) {
  killedAsALargeItemArrives(true);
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

// The user copies on one computer while its program is not running: once
// it runs again, that copy is what both hold, not the older item it held
// before. First PC B stopped, then PC A.
TEST_F(SystemClipboard, ACopyMadeWhileAProgramWasStoppedIsWhatBothHoldOnceItRunsAgain) {
  pairAndShare();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  Computer& b = pc(1);
  EXPECT_TRUE(copyReaches(a, b, "x-older"));
  for (auto [stopped, other] : {std::pair{&b, &a}, std::pair{&a, &b}}) {
    SCOPED_TRACE(stopped->name() + " stopped");
    const std::string fresh = "copied on " + stopped->name() + " while its program was stopped";
    restart(*stopped, *other, [&] { stopped->copyText(fresh); });
    if (HasFatalFailure()) return;
    EXPECT_TRUE(bothHold(a, b, fresh));
  }
}

// PC A's clipboard-state.json names a place in the order, or a moment it
// was kept, that no clock gives (2^53 - 1, as an earlier version left it
// after taking a faulty peer's offer; the top of the range): A starts as if
// nothing were kept, says so in its log, and copies go both ways
// afterwards, with no further restart.
TEST_F(SystemClipboard, AKeptStateBeyondAnyClockIsLeftAsideAndCopiesGoBothWays) {
  pairAndShare();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  Computer& b = pc(1);
  const std::string limitLess1 = std::to_string((uint64_t{1} << 53) - 1);
  const std::string top = std::to_string(INT64_MAX);
  const auto now = [] {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
  };
  struct Kept {
    std::string place;  // empty: now
    std::string at;     // empty: now
    std::string said;
  };
  const Kept rows[] = {
      {limitLess1, "", "its place in the order (" + limitLess1 + ") is beyond any clock"},
      {limitLess1, limitLess1, "the moment it was kept (" + limitLess1 + ") is beyond any clock"},
      {limitLess1, top, "the moment it was kept (" + top + ") is beyond any clock"},
      {"", limitLess1, "the moment it was kept (" + limitLess1 + ") is beyond any clock"},
  };
  EXPECT_TRUE(copyReaches(a, b, "copied on A before the restarts"));
  for (const Kept& row : rows) {
    SCOPED_TRACE("kept place " + (row.place.empty() ? "now" : row.place) + ", kept at " +
                 (row.at.empty() ? "now" : row.at));
    restart(a, b, [&] {
      writeText(a.dataDir() / "clipboard-state.json",
                R"({"format": "zorvane-clipboard/1", "sequence": ")" + (row.place.empty() ? now() : row.place) +
                    R"(", "owner": "0123456789abcdef0123456789abcdef", "mark": ")" + std::string(64, 'e') +
                    R"(", "at": ")" + (row.at.empty() ? now() : row.at) + "\"}\n");
    });
    if (HasFatalFailure()) return;
    const std::string ignored = "clipboard state ignored: " + row.said;
    EXPECT_TRUE(waitFor([&] { return a.agentLog().find(ignored) != std::string::npos; }, kOutcomeWait, 100ms))
        << "PC A's log does not say \"" << ignored << "\"";
    EXPECT_TRUE(copyReaches(a, b, "copied on A after it started with that state (" + row.said + ")"));
    EXPECT_TRUE(copyReaches(b, a, "copied on B after A started with that state (" + row.said + ")"));
    const std::string again = "copied on A again (" + row.said + ")";
    EXPECT_TRUE(copyReaches(a, b, again));
    EXPECT_TRUE(bothHold(a, b, again));
  }
}

// The user copies on one computer while its sharing is off, and two
// seconds later on the other: once sharing is back on, both hold the later
// copy, which is not replaced on the computer it was made on. Sharing off
// first on PC B, then on PC A.
TEST_F(SystemClipboard, ACopyMadeWhileSharingWasOffLosesToALaterCopyMadeOnThePeer) {
  pairAndShare();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  Computer& b = pc(1);
  for (auto [off, other] : {std::pair{&b, &a}, std::pair{&a, &b}}) {
    SCOPED_TRACE("sharing off on " + off->name());
    const std::string later = "copied later on " + other->name();
    ASSERT_TRUE(off->setSwitch(kShare, false)) << off->failure();
    off->copyText("copied first on " + off->name() + " while its sharing was off");
    std::this_thread::sleep_for(2s);
    other->copyText(later);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(off->setSwitch(kShare, true)) << off->failure();
    EXPECT_TRUE(bothHold(a, b, later));
  }
}

// PC B copies a 3 MB text; PC A's user copies while PC A's program is still
// placing B's item on its clipboard (the fixture holds each write open for
// 3 s, as a large item's write takes long): A's copy is the last, and both
// end on it. First a new text, then the text A held again.
TEST_F(SystemClipboard, ACopyMadeWhileALargerOlderItemIsPlacedWins) {
  for (std::size_t i = 0; i < 2; ++i) pc(i).setSetting("clipboard_max_bytes", json::Value(int64_t{8} << 20));
  Computer& a = pc(0);
  Computer& b = pc(1);
  // A copy as copyText makes one, keeping the hold for the program's writes.
  const auto copyOnA = [&a](const std::string& text) {
    json::Value content = json::Value::object();
    content.set("text", text);
    content.set("write_delay_ms", int64_t{3000});
    const std::filesystem::path path = a.devicePath(Computer::Device::Clipboard);
    writeText(path.string() + ".new", content.dump(true));
    std::filesystem::rename(path.string() + ".new", path);
  };
  a.setDevice(Computer::Device::Clipboard, R"({"text": "held on A", "write_delay_ms": 3000})");
  pairAndShare();
  if (HasFatalFailure()) return;
  const std::string mine = "copied on A while B's item was placed";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a new text" : "the text A held, again");
    std::string large(3'000'000, ' ');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 7 + i / 26 + round) % 26);
    b.copyText(large);
    // The program writes beside the file and renames that over it. B's item
    // is being placed once that file holds all of it. Earlier, the file may
    // be there for the item A took when sharing came on (both computers'
    // first texts can carry one file time, and then the greater id's wins);
    // a copy made then is made milliseconds after B's, and file times, which
    // move in steps, can date both in one millisecond: a tie, not this case.
    const std::filesystem::path placing = a.devicePath(Computer::Device::Clipboard).string() + "." +
                                          std::to_string(a.pid()) + ".tmp";
    const auto placingLarge = [&] {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(placing, error);
      return !error && size >= large.size();
    };
    ASSERT_TRUE(waitFor(placingLarge, kOutcomeWait, 5ms)) << "PC A's program never began to place B's item";
    copyOnA(mine);
    EXPECT_TRUE(bothHold(a, b, mine));
  }
}

// A 3 MB item on its way to PC B when PC B's program stops answering for
// 3 s (the link drops): it arrives once the link is back.
TEST_F(SystemClipboard, ALargeItemCutOffByADroppedLinkArrivesOnceTheLinkIsBack) {
  for (std::size_t i = 0; i < 2; ++i) pc(i).setSetting("clipboard_max_bytes", json::Value(int64_t{8} << 20));
  pairAndShare();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  Computer& b = pc(1);
  EXPECT_TRUE(copyReaches(a, b, "before"));
  std::string big(3'000'000, ' ');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  a.copyText(big);
  b.signal(SIGSTOP);
  std::this_thread::sleep_for(3s);
  b.signal(SIGCONT);
  EXPECT_TRUE(waitFor([&] { return b.clipboardText() == std::optional<std::string>(big); }, 30s, 500ms))
      << "PC B holds " << b.clipboardText().value_or("(no text)").size() << " bytes";
  EXPECT_EQ(a.clipboardText(), std::optional<std::string>(big));
}

// A peer, paired with both computers, whose clock or code is wrong offers an
// item at a place in the order that no clock gives (just below 2^53, the
// year 287,396, from where places are refused). Both programs leave it
// aside and say so, once in their logs and in their windows, naming that
// peer; copies made afterwards go both ways, with no restart. (Taken, it
// would put every later copy on the computer that took it where the other
// refuses it.)
struct FaultyPlace {
  const char* name;
  uint64_t place;
};

void PrintTo(const FaultyPlace& row, std::ostream* out) { *out << row.place; }

constexpr uint64_t kTwoTo53 = uint64_t{1} << 53;
// Each below 2^53, so a program that checks only the limit takes it; a place
// taken moves on with time, so a copy made there a second later goes at the
// limit or beyond.
const FaultyPlace kFaultyPlaces[] = {
    {"TwoTo53Less1", kTwoTo53 - 1},
    {"TwoTo53Less2", kTwoTo53 - 2},
    {"TwoTo53Less1000", kTwoTo53 - 1000},
};

constexpr char kFaultyName[] = "Faulty PC";
constexpr char kBeyondAnyClock[] = "ignored an item placed beyond any clock from ";

class SystemClipboardFaultyPeer : public SystemClipboard, public ::testing::WithParamInterface<FaultyPlace> {
 protected:
  SystemClipboardFaultyPeer() : SystemClipboard(1) {}

  // The lines of pc's log that say an item from the faulty peer was left
  // aside.
  std::size_t beyondLines(const Computer& pc) const {
    std::size_t lines = 0;
    for (const AgentLogEntry& entry : readAgentLog(pc.dataDir() / "logs" / "agent.jsonl")) {
      if (entry.message.rfind(kBeyondAnyClock + faulty_->id().substr(0, 8), 0) == 0) ++lines;
    }
    return lines;
  }

  // The faulty item is on neither clipboard, and neither window says an
  // item from the other computer was left aside.
  void nothingFaulty(const std::string& faultyText) {
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_NE(pc(i).clipboardText(), std::optional<std::string>(faultyText)) << pc(i).name();
      EXPECT_FALSE(pc(i).shows(kBeyondAnyClock + pc(1 - i).name(), kInfoValue)) << pc(i).name();
    }
    faulty_->drain();
  }

  // Ends before the LAN it runs on.
  std::unique_ptr<PeerToolHost> faulty_;
};

TEST_P(SystemClipboardFaultyPeer, SharingGoesOnWithNoRestart) {
  Computer& a = pc(0);
  Computer& b = pc(1);
  std::string reason;
  faulty_ = PeerToolHost::start(*lan_, toolHost(0), kFaultyName, reason);
  ASSERT_TRUE(faulty_) << reason;
  pairAndShare();
  if (HasFatalFailure()) return;
  std::string idOfA, idOfB;
  ASSERT_TRUE(faulty_->pairWith(a, idOfA));
  ASSERT_TRUE(faulty_->pairWith(b, idOfB));
  for (Computer* each : {&a, &b}) ASSERT_TRUE(each->openPage("Utilities")) << each->failure();
  EXPECT_TRUE(copyReaches(a, b, "copied on A before the faulty offer"));

  const std::string faultyText = "placed by the faulty peer at " + std::to_string(GetParam().place);
  ASSERT_TRUE(faulty_->sendClip(idOfA, GetParam().place, faultyText)) << faulty_->transcript();
  ASSERT_TRUE(faulty_->sendClip(idOfB, GetParam().place, faultyText)) << faulty_->transcript();
  const std::string shown = kBeyondAnyClock + std::string(kFaultyName);
  for (Computer* each : {&a, &b}) {
    EXPECT_TRUE(each->waitForText(shown, kInfoValue, kOutcomeWait))
        << each->name() << "'s window does not say \"" << shown << "\"";
    EXPECT_TRUE(waitFor([&] { return beyondLines(*each) == 1; }, kOutcomeWait, 100ms))
        << each->name() << "'s log has " << beyondLines(*each) << " lines that say so";
  }
  nothingFaulty(faultyText);

  EXPECT_TRUE(copyReaches(a, b, "copied on A after the faulty offer"));
  nothingFaulty(faultyText);
  EXPECT_TRUE(copyReaches(b, a, "copied on B after the faulty offer"));
  nothingFaulty(faultyText);
  EXPECT_TRUE(copyReaches(a, b, "copied on A again"));
  EXPECT_TRUE(copyReaches(b, a, "copied on B again"));
  EXPECT_TRUE(bothHold(a, b, "copied on B again"));
  nothingFaulty(faultyText);

  // Offered again, as a faulty peer goes on doing: left aside again, and
  // logged no more. (Once the first offer was taken, the second tells
  // nothing more.)
  if (HasFailure()) return;
  ASSERT_TRUE(faulty_->sendClip(idOfA, GetParam().place, faultyText)) << faulty_->transcript();
  EXPECT_TRUE(a.waitForText(shown, kInfoValue, kOutcomeWait)) << "PC A's window does not say \"" << shown << "\"";
  EXPECT_TRUE(copyReaches(b, a, "copied on B after the second faulty offer"));
  EXPECT_TRUE(copyReaches(a, b, "copied on A after the second faulty offer"));
  nothingFaulty(faultyText);
  EXPECT_EQ(beyondLines(a), 1u);
}

INSTANTIATE_TEST_SUITE_P(SystemClipboard, SystemClipboardFaultyPeer, ::testing::ValuesIn(kFaultyPlaces),
                         [](const ::testing::TestParamInfo<FaultyPlace>& row) { return row.param.name; });

}  // namespace
}  // namespace zorvane::test
