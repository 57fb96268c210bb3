// One computer forgets another that still trusts it: the forgotten one learns
// it is no longer trusted, shows it, redials only at a growing wait that a
// beacon after a silence or the user's connect ends, and the two pair again
// once both users open pairing and both confirm.

#include <gtest/gtest.h>

#include "zorvane/core/asio.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using core::PeerState;

// How b, the computer that forgot a, logs each connection of a it refuses.
constexpr char kRefusedOnB[] = "closed: unknown peer (not paired; pairing mode is off)";
// How a logs each of its dials that b refused, once it has read the refusal:
// b logs its own line first, and a reads it a moment later.
constexpr char kRefusalReadOnA[] = "closed: the other computer does not know this one";

// a and b paired and online (a dialled b), then b's user forgets a. The
// pairing sessions after it last through the test's steps
// (patientPeerOptions).
struct ForgottenPair {
  explicit ForgottenPair(core::PeerOptions forgottenOptions = patientPeerOptions()) : a("alpha", forgottenOptions) {
    EXPECT_TRUE(startOnlinePair(a, b)) << logs.dump();
    EXPECT_TRUE(a.waitForConnectCallback(b.id()));
    b.manager().forgetPeer(a.id());
  }
  // Times (wall ms) of the connections of a that b refused so far.
  std::vector<int64_t> refusals() const {
    std::vector<int64_t> times;
    for (const core::LogEntry& e : logs.entries("peer")) {
      if (e.message.find(kRefusedOnB) != std::string::npos) times.push_back(e.tMs);
    }
    return times;
  }
  bool waitForRefusals(std::size_t n, std::chrono::milliseconds timeout) const {
    return waitFor([&] { return refusals().size() >= n; }, timeout);
  }
  std::size_t refusalsReadByA() const { return static_cast<std::size_t>(logs.count(kRefusalReadOnA, "peer")); }
  // b refused a's dial n times, and a has read each refusal: no dial of a's
  // is answered and unread.
  bool waitForRefusalsRead(std::size_t n, std::chrono::milliseconds timeout) const {
    return waitFor([&] { return refusals().size() >= n && refusalsReadByA() >= n; }, timeout);
  }

  LogWatch logs;
  PeerNode a;
  PeerNode b{"beta", patientPeerOptions()};
};

TEST(PeerTrust, TheForgottenComputerShowsItIsNoLongerTrustedAndRedialsAtABoundedGrowingWait) {
  core::PeerOptions options = testPeerOptions();
  options.refusedRedialMaxMs = 1000;  // the limit, short enough to be seen
  ForgottenPair p(options);
  const auto forgotAt = std::chrono::steady_clock::now();

  // b told a: a's session ends with that reason, and a keeps b's card with
  // the mark instead of showing it as connected.
  const std::string ended = "session with beta ended: the other computer forgot this one";
  ASSERT_TRUE(p.logs.waitFor(ended, kOutcomeWait, "peer")) << p.logs.dump();
  ASSERT_TRUE(waitFor([&] { return p.a.status(p.b.id())->notTrustedByPeer; }, kOutcomeWait));
  EXPECT_TRUE(p.logs.find("beta no longer trusts this computer", "pairing"));
  EXPECT_TRUE(p.a.storeFileHasKey(p.b.identity().publicKey)) << "a's own pairing is kept";

  // Over four seconds a asks b again now and then, never every few hundred
  // milliseconds, and b never shows up as connected meanwhile.
  std::vector<PeerState> seen;
  while (std::chrono::steady_clock::now() - forgotAt < 4s) {
    const core::PeerStatus row = *p.a.status(p.b.id());
    EXPECT_TRUE(row.paired);
    EXPECT_TRUE(row.notTrustedByPeer);
    seen.push_back(row.state);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](PeerState s) { return s == PeerState::Offline; }))
      << "b was shown as something other than Offline";
  // Waits of 500 ms, then 1000 ms at most: dials at about 0.5, 1.5, 2.5, 3.5 s
  // after the notice, by b's and a's own log. A loaded machine may be slower
  // to dial; never faster.
  ASSERT_TRUE(p.waitForRefusals(3, kOutcomeWait)) << p.logs.dump();
  const std::vector<int64_t> times = p.refusals();
  const int64_t toldAt = p.logs.find(ended)->tMs;
  EXPECT_LE(std::count_if(times.begin(), times.end(), [&](int64_t t) { return t - toldAt < 4000; }), 5)
      << p.logs.dump();
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 400) << "dial " << i;
    // The limit, the tick, and up to 0.8 s for the dial and the handshake on
    // a loaded machine: a wait that doubled past the limit (2 s) fails.
    EXPECT_LE(times[i] - times[i - 1], 1000 + 100 + 800) << "dial " << i << ": the wait grew past its limit";
  }
  EXPECT_EQ(p.logs.count("pairing request"), 0);
  EXPECT_TRUE(p.a.pairingRequests().empty());
  EXPECT_TRUE(p.b.pairingRequests().empty());
}

