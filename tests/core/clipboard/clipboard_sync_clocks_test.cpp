// Clipboard synchronisation between computers whose clocks disagree, by
// seconds or by days, and whose clocks are set while they run: the copy made
// last wins on every computer. Real ClipboardSync objects over simulated
// clipboards, joined by the in-memory wire; each node's wall clock reads
// real time plus its own offset, and its steady clock real time.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/clipboard/sync_net.h"
#include "zorvane/core/clipboard_sync.h"

// A namespace of its own: this file is compiled in one batch with the other
// clipboard tests, whose helpers have the same names.
namespace zorvane::core::clipboard_clocks {
namespace {

using testing::SyncNet;
using testing::SyncNode;
using testing::WireMessage;

const std::string kA = "aaaaaaaa000000000000000000000001";
const std::string kB = "bbbbbbbb000000000000000000000002";
const std::string kC = "cccccccc000000000000000000000003";
// A peer the test speaks for.
const std::string kPeer = "pppppppp000000000000000000000009";
constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

// Real time for a set of nodes, each with a wall clock offset from it.
class Clocks {
 public:
  void add(SyncNode& node, int64_t offset) {
    nodes_.push_back({&node, offset});
    apply();
  }
  void pass(int64_t ms) {
    real_ += ms;
    apply();
  }
  // The node's clock is set: it reads real time plus `offset` from now on.
  void set(SyncNode& node, int64_t offset) {
    for (Entry& entry : nodes_) {
      if (entry.node == &node) entry.offset = offset;
    }
    apply();
  }

 private:
  struct Entry {
    SyncNode* node;
    int64_t offset;
  };
  void apply() {
    for (const Entry& entry : nodes_) {
      entry.node->clockMs = kNow + real_ + entry.offset;
      entry.node->steadyMs = real_;
    }
  }
  int64_t real_ = 0;
  std::vector<Entry> nodes_;
};

void settle(SyncNet& net) {
  std::size_t delivered = 0;
  net.deliver([&](WireMessage&) { return ++delivered <= 400; });
  EXPECT_LE(delivered, 400u) << "the peers kept answering each other";
}

// Polls every node (a copy is seen, what arrived is judged) until quiet.
void pollAll(SyncNet& net, const std::vector<SyncNode*>& nodes) {
  for (int round = 0; round < 4; ++round) {
    for (SyncNode* node : nodes) node->sync->poll();
    settle(net);
  }
}

struct OffsetCase {
  const char* name;
  int64_t offsetB;  // B's clock against A's, which is right
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncClockOffsets : public ::testing::TestWithParam<OffsetCase> {};

// Copies a second apart, alternating between the computers, connected and
// cut off: the later one ends on both, whichever clock runs ahead.
TEST_P(ClipboardSyncClockOffsets, TheCopyMadeLastEndsOnBoth) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  Clocks clocks;
  clocks.add(a, 0);
  clocks.add(b, GetParam().offsetB);
  net.reconnect(a, b);
  pollAll(net, {&a, &b});

  int serial = 0;
  const auto copy = [&](SyncNode& node) {
    clocks.pass(1000);
    const std::string text = "copy " + std::to_string(++serial) + " on " + node.id.substr(0, 1);
    node.copyText(text);
    pollAll(net, {&a, &b});
    return text;
  };
  for (SyncNode* node : {&a, &b, &a, &b}) {
    const std::string text = copy(*node);
    EXPECT_EQ(a.clipboardText(), text);
    EXPECT_EQ(b.clipboardText(), text);
  }
  // Cut off: each copies, the other a second later; once linked again, the
  // later one wins on both.
  for (SyncNode* later : {&b, &a}) {
    net.disconnect(a, b);
    copy(later == &b ? a : b);
    const std::string last = copy(*later);
    net.reconnect(a, b);
    pollAll(net, {&a, &b});
    EXPECT_EQ(a.clipboardText(), last);
    EXPECT_EQ(b.clipboardText(), last);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , ClipboardSyncClockOffsets,
    ::testing::Values(OffsetCase{"ThreeDaysBehind", -3 * kDay}, OffsetCase{"ADayAndAMinuteBehind", -kDay - kMinute},
                      OffsetCase{"AMinuteLessThanADayBehind", -kDay + kMinute}, OffsetCase{"TwoHoursBehind", -2 * kHour},
                      OffsetCase{"TwoSecondsBehind", -2000}, OffsetCase{"Right", 0},
                      OffsetCase{"FifteenMinutesAhead", 15 * kMinute},
                      OffsetCase{"AMinuteLessThanADayAhead", kDay - kMinute},
                      OffsetCase{"ADayAndAMinuteAhead", kDay + kMinute}, OffsetCase{"ThreeDaysAhead", 3 * kDay}),
    [](const ::testing::TestParamInfo<OffsetCase>& row) { return std::string(row.param.name); });

struct StepCase {
  const char* name;
  int64_t offsetB;       // before the step
  int64_t stepAfterMs;   // the step comes this long after B's copy, before B looks
  bool tellsCopyTime;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncClockSetRight : public ::testing::TestWithParam<StepCase> {};

// B's clock is set right just after B's copy, before B's poll sees the copy:
// the copy made after A's wins on both, however far the clock moved.
TEST_P(ClipboardSyncClockSetRight, ACopyMadeJustBeforeTheStepIsKept) {
  const StepCase& c = GetParam();
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB, testing::syncOn(), {}, c.tellsCopyTime);
  Clocks clocks;
  clocks.add(a, 0);
  clocks.add(b, c.offsetB);
  net.reconnect(a, b);
  pollAll(net, {&a, &b});
  clocks.pass(1000);
  a.copyText("copied on A");
  pollAll(net, {&a, &b});
  ASSERT_EQ(b.clipboardText(), "copied on A");

