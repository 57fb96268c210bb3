// Handshake and pairing between two real PeerManagers over loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/net/tcp_table.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using core::PeerState;

std::string requestLine(const std::string& peerId, const std::string& code) {
  return "pairing request from " + peerId.substr(0, 8) + " \xE2\x80\x94 confirm code " + code +
         " on both computers";
}

// Two unpaired nodes with their pairing windows open; a dials b. Their
// pairing session lasts through the test's steps (patientPeerOptions).
struct PairingPair {
  PairingPair() {
    EXPECT_TRUE(a.start());
    EXPECT_TRUE(b.start());
    EXPECT_TRUE(a.openPairingWindow());
    EXPECT_TRUE(b.openPairingWindow());
    a.manager().addDialTarget("127.0.0.1", b.port(), true);
  }
  bool bothRequested() { return a.waitForPairingRequest() && b.waitForPairingRequest(); }

  LogWatch logs;
  PeerNode a{"alpha", patientPeerOptions()};
  PeerNode b{"beta", patientPeerOptions()};
};

class PairingOrder : public ::testing::TestWithParam<bool> {};

TEST_P(PairingOrder, BothConfirmationsPairInEitherOrder) {
  PairingPair p;
  ASSERT_TRUE(p.bothRequested());
  const auto [idOnA, codeOnA] = p.a.pairingRequests().front();
  const auto [idOnB, codeOnB] = p.b.pairingRequests().front();
  EXPECT_EQ(idOnA, p.b.id());
  EXPECT_EQ(idOnB, p.a.id());
  EXPECT_TRUE(std::regex_match(codeOnA, std::regex("[0-9]{6}"))) << codeOnA;
  EXPECT_EQ(codeOnA, codeOnB);
  EXPECT_TRUE(p.logs.find(requestLine(p.b.id(), codeOnA), "pairing")) << p.logs.dump();
  EXPECT_TRUE(p.logs.find(requestLine(p.a.id(), codeOnA), "pairing")) << p.logs.dump();

  // Pairing rows carry the code and the other computer's Hello name.
  ASSERT_TRUE(p.a.waitForState(p.b.id(), PeerState::Pairing));
  ASSERT_TRUE(waitFor([&] { return p.a.status(p.b.id())->name == "beta"; }, kOutcomeWait));
  EXPECT_EQ(p.a.status(p.b.id())->pairingCode, codeOnA);
  EXPECT_FALSE(p.a.status(p.b.id())->paired);

  PeerNode& first = GetParam() ? p.a : p.b;
  PeerNode& second = GetParam() ? p.b : p.a;
  ASSERT_TRUE(first.answerShownCode(second.id()));
  // The first answer has reached the other computer before the second is given.
  ASSERT_TRUE(waitFor([&] { return second.status(first.id())->remoteConfirmed; }, kOutcomeWait));
  // The answer goes out before the first computer's own list is published
  // again: the list may show it a moment after the other computer has it.
  EXPECT_TRUE(waitFor([&] { return first.status(second.id())->localConfirmed; }, kOutcomeWait));
  EXPECT_TRUE(p.a.storeFileHasKey(p.b.identity().publicKey) == false);
  ASSERT_TRUE(second.answerShownCode(first.id()));

  ASSERT_TRUE(p.a.waitForState(p.b.id(), PeerState::Online)) << p.logs.dump();
  ASSERT_TRUE(p.b.waitForState(p.a.id(), PeerState::Online)) << p.logs.dump();
  EXPECT_TRUE(p.a.storeFileHasKey(p.b.identity().publicKey));
  EXPECT_TRUE(p.b.storeFileHasKey(p.a.identity().publicKey));
  EXPECT_TRUE(p.logs.find("paired with " + p.b.id().substr(0, 8), "pairing"));
  EXPECT_TRUE(p.logs.find("paired with " + p.a.id().substr(0, 8), "pairing"));
  EXPECT_TRUE(p.logs.find("connected to beta", "peer"));
  EXPECT_TRUE(p.logs.find("connected to alpha", "peer"));
  ASSERT_TRUE(p.a.waitForConnectCallback(p.b.id()));
  ASSERT_TRUE(p.b.waitForConnectCallback(p.a.id()));
  EXPECT_EQ(p.a.connected(), std::vector<std::string>{p.b.id()});
  EXPECT_EQ(p.b.connected(), std::vector<std::string>{p.a.id()});
  const core::PeerStatus row = *p.a.status(p.b.id());
  EXPECT_TRUE(row.paired);
  EXPECT_EQ(row.pairingCode, "");
  EXPECT_EQ(row.platform, "linux");

  // A second confirmation after pairing changes nothing.
  first.manager().confirmPairing(second.id(), codeOnA, false);
  first.onIo([] { return 0; });  // runs after the posted answer
  EXPECT_EQ(p.a.status(p.b.id())->state, PeerState::Online);
  EXPECT_EQ(p.b.status(p.a.id())->state, PeerState::Online);
}