TEST(PeerTrust, TheUsersConnectOrABeaconAfterASilenceAsksAgainAtOnce) {
  core::PeerOptions options = testPeerOptions();
  // Longer than a loaded machine takes to pass on a beacon seen just after a
  // refusal (1.5 s was not, under ThreadSanitizer on a busy machine), and
  // short enough that a beacon after it still comes well before the 8 s wait
  // would end.
  options.beaconSilenceMs = 3000;
  ForgottenPair p(options);
  // The waits after b's notice and the refused dials: 500, 1000, 2000 ms.
  // Each step below comes once a has read b's last refusal, so that it is
  // judged against that refusal; one that comes while the refused dial is
  // still open on a is the case of the next test.
  ASSERT_TRUE(p.waitForRefusalsRead(2, kOutcomeWait)) << p.logs.dump();

  // The user connects to b by address: asked at once, not 2 s later. Timed by
  // b's log from when the connect was handed over (marked after the call, so
  // time this thread is held up around it does not count): the next tick, the
  // dial and the handshake, up to a second late on a loaded machine.
  p.a.manager().addDialTarget("127.0.0.1", p.b.port(), true);
  int64_t markMs = core::unixTimeMs();
  ASSERT_TRUE(p.waitForRefusals(3, kOutcomeWait)) << p.logs.dump();
  EXPECT_LE(p.refusals()[2] - markMs, 100 + 1000);

  // The wait starts over (500, 1000, 2000, 4000 ms) and grows again, to 8 s.
  ASSERT_TRUE(p.waitForRefusalsRead(7, 8s + kOutcomeWait)) << p.logs.dump();
  // A beacon while b is heard of all the time changes nothing...
  p.a.manager().addDialTarget("127.0.0.1", p.b.port(), false);
  p.a.onIo([] { return 0; });  // runs after the beacon was taken
  std::this_thread::sleep_for(std::chrono::milliseconds(options.beaconSilenceMs) + 200ms);
  EXPECT_EQ(p.refusals().size(), 7u) << "a beacon heard moments after the last refusal asked again\n"
                                     << p.logs.dump();
  // ...but after a silence (b restarted, say) it asks at once, not 8 s later.
  p.a.manager().addDialTarget("127.0.0.1", p.b.port(), false);
  markMs = core::unixTimeMs();
  ASSERT_TRUE(p.waitForRefusals(8, kOutcomeWait)) << p.logs.dump();
  EXPECT_LE(p.refusals()[7] - markMs, 100 + 1000);
}

// A beacon that comes while a's dial still waits for b's answer asks
// nothing more, however long a waited before that dial: the dial is asking
// already, and b's refusal of it lets the wait grow on instead of starting
// it over.
TEST(PeerTrust, ABeaconWhileADialIsInFlightAddsNoAttempt) {
  core::PeerOptions options = testPeerOptions();
  // Shorter than any wait before a dial: but for the dial in flight, the
  // beacon would come after a silence.
  options.beaconSilenceMs = 300;
  // a's dial waits for b's answer as long as b is held below.
  options.handshakeMs = 120'000;
  ForgottenPair p(options);
  // The wait has grown to 2 s: a continued wait (4 s) and one started over
  // (500 ms) are far apart, whatever a busy machine adds.
  ASSERT_TRUE(p.waitForRefusalsRead(2, kOutcomeWait)) << p.logs.dump();

  // Hold b's network thread: the kernel still takes a's next dial in, and
  // it waits there for b's answer.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  std::future<void> held = holding.get_future();
  asio::post(p.b.io(), [&holding, released] {
    holding.set_value();
    released.wait();
  });
  held.wait();
  const std::size_t asked = p.refusals().size();  // b refuses nothing while held
  ASSERT_TRUE(waitFor([&] { return p.refusalsReadByA() == asked && p.a.connectionCounts().first == 1; },
                      kOutcomeWait))
      << "a's next dial did not come\n"
      << p.logs.dump();

  p.a.manager().addDialTarget("127.0.0.1", p.b.port(), false);
  p.a.onIo([] { return 0; });  // runs after the beacon was taken
  ASSERT_EQ(p.a.connectionCounts().first, 1u) << "the dial was no longer in flight when the beacon came";
  release.set_value();

  // b refuses the dial in flight, and a asks again after twice the last
  // wait (4 s), not 500 ms after.
  ASSERT_TRUE(p.waitForRefusals(asked + 2, kOutcomeWait)) << p.logs.dump();
  const std::vector<int64_t> times = p.refusals();
  EXPECT_GE(times[asked + 1] - times[asked], 3000) << "the beacon started the wait over\n" << p.logs.dump();
}