  clocks.pass(1000);
  b.copyText("copied on B after");
  clocks.pass(c.stepAfterMs);
  clocks.set(b, 0);
  pollAll(net, {&a, &b});
  EXPECT_EQ(a.clipboardText(), "copied on B after");
  EXPECT_EQ(b.clipboardText(), "copied on B after");
  // And copies go both ways afterwards.
  for (SyncNode* node : {&a, &b}) {
    clocks.pass(1000);
    node->copyText("then on " + node->id.substr(0, 1));
    pollAll(net, {&a, &b});
    EXPECT_EQ(a.clipboardText(), "then on " + node->id.substr(0, 1));
    EXPECT_EQ(b.clipboardText(), "then on " + node->id.substr(0, 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , ClipboardSyncClockSetRight,
    ::testing::Values(StepCase{"TwoDaysBehindSetForward50msLater", -2 * kDay, 50, true},
                      StepCase{"TwoDaysBehindSetForward50msLaterUntimed", -2 * kDay, 50, false},
                      StepCase{"TwoDaysAheadSetBack50msLater", 2 * kDay, 50, true},
                      StepCase{"TwoDaysAheadSetBack50msLaterUntimed", 2 * kDay, 50, false},
                      StepCase{"TwoHoursAheadSetBack", 2 * kHour, 50, true}),
    [](const ::testing::TestParamInfo<StepCase>& row) { return std::string(row.param.name); });

// A lead taken from a clock that ran ahead moves on with time: once C is set
// right, copies made 150 ms apart on A and B, cut off from each other, are
// still ordered by when they were made, and the later one ends everywhere.
TEST(ClipboardSyncClockLead, CopiesAMomentApartKeepTheirOrderAfterAFastClockIsSetRight) {
  for (const bool bLater : {true, false}) {
    SCOPED_TRACE(bLater ? "B copies later" : "A copies later");
    SyncNet net;
    SyncNode& a = net.add(kA);
    SyncNode& b = net.add(kB);
    SyncNode& c = net.add(kC);
    Clocks clocks;
    clocks.add(a, 0);
    clocks.add(b, 0);
    clocks.add(c, 2 * kHour);
    const std::vector<SyncNode*> all = {&a, &b, &c};
    net.reconnect(a, b);
    net.reconnect(a, c);
    net.reconnect(b, c);
    pollAll(net, all);
    clocks.pass(1000);
    c.copyText("copied on C, its clock two hours ahead");
    pollAll(net, all);
    clocks.set(c, 0);
    clocks.pass(60'000);

    net.disconnect(a, b);
    net.disconnect(b, c);
    SyncNode& first = bLater ? a : b;
    SyncNode& second = bLater ? b : a;
    first.copyText("first");
    first.sync->poll();
    clocks.pass(150);
    second.copyText("second");
    second.sync->poll();
    settle(net);
    net.reconnect(a, b);
    net.reconnect(b, c);
    pollAll(net, all);
    for (const SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "second") << node->id;
  }
}

// An honest peer 23 h 59 min ahead offers an item; B's clock is 2 minutes
// slow. Each copy made on A afterwards stays on A and reaches B.
TEST(ClipboardSyncClockLead, APeerNearlyADayAheadHoldsNoCopyBack) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  Clocks clocks;
  clocks.add(a, 0);
  clocks.add(b, -2 * kMinute);
  net.reconnect(a, b);
  pollAll(net, {&a, &b});
  for (const std::string& to : {kA, kB}) {
    net.injectText(kPeer, to, "from the peer a day ahead", static_cast<uint64_t>(kNow + kDay - kMinute), true);
  }
  pollAll(net, {&a, &b});
  ASSERT_EQ(b.clipboardText(), "from the peer a day ahead");
  for (int i = 1; i <= 3; ++i) {
    clocks.pass(300);
    a.copyText("copy " + std::to_string(i));
    pollAll(net, {&a, &b});
    // The peer answers what it holds, at its place, as it would.
    net.injectText(kPeer, kA, "from the peer a day ahead", static_cast<uint64_t>(kNow + kDay - kMinute), false);
    pollAll(net, {&a, &b});
    EXPECT_EQ(a.clipboardText(), "copy " + std::to_string(i));
    EXPECT_EQ(b.clipboardText(), "copy " + std::to_string(i));
  }
  EXPECT_EQ(b.sync->stats().rejected, 0u);
}

// A place no clock reads is a fault of the peer's: refused and told, and it
// puts no copy behind it.
TEST(ClipboardSyncClockLead, APlaceBeyondAnyClockIsRefused) {
  for (const uint64_t place : {uint64_t{1} << 53, uint64_t{1} << 63, UINT64_MAX}) {
    SCOPED_TRACE(place);
    SyncNet net;
    SyncNode& a = net.add(kA);
    SyncNode& b = net.add(kB);
    Clocks clocks;
    clocks.add(a, 0);
    clocks.add(b, 0);
    net.reconnect(a, b);
    net.injectText(kPeer, kA, "placed beyond any clock", place, true);
    pollAll(net, {&a, &b});
    EXPECT_EQ(a.clipboardText(), "<none>");
    EXPECT_EQ(a.sync->stats().rejected, 1u);
    EXPECT_EQ(a.sync->stats().lastEvent, "ignored an item placed beyond any clock from pppppppp");
    clocks.pass(1000);
    a.copyText("copied after");
    pollAll(net, {&a, &b});
    EXPECT_EQ(b.clipboardText(), "copied after");
  }
}

}  // namespace
}  // namespace zorvane::core::clipboard_clocks
