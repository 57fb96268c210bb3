// The Home page: its texts with no peers, the pairing prompt, the width
// breakpoints, where clicks on the computer and monitor rows lead, the
// clipboard switch, scene buttons and the connection card.

#include "app/src/ui/pages/home_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/ui/pages/home/home_panels.h"
#include "app/src/ui/theme/theme.h"
#include "tests/support/ui/page_driver.h"
#include "tests/support/ui/snapshot_fixture.h"

namespace zorvane::ui {
namespace {

using test::PageDriver;
using Args = std::vector<std::string>;

constexpr const char* kPeerA = "aaaaaaaa11111111aaaaaaaa11111111";
constexpr const char* kPeerB = "bbbbbbbb22222222bbbbbbbb22222222";

// Exact comparison of all four channels, so only the palette value itself matches.
bool sameColor(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Builds a peer on macOS that is paired by default. Peers still pairing pass false.
core::PeerStatus peer(const char* id, const char* name, core::PeerState state, bool paired = true) {
  core::PeerStatus p;
  p.peerId = id;
  p.name = name;
  p.paired = paired;
  p.state = state;
  p.platform = "macos";
  return p;
}

// Driver size used by the tests that do not probe widths; 1240 is above every width the breakpoint
// table checks.
const ImVec2 kTall(1240, 1600);

TEST(HomePage, WithNoPeersItIsLocallyReadyAndOffersToPair) {
  PageDriver page(drawHomePage, kTall);
  // The fixture replaces the whole agent state.
  page.agent.state = test::loadSnapshotFixture("no_peers");
  page.frame();
  EXPECT_TRUE(page.shows("YOUR WORKSPACE"));
  EXPECT_TRUE(page.shows(timeOfDayGreeting()));
  EXPECT_TRUE(page.shows("Ready on your local network. Pair another computer to extend your workspace."));
  const RecordedItem* pill = page.recorded().text("LOCAL READY");
  ASSERT_NE(pill, nullptr);
  EXPECT_TRUE(sameColor(pill->color, palette().success));
  EXPECT_TRUE(page.shows("1 computer \xC2\xB7 1 monitor"));
  EXPECT_TRUE(page.shows("Connected computers (1)"));
  EXPECT_NE(page.hit("##comp_add"), nullptr);
  EXPECT_TRUE(page.shows("Pair another computer"));
  EXPECT_TRUE(page.shows("Primary Display")) << "the stage's placeholder monitor";
  const RecordedItem* status = page.recorded().first(RecordKind::Text, "##connection", "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text, "Connection status: Local ready");
  const RecordedItem* dot = page.recorded().first(RecordKind::FillCircle, "##connection", "status-dot");
  EXPECT_TRUE(sameColor(dot->color, palette().success));
  // The add row leads to the Computers page without any agent call.
  ASSERT_TRUE(page.click("##comp_add"));
  EXPECT_EQ(page.state.page, PageComputers);
  EXPECT_TRUE(page.agent.calls.empty());
}

TEST(HomePage, GreetingsAndSummariesFollowTheirRules) {
  struct Hour {
    int hour;
    const char* greeting;
  };
  // Boundaries: the greeting changes between 11 and 12 and between 17 and 18, and hour 0 is
  // morning.
  for (const Hour h : {Hour{0, "Good morning"}, Hour{11, "Good morning"}, Hour{12, "Good afternoon"},
                       Hour{17, "Good afternoon"}, Hour{18, "Good evening"}, Hour{23, "Good evening"}}) {
    EXPECT_STREQ(greetingForHour(h.hour), h.greeting) << h.hour;
  }
  // Zero monitors still count as one, matching the stage's placeholder monitor.
  EXPECT_EQ(overviewSummary(1, 0), "1 computer \xC2\xB7 1 monitor");
  EXPECT_EQ(overviewSummary(2, 1), "2 computers \xC2\xB7 1 monitor");
  EXPECT_EQ(overviewSummary(3, 3), "3 computers \xC2\xB7 3 monitors");
}

TEST(HomePage, OnlyTheFirstPairingPeerGetsThePromptAndItLeadsToComputers) {
  PageDriver page(drawHomePage, kTall);
  // Both peers are pairing and unpaired. Only the first in the list gets the prompt, with its
  // six-digit code split into two groups of three.
  core::PeerStatus first = peer(kPeerA, "Laptop-Jo.local", core::PeerState::Pairing, false);
  first.pairingCode = "482913";
  core::PeerStatus second = peer(kPeerB, "Other", core::PeerState::Pairing, false);
  second.pairingCode = "111222";
  page.agent.state.peers = {first, second};
  page.frame();
  EXPECT_TRUE(page.shows("Pairing request from Laptop-Jo"));
  EXPECT_TRUE(page.shows("482 913"));
  EXPECT_FALSE(page.shows("Pairing request from Other"));
  EXPECT_FALSE(page.shows("111 222"));
  ASSERT_TRUE(page.click("home_pair/Review & Confirm"));
  EXPECT_EQ(page.state.page, PageComputers);
}

TEST(HomePage, WidthBreakpointsDropThePillStackThePanelsAndReflowTheControls) {
  // Traced from the table: three control columns from 760, two from 480 to 759, one below 480.
  // Panels sit side by side from 616. The status pill shows from 521.
  struct Case {
    float avail;
    bool pill;
    bool panelsSideBySide;
    int columns;
  };
  // The cards' insides are narrower than the page: the overview card has
  // 18 px of padding each side.
  const Case cases[] = {
      {1000, true, true, 3}, {760, true, true, 3}, {759, true, true, 2},  {616, true, true, 2},
      {615, true, false, 2}, {521, true, false, 2}, {520, false, false, 2}, {480, false, false, 2},
      {479, false, false, 1},
  };
  for (const Case& c : cases) {
    // Width is avail plus 32; the breakpoints in the table are stated against avail.
    PageDriver page(drawHomePage, ImVec2(c.avail + 32, 2000));
    page.agent.state = test::loadSnapshotFixture("online_controlling");
    page.frame();
    EXPECT_EQ(page.recorded().text("WORKSPACE ONLINE") != nullptr, c.pill) << c.avail;
    const RecordedItem* comps = page.recorded().first(RecordKind::FillRect, "##ov_comps", "panel");
    const RecordedItem* mons = page.recorded().first(RecordKind::FillRect, "##ov_mons", "panel");
    ASSERT_TRUE(comps && mons) << c.avail;
    // Panels count as side by side only when their tops are exactly equal.
    EXPECT_EQ(mons->min.y == comps->min.y, c.panelsSideBySide) << c.avail;
    // The three controls' buttons show the columns by their rows.
    const RecordedItem* kbdButton = nullptr;
    const RecordedItem* ndButton = nullptr;
    const RecordedItem* clipSwitch = nullptr;
    // Finds each control's hit area by its card id and label. For the clipboard card, it finds the
    // switch.
    for (const RecordedItem& item : page.recorded().items()) {
      if (item.kind != RecordKind::HitArea) continue;
      if (item.path.find("wc_kbd") != std::string::npos && item.text == "Switch control") kbdButton = &item;
      if (item.path.find("wc_nd") != std::string::npos && item.text == "Configure display") ndButton = &item;
      if (item.path.find("wc_clip") != std::string::npos && item.path.find("home_clip_sw") != std::string::npos) {
        clipSwitch = &item;
      }
    }
    ASSERT_TRUE(kbdButton && ndButton && clipSwitch) << c.avail;
    // Counts rows by whether each control starts below the previous one's bottom. With two columns
    // the clipboard control wraps alone, giving two rows.
    int rows = 1;
    if (ndButton->min.y > kbdButton->max.y) ++rows;
    if (clipSwitch->min.y > ndButton->max.y) ++rows;
    EXPECT_EQ(rows, c.columns == 3 ? 1 : (c.columns == 2 ? 2 : 3)) << c.avail;
  }
}

TEST(HomePage, RowClicksReturnGiveBackOfferOrOpenComputers) {
  using R = core::RouterState;
  // The table traces the row rules. This computer's row returns focus while a peer is controlled.
  // The controller's row gives control back. An online peer's row offers focus, even to the peer
  // already focused. Every other row opens Computers.
  struct Case {
    const char* name;
    R state;
    const char* focus;
    const char* controller;
    const char* row;  // id path suffix
    const char* op;   // null: no call
    Args args;
    int page;
  };
  // Peer rows are found by the peer id followed by ##comp_peer.
  const std::string a = std::string(kPeerA) + "/##comp_peer";
  const std::string b = std::string(kPeerB) + "/##comp_peer";
  const Case cases[] = {
      {"this computer while controlling", R::Remote, kPeerA, "", "##comp_local", "returnFocusToLocal", {}, PageHome},
      {"this computer otherwise", R::Local, "", "", "##comp_local", nullptr, {}, PageComputers},
      {"this computer while controlled", R::Local, "", kPeerA, "##comp_local", nullptr, {}, PageComputers},
      {"the peer controlling this computer", R::Local, "", kPeerA, a.c_str(), "giveControlBack", {}, PageHome},
      {"an online peer", R::Local, "", "", a.c_str(), "offerFocusTo", {kPeerA}, PageHome},
      {"the peer already controlled", R::Remote, kPeerA, "", a.c_str(), "offerFocusTo", {kPeerA}, PageHome},
      {"an offline peer", R::Local, "", "", b.c_str(), nullptr, {}, PageComputers},
  };
  for (const Case& c : cases) {
    PageDriver page(drawHomePage, kTall);
    // Render is Connecting rather than Online, so its row offers nothing and opens Computers.
    page.agent.state.peers = {peer(kPeerA, "Studio", core::PeerState::Online),
                              peer(kPeerB, "Render", core::PeerState::Connecting)};
    page.agent.state.router.state = c.state;
    page.agent.state.router.focusPeer = c.focus;
    page.agent.state.router.controlledBy = c.controller;
    ASSERT_TRUE(page.click(c.row)) << c.name;
    if (c.op != nullptr) {
      // ASSERT stops the case before calls[0] is read when the call list differs.
      ASSERT_EQ(page.agent.ops(), (std::vector<std::string>{c.op})) << c.name;
      EXPECT_EQ(page.agent.calls[0].args, c.args) << c.name;
    } else {
      EXPECT_TRUE(page.agent.calls.empty()) << c.name;
    }
    EXPECT_EQ(page.state.page, c.page) << c.name;
  }
}

TEST(HomePage, PeerRowsSayWhoHoldsTheKeyboardAndWaitingPeersWarn) {
  PageDriver page(drawHomePage, kTall);
  page.agent.state.peers = {peer(kPeerA, "Studio", core::PeerState::Offline),
                            peer(kPeerB, "", core::PeerState::Connecting)};
  // The second peer has no name and no platform, so its row falls back to the start of its id.
  page.agent.state.peers[1].platform.clear();
  page.frame();
  EXPECT_TRUE(page.shows("macOS \xC2\xB7 Offline \xE2\x80\x94 reconnecting"));
  EXPECT_TRUE(page.shows("Trusted computer \xC2\xB7 Offline \xE2\x80\x94 reconnecting"));
  EXPECT_TRUE(page.shows("Offline"));
  EXPECT_TRUE(page.shows("Connecting"));
  EXPECT_TRUE(page.shows("bbbbbbbb"));
  // With peers listed, the add row is gone.
  EXPECT_EQ(page.hit("##comp_add"), nullptr);
  // A peer still connecting turns the connection status to waiting, in warning color.
  EXPECT_TRUE(page.shows("Connection status: Waiting for peer"));
  const RecordedItem* dot = page.recorded().first(RecordKind::FillCircle, "##connection", "status-dot");
  EXPECT_TRUE(sameColor(dot->color, palette().warning));
}

TEST(HomePage, MonitorRowsAndTheStageSelectAMonitor) {
  PageDriver page(drawHomePage, kTall);
  page.agent.state = test::loadSnapshotFixture("monitors_mixed");
  page.frame();
  // Rows and stage tiles are counted from hit areas. The stage shows two monitors even when the
  // list has more rows.
  const auto rows = page.recorded().find(RecordKind::HitArea, "##mon_row");
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(page.recorded().find(RecordKind::HitArea, "##stage_mon").size(), 2u) << "the stage shows two";
  EXPECT_TRUE(page.shows("Monitors (" + std::to_string(rows.size()) + ")"));
  const std::string first = "DEL-A1B2-1234/##mon_row";
  // A row click selects its monitor by id and opens Displays.
  ASSERT_TRUE(page.click(first));
  EXPECT_EQ(page.state.selectedMonitor, "DEL-A1B2-1234");
  EXPECT_EQ(page.state.page, PageDisplays);

  page.state.page = PageHome;
  // A stage tile opens the workstation dialog and selects a monitor other than the first row's.
  ASSERT_TRUE(page.click("1/##stage_mon"));
  EXPECT_EQ(page.state.modal, ModalWorkstation);
  EXPECT_FALSE(page.state.selectedMonitor.empty());
  EXPECT_NE(page.state.selectedMonitor, "DEL-A1B2-1234");
}

TEST(HomePage, WithoutMonitorsTheEmptyRowLeadsToDisplays) {
  PageDriver page(drawHomePage, kTall);
  // In an empty snapshot, the placeholder row is the only monitor entry and leads to Displays.
  ASSERT_TRUE(page.click("##mon_empty"));
  EXPECT_EQ(page.state.page, PageDisplays);
  EXPECT_TRUE(page.shows("Monitors (0)"));
}

TEST(HomePage, TheClipboardSwitchAsksTheAgentAndToastsItsNewState) {
  for (const bool enabled : {false, true}) {
    PageDriver page(drawHomePage, kTall);
    page.agent.state.clipboardSettings.enabled = enabled;
    page.agent.state.clipboardSettings.images = true;
    // With reflectSettings off the fake agent keeps its old flag. The toast therefore names the
    // new state while the next frame still shows the old one.
    page.agent.reflectSettings = false;
    ASSERT_TRUE(page.click("home_clip_sw/##sw"));
    ASSERT_EQ(page.agent.count("setClipboardSync"), 1);
    // Arguments are the flipped enabled flag, then the images flag unchanged.
    EXPECT_EQ(page.agent.last("setClipboardSync")->args, (Args{enabled ? "false" : "true", "true"}));
    EXPECT_EQ(page.state.toastText,
              enabled ? "Clipboard synchronization paused" : "Clipboard synchronization enabled");
    page.frame();
    EXPECT_TRUE(page.shows(enabled ? "Status: Active" : "Status: Paused")) << "the agent's flag again";
  }
}

TEST(HomePage, SceneButtonsRunTheirSceneAndToastTheAnswer) {
  PageDriver page(drawHomePage, kTall);
  core::Scene work;
  work.id = "s-work";
  work.name = "Work";
  core::Scene games;
  games.id = "s-games";
  // A name containing ## is passed unchanged into both the button's path and the toast.
  games.name = "Games ##2";
  page.agent.state.scenes = {work, games};
  page.agent.state.lastScene = core::SceneResult{true, {}, {}, "Scene Work done."};
  page.frame();
  EXPECT_TRUE(page.shows("One-click workspace transitions"));
  EXPECT_TRUE(page.shows("Scene Work done."));
  ASSERT_TRUE(page.click("s-games/Games ##2"));
  EXPECT_EQ(page.agent.last("activateScene")->args, (Args{"s-games"}));
  EXPECT_EQ(page.state.toastText, "Running Games ##2");
  // A refused activation toasts a fixed text, not a text from the agent.
  page.agent.answer("activateScene", false);
  ASSERT_TRUE(page.click("s-work/Work"));
  EXPECT_EQ(page.state.toastText, "Another scene is running");

  page.agent.state.sceneRunning = true;
  // Calls are cleared so the count below reflects only the next click.
  page.agent.clearCalls();
  ASSERT_TRUE(page.click("s-work/Work"));
  EXPECT_EQ(page.agent.count("activateScene"), 0) << "disabled while a scene runs";
  EXPECT_TRUE(page.shows("Running scene..."));
}

TEST(HomePage, TheOwnerChipOpensInputAndConfigureOpensTheWorkstationDialog) {
  PageDriver page(drawHomePage, kTall);
  page.agent.state = test::loadSnapshotFixture("online_controlling");
  page.frame();
  const RecordedItem* chip = page.hit("##owner_chip");
  ASSERT_NE(chip, nullptr);
  // rfind at position 0 checks that the chip's text starts with "Controlling: ".
  EXPECT_EQ(chip->text.rfind("Controlling: ", 0), 0u);
  ASSERT_TRUE(page.click("##owner_chip"));
  EXPECT_EQ(page.state.page, PageInput);
  ASSERT_TRUE(page.click("home_overview/Configure workstation"));
  EXPECT_EQ(page.state.modal, ModalWorkstation);
}

TEST(HomePage, ConnectedComputersCountsTheComputersConnectedNow) {
  // This computer and the paired peers that are Online; an offline peer is
  // still listed under the title.
  const struct {
    const char* fixture;
    const char* title;
    int rows;  // peer rows listed
  } cases[] = {
      {"no_peers", "Connected computers (1)", 0},
      {"paired_offline", "Connected computers (1)", 2},
      {"online_controlling", "Connected computers (2)", 2},
      {"monitors_mixed", "Connected computers (2)", 1},
  };
  // rows counts peer hit areas, offline peers included. The title counts only this computer and
  // online peers, so paired_offline lists two rows under (1).
  for (const auto& c : cases) {
    PageDriver page(drawHomePage, kTall);
    page.agent.state = test::loadSnapshotFixture(c.fixture);
    page.frame();
    EXPECT_TRUE(page.shows(c.title)) << c.fixture;
    EXPECT_EQ(page.recorded().find(RecordKind::HitArea, "##comp_peer").size(), static_cast<std::size_t>(c.rows))
        << c.fixture;
  }
}

TEST(HomePage, TheClipboardCardNamesTheComputerOfTheLastSync) {
  PageDriver page(drawHomePage, kTall);
  page.agent.state = test::loadSnapshotFixture("online_controlling");
  const std::string id = page.agent.state.peers.front().peerId;
  // The event names the peer by the first eight characters of its id, and the card must show the
  // peer's name from the fixture instead.
  page.agent.state.clipboardStats.lastEvent = "sent 35 bytes to " + id.substr(0, 8);
  page.agent.state.clipboardStats.lastPeerId = id;
  page.frame();
  EXPECT_TRUE(page.shows("Last sync: sent 35 bytes to Studio-Mac"));
}

}  // namespace
}  // namespace zorvane::ui
