// Computers paired in a chain or a star rather than each with each: an item
// taken from a peer goes on to the other peers, so every computer reached
// through paired links ends on the copy made last, and the user's own copy
// is never replaced by an older one. In a full mesh the item's data crosses
// each link to a computer that lacks it once, not again through the others.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/clipboard/sync_net.h"
#include "zorvane/core/clipboard_sync.h"

// A namespace of its own: this file is compiled in one batch with the other
// clipboard tests, whose helpers have the same names.
namespace zorvane::core::clipboard_relay {
namespace {

using testing::SyncNet;
using testing::SyncNode;

const std::string& kA = testing::kSyncIdA;
const std::string& kB = testing::kSyncIdB;
const std::string& kC = testing::kSyncIdC;
const std::string& kD = testing::kSyncIdD;
constexpr int64_t kNowMs = testing::kSyncNowMs;
constexpr int64_t kHourMs = 3'600'000;

// Real time passes by ms on every node: each wall clock moves on with it.
void pass(const std::vector<SyncNode*>& nodes, int64_t ms) {
  for (SyncNode* node : nodes) node->clockMs = node->clockMs.load() + ms;
}

void copyNow(SyncNet& net, SyncNode& node, const std::string& text) {
  node.copyText(text);
  node.sync->poll();
  net.settle();
}

std::string wire(const SyncNet& net) {
  std::string text;
  for (const std::string& line : net.log()) text += "  " + line + "\n";
  return text;
}

// What each node's clipboard came to hold through its sync's writes, in order.
struct Writes {
  std::map<std::string, std::vector<std::string>> on;
  void watch(SyncNode& node) {
    node.afterWrite = [this, &node] { on[node.id].push_back(node.clipboardText()); };
  }
};

// ---- a star: A paired with B and with C, B and C not paired ------------------

struct StarCase {
  std::string name;
  int64_t cAheadMs;   // how far C's clock runs ahead
  bool cFirst;        // C copies first and B 2 s later; else the other way
};

void PrintTo(const StarCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncStar : public ::testing::TestWithParam<StarCase> {};

TEST_P(ClipboardSyncStar, TheCopyMadeLastEndsOnAllThree) {
  const StarCase& c = GetParam();
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  SyncNode& cc = net.add(kC);
  a.clockMs = kNowMs;
  b.clockMs = kNowMs;
  cc.clockMs = kNowMs + c.cAheadMs;
  const std::vector<SyncNode*> all{&a, &b, &cc};
  Writes writes;
  for (SyncNode* node : all) writes.watch(*node);
  net.reconnect(a, b);
  net.reconnect(a, cc);
  net.settle();

  SyncNode& first = c.cFirst ? cc : b;
  SyncNode& second = c.cFirst ? b : cc;
  copyNow(net, first, "first");
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "first") << node->id.substr(0, 1);
  pass(all, 2000);
  copyNow(net, second, "second");
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "second") << node->id.substr(0, 1);
  // The computer that copied last never had its copy replaced.
  EXPECT_EQ(writes.on[second.id], std::vector<std::string>{"first"});
  // And a copy on A goes to both.
  pass(all, 2000);
  copyNow(net, a, "third");
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "third") << node->id.substr(0, 1);
  if (HasFailure()) ADD_FAILURE() << "wire:\n" << wire(net);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardSyncStar,
    ::testing::Values(StarCase{"C right, C copies first", 0, true}, StarCase{"C right, B copies first", 0, false},
                      StarCase{"C an hour fast, C copies first", kHourMs, true},
                      StarCase{"C an hour fast, B copies first", kHourMs, false},
                      StarCase{"C an hour slow, C copies first", -kHourMs, true}),
    [](const ::testing::TestParamInfo<StarCase>& row) { return test::caseName(row.param.name.c_str()); });

// B copies while its link to A is down; when it is back, B's item reaches
// C through A, and a copy C makes then wins on B.
TEST(ClipboardSyncStarLinks, AnItemCaughtUpOnANewLinkGoesOnThroughTheCentre) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  SyncNode& cc = net.add(kC);
  const std::vector<SyncNode*> all{&a, &b, &cc};
  for (SyncNode* node : all) node->clockMs = kNowMs;
  net.reconnect(a, cc);
  copyNow(net, b, "copied apart");
  pass(all, 1000);
  net.reconnect(a, b);
  net.settle();
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "copied apart") << node->id.substr(0, 1);
  pass(all, 1000);
  copyNow(net, cc, "from C");
  EXPECT_EQ(b.clipboardText(), "from C");
  if (HasFailure()) ADD_FAILURE() << "wire:\n" << wire(net);
}

