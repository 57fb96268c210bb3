// A clock set right while both programs run. Two computers, one two days
// ahead, share as far as clocks a day apart let them, and both are told;
// then one of the clocks is set right. From the poll that sees the step,
// nothing either computer holds or shows rests on the clocks as they were:
// copies go both ways, and neither says the clocks differ. Two
// ClipboardSync objects over simulated clipboards, polled as their timers
// would (every node at each moment the test names), their links made again
// when one asks.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/clipboard/sync_net.h"
#include "tests/support/log_watch.h"
#include "zorvane/core/clipboard_sync.h"

// A namespace of its own: this file is compiled in one batch with the other
// clipboard tests, whose helpers have the same names.
namespace zorvane::core::clipboard_clock_set {
namespace {

using testing::SyncNet;
using testing::SyncNode;
using testing::WireMessage;

const std::string kBehind = "aaaaaaaa000000000000000000000001";
const std::string kAhead = "bbbbbbbb000000000000000000000002";
constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kDay = 24ll * 60 * 60 * 1000;
const std::string kApart = "the clocks differ by more than a day; set the clock right";

using Apart = std::map<std::string, ClockApart>;

// Computers whose clocks read apart by fixed amounts until one is set right,
// each polled at every moment the test names, as their timers would.
struct Clocks {
  SyncNet net;
  std::vector<std::pair<SyncNode*, int64_t>> nodes;  // and what each clock reads at moment 0

  SyncNode& add(const std::string& id, int64_t at) {
    SyncNode& node = net.add(id);
    nodes.emplace_back(&node, at);
    return node;
  }
  void setAt(SyncNode& node, int64_t at) {
    for (auto& [n, a] : nodes) {
      if (n == &node) a = at;
    }
  }
  void setClocks(int64_t ms) {
    for (auto& [node, at] : nodes) node->clockMs = at + ms;
  }
  void at(int64_t ms) {
    setClocks(ms);
    for (auto& entry : nodes) entry.first->sync->poll();
  }
  void settle() {
    std::size_t delivered = 0;
    do {
      net.deliver([&](WireMessage&) { return ++delivered <= 600; });
    } while (net.remakeAskedLinks() > 0 || net.pending() > 0);
    EXPECT_LE(delivered, 600u) << "the peers kept answering each other";
  }
  void connectAll() {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (std::size_t j = i + 1; j < nodes.size(); ++j) net.reconnect(*nodes[i].first, *nodes[j].first);
    }
  }
  void copy(SyncNode& node, int64_t ms, const std::string& text) {
    setClocks(ms);
    node.copyText(text);
    at(ms);
    settle();
  }
  std::string wire() const {
    std::string text;
    for (const std::string& line : net.log()) text += "  " + line + "\n";
    return text;
  }
};

// The two computers; `ahead` reads two days more than `behind` until one of
// them is set right.
struct TwoClocks : Clocks {
  SyncNode& behind = add(kBehind, kNow);
  SyncNode& ahead = add(kAhead, kNow + 2 * kDay);

