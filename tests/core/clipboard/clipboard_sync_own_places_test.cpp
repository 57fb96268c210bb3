// Whatever this computer kept or was offered, the places it gives its own
// copies stay where its peers take them: through a start over a kept state,
// damaged or not, holding the kept item or one copied while the program was
// not running, taking a higher place of the held item from a peer, copying
// the same content again and copying something new.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/clipboard/sync_net.h"
#include "tests/support/log_watch.h"
#include "zorvane/core/clipboard_sync.h"

// A namespace of its own: this file is compiled in one batch with the other
// clipboard tests, whose helpers have the same names.
namespace zorvane::core::clipboard_own_places {
namespace {

using testing::SyncNet;
using testing::SyncNode;

const std::string& kA = testing::kSyncIdA;
const std::string& kB = testing::kSyncIdB;
// A peer the test speaks for, whose id sorts after every other.
const std::string kOther = "ffffffff00000000000000000000000f";
constexpr int64_t kNowMs = testing::kSyncNowMs;
constexpr uint64_t kLimit = uint64_t{1} << 53;
constexpr uint64_t kReach = uint64_t{1} << 52;
constexpr uint64_t kNow = static_cast<uint64_t>(kNowMs);

enum class Found { TheKeptItem, ACopyMadeWhileStopped };

struct OwnPlacesCase {
  std::string name;
  uint64_t keptPlace;
  int64_t keptAtMs;  // 0: the file names no moment
  bool ignored;      // the kept state is beyond any clock
  Found found;
};

void PrintTo(const OwnPlacesCase& c, std::ostream* os) { *os << c.name; }

std::vector<OwnPlacesCase> ownPlacesCases() {
  struct Kept {
    const char* name;
    uint64_t place;
    int64_t atMs;
    bool ignored;
  };
  const Kept kept[] = {
      {"place and moment 2 to the 53 less 1", kLimit - 1, static_cast<int64_t>(kLimit - 1), true},
      {"place 2 to the 53 less 1 kept at the top of the range", kLimit - 1, INT64_MAX, true},
      {"a place of now kept at 2 to the 53 less 1", kNow, static_cast<int64_t>(kLimit - 1), true},
      {"a place of now kept just beyond this clock and 2 to the 52", kNow, static_cast<int64_t>(kNow + kReach + 60'000),
       true},
      {"place 2 to the 53 less 1 kept at no known moment", kLimit - 1, 0, true},
      {"the farthest place taken, kept now", kNow + kReach - 60'000, kNowMs, false},
      {"a place of a minute ago, kept then", kNow - 60'000, kNowMs - 60'000, false},
  };
  std::vector<OwnPlacesCase> cases;
  for (const Kept& k : kept) {
    cases.push_back({std::string(k.name) + ", holding it", k.place, k.atMs, k.ignored, Found::TheKeptItem});
    cases.push_back({std::string(k.name) + ", another copied meanwhile", k.place, k.atMs, k.ignored,
                     Found::ACopyMadeWhileStopped});
  }
  return cases;
}

void copyAt(SyncNet& net, SyncNode& node, int64_t ms, const std::string& text) {
  for (SyncNode* each : {&net.node(kA), &net.node(kB)}) each->clockMs = ms;
  node.copyText(text);
  node.sync->poll();
  net.settle();
}

// A's program starts again over `kept` a second later (after "copied while
// stopped" was copied on A meanwhile, when `copyMeanwhile`), and meets B.
void startOver(SyncNet& net, const SyncNode::Kept& kept, bool copyMeanwhile) {
  SyncNode& a = net.node(kA);
  SyncNode& b = net.node(kB);
  a.setKept(kept);
  net.restart(a, [&] {
    if (copyMeanwhile) {
      a.clockMs = kNowMs + 500;
      a.copyText("copied while stopped");
    }
    a.clockMs = kNowMs + 1000;
    b.clockMs = kNowMs + 1000;
  });
  net.reconnect(a, b);
  a.sync->poll();
  net.settle();
}

// The places of every offer A sent.
std::vector<uint64_t> placesSentByA(const SyncNet& net) {
  std::vector<uint64_t> places;
  for (const std::string& line : net.log()) {
    const std::size_t at = line.find(" seq ");
    if (line.rfind("A>", 0) == 0 && at != std::string::npos) places.push_back(std::stoull(line.substr(at + 5)));
  }
  return places;
}

class ClipboardSyncOwnPlaces : public ::testing::TestWithParam<OwnPlacesCase> {};

TEST_P(ClipboardSyncOwnPlaces, StayWherePeersTakeThemOnEveryPath) {
  const OwnPlacesCase& c = GetParam();
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  net.connect(a, b);
  copyAt(net, a, kNowMs, "held");
  ASSERT_EQ(b.clipboardText(), "held");

  // Start over the kept state.
  test::LogWatch watch;
  startOver(net, SyncNode::Kept{testing::textItemId("held"), c.keptPlace, kA, c.keptAtMs},
            c.found == Found::ACopyMadeWhileStopped);
  EXPECT_EQ(watch.count("clipboard state ignored", "clipboard"), c.ignored ? 1 : 0) << watch.dump();
  const std::string startText = c.found == Found::TheKeptItem ? "held" : "copied while stopped";
  EXPECT_EQ(a.clipboardText(), startText);

  // The same content copied again takes a new place, which B takes.
  copyAt(net, a, kNowMs + 2000, startText);
  // A peer holds A's item at a higher place, as far ahead as is taken.
  net.injectText(kOther, kA, startText, kNow + 3000 + kReach - 30'000, false);
  net.settle();
  // And offers a place beyond what this clock takes, below the limit.
  net.injectText(kOther, kA, "beyond", kLimit - 1000, true);
  net.settle();
  EXPECT_EQ(a.clipboardText(), startText);
  copyAt(net, a, kNowMs + 4000, startText);
  copyAt(net, b, kNowMs + 5000, "from B");
  EXPECT_EQ(a.clipboardText(), "from B");
  copyAt(net, a, kNowMs + 6000, "from A");
  EXPECT_EQ(b.clipboardText(), "from A");

  EXPECT_EQ(b.sync->stats().rejected, 0u) << "B refused a place A gave";
  EXPECT_EQ(a.sync->stats().rejected, 1u) << "A took a place beyond its clock, or refused one within";
  for (const uint64_t place : placesSentByA(net)) EXPECT_LE(place, kNow + 6000 + kReach);
  if (HasFailure()) {
    std::string wire;
    for (const std::string& line : net.log()) wire += "  " + line + "\n";
    ADD_FAILURE() << "wire:\n" << wire;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncOwnPlaces, ::testing::ValuesIn(ownPlacesCases()),
                         [](const ::testing::TestParamInfo<OwnPlacesCase>& row) {
                           return test::caseName(row.param.name.c_str());
                         });

// A kept moment as far ahead as a clock is taken to have read, and a place
// at the last that is taken from outside: the copy found at start goes above
// it only as far as the limit, where a computer whose clock once read as far
// still takes it.
TEST(ClipboardSyncOwnPlacesAtTheLimit, ACopyFoundAtStartStaysBelowTheLimit) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  net.connect(a, b);
  copyAt(net, a, kNowMs, "held");
  const int64_t farMs = static_cast<int64_t>(kNow + kReach);
  // B's clock read that far once, and was set back.
  b.clockMs = farMs;
  b.sync->poll();
  startOver(net, SyncNode::Kept{testing::textItemId("held"), kLimit - 1, kA, farMs}, true);
  EXPECT_EQ(b.clipboardText(), "copied while stopped");
  const std::vector<uint64_t> places = placesSentByA(net);
  EXPECT_FALSE(places.empty());
  for (const uint64_t place : places) EXPECT_LT(place, kLimit);
}

}  // namespace
}  // namespace zorvane::core::clipboard_own_places
