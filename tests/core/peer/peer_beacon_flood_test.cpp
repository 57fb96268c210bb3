// A flood of beacons on the LAN: thousands of computers that do not exist,
// each named by a beacon of its own, must not make the peer link open a
// connection for each (descriptors, ephemeral ports), and a real computer
// among them must still be reached; a flood that copies a paired computer's
// id must not keep it from being dialled where it last proved its key. Two
// namespaces make the LAN
// (tests/support/net): this computer in one, the real other computer in the
// other, and the flood names addresses of the LAN where nobody answers, so
// every dial of them hangs until it is given up.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "core/src/peer/dial_target.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using core::PeerState;

constexpr int kFloodBeacons = 5000;

// Sessions and pairings last through the test's steps (patientPeerOptions):
// the flood keeps this computer's network thread busy, and a busy machine
// stretches that to more than the 1.5 s of silence after which the other
// computer, a network thread in this same process, would end the session.
core::PeerOptions lanOptions() {
  core::PeerOptions options = patientPeerOptions();
  options.loopbackOnly = false;
  return options;
}

std::size_t openDescriptors() {
  std::error_code ec;
  std::size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// The LAN is 10.77.0.0/24 with hosts .1 and .2 only: every other address is
// silent (no one answers its ARP), so a dial there hangs.
std::string silentHost(int i) { return "10.77.0." + std::to_string(3 + i % 250); }

std::string floodId(int i) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", i + 1);
  return id;
}

// The most of something seen while the flood is handled.
struct Peaks {
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> descriptors{0};
};

// Two computers on a LAN of their own: `self` in the first namespace, `real`
// in the second. A case skips where namespaces cannot be made here.
template <typename Param>
class TwoComputersOnALan : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    std::string reason;
    bool canSkip = false;
    net = NetNamespacePair::create(reason, canSkip);
    if (!net && canSkip) GTEST_SKIP() << "cannot make network namespaces here: " << reason;
    ASSERT_TRUE(net) << reason;
  }

  // Started inside: the network thread of the node, and every socket it
  // opens, lives in that side's namespace.
  bool startInside(int side, PeerNode& node, uint16_t port = 0) {
    std::atomic<bool> started = false;
    net->startInside(side, [&](bool entered) { started = entered && node.start(port); }).join();
    return started.load();
  }

  // Declared first, so that it goes after the nodes whose threads live in it.
  std::unique_ptr<NetNamespacePair> net;
  PeerNode self{"self", lanOptions()};
  PeerNode real{"real", lanOptions()};
};

struct Flood {
  const char* name;
  // The flood claims the id of a computer paired with this one (anyone can
  // copy it from its beacons); otherwise each beacon has an id of its own
  // while this computer allows pairing.
  bool copiesPairedId;
  std::size_t targetBound;
};

void PrintTo(const Flood& flood, std::ostream* out) { *out << flood.name; }

class BeaconFloodThreads : public TwoComputersOnALan<Flood> {};

TEST_P(BeaconFloodThreads, LeavesFewDialsAndTheRealComputerIsStillReached) {
  const Flood& flood = GetParam();
  if (flood.copiesPairedId) {
    self.trust(real);
    real.trust(self);
  }
  const bool started[2] = {startInside(0, self), startInside(1, real)};
  ASSERT_TRUE(started[0] && started[1]) << "could not start the two computers inside the namespaces";
  if (!flood.copiesPairedId) {
    ASSERT_TRUE(self.openPairingWindow());
    ASSERT_TRUE(real.openPairingWindow());
  }

  const std::size_t baseline = openDescriptors();
  Peaks peaks;
  std::atomic<bool> watching{true};
  std::thread watch([&] {
    while (watching) {
      const std::size_t connections = self.connectionCounts().first;
      const std::size_t descriptors = openDescriptors();
      peaks.connections = std::max(peaks.connections.load(), connections);
      peaks.descriptors = std::max(peaks.descriptors.load(), descriptors);
      std::this_thread::sleep_for(10ms);
    }
  });

  auto realBeacon = [&] { self.manager().addBeaconTarget(real.id(), NetNamespacePair::address(1), real.port()); };
  auto floodOnce = [&](int first) {
    for (int i = first; i < first + kFloodBeacons; ++i) {
      self.manager().addBeaconTarget(flood.copiesPairedId ? real.id() : floodId(i), silentHost(i),
                                     static_cast<uint16_t>(20000 + i % 40000));
      if (i == first + kFloodBeacons / 2) realBeacon();
    }
    // Read after every beacon above was taken in.
    return self.dialTargetPeerIds().size();
  };
  // The real computer beacons every 2 s, as its discovery does, until `done`.
  auto beaconUntil = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
      realBeacon();
      reached = waitFor(done, 2s);
    }
    return reached;
  };
  auto online = [&] {
    auto row = self.status(real.id());
    auto back = real.status(self.id());
    return row && back && row->state == PeerState::Online && back->state == PeerState::Online;
  };
  auto codesShown = [&] {
    auto row = self.status(real.id());
    auto back = real.status(self.id());
    return row && back && !row->pairingCode.empty() && !back->pairingCode.empty();
  };

  const std::size_t targets = floodOnce(0);
  // Paired already, the two go online; else each window shows the code.
  const bool reached = beaconUntil(flood.copiesPairedId ? std::function<bool()>(online) : codesShown);
  // A second flood while they talk leaves their session (or pairing) alone.
  const std::size_t targetsInSession = reached ? floodOnce(kFloodBeacons) : 0;
  if (reached && !flood.copiesPairedId) {
    EXPECT_TRUE(codesShown()) << "the pairing was cut off by the second flood";
    EXPECT_TRUE(self.answerShownCode(real.id()));
    EXPECT_TRUE(real.answerShownCode(self.id()));
    EXPECT_TRUE(waitFor(online, 10s));
  }
  const bool stayedOnline = reached && waitFor(online, 10s);
  watching = false;
  watch.join();

  EXPECT_LE(targets, flood.targetBound) << "dial targets held after " << kFloodBeacons << " beacons";
  EXPECT_LE(targetsInSession, flood.targetBound);
  // The bound's dials, the real computer's session and one spare.
  EXPECT_LE(peaks.connections.load(), flood.targetBound + 2) << "connections open at once";
  EXPECT_LE(peaks.descriptors.load(), baseline + flood.targetBound + 8) << "descriptors open at once";
  ASSERT_TRUE(reached) << "the real computer was never reached";
  EXPECT_TRUE(stayedOnline);
  EXPECT_TRUE(self.disconnected().empty()) << "a session ended during the flood";
  EXPECT_TRUE(self.storeFileHasKey(real.identity().publicKey));
  EXPECT_TRUE(real.storeFileHasKey(self.identity().publicKey));
}