INSTANTIATE_TEST_SUITE_P(Peer, PairingOrder, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "DiallerFirst" : "AcceptorFirst"; });

// A listener told of a pairing request, a connect or a disconnect reads the
// status list at once (the user interface shows the code from it): the list
// must already say what the callback announces.
TEST(PeerPairing, EveryCallbackFindsTheStatusListSayingWhatItAnnounces) {
  PairingPair p;
  ASSERT_TRUE(p.bothRequested());
  ASSERT_TRUE(p.a.answerShownCode(p.b.id()));
  ASSERT_TRUE(p.b.answerShownCode(p.a.id()));
  ASSERT_TRUE(waitFor([&] { return !p.a.connected().empty() && !p.b.connected().empty(); }, kOutcomeWait))
      << p.logs.dump();
  ASSERT_TRUE(p.b.stop());
  ASSERT_TRUE(waitFor([&] { return !p.a.disconnected().empty(); }, kOutcomeWait)) << p.logs.dump();

  for (PeerNode* node : {&p.a, &p.b}) {
    const std::string other = node == &p.a ? p.b.id() : p.a.id();
    const std::vector<CallbackView> views = node->callbackViews();
    ASSERT_GE(views.size(), 2u) << node->name();
    EXPECT_EQ(views[0].event, "pairing");
    EXPECT_EQ(views[0].peerId, other);
    ASSERT_TRUE(views[0].row) << node->name() << ": no row for the pairing peer";
    EXPECT_EQ(views[0].row->state, PeerState::Pairing) << node->name();
    EXPECT_EQ(views[0].row->pairingCode, node->pairingRequests().front().second);
    EXPECT_EQ(views[1].event, "connected");
    ASSERT_TRUE(views[1].row) << node->name();
    EXPECT_EQ(views[1].row->state, PeerState::Online) << node->name();
  }
  const std::vector<CallbackView> views = p.a.callbackViews();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[2].event, "disconnected");
  ASSERT_TRUE(views[2].row);
  EXPECT_EQ(views[2].row->state, PeerState::Offline);
}

TEST(PeerPairing, RejectionOnOneSidePairsNeitherAndTheRedialGetsANewCode) {
  PairingPair p;
  ASSERT_TRUE(p.bothRequested());
  const std::string firstCode = p.a.pairingRequests().front().second;
  ASSERT_TRUE(p.a.answerShownCode(p.b.id()));
  ASSERT_TRUE(waitFor([&] { return p.b.status(p.a.id())->remoteConfirmed; }, kOutcomeWait));
  ASSERT_TRUE(p.b.answerShownCode(p.a.id(), false));

  ASSERT_TRUE(p.logs.waitFor("session with alpha ended: pairing rejected locally", kOutcomeWait, "peer"))
      << p.logs.dump();
  // The rejecting side's PairConfirm usually arrives before its close.
  ASSERT_TRUE(p.logs.waitFor("session with beta ended: ", kOutcomeWait, "peer"));
  EXPECT_FALSE(p.a.storeFileHasKey(p.b.identity().publicKey));
  EXPECT_FALSE(p.b.storeFileHasKey(p.a.identity().publicKey));
  EXPECT_EQ(p.logs.count("paired with", "pairing"), 0);

  // a keeps dialling while the windows are open: a new connection, a new code.
  ASSERT_TRUE(waitFor([&] { return p.b.pairingRequests().size() >= 2; }, kOutcomeWait)) << p.logs.dump();
  EXPECT_NE(p.b.pairingRequests()[1].second, firstCode);
  EXPECT_FALSE(p.a.status(p.b.id()) && p.a.status(p.b.id())->paired);
}

