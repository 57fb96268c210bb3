// Beacon discovery between two hosts: two network namespaces joined by a
// veth pair, each with its own beacon object on the product's port 47804 and
// the real adapter list (getifaddrs inside the namespace).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/src/discovery/beacon_discovery.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/net/wire_listener.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using test::NetNamespacePair;
using test::WireListener;

const std::string kIds[2] = {"a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0", "b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1"};
const uint16_t kTcpPorts[2] = {47803, 47813};
constexpr uint16_t kBeaconPort = 47804;

struct Side {
  std::mutex mutex;
  std::vector<Candidate> candidates;
  std::vector<BroadcastTarget> targets;
  bool started = false;
  bool entered = false;
};

std::unique_ptr<NetNamespacePair> makeNet() {
  std::string reason;
  bool skip = false;
  auto net = NetNamespacePair::create(reason, skip);
  if (!net && !skip) ADD_FAILURE() << reason;
  if (!net && skip) std::printf("skipped: %s\n", reason.c_str());
  return net;
}

TEST(BeaconBetweenHosts, EachFindsTheOtherByDirectedBroadcast) {
  auto net = makeNet();
  if (!net) {
    if (!HasFailure()) GTEST_SKIP() << "cannot make network namespaces here";
    return;
  }
  Side sides[2];
  std::atomic<bool> done{false};
  // Three beacons of A take 4 s; then the usual patience.
  const auto deadline = std::chrono::steady_clock::now() + 4s + test::kOutcomeWait;

  auto runSide = [&](int i) {
    return net->startInside(i, [&, i](bool entered) {
      Side& side = sides[i];
      side.entered = entered;
      if (!entered) return;
      asio::io_context io;
      auto discovery = BeaconDiscovery::create(io, kBeaconPort);
      const bool started = discovery->start(kIds[i], i == 0 ? "Side A" : "Side|B", kTcpPorts[i], [&](const Candidate& c) {
        std::lock_guard lock(side.mutex);
        side.candidates.push_back(c);
      });
      {
        std::lock_guard lock(side.mutex);
        side.started = started;
        side.targets = discovery->targets();
      }
      while (started && !done && std::chrono::steady_clock::now() < deadline) io.run_for(100ms);
      discovery->stop();
      io.restart();
      io.run_for(1s);
    });
  };
  // The observer binds first, sharing the port as a second agent would.
  WireListener wire(*net, 1, kBeaconPort);
  ASSERT_TRUE(wire.bound());
  std::thread a = runSide(0);
  std::thread b = runSide(1);

  auto finished = [&] {
    std::scoped_lock lock(sides[0].mutex, sides[1].mutex);
    return !sides[0].candidates.empty() && !sides[1].candidates.empty() &&
           wire.gaps(NetNamespacePair::address(0)).size() >= 2;
  };
  while (!finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  done = true;
  a.join();
  b.join();

  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(sides[i].entered) << "side " << i;
    ASSERT_TRUE(sides[i].started) << "side " << i;
    // The veth end is a real adapter of the side: one target, its /24.
    ASSERT_EQ(sides[i].targets.size(), 1u) << "side " << i;
    EXPECT_EQ(sides[i].targets[0].broadcast, 0x0A4D00FFu);
    EXPECT_FALSE(sides[i].targets[0].isVirtual);
  }
  ASSERT_FALSE(sides[0].candidates.empty()) << "side A never heard side B";
  ASSERT_FALSE(sides[1].candidates.empty()) << "side B never heard side A";
  for (int i = 0; i < 2; ++i) {
    for (const Candidate& c : sides[i].candidates) {
      EXPECT_EQ(c.id, kIds[1 - i]) << "own beacon reported on side " << i;
      EXPECT_EQ(c.address, NetNamespacePair::address(1 - i));
      EXPECT_EQ(c.port, kTcpPorts[1 - i]);
      EXPECT_EQ(c.name, i == 0 ? "Side/B" : "Side A");
      EXPECT_EQ(c.source, "beacon");
    }
  }

  // On the wire: the beacon text, once per cycle, every 2 s.
  const auto fromA = wire.from(NetNamespacePair::address(0));
  ASSERT_GE(fromA.size(), 3u);
  for (const WireListener::Datagram& d : fromA) EXPECT_EQ(d.text, "ZVB1|" + kIds[0] + "|47803|Side A");
  const auto gaps = wire.gaps(NetNamespacePair::address(0));
  ASSERT_GE(gaps.size(), 2u) << "too few arrivals placed on the steady clock";
  for (std::size_t k = 0; k < gaps.size(); ++k) {
    // The period counts from the send, whenever that ran: never less.
    // Above it the 100 ms grid and up to 1.4 s for a sending thread that a
    // loaded machine ran late; a doubled period (4 s) still fails.
    EXPECT_GE(gaps[k].count(), 1500) << "gap " << k;
    EXPECT_LE(gaps[k].count(), 2000 + 100 + 1400) << "gap " << k;
  }
}

TEST(BeaconBetweenHosts, TakenBeaconPortIsLogged) {
  auto net = makeNet();
  if (!net) {
    if (!HasFailure()) GTEST_SKIP() << "cannot make network namespaces here";
    return;
  }
  bool entered = false;
  bool started = true;
  std::thread t = net->startInside(0, [&](bool in) {
    entered = in;
    if (!in) return;
    asio::io_context io;
    udp::socket holder(io);  // no address reuse: the port is held exclusively
    asio::error_code error;
    holder.open(udp::v4(), error);
    holder.bind({asio::ip::address_v4::any(), kBeaconPort}, error);
    if (error) return;
    std::unique_ptr<IDiscovery> discovery = makeBeaconDiscovery(io, kBeaconPort);
    started = discovery->start(kIds[0], "Side A", 47803, nullptr);
  });
  t.join();
  ASSERT_TRUE(entered);
  EXPECT_FALSE(started);
  bool logged = false;
  for (const LogEntry& e : Logger::instance().recent(Logger::kRingSize)) {
    if (e.component == "discovery" && e.level == LogLevel::Warn &&
        e.message.rfind("beacon port 47804 unavailable: ", 0) == 0 && e.message.size() > 31) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace zorvane::core
