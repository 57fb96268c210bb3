// Someone on the LAN copies a paired computer's id into beacons of its own,
// many a second, from an address of its own: the agent must still dial the
// real computer where it last proved its key. Two namespaces make the LAN
// (tests/support/net): the agent with its beacon discovery in one; in the
// other the real computer, its beacons every 2 s, and the flood from a
// second address.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/src/agent/agent_impl.h"
#include "core/src/discovery/beacon_discovery.h"
#include "tests/support/agent/agent_access.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent/node_link.h"
#include "tests/support/log_watch.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kBeaconPort = 47804;
// The flood's own address, beside the real computer's on its side of the LAN.
const std::string kFloodAddress = "10.77.0.3";

// A UDP socket bound to `address` inside the calling thread's namespace.
int boundUdpSocket(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = 0;
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Side 1 of the LAN sends beacons to the agent on side 0: the real computer's
// (its own address, every 2 s, while `real` holds) and, while `flooding`,
// one naming the same id every 2 ms from kFloodAddress, each with a port of
// its own.
class BeaconSender {
 public:
  BeaconSender(const test::NetNamespacePair& net, const std::string& realId, uint16_t realPort) {
    std::atomic<bool> ready = false;
    thread_ = net.startInside(1, [this, &ready, realId, realPort](bool entered) {
      const int realFd = entered ? boundUdpSocket(test::NetNamespacePair::address(1)) : -1;
      const int floodFd = entered ? boundUdpSocket(kFloodAddress) : -1;
      bound_ = realFd >= 0 && floodFd >= 0;
      ready = true;  // the constructor returns now: no more use of its locals
      sockaddr_in agent{};
      agent.sin_family = AF_INET;
      agent.sin_port = htons(kBeaconPort);
      ::inet_pton(AF_INET, test::NetNamespacePair::address(0).c_str(), &agent.sin_addr);
      auto send = [&](int fd, uint16_t port) {
        const std::string beacon = BeaconDiscovery::buildBeacon(realId, port, "real");
        (void)::sendto(fd, beacon.data(), beacon.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
      };
      auto lastReal = std::chrono::steady_clock::now() - 1h;
      for (int i = 0; bound_ && !stop_; ++i) {
        if (real && std::chrono::steady_clock::now() - lastReal >= 2s) {
          send(realFd, realPort);
          lastReal = std::chrono::steady_clock::now();
        }
        if (flooding) {
          send(floodFd, static_cast<uint16_t>(20000 + i % 40000));
          ++floodBeacons;
        }
        std::this_thread::sleep_for(2ms);
      }
      if (realFd >= 0) ::close(realFd);
      if (floodFd >= 0) ::close(floodFd);
    });
    while (!ready) std::this_thread::sleep_for(1ms);
  }
  ~BeaconSender() {
    stop_ = true;
    thread_.join();
  }
  BeaconSender(const BeaconSender&) = delete;
  BeaconSender& operator=(const BeaconSender&) = delete;

  bool bound() const { return bound_; }
  // Waits until `beacons` more of the flood went out.
  bool floodPasses(int beacons) {
    const int until = floodBeacons + beacons;
    return test::waitFor([&] { return floodBeacons >= until; }, test::kOutcomeWait);
  }

  std::atomic<bool> real = true;
  std::atomic<bool> flooding = false;
  std::atomic<int> floodBeacons = 0;

 private:
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> bound_ = false;
};

std::optional<PeerState> stateOf(AgentCore& agent, const std::string& peerId) {
  for (const PeerStatus& row : agent.snapshot().peers) {
    if (row.peerId == peerId) return row.state;
  }
  return std::nullopt;
}

TEST(AgentBeaconFloodThreads, TheAgentDialsTheRealComputerWhileBeaconsCopyItsIdFromAnotherAddress) {
  std::string reason;
  bool canSkip = false;
  auto net = test::NetNamespacePair::create(reason, canSkip);
  if (!net && canSkip) GTEST_SKIP() << "cannot make network namespaces here: " << reason;
  ASSERT_TRUE(net) << reason;
  std::string failure;
  ASSERT_TRUE(test::runStep({test::NetNamespacePair::ipProgram(), "-n", net->name(1), "address", "add",
                             kFloodAddress + "/24", "dev", test::NetNamespacePair::interfaceName(1)},
                            failure))
      << failure;

  test::LogWatch logs;
  core::PeerOptions lan = test::testPeerOptions();
  lan.loopbackOnly = false;
  test::PeerNode real("real", lan);
  test::TempDir dir;
  ASSERT_TRUE(test::storeAsPaired(dir.path(), real, "real"));
  AgentOptions options = test::testAgentOptions(dir.path());
  options.discovery = true;
  options.loopbackOnly = false;
  test::FakeBundle bundle = test::makeFakeBundle();
  AgentCore agent(options, std::move(bundle.platform));
  std::atomic<bool> started = false;
  net->startInside(0, [&](bool entered) { started = entered && agent.start(nullptr); }).join();
  ASSERT_TRUE(started.load()) << logs.dump();
  const PublicKey agentKey = AgentCoreTestAccess::impl(agent).identity.publicKey;
  const std::string agentId = AgentCoreTestAccess::impl(agent).selfPeerId;

  // The real computer knows the agent but no address of it: every session
  // below is one the agent dialled.
  auto startReal = [&](uint16_t port) {
    real.trustKey(agentKey, "agent");
    std::atomic<bool> up = false;
    net->startInside(1, [&](bool entered) { up = entered && real.start(port); }).join();
    return up.load();
  };
  ASSERT_TRUE(startReal(0));
  const uint16_t realPort = real.port();
  BeaconSender beacons(*net, real.id(), realPort);
  ASSERT_TRUE(beacons.bound());
  auto online = [&] { return stateOf(agent, real.id()) == PeerState::Online; };
  ASSERT_TRUE(test::waitFor(online, test::kOutcomeWait)) << logs.dump();

  // The flood begins; the real computer restarts in the middle of it.
  beacons.flooding = true;
  ASSERT_TRUE(beacons.floodPasses(10));
  real.stop();
  ASSERT_TRUE(test::waitFor([&] { return !online(); }, test::kOutcomeWait)) << logs.dump();
  ASSERT_TRUE(beacons.floodPasses(100));
  ASSERT_TRUE(startReal(realPort));

  const bool reached = test::waitFor(online, test::kOutcomeWait);
  const std::optional<bool> agentDialled = real.registeredOutbound(agentId);
  beacons.flooding = false;
  EXPECT_TRUE(reached) << "the agent did not dial the real computer during " << beacons.floodBeacons
                       << " flood beacons";
  EXPECT_EQ(agentDialled, std::optional<bool>(false)) << "the session is not the agent's dial";
  agent.stop();
}

}  // namespace
}  // namespace zorvane::core
