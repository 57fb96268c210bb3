// The displays model: which monitors form a display, what each is called,
// who reaches it and which inputs it offers.
#include "app/src/ui/model/displays_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ui/snapshot_fixture.h"

namespace zorvane::ui {
namespace {

using Codes = std::vector<std::uint16_t>;
// The fallback list that switchableInputs returns whenever no list of two or more usable codes is
// known, as the one-input and relayed-single cases below show.
const Codes kDefaults = {0x0F, 0x10, 0x11, 0x12, 0x1B};

// The integer state is stored unchanged as availability, and each input code gets an empty label,
// so these tests compare codes only.
core::LocalMonitorStatus monitor(std::string id, std::string name, int state, std::optional<std::uint16_t> input = {},
                                 Codes inputs = {}) {
  core::LocalMonitorStatus row;
  row.id = std::move(id);
  row.name = std::move(name);
  row.availability = state;
  row.lastInput = input;
  for (std::uint16_t code : inputs) row.inputs.push_back(core::KnownInput{code, ""});
  return row;
}

// The peer's entry is created on first use. A name is stored whenever one is given, even an empty
// one, but an input list only when it is non-empty, so passing no list means the peer reported
// none.
void report(core::AgentSnapshot& s, const std::string& peer, const std::string& monitorId, int state,
            std::optional<std::uint16_t> input = {}, std::optional<std::string> name = {}, Codes inputs = {}) {
  core::RemotePeerState& remote = s.remotePeers[peer];
  remote.monitors[monitorId] = core::RemoteMonitorState{state, input};
  if (name) remote.monitorNames[monitorId] = *name;
  if (!inputs.empty()) remote.monitorInputs[monitorId] = inputs;
}

// Group ids in model order, so each comparison checks order as well as membership.
std::vector<std::string> ids(const DisplaysModel& model) {
  std::vector<std::string> out;
  for (const DisplayGroup& g : model) out.push_back(g.id);
  return out;
}

TEST(DisplaysModel, LeavesOutPanelsVirtualDisplaysAndDisconnectedMonitors) {
  core::AgentSnapshot s;
  core::LocalMonitorStatus panel = monitor("panel", "Color LCD", 1);
  panel.builtIn = true;
  s.monitors = {panel,
                monitor("zv1", "Zorvane Display", 1),
                monitor("zv2", "ZV monitor 2", 1),
                monitor("zv3", "ZV monitors", 1),
                monitor("zv4", "My ZV monitor", 1),        // not a prefix: kept
                monitor("zv5", "Zorvane Display 2", 1),    // not the exact name: kept
                monitor("gone", "Old Dell", 4),
                monitor("dell", "DELL U2723QE", 2)};
  // The built-in panel, the exact "Zorvane Display" name, the "ZV monitor" prefix names and the
  // availability-4 row are dropped. "zv4" and "zv5" survive because neither matches the exact name
  // or the prefix.
  EXPECT_EQ(ids(buildDisplaysModel(s)), (std::vector<std::string>{"zv4", "zv5", "dell"}));

  // A monitor this computer lost but a peer still reports forms a group
  // without a local row, titled by the peer.
  report(s, "peer-a", "gone", 2, std::nullopt, "Old Dell (Mac)");
  const DisplaysModel model = buildDisplaysModel(s);
  ASSERT_EQ(ids(model), (std::vector<std::string>{"zv4", "zv5", "dell", "gone"}));
  // A peer's report alone gives the group no local row, so it gets neither switching path.
  EXPECT_EQ(model[3].local, nullptr);
  EXPECT_EQ(model[3].title, "Old Dell (Mac)");
  EXPECT_FALSE(model[3].localDdc);
  EXPECT_FALSE(model[3].viaPeer);
}

TEST(DisplaysModel, TitlesFromLocalNamesPeerNamesOrTheId) {
  core::AgentSnapshot s;
  s.monitors = {monitor("DEL-A1B2-1234", "", 1), monitor("LG-27GP-0002", "LG 27GP850", 2)};
  // Without a local name the title is "Display " plus the id's first 8 characters: "DEL-A1B2-1234"
  // becomes "Display DEL-A1B2". The peer's name is ignored because a local row exists.
  report(s, "peer-a", "DEL-A1B2-1234", 1, 0x0F, "Peer name");     // local row present: its id title stays
  report(s, "peer-a", "LG-27GP-0002", 1, 0x11, "Peer LG name");   // local name wins
  report(s, "peer-a", "SAM-ONLY-0003", 2, std::nullopt, "Odyssey (from a)");
  report(s, "peer-b", "SAM-ONLY-0003", 2, std::nullopt, "Odyssey (from b)");
  report(s, "peer-a", "NONAME-000000004", 2, std::nullopt, "");
  report(s, "peer-b", "GONE-0005", 4, std::nullopt, "Gone");

  const DisplaysModel model = buildDisplaysModel(s);
  // Local rows come first in their order. Peer-only ids follow in id order, so "NONAME…" precedes
  // "SAM…" although it was reported later. "GONE-0005", reported with state 4, forms no group.
  ASSERT_EQ(ids(model),
            (std::vector<std::string>{"DEL-A1B2-1234", "LG-27GP-0002", "NONAME-000000004", "SAM-ONLY-0003"}));
  EXPECT_EQ(model[0].title, "Display DEL-A1B2");
  EXPECT_EQ(model[1].title, "LG 27GP850");
  EXPECT_EQ(model[2].title, "Display NONAME-0");
  EXPECT_EQ(model[3].title, "Odyssey (from b)");  // the last peer in id order
  EXPECT_EQ(model[3].peerStates.size(), 2u);
}

// Monitors nobody named are titled by their ids, shortened, and two
// different monitors never get the same title or short id.
TEST(DisplaysModel, UnnamedMonitorsOfSimilarIdsKeepDistinctTitles) {
  core::AgentSnapshot s;
  // The first 8 characters of "remote-000" and "remote-001" are both "remote-0", so those titles
  // keep the full ids. "a1b2c3d4e5f6a7b8" clashes with nothing and is cut to "a1b2c3d4".
  s.monitors = {monitor("remote-000", "", 2), monitor("remote-001", "", 2), monitor("a1b2c3d4e5f6a7b8", "", 2),
                monitor("remote-002", "Named", 2)};
  report(s, "peer-a", "remote-003", 1, 0x0F);
  const DisplaysModel model = buildDisplaysModel(s);
  ASSERT_EQ(model.size(), 5u);
  EXPECT_EQ(model[0].title, "Display remote-000");
  EXPECT_EQ(model[1].title, "Display remote-001");
  EXPECT_EQ(model[2].title, "Display a1b2c3d4");
  EXPECT_EQ(model[3].title, "Named");
  // A named group still gets a short id, and it too is kept apart from its "remote-0" neighbours.
  EXPECT_EQ(model[3].shortId, "remote-002");
  EXPECT_EQ(model[4].title, "Display remote-003");
  EXPECT_EQ(model[2].shortId, "a1b2c3d4");

  // Appending keeps the model's ids apart too.
  DisplaysModel grown;
  // Alone, "remote-000" is shortened to "remote-0". Appending "remote-001" retitles the earlier
  // group to its full id, so adding a group can change existing titles.
  findOrAddDisplayGroup(grown, "remote-000");
  EXPECT_EQ(grown[0].title, "Display remote-0");
  findOrAddDisplayGroup(grown, "remote-001");
  EXPECT_EQ(grown[0].title, "Display remote-000");
  EXPECT_EQ(grown[1].title, "Display remote-001");
}

TEST(DisplaysModel, LocalDdcOrRelayThroughTheFirstPeerWithDdc) {
  core::AgentSnapshot s;
  // "dell" has availability 1, "lg" 2 and "sam" 3, which picks local switching for the first and
  // relaying for the other two.
  s.monitors = {monitor("dell", "DELL", 1, 0x0F, {0x0F, 0x11}), monitor("lg", "LG", 2, 0x12, {0x0F, 0x11}),
                monitor("sam", "SAM", 3)};
  report(s, "peer-a", "dell", 1, 0x11, {}, {0x1B, 0x12});
  report(s, "peer-a", "lg", 2, 0x0F);
  report(s, "peer-b", "lg", 1, 0x11, {}, {0x0F, 0x11, 0x12});
  report(s, "peer-c", "lg", 1, 0x12, {}, {0x10, 0x12});
  report(s, "peer-b", "sam", 1, std::nullopt);  // relay without an input list

  const DisplaysModel model = buildDisplaysModel(s);
  ASSERT_EQ(model.size(), 3u);
  const DisplayGroup& dell = model[0];
  EXPECT_TRUE(dell.localDdc);
  EXPECT_FALSE(dell.viaPeer);
  EXPECT_EQ(dell.currentInput, std::optional<std::uint16_t>(0x0F));
  // With local switching, peer-a's reported list is not copied into peerInputs.
  EXPECT_TRUE(dell.peerInputs.empty());
  ASSERT_NE(dell.local, nullptr);
  // local points into the snapshot's own vector, so the snapshot must outlive the model and its
  // monitor list must not be resized meanwhile.
  EXPECT_EQ(dell.local, &s.monitors[0]);

  const DisplayGroup& lg = model[1];
  EXPECT_FALSE(lg.localDdc);
  EXPECT_TRUE(lg.viaPeer);
  // The relay is the first peer in id order whose reported state is 1: peer-a reports 2 and is
  // skipped, peer-b is chosen ahead of peer-c. The current input and the input list come from
  // peer-b.
  EXPECT_EQ(lg.relayPeerId, "peer-b");
  EXPECT_EQ(lg.currentInput, std::optional<std::uint16_t>(0x11));
  EXPECT_EQ(lg.peerInputs, (Codes{0x0F, 0x11, 0x12}));
  EXPECT_EQ(lg.peerStates.size(), 3u);
  EXPECT_EQ(switchableInputs(lg), (Codes{0x0F, 0x11, 0x12}));

  const DisplayGroup& sam = model[2];
  EXPECT_TRUE(sam.viaPeer);
  EXPECT_EQ(sam.relayPeerId, "peer-b");
  EXPECT_FALSE(sam.currentInput.has_value());
  EXPECT_TRUE(sam.peerInputs.empty());
  // Relaying through peer-b, which reported no list, falls back to the defaults.
  EXPECT_EQ(switchableInputs(sam), kDefaults);
}

TEST(DisplaysModel, SwitchableInputs) {
  const struct {
    const char* name;
    bool localDdc;
    bool viaPeer;
    Codes local;
    Codes peer;
    Codes known;  // a peer's list of the same monitor
    Codes expected;
  } cases[] = {
      {"local list", true, false, {0x0F, 0x11, 0x1B}, {0x12, 0x10}, {0x01, 0x0F}, {0x0F, 0x11, 0x1B}},
      {"one local input gives the defaults", true, false, {0x11}, {}, {0x01, 0x0F}, kDefaults},
      {"zero low bytes dropped", true, false, {0x00, 0x100, 0x0F, 0x111}, {}, {}, {0x0F, 0x111}},
      {"only zero low bytes", true, false, {0x00, 0x200}, {}, {}, kDefaults},
      {"own read pending: a peer's list", true, false, {}, {}, {0x01, 0x0F, 0x11}, {0x01, 0x0F, 0x11}},
      {"own read pending, a peer's list without zero low bytes", true, false, {}, {}, {0x00, 0x0F, 0x11},
       {0x0F, 0x11}},
      {"own read pending, nobody knows", true, false, {}, {}, {}, kDefaults},
      {"relayed list", false, true, {0x0F}, {0x12, 0x10}, {0x01, 0x0F}, {0x12, 0x10}},
      {"relayed single", false, true, {}, {0x12}, {}, kDefaults},
      {"relay's read pending: another peer's list", false, true, {}, {}, {0x12, 0x10}, {0x12, 0x10}},
      {"neither", false, false, {0x0F, 0x11}, {0x12, 0x10}, {0x01, 0x0F}, kDefaults},
  };
  for (const auto& c : cases) {
    // The row lives only for one iteration, and group.local borrows it for that iteration alone.
    core::LocalMonitorStatus row = monitor("m", "M", 1, std::nullopt, c.local);
    DisplayGroup group;
    group.local = &row;
    group.localDdc = c.localDdc;
    group.viaPeer = c.viaPeer;
    group.peerInputs = c.peer;
    group.knownInputs = c.known;
    EXPECT_EQ(switchableInputs(group), c.expected) << c.name;
  }
}

// The list another computer read of a monitor, for while the computer that
// switches it has not read its own: the first peer's in id order that has
// one, whether or not that peer reaches the monitor now; a peer that lost
// the monitor gives none.
TEST(DisplaysModel, KnownInputsComeFromTheFirstPeerThatReportsAList) {
  core::AgentSnapshot s;
  s.monitors = {monitor("dell", "DELL", 1, 0x0F)};
  // peer-a's list is skipped because it reports state 4. peer-b has no list. peer-c's list is
  // taken although its state is 2, and peer-d, later in id order, is never consulted.
  report(s, "peer-a", "dell", 4, std::nullopt, {}, {0x03, 0x04});
  report(s, "peer-b", "dell", 2, std::nullopt);
  report(s, "peer-c", "dell", 2, std::nullopt, {}, {0x01, 0x0F, 0x11});
  report(s, "peer-d", "dell", 1, 0x0F, {}, {0x0F, 0x12});
  const DisplaysModel model = buildDisplaysModel(s);
  ASSERT_EQ(model.size(), 1u);
  EXPECT_TRUE(model[0].localDdc);
  EXPECT_EQ(model[0].knownInputs, (Codes{0x01, 0x0F, 0x11}));
  EXPECT_EQ(switchableInputs(model[0]), (Codes{0x01, 0x0F, 0x11}));
}

TEST(DisplaysModel, FindOrAddAppendsOnce) {
  DisplaysModel model;
  // The returned reference is the stored group, so renaming through it persists, and the second
  // lookup of "abc" finds it rather than adding a duplicate.
  findOrAddDisplayGroup(model, "abc").title = "Renamed";
  DisplayGroup& again = findOrAddDisplayGroup(model, "abc");
  EXPECT_EQ(again.title, "Renamed");
  DisplayGroup& added = findOrAddDisplayGroup(model, "0123456789");
  // "0123456789" is shortened to its first 8 characters for the default title.
  EXPECT_EQ(added.title, "Display 01234567");
  EXPECT_EQ(added.local, nullptr);
  EXPECT_TRUE(added.peerStates.empty());
  EXPECT_FALSE(added.currentInput.has_value());
  EXPECT_EQ(ids(model), (std::vector<std::string>{"abc", "0123456789"}));
}

TEST(DisplaysModel, MixedMonitorsFixture) {
  // Ids and inputs come from the stored fixture. The third group is present in the model even
  // though neither switching path applies to it.
  const core::AgentSnapshot s = test::loadSnapshotFixture("monitors_mixed");
  const DisplaysModel model = buildDisplaysModel(s);
  ASSERT_EQ(ids(model), (std::vector<std::string>{"DEL-A1B2-1234", "LG-27GP-0002", "SAM-C49-0003"}));
  EXPECT_TRUE(model[0].localDdc);
  EXPECT_EQ(switchableInputs(model[0]), (Codes{0x0F, 0x11, 0x1B}));
  EXPECT_TRUE(model[1].viaPeer);
  EXPECT_EQ(model[1].title, "LG 27GP850");
  EXPECT_EQ(model[1].currentInput, std::optional<std::uint16_t>(0x11));
  EXPECT_FALSE(model[2].localDdc || model[2].viaPeer);  // seen, not switchable
}

}  // namespace
}  // namespace zorvane::ui
