// Clipboard synchronisation between computers whose clocks differ by more
// than a day: neither takes the other's place as it stands, both users are
// told (stats and log), and copies made on the one behind still reach the one
// ahead. Two ClipboardSync objects over simulated clipboards, or one and a
// peer the test speaks for (as another program would) with its clock set
// two days off.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/clipboard/sync_net.h"
#include "tests/support/log_watch.h"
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
// A peer the test speaks for.
const std::string kPeer = "pppppppp000000000000000000000009";
constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kDay = 24ll * 60 * 60 * 1000;
const std::string kApart = "the clocks differ by more than a day; set the clock right";

using Apart = std::map<std::string, ClockApart>;

void settle(SyncNet& net) {
  std::size_t delivered = 0;
  net.deliver([&](WireMessage&) { return ++delivered <= 200; });
  EXPECT_LE(delivered, 200u) << "the peers kept answering each other";
}

// The offers in `sent`, as "seq size" of each.
std::vector<std::pair<uint64_t, uint64_t>> offers(const std::vector<WireMessage>& sent, const std::string& to) {
  std::vector<std::pair<uint64_t, uint64_t>> found;
  for (const WireMessage& w : sent) {
    if (w.to != to || w.message.type != MsgType::ClipOffer) continue;
    found.emplace_back(w.message.getU64(kClipTagSequence).value_or(0), w.message.getU64(kClipTagSize).value_or(0));
  }
  return found;
}

// This computer, its clock at kNow, holding "ours" copied then.
SyncNode& ourNode(SyncNet& net) {
  SyncNode& we = net.add(kA);
  we.clockMs = kNow;
  we.copyText("ours");
  we.sync->poll();
  return we;
}

struct TwoComputersCase {
  const char* name;
  bool aAhead;  // else B's clock is the one two days ahead
};

