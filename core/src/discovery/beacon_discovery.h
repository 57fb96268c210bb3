#pragma once
// UDP beacon discovery: every 2 s one datagram
//   "ZVB1|<peer id>|<tcp port>|<display name>"
// to the directed broadcast of each real adapter (255.255.255.255 when there
// is none), and a receive loop that turns the beacons of other computers on
// private addresses into Candidates.
//
//   start (caller's thread) --> socket bound 0.0.0.0:udpPort
//                               sendBeacons --> timer (2 s) --> sendBeacons ...
//                               startReceive --> onReceive --> parseBeacon
//                                                          --> onCandidate
//   stop (any thread) --> running = false; on the I/O thread: cancel the
//                         timer, close the socket; the pending handlers end.
//
// Lifetime: held by shared_ptr; every pending operation keeps it alive, so
// stop from another thread or destruction of the owner never leaves a
// handler pointing at freed memory.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/discovery/broadcast_targets.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/discovery.h"

namespace zorvane::core {

class BeaconDiscovery final : public IDiscovery, public std::enable_shared_from_this<BeaconDiscovery> {
 public:
  // Where the adapter subnets come from: the OS by default, made-up
  // adapters in tests.
  using TargetSource = std::function<std::vector<BroadcastTarget>()>;

  static constexpr std::size_t kReceiveBufferSize = 512;
  static constexpr std::size_t kMaxNameBytes = 64;
  static constexpr int kBeaconPeriodMs = 2000;
  static constexpr uint64_t kRefreshEveryCycles = 5;

  static std::shared_ptr<BeaconDiscovery> create(asio::io_context& ioContext, uint16_t udpPort,
                                                 TargetSource enumerate = systemTargetSource());

  // The targets of this OS's adapters, through a port made by
  // makeNetworkAdapterPort.
  static TargetSource systemTargetSource();
  ~BeaconDiscovery() override;

  bool start(const std::string& selfId, const std::string& displayName, uint16_t tcpPort,
             std::function<void(const Candidate&)> onCandidate) override;
  void stop() override;
  std::string name() const override { return "udp-beacon"; }

  // "ZVB1|" + selfId + "|" + tcpPort + "|" + name, each '|' of the name
  // turned into '/', the name cut to its first 64 bytes.
  static std::string buildBeacon(std::string_view selfId, uint16_t tcpPort, std::string_view displayName);
  // A Candidate for a valid beacon of another computer; nullopt for anything
  // malformed, foreign, our own, from a non-private sender or with port 0.
  static std::optional<Candidate> parseBeacon(std::string_view text, const std::string& senderAddress,
                                              std::string_view selfId);

  // I/O thread (and tests, while no thread runs the I/O context).
  void sendBeacons();
  const std::vector<BroadcastTarget>& targets() const { return targets_; }
  uint64_t sendCount() const { return sendCount_; }
  bool running() const { return running_; }

 private:
  BeaconDiscovery(asio::io_context& ioContext, uint16_t udpPort, TargetSource enumerate);

  bool stopped() const { return !running_; }
  void startReceive();
  void onReceive(const asio::error_code& error, std::size_t bytes);
  void closeSocketAndTimer();

  asio::io_context& ioContext_;
  const uint16_t udpPort_;
  asio::ip::udp::socket socket_;
  asio::steady_timer timer_;
  asio::ip::udp::endpoint sender_;
  std::array<char, kReceiveBufferSize> receiveBuffer_{};
  std::string beacon_;
  std::string selfId_;
  std::function<void(const Candidate&)> onCandidate_;
  std::vector<BroadcastTarget> targets_;
  uint64_t sendCount_ = 0;
  std::atomic<bool> running_{false};
  TargetSource enumerate_;
};

// makeBeaconDiscovery with the adapter list from elsewhere (tests).
std::unique_ptr<IDiscovery> makeBeaconDiscovery(asio::io_context& ioContext, uint16_t udpPort,
                                                BeaconDiscovery::TargetSource enumerate);

}  // namespace zorvane::core