INSTANTIATE_TEST_SUITE_P(
    Peer, BeaconFloodThreads,
    ::testing::Values(Flood{"DistinctIdsWhilePairingIsAllowed", false, core::kMaxCandidateTargets},
                      Flood{"APairedComputersIdCopied", true, core::kMaxTargetsPerPairedPeer}),
    [](const auto& param) { return std::string(param.param.name); });

// Where the real computer proved its key: a session this computer dialled
// from its beacon, or one the real computer dialled itself.
struct FirstSession {
  const char* name;
  bool dialledByThisComputer;
};

void PrintTo(const FirstSession& first, std::ostream* out) { *out << first.name; }

class VerifiedAddressThreads : public TwoComputersOnALan<FirstSession> {};

// Beacons naming a paired computer from addresses where it is not, without
// pause, while it restarts: its own beacons never get through, only the
// address of the last session it proved its key in leads to it, and this
// computer dials that address on its usual back-off.
TEST_P(VerifiedAddressThreads, AFloodCopyingThePairedIdNeverKeepsItsVerifiedAddressFromBeingDialled) {
  const FirstSession& first = GetParam();
  self.trust(real);
  real.trust(self);
  ASSERT_TRUE(startInside(0, self));
  ASSERT_TRUE(startInside(1, real));
  const uint16_t realPort = real.port();
  if (first.dialledByThisComputer) {
    self.manager().addBeaconTarget(real.id(), NetNamespacePair::address(1), realPort);
  } else {
    real.manager().addDialTarget(NetNamespacePair::address(0), self.port(), false);
  }
  auto online = [&] {
    auto row = self.status(real.id());
    return row && row->state == PeerState::Online;
  };
  ASSERT_TRUE(waitFor(online, kOutcomeWait));
  ASSERT_EQ(self.registeredOutbound(real.id()), first.dialledByThisComputer);

  std::atomic<bool> flooding = true;
  std::atomic<int> floodBeacons = 0;
  std::thread flood([&] {
    for (int i = 0; flooding; ++i) {
      self.manager().addBeaconTarget(real.id(), silentHost(i), static_cast<uint16_t>(20000 + i % 40000));
      ++floodBeacons;
      std::this_thread::sleep_for(2ms);
    }
  });
  auto floodPasses = [&](int beacons) {
    const int until = floodBeacons + beacons;
    return waitFor([&] { return floodBeacons >= until; }, kOutcomeWait);
  };

  // The real computer goes away; the flood goes on well past the bound of
  // its targets.
  ASSERT_TRUE(floodPasses(10));
  real.stop();
  ASSERT_TRUE(waitFor([&] { return !online(); }, kOutcomeWait));
  ASSERT_TRUE(floodPasses(int{10 * core::kMaxTargetsPerPairedPeer}));
  // It starts again where it was, knowing no address of this computer: only
  // this computer's dial can bring the two together.
  real.trust(self);
  ASSERT_TRUE(startInside(1, real, realPort));

  const bool reached = waitFor(online, kOutcomeWait);
  const std::optional<bool> dialledHere = self.registeredOutbound(real.id());
  const std::size_t targets = self.dialTargetPeerIds().size();
  flooding = false;
  flood.join();
  EXPECT_TRUE(reached) << "the real computer was not dialled during " << floodBeacons << " flood beacons";
  EXPECT_EQ(dialledHere, std::optional<bool>(true));
  EXPECT_LE(targets, core::kMaxTargetsPerPairedPeer) << "the flood's targets are no longer bounded";
}

INSTANTIATE_TEST_SUITE_P(Peer, VerifiedAddressThreads,
                         ::testing::Values(FirstSession{"DialledFromItsBeacon", true},
                                           FirstSession{"DialledByTheOtherComputer", false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvane::test