  // Each holds a copy of its own when they connect; then each copies once
  // more. Both are told the clocks differ, and the copy made behind, the
  // later one, is what both hold.
  void shareAsApart() {
    copy(behind, 0, "held behind");
    copy(ahead, 100, "held ahead");
    net.reconnect(behind, ahead);
    settle();
    copy(ahead, 1000, "copied ahead");
    copy(behind, 2000, "copied behind");
  }
};

struct SetRightCase {
  const char* name;
  bool aheadSetBack;  // else the one behind is set forward
  bool lastAhead;     // the last copy before the step was made ahead (else behind's copy is)
};

void PrintTo(const SetRightCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncClockSetRight : public ::testing::TestWithParam<SetRightCase> {};

TEST_P(ClipboardSyncClockSetRight, CopiesGoBothWaysAfterwardsAndNeitherSaysTheClocksDiffer) {
  const SetRightCase& c = GetParam();
  test::LogWatch logs;
  TwoClocks two;
  SyncNode& behind = two.behind;
  SyncNode& ahead = two.ahead;
  two.shareAsApart();
  std::string last = "copied behind";
  if (c.lastAhead) {
    last = "copied ahead last";
    two.copy(ahead, 3000, last);
  }
  ASSERT_EQ(behind.sync->stats().clocksApart, (Apart{{kAhead, ClockApart::Ahead}})) << two.wire();
  ASSERT_EQ(ahead.sync->stats().clocksApart, (Apart{{kBehind, ClockApart::Behind}})) << two.wire();
  ASSERT_EQ(ahead.clipboardText(), last);

  SyncNode& setRight = c.aheadSetBack ? ahead : behind;
  if (c.aheadSetBack) {
    two.setAt(two.ahead, kNow);
  } else {
    two.setAt(two.behind, kNow + 2 * kDay);
  }
  two.at(4000);
  two.settle();
  EXPECT_EQ(setRight.remakesAsked.load(), 1) << "the links were not made again";
  // Once connected again, both hold what was copied last.
  EXPECT_EQ(behind.clipboardText(), last);
  EXPECT_EQ(ahead.clipboardText(), last);
  EXPECT_EQ(behind.sync->stats().clocksApart, Apart{});
  EXPECT_EQ(ahead.sync->stats().clocksApart, Apart{});
  for (SyncNode* node : {&behind, &ahead}) {
    const std::optional<SyncNode::Kept> kept = node->kept();
    ASSERT_TRUE(kept.has_value());
    EXPECT_LE(kept->sequence, static_cast<uint64_t>(node->clockMs.load()))
        << node->id << " keeps a place ahead of its clock";
  }

  two.copy(behind, 5000, "after, copied behind");
  EXPECT_EQ(ahead.clipboardText(), "after, copied behind");
  two.copy(ahead, 6000, "after, copied ahead");
  EXPECT_EQ(behind.clipboardText(), "after, copied ahead");
  two.copy(behind, 7000, "after, copied behind again");
  EXPECT_EQ(ahead.clipboardText(), "after, copied behind again");
  two.copy(ahead, 8000, "after, copied ahead again");
  EXPECT_EQ(behind.clipboardText(), "after, copied ahead again");
  EXPECT_EQ(behind.sync->stats().clocksApart, Apart{});
  EXPECT_EQ(ahead.sync->stats().clocksApart, Apart{});
  EXPECT_EQ(setRight.remakesAsked.load(), 1);

  const std::string step = std::string("this computer's clock was set ") + (c.aheadSetBack ? "back" : "forward");
  EXPECT_EQ(logs.count(step, "clipboard"), 1) << logs.dump();
  // Each said so once, before the clock was set right.
  EXPECT_EQ(logs.count(kApart, "clipboard"), 2) << logs.dump();
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "wire:\n" << two.wire();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardSyncClockSetRight,
    ::testing::Values(SetRightCase{"the one ahead set back, its own copy last", true, true},
                      SetRightCase{"the one ahead set back, a copy from behind last", true, false},
                      SetRightCase{"the one behind set forward, the copy ahead last", false, true},
                      SetRightCase{"the one behind set forward, its own copy last", false, false}),
    [](const auto& row) { return test::caseName(row.param.name); });

// The one ahead is set back just as the one behind copies: the copy's
// offer, raised toward the one ahead by what was learned of its clock, meets
// the step on its way. It must not leave either computer saying the clocks
// differ, and the copy, the last one made, is what both hold.
enum class RaisedCopy {
  HeardBeforeTheStepIsSeen,  // it arrives before the poll that sees the step
  HeardAfterTheStepIsSeen,   // after that poll, before the links are made again
  SentOnTheNewLink,          // decided on the old link, sent once the new one is up
};

struct RaceCase {
  const char* name;
  RaisedCopy raised;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncClockSetRightRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(ClipboardSyncClockSetRightRace, ACopyRaisedTowardTheOldClockLeavesNoWarning) {
  const RaceCase& c = GetParam();
  test::LogWatch logs;
  TwoClocks two;
  SyncNode& behind = two.behind;
  SyncNode& ahead = two.ahead;
  two.shareAsApart();
  two.copy(ahead, 3000, "copied ahead");
  two.at(3900);
  ASSERT_EQ(behind.sync->stats().clocksApart, (Apart{{kAhead, ClockApart::Ahead}})) << two.wire();

  const std::string copied = "copied behind as the clock ahead was set";
  two.setAt(two.ahead, kNow);
  two.setClocks(4000);
  if (c.raised == RaisedCopy::SentOnTheNewLink) {
    // While the copy is being kept, its offer decided: the one ahead sees
    // the step and makes the link again; the one behind hears the link end,
    // and the new link is up on the other side before the offer is sent.
    behind.afterKeep = [&, done = false]() mutable {
      if (std::exchange(done, true)) return;
      ahead.sync->poll();
      ASSERT_EQ(ahead.remakesAsked.load(), 1);
      ahead.remakesMade = 1;
      two.net.disconnect(behind, ahead);
      two.net.connect(behind, ahead);
      ahead.sync->onPeerConnected(kBehind);
    };
  }
  behind.copyText(copied);
  behind.sync->poll();
  switch (c.raised) {
    case RaisedCopy::HeardBeforeTheStepIsSeen:
      two.net.deliver();
      ahead.sync->poll();
      break;
    case RaisedCopy::HeardAfterTheStepIsSeen:
      ahead.sync->poll();
      two.net.deliver();
      break;
    case RaisedCopy::SentOnTheNewLink:
      // The new link comes up on this side too once the poll has sent.
      behind.sync->onPeerConnected(kAhead);
      break;
  }
  two.settle();
  two.at(5000);
  two.settle();
  EXPECT_EQ(ahead.remakesAsked.load(), 1);
  EXPECT_EQ(behind.clipboardText(), copied);
  EXPECT_EQ(ahead.clipboardText(), copied);
  EXPECT_EQ(behind.sync->stats().clocksApart, Apart{});
  EXPECT_EQ(ahead.sync->stats().clocksApart, Apart{});
  EXPECT_EQ(logs.count("copies made on aaaaaaaa are not taken here", "clipboard"), 0) << logs.dump();
  EXPECT_EQ(logs.count(kApart, "clipboard"), 2) << logs.dump();

  two.copy(ahead, 6000, "after, copied ahead");
  EXPECT_EQ(behind.clipboardText(), "after, copied ahead");
  two.copy(behind, 7000, "after, copied behind");
  EXPECT_EQ(ahead.clipboardText(), "after, copied behind");
  EXPECT_EQ(ahead.sync->stats().clocksApart, Apart{});
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "wire:\n" << two.wire();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardSyncClockSetRightRace,
    ::testing::Values(RaceCase{"heard before the step is seen", RaisedCopy::HeardBeforeTheStepIsSeen},
                      RaceCase{"heard after the step is seen", RaisedCopy::HeardAfterTheStepIsSeen},
                      RaceCase{"sent on the new link", RaisedCopy::SentOnTheNewLink}),
    [](const auto& row) { return test::caseName(row.param.name); });


const std::string kFast = "cccccccc000000000000000000000003";
const std::string kRight = "dddddddd000000000000000000000004";
constexpr int64_t kMinute = 60 * 1000;

struct TakenThenCopiedCase {
  const char* name;
  int64_t fastBy;     // how far ahead the clock of the computer that copies first runs
  bool heldBefore;    // the one two days ahead holds a copy of its own when they connect
  bool third;         // a third computer, its clock right, shares with both
  bool onItsWay;      // the copy made ahead has not arrived anywhere when its clock is set right
  std::string large;  // the copy made ahead: this many bytes instead of a short text
};

void PrintTo(const TakenThenCopiedCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncClockSetBack : public ::testing::TestWithParam<TakenThenCopiedCase> {};

// One computer's clock runs a few minutes fast, another's two days ahead. The
// one ahead takes a copy from the fast one, then its user copies there; the
// fast one refuses that copy, both say the clocks differ, and the user sets
// the clock ahead right, as asked. The copy made last, after the other was
// taken, must end on every computer: the step must not put it below the item
// it was copied after, whose place came from a fast clock.
TEST_P(ClipboardSyncClockSetBack, TheCopyMadeAfterTheTakenOneIsWhatEveryComputerHolds) {
  const TakenThenCopiedCase& c = GetParam();
  test::LogWatch logs;
  Clocks clocks;
  SyncNode& fast = clocks.add(kFast, kNow + c.fastBy);
  SyncNode& ahead = clocks.add(kAhead, kNow + 2 * kDay);
  SyncNode* right = c.third ? &clocks.add(kRight, kNow) : nullptr;
  if (c.heldBefore) clocks.copy(ahead, -60'000, "held ahead before");
  clocks.connectAll();
  clocks.settle();

  clocks.copy(fast, 0, "a1");
  ASSERT_EQ(ahead.clipboardText(), "a1") << clocks.wire();
  const std::string last = c.large.empty() ? std::string("b2") : c.large;
  clocks.setClocks(1000);
  ahead.copyText(last);
  clocks.at(1000);
  if (c.onItsWay) {
    // The copy's offer and chunks are still on the wire when the clock is
    // set right: the links made again lose them.
    ASSERT_GT(clocks.net.pending(), 0u);
  } else {
    clocks.settle();
    ASSERT_EQ(fast.clipboardText(), "a1") << "the fast clock took a copy two days ahead\n" << clocks.wire();
    ASSERT_EQ(fast.sync->stats().clocksApart, (Apart{{kAhead, ClockApart::Ahead}})) << clocks.wire();
  }

  clocks.setAt(ahead, kNow);
  clocks.at(2000);
  clocks.settle();
  clocks.at(3000);
  clocks.settle();
  EXPECT_EQ(ahead.remakesAsked.load(), 1);
  std::vector<SyncNode*> all{&fast, &ahead};
  if (right) all.push_back(right);
  for (SyncNode* node : all) {
    EXPECT_EQ(node->clipboardText(), last) << node->id << " lost the copy made last";
    EXPECT_EQ(node->sync->stats().clocksApart, Apart{}) << node->id;
  }
  EXPECT_EQ(logs.count("this computer's clock was set back by 48 h", "clipboard"), 1) << logs.dump();

  // And copies go every way afterwards.
  clocks.copy(fast, 4000, "after, copied on the fast one");
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "after, copied on the fast one") << node->id;
  clocks.copy(ahead, 5000, "after, copied on the one set right");
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "after, copied on the one set right") << node->id;
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "wire:\n" << clocks.wire();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardSyncClockSetBack,
    ::testing::Values(
        TakenThenCopiedCase{"fifteen minutes fast", 15 * kMinute, false, false, false, {}},
        TakenThenCopiedCase{"two minutes fast", 2 * kMinute, false, false, false, {}},
        TakenThenCopiedCase{"the item taken was raised toward the clock ahead", 15 * kMinute, true, false, false, {}},
        TakenThenCopiedCase{"three computers", 15 * kMinute, false, true, false, {}},
        TakenThenCopiedCase{"three computers, the item taken raised", 15 * kMinute, true, true, false, {}},
        TakenThenCopiedCase{"the copy on its way", 15 * kMinute, true, false, true, std::string(300'000, 'b')},
        TakenThenCopiedCase{"three computers, the copy on its way", 15 * kMinute, false, true, true,
                            std::string(300'000, 'c')}),
    [](const auto& row) { return test::caseName(row.param.name); });

struct BehindOnItsWayCase {
  const char* name;
  bool offerArrives;  // the copy's offer arrived before the step, its chunks did not
  bool large;
};

void PrintTo(const BehindOnItsWayCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncClockSetForward : public ::testing::TestWithParam<BehindOnItsWayCase> {};

// The clock behind is set right while the copy made there is on its way to
// the computer whose clock was right all along. The links are made again and
// the transfer is lost; the copy is still the last one made and must be what
// both hold, not the older item of the other.
TEST_P(ClipboardSyncClockSetForward, ACopyOnItsWayIsKept) {
  const BehindOnItsWayCase& c = GetParam();
  test::LogWatch logs;
  Clocks clocks;
  SyncNode& right = clocks.add(kRight, kNow);
  SyncNode& behind = clocks.add(kBehind, kNow - 2 * kDay);
  clocks.copy(right, -60'000, "older, copied on the right clock");
  clocks.copy(behind, -30'000, "older, copied behind");
  clocks.connectAll();
  clocks.settle();
  clocks.copy(right, 0, "copied on the right clock");
  ASSERT_EQ(behind.clipboardText(), "older, copied behind") << clocks.wire();

  const std::string last = c.large ? std::string(300'000, 'x') : std::string("copied behind, on its way");
  clocks.setClocks(1000);
  behind.copyText(last);
  clocks.at(1000);
  ASSERT_GT(clocks.net.pending(), 0u);
  if (c.offerArrives) {
    int passed = 0;
    clocks.net.deliver([&](WireMessage& m) { return m.message.type == MsgType::ClipOffer && ++passed == 1; });
  }
  clocks.setAt(behind, kNow);
  clocks.at(2000);
  clocks.settle();
  clocks.at(3000);
  clocks.settle();
  EXPECT_EQ(behind.remakesAsked.load(), 1);
  EXPECT_EQ(behind.clipboardText(), last);
  EXPECT_EQ(right.clipboardText(), last);
  EXPECT_EQ(logs.count("this computer's clock was set forward by 48 h", "clipboard"), 1) << logs.dump();

  clocks.copy(right, 4000, "after, copied on the right clock");
  EXPECT_EQ(behind.clipboardText(), "after, copied on the right clock");
  clocks.copy(behind, 5000, "after, copied on the one set right");
  EXPECT_EQ(right.clipboardText(), "after, copied on the one set right");
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "wire:\n" << clocks.wire();
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncClockSetForward,
                         ::testing::Values(BehindOnItsWayCase{"nothing arrived", false, false},
                                           BehindOnItsWayCase{"its offer arrived", true, false},
                                           BehindOnItsWayCase{"a large copy, its offer arrived", true, true},
                                           BehindOnItsWayCase{"a large copy, nothing arrived", false, true}),
                         [](const auto& row) { return test::caseName(row.param.name); });

}  // namespace
}  // namespace zorvane::core::clipboard_clock_set