void PrintTo(const TwoComputersCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncClocksApart : public ::testing::TestWithParam<TwoComputersCase> {};

TEST_P(ClipboardSyncClocksApart, BothAreToldAndCopiesMadeBehindStillArrive) {
  test::LogWatch logs;
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  SyncNode& ahead = GetParam().aAhead ? a : b;
  SyncNode& behind = GetParam().aAhead ? b : a;
  // Both clocks run on; the one ahead reads two days more until the other
  // is set right.
  int64_t behindBy = 2 * kDay;
  auto at = [&](int64_t ms) {
    behind.clockMs = kNow + 2 * kDay - behindBy + ms;
    ahead.clockMs = kNow + 2 * kDay + ms;
  };
  auto copy = [&](SyncNode& node, int64_t ms, const std::string& text) {
    at(ms);
    node.copyText(text);
    node.sync->poll();
    settle(net);
  };
  // Each holds a copy of its own when they connect.
  copy(behind, 0, "held behind");
  copy(ahead, 100, "held ahead");
  at(200);
  net.reconnect(a, b);
  settle(net);

  copy(ahead, 1000, "copied ahead");
  EXPECT_EQ(behind.clipboardText(), "held behind") << "a place two days ahead is not taken";
  EXPECT_EQ(behind.sync->stats().clocksApart, (Apart{{ahead.id, ClockApart::Ahead}}));
  EXPECT_EQ(ahead.sync->stats().clocksApart, (Apart{{behind.id, ClockApart::Behind}}));

  copy(behind, 2000, "copied behind");
  EXPECT_EQ(ahead.clipboardText(), "copied behind") << "a copy made behind, later, reaches the one ahead";
  copy(ahead, 3000, "copied ahead again");
  EXPECT_EQ(behind.clipboardText(), "copied behind");
  copy(behind, 4000, "copied behind again");
  EXPECT_EQ(ahead.clipboardText(), "copied behind again");
  copy(ahead, 5000, "copied ahead last");
  EXPECT_EQ(ahead.clipboardText(), "copied ahead last") << "a copy made ahead after it still wins there";
  EXPECT_EQ(behind.sync->stats().clocksApart, (Apart{{ahead.id, ClockApart::Ahead}}));
  EXPECT_EQ(ahead.sync->stats().clocksApart, (Apart{{behind.id, ClockApart::Behind}}));

  const std::string aheadShort = ahead.id.substr(0, 8);
  const std::string behindShort = behind.id.substr(0, 8);
  EXPECT_EQ(logs.count("copies made on " + aheadShort + " are not taken here: " + kApart, "clipboard"), 1)
      << logs.dump();
  EXPECT_EQ(logs.count("copies made here are not taken on " + behindShort + ": " + kApart, "clipboard"), 1)
      << logs.dump();
  // Nothing the one behind sent was ahead of the other's clock.
  const std::string fromBehind = std::string(1, static_cast<char>(std::toupper(behind.id[0]))) + ">";
  for (const std::string& line : net.log()) {
    const std::size_t seq = line.find(" seq ");
    if (line.rfind(fromBehind, 0) != 0 || seq == std::string::npos) continue;
    EXPECT_LE(std::stoull(line.substr(seq + 5)), static_cast<uint64_t>(kNow + 2 * kDay + 5000)) << line;
  }

  // The clock set right, the link still up: from its next poll the one that
  // was behind takes copies again and no longer raises its places (raised,
  // they would now be two days ahead of the other's clock).
  behindBy = 0;
  copy(ahead, 7000, "after the clock was set right");
  EXPECT_EQ(behind.clipboardText(), "after the clock was set right");
  EXPECT_TRUE(behind.sync->stats().clocksApart.empty());
  copy(behind, 8000, "and back");
  EXPECT_EQ(ahead.clipboardText(), "and back");
  copy(ahead, 9000, "and forth");
  EXPECT_EQ(behind.clipboardText(), "and forth");
  // The link made again: nothing apart on either.
  net.disconnect(a, b);
  EXPECT_TRUE(ahead.sync->stats().clocksApart.empty());
  at(10000);
  net.reconnect(a, b);
  settle(net);
  copy(behind, 11000, "after the link was made again");
  EXPECT_EQ(ahead.clipboardText(), "after the link was made again");
  EXPECT_TRUE(behind.sync->stats().clocksApart.empty());
  EXPECT_TRUE(ahead.sync->stats().clocksApart.empty());
  if (::testing::Test::HasFailure()) {
    std::string wire;
    for (const std::string& line : net.log()) wire += "  " + line + "\n";
    ADD_FAILURE() << "wire:\n" << wire;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncClocksApart,
                         ::testing::Values(TwoComputersCase{"A two days ahead", true},
                                           TwoComputersCase{"B two days ahead", false}),
                         [](const auto& row) { return test::caseName(row.param.name); });

// Three computers, one of them two days ahead: the two behind share with
// each other as ever, and each copy of theirs reaches the one ahead; places
// raised toward it never reach the other one behind.
TEST(ClipboardSyncClocksApartThree, TheTwoBehindShareAsEverAndBothReachTheOneAhead) {
  const std::string kC = "cccccccc000000000000000000000003";
  SyncNet net;
  SyncNode& ahead = net.add(kA);
  // Each of the two behind holds what it found at start, of unknown age.
  SyncNode& b = net.add(kB, testing::syncOn(), "found on B");
  SyncNode& c = net.add(kC, testing::syncOn(), "found on C");
  auto copy = [&](SyncNode& node, int64_t ms, const std::string& text) {
    b.clockMs = kNow + ms;
    c.clockMs = kNow + ms;
    ahead.clockMs = kNow + 2 * kDay + ms;
    node.copyText(text);
    node.sync->poll();
    settle(net);
  };
  copy(ahead, 0, "held ahead");
  net.reconnect(ahead, b);
  net.reconnect(ahead, c);
  net.reconnect(b, c);
  settle(net);
  // Found at the same place (0), the greater id's item is held by both.
  ASSERT_EQ(b.clipboardText(), "found on C");
  copy(ahead, 1000, "from the one ahead");
  EXPECT_EQ(b.clipboardText(), "found on C");
  EXPECT_EQ(c.clipboardText(), "found on C");
  EXPECT_EQ(ahead.sync->stats().clocksApart, (Apart{{kB, ClockApart::Behind}, {kC, ClockApart::Behind}}));
  copy(b, 2000, "from B");
  EXPECT_EQ(ahead.clipboardText(), "from B");
  EXPECT_EQ(c.clipboardText(), "from B");
  copy(c, 3000, "from C");
  EXPECT_EQ(ahead.clipboardText(), "from C");
  EXPECT_EQ(b.clipboardText(), "from C");
  copy(b, 4000, "from B again");
  EXPECT_EQ(ahead.clipboardText(), "from B again");
  EXPECT_EQ(c.clipboardText(), "from B again");
  EXPECT_EQ(ahead.sync->stats().clocksApart, (Apart{{kB, ClockApart::Behind}, {kC, ClockApart::Behind}}));
  EXPECT_EQ(b.sync->stats().clocksApart, (Apart{{kA, ClockApart::Ahead}}));
  EXPECT_EQ(c.sync->stats().clocksApart, (Apart{{kA, ClockApart::Ahead}}));
  for (const std::string& line : net.log()) {
    const std::size_t seq = line.find(" seq ");
    if ((line.rfind("B>C", 0) != 0 && line.rfind("C>B", 0) != 0) || seq == std::string::npos) continue;
    EXPECT_LE(std::stoull(line.substr(seq + 5)), static_cast<uint64_t>(kNow + 4000)) << line;
  }
}

// Another program two days ahead: its copy is refused and answered with
// what is held here, at its place here, and copies made here go to it at
// places raised into its clock.
TEST(ClipboardSyncClocksApartPeer, APeerTwoDaysAheadIsToldAndStillGetsCopiesMadeHere) {
  test::LogWatch logs;
  SyncNet net;
  SyncNode& we = ourNode(net);
  const uint64_t ours = kNow;
  net.injectText(kPeer, kA, "its copy", kNow + 2 * kDay, true);
  std::vector<WireMessage> sent = net.deliver();
  EXPECT_EQ(we.clipboardText(), "ours");
  EXPECT_EQ(we.sync->stats().clocksApart, (Apart{{kPeer, ClockApart::Ahead}}));
  EXPECT_EQ(offers(sent, kPeer), (std::vector<std::pair<uint64_t, uint64_t>>{{ours, 0}}))
      << "answered with what is held here, without data, at its place here";
  EXPECT_EQ(logs.count("copies made on pppppppp are not taken here: " + kApart, "clipboard"), 1) << logs.dump();

  // Offered again, the same item is not answered again.
  net.injectText(kPeer, kA, "its copy", kNow + 2 * kDay, true);
  EXPECT_TRUE(offers(net.deliver(), kPeer).empty());

  // Our copy a second later: to it, a second after its copy by its clock.
  we.clockMs = kNow + 1000;
  we.copyText("ours, later");
  we.sync->poll();
  we.sync->pushTo(kPeer);
  sent = net.deliver();
  ASSERT_EQ(offers(sent, kPeer).size(), 1u);
  EXPECT_EQ(offers(sent, kPeer)[0].first, static_cast<uint64_t>(kNow + 2 * kDay + 1000));
  EXPECT_EQ(logs.count("copies made on pppppppp", "clipboard"), 1) << "logged once";
}

// A peer whose clock may be behind, after we sent it our item: what it offers
// then tells (or does not tell) that it refused our item for its place.
struct BehindCase {
  const char* name;
  bool announcedFirst;  // it said what it held (an old item, 3 days old by our clock) before our item went
  const char* text;     // what it then offers; empty: nothing held
  int64_t atMs;         // at this place, from our clock
  bool withData;
  bool apart;
};

const BehindCase kBehindCases[] = {
    {"two days behind, a copy of its own", true, "its copy", kNow - 2 * kDay + 1000, true, true},
    {"two days behind, answering with what it holds", true, "its old item", kNow - 3 * kDay, false, true},
    {"a right clock, its first offer an old item", false, "its old item", kNow - 3 * kDay, false, false},
    {"a right clock, its old item sent again", true, "its old item", kNow - 3 * kDay, true, false},
    {"a right clock, nothing held", true, "", 0, false, false},
    {"less than a day behind, a copy of its own", true, "its copy", kNow - kDay + 60'000, true, false},
};

void PrintTo(const BehindCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncClocksBehind : public ::testing::TestWithParam<BehindCase> {};

TEST_P(ClipboardSyncClocksBehind, TellsTheUserOnlyWhenItsPlaceCanOnlyBeItsClock) {
  const BehindCase& c = GetParam();
  test::LogWatch logs;
  SyncNet net;
  SyncNode& we = ourNode(net);
  if (c.announcedFirst) net.injectText(kPeer, kA, "its old item", kNow - 3 * kDay, false);
  we.sync->pushTo(kPeer);
  net.deliver();
  if (std::string(c.text).empty()) {
    net.injectText(kPeer, kA, "", 0, false);
  } else {
    net.injectText(kPeer, kA, c.text, static_cast<uint64_t>(c.atMs), c.withData);
  }
  const std::vector<WireMessage> answers = net.deliver();
  EXPECT_EQ(we.clipboardText(), "ours");
  EXPECT_EQ(we.sync->stats().clocksApart,
            c.apart ? (Apart{{kPeer, ClockApart::Behind}}) : Apart{});
  EXPECT_EQ(logs.count("copies made here are not taken on pppppppp: " + kApart, "clipboard"), c.apart ? 1 : 0)
      << logs.dump();
  // It refused our item: sending it again would be refused again.
  if (c.apart) {
    EXPECT_TRUE(offers(answers, kPeer).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncClocksBehind, ::testing::ValuesIn(kBehindCases),
                         [](const auto& row) { return test::caseName(row.param.name); });

}  // namespace
}  // namespace zorvane::core::clipboard_clocks