// Who opens the pairing window first: the computer that forgot, or the
// forgotten one.
class PairAgain : public ::testing::TestWithParam<bool> {};

TEST_P(PairAgain, BothUsersOpeningPairingAndConfirmingPairAgainButOneConfirmationNever) {
  ForgottenPair p;
  ASSERT_TRUE(waitFor([&] { return p.a.status(p.b.id())->notTrustedByPeer; }, kOutcomeWait));
  // a's wait has grown to 2 s: opening the window must not have to outwait it.
  ASSERT_TRUE(p.waitForRefusals(2, kOutcomeWait)) << p.logs.dump();

  PeerNode& first = GetParam() ? p.b : p.a;
  PeerNode& second = GetParam() ? p.a : p.b;
  ASSERT_TRUE(first.openPairingWindow());
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(second.openPairingWindow());
  ASSERT_TRUE(p.a.waitForPairingRequest(kOutcomeWait)) << p.logs.dump();
  ASSERT_TRUE(p.b.waitForPairingRequest(kOutcomeWait)) << p.logs.dump();
  ASSERT_EQ(p.a.pairingRequests().size(), 1u);
  ASSERT_EQ(p.b.pairingRequests().size(), 1u);
  const std::string code = p.a.pairingRequests()[0].second;
  EXPECT_EQ(p.b.pairingRequests()[0].second, code);
  // a still lists b as its trusted computer, now pairing, with the code.
  core::PeerStatus ofB = *p.a.status(p.b.id());
  EXPECT_TRUE(ofB.paired);
  EXPECT_EQ(ofB.state, PeerState::Pairing);
  EXPECT_EQ(ofB.pairingCode, code);
  EXPECT_EQ(p.b.status(p.a.id())->pairingCode, code);

  // One yes is not enough, from either side.
  ASSERT_TRUE(p.a.answerShownCode(p.b.id()));
  ASSERT_TRUE(waitFor([&] { return p.b.status(p.a.id())->remoteConfirmed; }, kOutcomeWait));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(p.b.storeFileHasKey(p.a.identity().publicKey));
  EXPECT_EQ(p.a.status(p.b.id())->state, PeerState::Pairing);
  EXPECT_EQ(p.b.status(p.a.id())->state, PeerState::Pairing);
  EXPECT_TRUE(p.a.status(p.b.id())->notTrustedByPeer);
  EXPECT_EQ(p.logs.count("paired with", "pairing"), 0);

  ASSERT_TRUE(p.b.answerShownCode(p.a.id()));
  ASSERT_TRUE(p.a.waitForState(p.b.id(), PeerState::Online)) << p.logs.dump();
  ASSERT_TRUE(p.b.waitForState(p.a.id(), PeerState::Online)) << p.logs.dump();
  EXPECT_TRUE(p.b.storeFileHasKey(p.a.identity().publicKey));
  EXPECT_TRUE(p.a.storeFileHasKey(p.b.identity().publicKey));
  EXPECT_FALSE(p.a.status(p.b.id())->notTrustedByPeer);
  EXPECT_EQ(p.a.status(p.b.id())->pairingCode, "");
}

INSTANTIATE_TEST_SUITE_P(PeerTrust, PairAgain, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "ForgetterFirst" : "ForgottenFirst"; });

TEST(PeerTrust, AComputerForgottenByOneOfTwoPeersKeepsTheOther) {
  LogWatch logs;
  // a's session with c must last through the watch below.
  PeerNode a("alpha", patientPeerOptions()), b("beta", patientPeerOptions()), c("gamma", patientPeerOptions());
  a.trust(c);
  c.trust(a);
  ASSERT_TRUE(startOnlinePair(a, b)) << logs.dump();
  ASSERT_TRUE(c.start());
  a.manager().addDialTarget("127.0.0.1", c.port(), true);
  ASSERT_TRUE(a.waitForState(c.id(), PeerState::Online)) << logs.dump();
  ASSERT_TRUE(c.waitForState(a.id(), PeerState::Online)) << logs.dump();

  b.manager().forgetPeer(a.id());
  ASSERT_TRUE(waitFor([&] { return a.status(b.id())->notTrustedByPeer; }, kOutcomeWait)) << logs.dump();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(a.status(c.id())->state, PeerState::Online);
  EXPECT_FALSE(a.status(c.id())->notTrustedByPeer);
  EXPECT_EQ(c.status(a.id())->state, PeerState::Online);
  EXPECT_EQ(logs.count("session with gamma ended"), 0);
  EXPECT_EQ(logs.count("session with alpha ended"), 1) << "only b's own session with a";

  // Forgetting b here as well clears the mark with the record.
  a.manager().forgetPeer(b.id());
  ASSERT_TRUE(waitFor([&] { return !a.status(b.id()).has_value(); }, kOutcomeWait));
}

}  // namespace
}  // namespace zorvane::test