TEST(PeerPairing, ClosingTheWindowEndsThePendingSession) {
  PairingPair p;
  ASSERT_TRUE(p.bothRequested());
  p.a.manager().setPairingMode(false, 0);
  ASSERT_TRUE(p.logs.waitFor("session with beta ended: pairing window closed", kOutcomeWait, "peer"))
      << p.logs.dump();
  EXPECT_TRUE(p.logs.waitFor("session with alpha ended: peer closed the connection", kOutcomeWait, "peer"))
      << p.logs.dump();
  EXPECT_FALSE(p.a.manager().pairingModeActive());
  EXPECT_TRUE(p.logs.find("pairing mode off", "pairing"));
  EXPECT_FALSE(p.a.status(p.b.id()));
}

TEST(PeerPairing, UnpairedKeyIsRefusedWhileTheWindowIsClosedAndPairsOnceItOpens) {
  LogWatch logs;
  PeerNode a("alpha"), b("beta");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  a.manager().addDialTarget("127.0.0.1", b.port(), true);
  ASSERT_TRUE(logs.waitFor("closed: unknown peer (not paired; pairing mode is off)", kOutcomeWait, "peer"))
      << logs.dump();
  auto line = logs.find("closed: unknown peer");
  EXPECT_EQ(line->level, core::LogLevel::Debug);
  EXPECT_TRUE(a.pairingRequests().empty());
  EXPECT_TRUE(b.pairingRequests().empty());
  EXPECT_TRUE(b.manager().peers().empty());

  a.manager().setPairingMode(true, 120);
  b.manager().setPairingMode(true, 120);
  // a dials again once its back-off (5 s at most) has passed.
  ASSERT_TRUE(a.waitForPairingRequest(5s + kOutcomeWait)) << logs.dump();
  ASSERT_TRUE(b.waitForPairingRequest(kOutcomeWait));
  EXPECT_TRUE(b.waitForState(a.id(), PeerState::Pairing));
}

TEST(PeerPairing, DiallingOwnPortEndsWithConnectedToSelf) {
  LogWatch logs;
  PeerNode a("alpha");
  ASSERT_TRUE(a.start());
  a.manager().setPairingMode(true, 120);  // even an open window does not pair with itself
  a.manager().addDialTarget("127.0.0.1", a.port(), true);
  ASSERT_TRUE(waitFor([&] { return logs.count("closed: connected to self", "peer") >= 2; }, kOutcomeWait))
      << logs.dump();
  auto line = logs.find("closed: connected to self");
  EXPECT_EQ(line->level, core::LogLevel::Debug);
  EXPECT_TRUE(a.pairingRequests().empty());
  EXPECT_TRUE(a.manager().peers().empty());
  EXPECT_EQ(logs.count("session with"), 0);
}

TEST(PeerPairing, SimultaneousDialsEndWithOneConnectionDialledByTheLowerId) {
  LogWatch logs;
  // The session must last through the watch below.
  PeerNode a("alpha", patientPeerOptions()), b("beta", patientPeerOptions());
  a.trust(b);
  b.trust(a);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  a.manager().addDialTarget("127.0.0.1", b.port(), true);
  b.manager().addDialTarget("127.0.0.1", a.port(), true);
  ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online)) << logs.dump();
  ASSERT_TRUE(b.waitForState(a.id(), PeerState::Online)) << logs.dump();
  // Online as soon as one dial is through; on a busy machine the other may
  // not even have begun, and would replace or lose to that session later.
  // Both dials are done once each target knows the computer it reached.
  ASSERT_TRUE(waitFor(
      [&] {
        return a.dialTargetPeerIds() == std::vector<std::string>{b.id()} &&
               b.dialTargetPeerIds() == std::vector<std::string>{a.id()};
      },
      kOutcomeWait))
      << logs.dump();
  using Counts = std::pair<std::size_t, std::size_t>;
  ASSERT_TRUE(waitFor([&] { return a.connectionCounts() == Counts{1, 1} && b.connectionCounts() == Counts{1, 1}; },
                      kOutcomeWait))
      << logs.dump();

  PeerNode& lower = a.id() < b.id() ? a : b;
  PeerNode& higher = a.id() < b.id() ? b : a;
  EXPECT_EQ(lower.registeredOutbound(higher.id()), true);
  EXPECT_EQ(higher.registeredOutbound(lower.id()), false);

  // Settled: no side dials again while the session lives (each dial would
  // leave a socket behind in the kernel's table).
  const std::size_t before = countTcpSockets(lower.port()) + countTcpSockets(higher.port());
  std::this_thread::sleep_for(1200ms);
  // At most as many: an older entry of the port's earlier users may expire meanwhile.
  EXPECT_LE(countTcpSockets(lower.port()) + countTcpSockets(higher.port()), before);
  EXPECT_EQ(countTcpSockets(higher.port(), true), 2u);  // one connection, two ends
  EXPECT_EQ(a.connectionCounts(), (Counts{1, 1}));
  EXPECT_EQ(b.connectionCounts(), (Counts{1, 1}));
}

