// The Computers page: pairing requests and their answers, the pairing
// window switch, trusted computers online and offline with the switch and
// forget buttons, the address form's port clamping, and the card order.

#include "app/src/ui/pages/computers_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/src/ui/pages/computers/computers_cards.h"
#include "tests/support/ui/page_driver.h"
#include "tests/support/ui/snapshot_fixture.h"

namespace zorvane::ui {
namespace {

using test::PageDriver;
using Args = std::vector<std::string>;

// The first eight characters of each id are what the pages show for a peer without a name, for
// example "bbbbbbbb".
constexpr const char* kPeerA = "aaaaaaaa11111111aaaaaaaa11111111";
constexpr const char* kPeerB = "bbbbbbbb22222222bbbbbbbb22222222";
constexpr const char* kPeerC = "cccccccc33333333cccccccc33333333";

// Fills the fields the cards read, using a fixed Windows platform and a fixed address. paired
// defaults to true, so a stranger still asking to pair must pass false.
core::PeerStatus peer(const char* id, const char* name, core::PeerState state, bool paired = true) {
  core::PeerStatus p;
  p.peerId = id;
  p.name = name;
  p.paired = paired;
  p.state = state;
  p.platform = "windows";
  p.address = "192.168.1.9:47803";
  return p;
}

TEST(ComputersPage, PairingCodesAreGroupedAsBothComputersShowThem) {
  struct Case {
    const char* code;
    const char* shown;
  };
  for (const Case c : {Case{"482913", "482 913"}, Case{"000123", "000 123"}, Case{"12", "12"}, Case{"", ""},
                       Case{"1234567", "123 4567"}}) {
    // A single space goes after the first three characters; the rest is not regrouped, so
    // "1234567" gives "123 4567". Codes of three characters or fewer stay as given.
    EXPECT_EQ(groupedPairingCode(c.code), c.shown) << c.code;
  }
}

TEST(ComputersPage, EachPendingPairingHasACardWhoseButtonsAnswerIt) {
  PageDriver page(drawComputersPage, ImVec2(1240, 1400));
  core::PeerStatus first = peer(kPeerA, "Laptop-Jo.local", core::PeerState::Pairing, false);
  first.pairingCode = "482913";
  core::PeerStatus second = peer(kPeerB, "", core::PeerState::Pairing, false);
  second.pairingCode = "000777";
  page.agent.state.peers = {first, second};
  page.frame();
  // A request card's title uses the peer name stripped of ".local"; a peer without a name shows
  // its short id instead.
  EXPECT_TRUE(page.shows("Pairing request \xC2\xB7 Laptop-Jo"));
  EXPECT_TRUE(page.shows("Pairing request \xC2\xB7 bbbbbbbb")) << "a peer without a name by its short id";
  EXPECT_TRUE(page.shows("482 913"));
  EXPECT_TRUE(page.shows("000 777"));
  // Request cards are found by their "card" fill, and they are stacked in the order of the peers
  // list.
  const auto cards = page.recorded().find(ui::RecordKind::FillRect, "comp_pair_req", "card");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_LT(cards[0]->min.y, cards[1]->min.y);
  EXPECT_EQ(page.recorded().find(ui::RecordKind::FillRect, "comp_peer_" + std::string(kPeerA), "card").size(), 0u)
      << "a peer that is not paired has no trusted card";

  // Each request card's widgets sit under "pr_" followed by the peer id, so both cards can reuse
  // the same button labels.
  ASSERT_TRUE(page.click(std::string("pr_") + kPeerA + "/comp_pair_req/Codes match"));
  ASSERT_TRUE(page.click(std::string("pr_") + kPeerB + "/comp_pair_req/Reject"));
  EXPECT_EQ(page.agent.ops(), (std::vector<std::string>{"confirmPairing", "confirmPairing"}));
  // Each answer names the code its card showed.
  EXPECT_EQ(page.agent.calls[0].args, (Args{kPeerA, "482913", "true"}));
  EXPECT_EQ(page.agent.calls[1].args, (Args{kPeerB, "000777", "false"}));
  EXPECT_TRUE(page.state.toastText.empty()) << "no toast for either answer";

  // Once this side has confirmed, that card shows a waiting line and loses its "Codes match"
  // button, while the other card keeps its own.
  page.agent.state.peers[0].localConfirmed = true;
  page.frame();
  EXPECT_TRUE(page.shows("Confirmed on this computer. Waiting for the other computer to confirm."));
  EXPECT_EQ(page.hit(std::string("pr_") + kPeerA + "/comp_pair_req/Codes match"), nullptr);
  EXPECT_NE(page.hit(std::string("pr_") + kPeerB + "/comp_pair_req/Codes match"), nullptr);

  // A request card is drawn only while the peer has a pairing code: peer B is still in the Pairing
  // state, yet its card goes away.
  page.agent.state.peers[1].pairingCode.clear();
  page.frame();
  EXPECT_EQ(page.recorded().find(ui::RecordKind::FillRect, "comp_pair_req", "card").size(), 1u);
}

// A peer that is already paired but pairing again gets both a request card and its trusted card.
TEST(ComputersPage, APairedPeerPairingAgainShowsInTheRequestAndInTheGrid) {
  PageDriver page(drawComputersPage, ImVec2(1240, 1400));
  core::PeerStatus p = peer(kPeerA, "Studio", core::PeerState::Pairing);
  p.pairingCode = "111222";
  page.agent.state.peers = {p};
  page.frame();
  EXPECT_TRUE(page.shows("111 222"));
  EXPECT_EQ(page.recorded().find(ui::RecordKind::FillRect, "comp_peer_" + std::string(kPeerA), "card").size(), 1u);
}

TEST(ComputersPage, AComputerThatNoLongerTrustsThisOneSaysSoAndHowToPairAgain) {
  struct Case {
    core::PeerState state;
    bool notTrusted;
  };
  for (const Case c : {Case{core::PeerState::Offline, true}, Case{core::PeerState::Pairing, true},
                       Case{core::PeerState::Offline, false}, Case{core::PeerState::Online, false}}) {
    SCOPED_TRACE(std::string(core::peerStateName(c.state)) + (c.notTrusted ? " not trusted" : " trusted"));
    PageDriver page(drawComputersPage);
    core::PeerStatus p = peer(kPeerA, "Render-Box.local", c.state);
    p.notTrustedByPeer = c.notTrusted;
    page.agent.state.peers = {p};
    page.frame();
    const std::string card = "comp_peer_" + std::string(kPeerA);
    EXPECT_TRUE(page.shows("Render-Box"));
    // The two lines follow notTrustedByPeer alone, in both the Offline and the Pairing state, and
    // the Forget button stays in every case.
    EXPECT_EQ(page.shows("Render-Box no longer trusts this computer."), c.notTrusted);
    EXPECT_EQ(page.shows("To pair again, turn on \"Allow pairing\" on both computers and confirm the same code on "
                         "both."),
              c.notTrusted);
    // Still one of ours: it can be forgotten here too.
    EXPECT_NE(page.hit(card + "/" + kPeerA + "/Forget"), nullptr);
  }
}

TEST(ComputersPage, ThePairingSwitchOpensAndClosesTheWindowWithAToast) {
  for (const bool open : {false, true}) {
    PageDriver page(drawComputersPage);
    page.agent.state.pairingMode = open;
    ASSERT_TRUE(page.click("pm/t/##sw"));
    ASSERT_EQ(page.agent.count("setPairingMode"), 1);
    // The switch sends the opposite of the current pairing mode, and the toast describes the new
    // state. The label reads the same whether the window is open or closed.
    EXPECT_EQ(page.agent.last("setPairingMode")->args, (Args{open ? "false" : "true"}));
    EXPECT_EQ(page.state.toastText, open ? "Pairing window closed" : "Pairing window open for 2 minutes");
    EXPECT_FALSE(page.state.toastError);
    page.frame();
    EXPECT_TRUE(page.shows("Allow pairing (2 min)"));
  }
}

TEST(ComputersPage, AnOfflinePeerHasNoLatencyAndNoSwitchButtonButCanBeForgotten) {
  PageDriver page(drawComputersPage);
  core::PeerStatus p = peer(kPeerA, "Render-Box.local", core::PeerState::Offline);
  p.rttMs = 12;
  page.agent.state.peers = {p};
  page.frame();
  const std::string card = "comp_peer_" + std::string(kPeerA);
  EXPECT_TRUE(page.shows("Render-Box"));
  EXPECT_TRUE(page.shows("Offline"));
  EXPECT_TRUE(page.shows("Ready for handoff"));
  EXPECT_TRUE(page.shows("192.168.1.9:47803"));
  // An offline peer hides its latency even though rttMs is 12, but its address row still shows.
  EXPECT_FALSE(page.shows("Latency"));
  EXPECT_FALSE(page.shows("12 ms"));
  EXPECT_EQ(page.hit("Switch to Render-Box"), nullptr);
  ASSERT_TRUE(page.click(card + "/" + kPeerA + "/Forget"));
  ASSERT_EQ(page.agent.count("forgetPeer"), 1);
  EXPECT_EQ(page.agent.last("forgetPeer")->args, (Args{kPeerA}));
  // The toast names the peer without ".local", and forgetPeer receives the full id.
  EXPECT_EQ(page.state.toastText, "Unpaired Render-Box");
}

TEST(ComputersPage, AnOnlinePeerShowsItsLatencyWhenMeasured) {
  struct Case {
    int rtt;
    bool shown;
  };
  // A latency of 0 ms is still shown; only a negative rttMs, here -1, hides the row.
  for (const Case c : {Case{12, true}, Case{0, true}, Case{-1, false}}) {
    PageDriver page(drawComputersPage);
    core::PeerStatus p = peer(kPeerA, "Studio", core::PeerState::Online);
    p.rttMs = c.rtt;
    p.address.clear();
    page.agent.state.peers = {p};
    page.frame();
    EXPECT_EQ(page.shows("Latency"), c.shown) << c.rtt;
    if (c.shown) {
      EXPECT_TRUE(page.shows(std::to_string(c.rtt) + " ms"));
    }
    EXPECT_FALSE(page.shows("Address")) << "no address row for an empty address";
  }
}

TEST(ComputersPage, TheSwitchButtonMovesControlAsTheRouterStateAsks) {
  using R = core::RouterState;
  struct Case {
    const char* name;
    R state;
    const char* focus;
    const char* controller;
    const char* label;
    const char* op;
  };
  // "Return control here" appears when this peer is the Remote focus, or when this peer controls
  // this computer. Every other case, including an Offering already made to this peer, offers focus
  // again.
  const Case cases[] = {
      {"local: offer", R::Local, "", "", "Switch to Studio", "offerFocusTo"},
      {"controlling this peer: return", R::Remote, kPeerA, "", "Return control here", "returnFocusToLocal"},
      {"controlling another peer: offer", R::Remote, kPeerB, "", "Switch to Studio", "offerFocusTo"},
      {"controlled by this peer: give back", R::Local, "", kPeerA, "Return control here", "giveControlBack"},
      {"controlled by another peer: offer", R::Local, "", kPeerB, "Switch to Studio", "offerFocusTo"},
      {"offering to this peer: offer again", R::Offering, kPeerA, "", "Switch to Studio", "offerFocusTo"},
  };
  for (const Case& c : cases) {
    PageDriver page(drawComputersPage);
    page.agent.state.peers = {peer(kPeerA, "Studio", core::PeerState::Online),
                              peer(kPeerB, "Render", core::PeerState::Online)};
    page.agent.state.router.state = c.state;
    page.agent.state.router.focusPeer = c.focus;
    page.agent.state.router.controlledBy = c.controller;
    // The button path is the card id, then the peer id, then the label, so a wrong label fails the
    // click here.
    ASSERT_TRUE(page.click(std::string("comp_peer_") + kPeerA + "/" + kPeerA + "/" + c.label)) << c.name;
    EXPECT_EQ(page.agent.ops(), (std::vector<std::string>{c.op})) << c.name;
    if (std::strcmp(c.op, "offerFocusTo") == 0) {
      EXPECT_EQ(page.agent.calls[0].args, (Args{kPeerA})) << c.name;
    }
  }
}

TEST(ComputersPage, TheAddressFormClampsThePortAndNeedsAHost) {
  struct Case {
    const char* host;
    int port;
    const char* dialed;  // null: nothing dialed
    const char* toast;
    bool error;
  };
  // The port is clamped into 1..65535 and sent as decimal text: 0 and -5 dial 1, and 70000 dials
  // 65535. A host made only of spaces is still dialled as typed. Only an empty host gives the
  // error toast and no call.
  const Case cases[] = {
      {"192.168.1.20", 47803, "47803", "Connecting to 192.168.1.20", false},
      {"mac.local", 0, "1", "Connecting to mac.local", false},
      {"mac.local", -5, "1", "Connecting to mac.local", false},
      {"mac.local", 70000, "65535", "Connecting to mac.local", false},
      {"   ", 65535, "65535", "Connecting to    ", false},
      {"", 47803, nullptr, "Enter an IP address or hostname first", true},
  };
  for (const Case& c : cases) {
    PageDriver page(drawComputersPage);
    // The copy stops one byte short of the buffer, so the copy itself never writes the buffer's
    // last byte.
    std::strncpy(page.state.manualHost, c.host, sizeof(page.state.manualHost) - 1);
    page.state.manualPort = c.port;
    ASSERT_TRUE(page.click("comp_manual_ip/Connect")) << c.host << " " << c.port;
    if (c.dialed != nullptr) {
      ASSERT_EQ(page.agent.count("addManualPeer"), 1);
      EXPECT_EQ(page.agent.last("addManualPeer")->args, (Args{c.host, c.dialed}));
    } else {
      EXPECT_EQ(page.agent.count("addManualPeer"), 0);
    }
    EXPECT_EQ(page.state.toastText, c.toast);
    EXPECT_EQ(page.state.toastError, c.error);
    // The fields keep what was typed and are never replaced by the clamped port.
    EXPECT_STREQ(page.state.manualHost, c.host) << "the fields keep their contents";
    EXPECT_EQ(page.state.manualPort, c.port);
  }
}

// Cards fill a two-column grid, left then right. This computer's card comes first, then each
// paired peer, then the handoff card, then the address form. The unpaired stranger never gets a
// card.
TEST(ComputersPage, CardsFollowTheOrderForNoneOneAndTwoPairedPeers) {
  // Rows of the two-column grid, each a list of card ids.
  using Rows = std::vector<std::vector<std::string>>;
  const std::string a = "comp_peer_" + std::string(kPeerA);
  const std::string b = "comp_peer_" + std::string(kPeerB);
  struct Case {
    int paired;
    Rows rows;
  };
  const Case cases[] = {
      {0, {{"comp_local_card", "comp_handoff"}, {"comp_manual_ip"}}},
      {1, {{"comp_local_card", a}, {"comp_handoff", "comp_manual_ip"}}},
      {2, {{"comp_local_card", a}, {b, "comp_handoff"}, {"comp_manual_ip"}}},
  };
  for (const Case& c : cases) {
    PageDriver page(drawComputersPage, ImVec2(1240, 1600));
    page.agent.state.peers = {peer(kPeerC, "Stranger", core::PeerState::Pairing, false)};
    if (c.paired >= 1) page.agent.state.peers.push_back(peer(kPeerA, "Studio", core::PeerState::Online));
    if (c.paired >= 2) page.agent.state.peers.push_back(peer(kPeerB, "Render", core::PeerState::Offline));
    page.frame();
    // Each row must start below the lower of the previous row's two cards, so this tracks the
    // taller card's bottom.
    float lastRowBottom = 0;
    for (const auto& row : c.rows) {
      const ui::RecordedItem* left = page.recorded().first(ui::RecordKind::FillRect, row[0], "card");
      ASSERT_NE(left, nullptr) << c.paired << " " << row[0];
      EXPECT_GT(left->min.y, lastRowBottom) << c.paired << " " << row[0];
      float bottom = left->max.y;
      if (row.size() == 2) {
        const ui::RecordedItem* right = page.recorded().first(ui::RecordKind::FillRect, row[1], "card");
        ASSERT_NE(right, nullptr) << c.paired << " " << row[1];
        // A right-hand card shares the left card's top and starts 14 units past its right edge,
        // the gap between the grid's columns.
        EXPECT_FLOAT_EQ(right->min.y, left->min.y) << c.paired << " " << row[1];
        EXPECT_FLOAT_EQ(right->min.x, left->max.x + 14) << c.paired << " " << row[1];
        bottom = std::max(bottom, right->max.y);
      }
      lastRowBottom = bottom;
    }
    EXPECT_EQ(page.recorded().find(ui::RecordKind::FillRect, "comp_peer_" + std::string(kPeerC), "card").size(), 0u);
  }
}

// The fixture's own port and selfPeerId are used, so the checks hold whatever values the snapshot
// carries.
TEST(ComputersPage, ThisComputersCardShowsItsIdPortAndWhoHasTheKeyboard) {
  PageDriver page(drawComputersPage);
  page.agent.state = test::loadSnapshotFixture("online_controlling");
  page.frame();
  EXPECT_TRUE(page.shows("TCP " + std::to_string(page.agent.state.port)));
  // This computer's card shows the first eight characters of its own id.
  EXPECT_TRUE(page.shows(page.agent.state.selfPeerId.substr(0, 8)));
  EXPECT_TRUE(page.shows("Ready for handoff")) << "this computer controls a peer";
  EXPECT_TRUE(page.shows("Ctrl+Shift+Alt+Esc"));
}

}  // namespace
}  // namespace zorvane::ui