// An item of unknown age (found at start, with nothing kept and no time of
// its copy: place 0) still goes on to a computer that said it holds
// nothing, whatever its id: holding nothing, any item is newer.
TEST(ClipboardSyncStarLinks, AnItemOfUnknownAgeGoesOnToAComputerHoldingNothing) {
  // A text whose id sorts below the empty text's, which "nothing" is said by.
  const ClipboardItemId nothing = testing::textItemId("");
  std::string found = "found at start 0";
  for (int i = 1; testing::textItemId(found) > nothing; ++i) found = "found at start " + std::to_string(i);

  SyncNet net;
  SyncNode& b = net.add(kA);  // says first that it holds nothing
  SyncNode& centre = net.add(kC);
  SyncNode& d = net.add(kD, testing::syncOn(), found, false);
  d.keeps = false;
  net.reconnect(b, centre);
  net.settle();
  net.reconnect(centre, d);
  net.settle();
  EXPECT_EQ(centre.clipboardText(), found);
  EXPECT_EQ(b.clipboardText(), found);
  if (HasFailure()) ADD_FAILURE() << "wire:\n" << wire(net);
}

// ---- a chain: A - B - C - D ------------------------------------------------------

TEST(ClipboardSyncChain, CopiesAtEitherEndReachTheOtherEndInTheirOrder) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  SyncNode& cc = net.add(kC);
  SyncNode& d = net.add(kD);
  const std::vector<SyncNode*> all{&a, &b, &cc, &d};
  for (SyncNode* node : all) node->clockMs = kNowMs;
  d.clockMs = kNowMs + 2 * kHourMs;  // D's clock two hours fast
  net.reconnect(a, b);
  net.reconnect(b, cc);
  net.reconnect(cc, d);
  net.settle();
  copyNow(net, d, "from D");
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "from D") << node->id.substr(0, 1);
  pass(all, 1000);
  copyNow(net, a, "from A, a second later");
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "from A, a second later") << node->id.substr(0, 1);
  // The same text copied again at the far end takes its new place at the other.
  pass(all, 1000);
  copyNow(net, cc, "from C");
  pass(all, 1000);
  d.copyText("from A, a second later");
  d.sync->poll();
  net.settle();
  for (SyncNode* node : all) EXPECT_EQ(node->clipboardText(), "from A, a second later") << node->id.substr(0, 1);
  if (HasFailure()) ADD_FAILURE() << "wire:\n" << wire(net);
}

// ---- a full mesh -----------------------------------------------------------------

// Each pair linked; a copy of `size` bytes on the first node: every other
// node receives its data once, from the node that copied it, and the
// others' word of it goes without data.
class ClipboardSyncMesh : public ::testing::TestWithParam<int> {};

TEST_P(ClipboardSyncMesh, AnItemsDataCrossesOnlyToComputersThatLackIt) {
  const int n = GetParam();
  SyncNet net;
  std::vector<SyncNode*> nodes;
  for (const std::string& id : {kA, kB, kC, kD}) {
    if (static_cast<int>(nodes.size()) == n) break;
    nodes.push_back(&net.add(id));
    nodes.back()->clockMs = kNowMs;
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (std::size_t j = i + 1; j < nodes.size(); ++j) net.reconnect(*nodes[i], *nodes[j]);
  }
  net.settle();
  for (int round = 0; round < n; ++round) {
    SyncNode& from = *nodes[static_cast<std::size_t>(round)];
    const std::string text(100000, static_cast<char>('a' + round));
    const std::size_t before = net.log().size();
    pass(nodes, 1000);
    copyNow(net, from, text);
    std::size_t chunkBytes = 0;
    const std::vector<std::string> log = net.log();
    for (std::size_t i = before; i < log.size(); ++i) {
      const std::size_t at = log[i].find(" ClipChunk ");
      if (at == std::string::npos) continue;
      ASSERT_EQ(log[i][0], from.id[0] - 'a' + 'A') << "data from a node that did not copy: " << log[i];
      chunkBytes += std::stoul(log[i].substr(log[i].find('+') + 1));
    }
    EXPECT_EQ(chunkBytes, text.size() * static_cast<std::size_t>(n - 1)) << "copy on " << from.id.substr(0, 1);
    for (SyncNode* node : nodes) EXPECT_EQ(node->clipboardText(), text) << node->id.substr(0, 1);
  }
  if (HasFailure()) ADD_FAILURE() << "wire:\n" << wire(net);
}

INSTANTIATE_TEST_SUITE_P(Computers, ClipboardSyncMesh, ::testing::Values(3, 4));

}  // namespace
}  // namespace zorvane::core::clipboard_relay