TEST(PeerPairing, TargetAddedWhileTheSessionIsUpDoesNotRedialAgainAndAgain) {
  // The computer with the higher id adds a target for a peer whose dial
  // already won (as discovery does for a paired computer it hears at another
  // of its addresses): its one dial loses the duplicate rule, and the target
  // must then count as covered. Named by the address the session came from,
  // the target would be the one that session verified, covered from the start.
  LogWatch logs;
  PeerNode a{"alpha", patientPeerOptions()};
  PeerNode b{"beta", patientPeerOptions()};
  PeerNode& lower = a.id() < b.id() ? a : b;
  PeerNode& higher = a.id() < b.id() ? b : a;
  ASSERT_TRUE(startOnlinePair(lower, higher)) << logs.dump();

  const std::size_t before = countTcpSockets(lower.port());
  higher.manager().addDialTarget("localhost", lower.port(), false);
  ASSERT_TRUE(waitFor([&] { return countTcpSockets(lower.port()) > before; }, kOutcomeWait));  // its one dial
  std::this_thread::sleep_for(1200ms);  // room for four more dials at 250 ms
  EXPECT_LE(countTcpSockets(lower.port()), before + 2) << "the target keeps redialling";
  EXPECT_EQ(lower.registeredOutbound(higher.id()), true);
  EXPECT_TRUE(lower.disconnected().empty());
  EXPECT_TRUE(higher.disconnected().empty());
}

TEST(PeerPairing, ASessionMovedToTheLowerIdsLaterDialIsAnnouncedAgainToTheProgramOnly) {
  // The higher id's dial is the session until the lower id's own dial
  // replaces it on both sides. What either side sent on the first connection
  // just before may be lost with it (the peer closes it without reading on),
  // so the program hears of the session again; the user sees no new
  // "connected to" and no end.
  LogWatch logs;
  PeerNode a{"alpha", patientPeerOptions()};
  PeerNode b{"beta", patientPeerOptions()};
  PeerNode& lower = a.id() < b.id() ? a : b;
  PeerNode& higher = a.id() < b.id() ? b : a;
  ASSERT_TRUE(startOnlinePair(higher, lower)) << logs.dump();

  // By another name than the session's address, which would count as covered.
  lower.manager().addDialTarget("localhost", higher.port(), false);
  ASSERT_TRUE(waitFor([&] { return lower.registeredOutbound(higher.id()) == true; }, kOutcomeWait)) << logs.dump();
  ASSERT_TRUE(waitFor([&] { return higher.registeredOutbound(lower.id()) == false; }, kOutcomeWait)) << logs.dump();
  EXPECT_TRUE(waitFor([&] { return lower.connected().size() == 2 && higher.connected().size() == 2; }, kOutcomeWait))
      << lower.connected().size() << " and " << higher.connected().size() << "\n" << logs.dump();
  EXPECT_EQ(lower.connected(), (std::vector<std::string>{higher.id(), higher.id()}));
  EXPECT_EQ(higher.connected(), (std::vector<std::string>{lower.id(), lower.id()}));
  EXPECT_TRUE(lower.disconnected().empty());
  EXPECT_TRUE(higher.disconnected().empty());
  EXPECT_EQ(logs.count("connected to", "peer"), 2) << logs.dump();
  EXPECT_EQ(logs.count("session with"), 0) << logs.dump();
}

// What the window would show: the codes one node listed for another until
// every node listed a code and for a stretch of time after that, each
// distinct code once, in the order they appeared.
class CodeWatch {
 public:
  CodeWatch(std::vector<std::pair<PeerNode*, const PeerNode*>> pairs, std::chrono::milliseconds span)
      : pairs_(std::move(pairs)), seen_(pairs_.size()) {
    // A loaded machine may take seconds to show the first codes; the
    // stretch in which they must hold still begins once all are shown.
    auto end = std::chrono::steady_clock::now() + kOutcomeWait;
    bool allShown = false;
    while (std::chrono::steady_clock::now() < end) {
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        std::optional<core::PeerStatus> row = pairs_[i].first->status(pairs_[i].second->id());
        if (!row || row->pairingCode.empty()) continue;
        if (seen_[i].empty() || seen_[i].back() != row->pairingCode) seen_[i].push_back(row->pairingCode);
      }
      if (!allShown && std::none_of(seen_.begin(), seen_.end(), [](const auto& codes) { return codes.empty(); })) {
        allShown = true;
        end = std::chrono::steady_clock::now() + span;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  // Codes node x showed for node y.
  const std::vector<std::string>& codes(const PeerNode& x, const PeerNode& y) const {
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (pairs_[i].first == &x && pairs_[i].second == &y) return seen_[i];
    }
    static const std::vector<std::string> none;
    return none;
  }

 private:
  std::vector<std::pair<PeerNode*, const PeerNode*>> pairs_;
  std::vector<std::vector<std::string>> seen_;
};

TEST(PeerPairing, DiallingEachOtherAtOnceShowsOneCodeThatHoldsStill) {
  // Several rounds: which dial completes first varies from run to run.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LogWatch logs;
    // A session ended for silence would rightly show a second code.
    PeerNode a("alpha", patientPeerOptions()), b("beta", patientPeerOptions());
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(a.openPairingWindow());
    ASSERT_TRUE(b.openPairingWindow());
    // Three dials at once: two of a's targets lead to b (as a manual address
    // and a discovered one may), and b dials a.
    a.manager().addDialTarget("127.0.0.1", b.port(), true);
    a.manager().addDialTarget("localhost", b.port(), true);
    b.manager().addDialTarget("127.0.0.1", a.port(), true);
    const CodeWatch watch({{&a, &b}, {&b, &a}}, 2500ms);

    ASSERT_EQ(watch.codes(a, b).size(), 1u) << testing::PrintToString(watch.codes(a, b)) << logs.dump();
    ASSERT_EQ(watch.codes(b, a).size(), 1u) << testing::PrintToString(watch.codes(b, a)) << logs.dump();
    const std::string code = watch.codes(a, b)[0];
    EXPECT_EQ(watch.codes(b, a)[0], code);
    // Told once, with the code shown.
    ASSERT_EQ(a.pairingRequests().size(), 1u);
    ASSERT_EQ(b.pairingRequests().size(), 1u);
    EXPECT_EQ(a.pairingRequests()[0].second, code);
    EXPECT_EQ(b.pairingRequests()[0].second, code);
    EXPECT_EQ(logs.count("pairing request from"), 2);
    EXPECT_TRUE(logs.find(requestLine(b.id(), code), "pairing"));

    ASSERT_TRUE(a.answerShownCode(b.id()));
    ASSERT_TRUE(b.answerShownCode(a.id()));
    ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online)) << logs.dump();
    ASSERT_TRUE(b.waitForState(a.id(), PeerState::Online)) << logs.dump();
  }
}

TEST(PeerPairing, AnAnswerGivenToAnEarlierCodeDoesNotCountForTheNextSession) {
  PairingPair p;
  ASSERT_TRUE(p.bothRequested());
  const std::string earlier = p.a.pairingRequests()[0].second;
  ASSERT_TRUE(p.b.answerShownCode(p.a.id()));
  ASSERT_TRUE(waitFor([&] { return p.a.status(p.b.id())->remoteConfirmed; }, kOutcomeWait));

  // That session ends (b's window closes and opens again); a dials anew and
  // both show the new session's code, with neither answer carried over.
  p.b.manager().setPairingMode(false, 0);
  ASSERT_TRUE(p.logs.waitFor("ended: pairing window closed", kOutcomeWait, "peer")) << p.logs.dump();
  ASSERT_TRUE(p.b.openPairingWindow());
  ASSERT_TRUE(
      waitFor([&] { return p.a.pairingRequests().size() == 2 && p.b.pairingRequests().size() == 2; }, kOutcomeWait))
      << p.logs.dump();
  const std::string later = p.a.pairingRequests()[1].second;
  ASSERT_EQ(p.a.status(p.b.id())->pairingCode, later);
  EXPECT_FALSE(p.a.status(p.b.id())->remoteConfirmed);
  EXPECT_FALSE(p.b.status(p.a.id())->localConfirmed);

  // a's user answers the code seen earlier, "Reject" and then "Codes match",
  // and b's user answers the new one: nothing pairs, nothing ends.
  if (earlier != later) {
    p.a.manager().confirmPairing(p.b.id(), earlier, false);
    p.a.manager().confirmPairing(p.b.id(), earlier, true);
  }
  ASSERT_TRUE(p.b.answerShownCode(p.a.id()));
  ASSERT_TRUE(waitFor([&] { return p.a.status(p.b.id())->remoteConfirmed; }, kOutcomeWait));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(p.a.status(p.b.id())->localConfirmed);
  EXPECT_FALSE(p.b.status(p.a.id())->remoteConfirmed);
  EXPECT_EQ(p.b.status(p.a.id())->state, PeerState::Pairing);
  EXPECT_EQ(p.a.status(p.b.id())->pairingCode, later);
  EXPECT_FALSE(p.a.storeFileHasKey(p.b.identity().publicKey));
  EXPECT_EQ(p.logs.count("paired with", "pairing"), 0);

  // The answer to the code on screen completes it.
  ASSERT_TRUE(p.a.answerShownCode(p.b.id()));
  ASSERT_TRUE(p.a.waitForState(p.b.id(), PeerState::Online)) << p.logs.dump();
  ASSERT_TRUE(p.b.waitForState(p.a.id(), PeerState::Online)) << p.logs.dump();
}

TEST(PeerPairing, ThreeComputersDiallingEachOtherShowOneCodePerPairAndPairPairByPair) {
  LogWatch logs;
  PeerNode a("alpha", patientPeerOptions()), b("beta", patientPeerOptions()), c("gamma", patientPeerOptions());
  std::vector<PeerNode*> nodes{&a, &b, &c};
  for (PeerNode* n : nodes) ASSERT_TRUE(n->start());
  for (PeerNode* n : nodes) ASSERT_TRUE(n->openPairingWindow());
  for (PeerNode* x : nodes) {
    for (PeerNode* y : nodes) {
      if (x != y) x->manager().addDialTarget("127.0.0.1", y->port(), true);
    }
  }
  std::vector<std::pair<PeerNode*, const PeerNode*>> pairs;
  for (PeerNode* x : nodes) {
    for (PeerNode* y : nodes) {
      if (x != y) pairs.emplace_back(x, y);
    }
  }
  const CodeWatch watch(pairs, 2500ms);
  for (const auto& [x, y] : pairs) {
    ASSERT_EQ(watch.codes(*x, *y).size(), 1u) << x->name() << " for " << y->name() << ": "
                                              << testing::PrintToString(watch.codes(*x, *y)) << logs.dump();
    EXPECT_EQ(watch.codes(*x, *y), watch.codes(*y, *x)) << x->name() << " and " << y->name();
    EXPECT_EQ(x->status(y->id())->pairingCode, watch.codes(*x, *y)[0]) << "the code held until now";
  }

  // a and b pair; a's session with c waits for answers of its own.
  ASSERT_TRUE(a.answerShownCode(b.id()));
  ASSERT_TRUE(b.answerShownCode(a.id()));
  ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online)) << logs.dump();
  EXPECT_EQ(a.status(c.id())->state, PeerState::Pairing);
  EXPECT_FALSE(a.status(c.id())->localConfirmed);
  EXPECT_FALSE(c.status(a.id())->remoteConfirmed);
  for (auto [x, y] : {std::pair{&a, &c}, std::pair{&b, &c}}) {
    ASSERT_TRUE(x->answerShownCode(y->id()));
    ASSERT_TRUE(y->answerShownCode(x->id()));
  }
  for (const auto& [x, y] : pairs) ASSERT_TRUE(x->waitForState(y->id(), PeerState::Online)) << logs.dump();
}

}  // namespace
}  // namespace zorvane::test
