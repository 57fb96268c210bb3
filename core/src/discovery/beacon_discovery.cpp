#include "core/src/discovery/beacon_discovery.h"

#include <chrono>
#include <utility>

#include "core/src/discovery/receive_flags.h"
#include "core/src/time/tick_grid.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_manager.h"  // isPrivateAddress
#include "core/src/text/numbers.h"
#include "core/src/text/peer_name.h"

namespace zorvane::core {

namespace {

constexpr std::string_view kMagic = "ZVB1|";

std::chrono::steady_clock::time_point saturatingAfter(std::chrono::milliseconds delay) {
  const auto now = std::chrono::steady_clock::now();
  const auto latest = std::chrono::steady_clock::time_point::max();
  return now > latest - delay ? latest : now + delay;
}

// What the factory hands out: the single owner of one beacon object. Its
// destruction stops the beacons; pending handlers keep the object itself
// alive until they have run.
class OwnedBeaconDiscovery final : public IDiscovery {
 public:
  explicit OwnedBeaconDiscovery(std::shared_ptr<BeaconDiscovery> beacons) : beacons_(std::move(beacons)) {}
  ~OwnedBeaconDiscovery() override { beacons_->stop(); }
  OwnedBeaconDiscovery(const OwnedBeaconDiscovery&) = delete;
  OwnedBeaconDiscovery& operator=(const OwnedBeaconDiscovery&) = delete;

  bool start(const std::string& selfId, const std::string& displayName, uint16_t tcpPort,
             std::function<void(const Candidate&)> onCandidate) override {
    return beacons_->start(selfId, displayName, tcpPort, std::move(onCandidate));
  }
  void stop() override { beacons_->stop(); }
  std::string name() const override { return beacons_->name(); }

 private:
  std::shared_ptr<BeaconDiscovery> beacons_;
};

}  // namespace

std::unique_ptr<IDiscovery> makeBeaconDiscovery(asio::io_context& ioContext, uint16_t udpPort) {
  return makeBeaconDiscovery(ioContext, udpPort, BeaconDiscovery::systemTargetSource());
}

BeaconDiscovery::TargetSource BeaconDiscovery::systemTargetSource() {
  std::shared_ptr<INetworkAdapterPort> adapters = makeNetworkAdapterPort();
  return [adapters] { return enumerateBroadcastTargets(*adapters); };
}

std::unique_ptr<IDiscovery> makeBeaconDiscovery(asio::io_context& ioContext, uint16_t udpPort,
                                                BeaconDiscovery::TargetSource enumerate) {
  return std::make_unique<OwnedBeaconDiscovery>(BeaconDiscovery::create(ioContext, udpPort, std::move(enumerate)));
}

std::shared_ptr<BeaconDiscovery> BeaconDiscovery::create(asio::io_context& ioContext, uint16_t udpPort,
                                                         TargetSource enumerate) {
  return std::shared_ptr<BeaconDiscovery>(new BeaconDiscovery(ioContext, udpPort, std::move(enumerate)));
}

BeaconDiscovery::BeaconDiscovery(asio::io_context& ioContext, uint16_t udpPort, TargetSource enumerate)
    : ioContext_(ioContext), udpPort_(udpPort), socket_(ioContext), timer_(ioContext),
      enumerate_(std::move(enumerate)) {}

// Nothing is pending any more (every pending handler holds a reference), so
// the socket and timer can simply die with the object.
BeaconDiscovery::~BeaconDiscovery() { running_ = false; }

std::string BeaconDiscovery::buildBeacon(std::string_view selfId, uint16_t tcpPort, std::string_view displayName) {
  std::string name(displayName);
  for (char& c : name) {
    if (c == '|') c = '/';
  }
  // Counts bytes: a multi-byte character at the cut may be split.
  if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
  std::string text(kMagic);
  text += selfId;
  text += '|';
  text += std::to_string(tcpPort);
  text += '|';
  text += name;
  return text;
}

std::optional<Candidate> BeaconDiscovery::parseBeacon(std::string_view text, const std::string& senderAddress,
                                                      std::string_view selfId) {
  if (text.size() < kMagic.size() || text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  if (!isPrivateAddress(senderAddress)) return std::nullopt;
  const std::size_t a = text.find('|', kMagic.size());
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t c = text.find('|', a + 1);
  if (c == std::string_view::npos) return std::nullopt;
  const std::string_view id = text.substr(kMagic.size(), a - kMagic.size());
  if (id.size() != 32 || id == selfId) return std::nullopt;
  const uint16_t port = portFromText(text.substr(a + 1, c - a - 1));
  if (port == 0) return std::nullopt;
  return Candidate{std::string(id), cleanPeerName(text.substr(c + 1)), senderAddress, port, "beacon"};
}

bool BeaconDiscovery::start(const std::string& selfId, const std::string& displayName, uint16_t tcpPort,
                            std::function<void(const Candidate&)> onCandidate) {
  selfId_ = selfId;
  onCandidate_ = std::move(onCandidate);
  beacon_ = buildBeacon(selfId, tcpPort, displayName);

  // A socket left from an earlier run whose close has not run yet.
  asio::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);

  asio::error_code error;
  socket_.open(asio::ip::udp::v4(), error);
  if (error) return false;
  // Several agents on one computer share the port: each gets every
  // broadcast (and its own, which parseBeacon drops by id).
  socket_.set_option(asio::socket_base::reuse_address(true), ignored);
  socket_.set_option(asio::socket_base::broadcast(true), ignored);
  socket_.bind({asio::ip::address_v4::any(), udpPort_}, error);
  if (error) {
    log(LogLevel::Warn, "discovery", "beacon port " + std::to_string(udpPort_) + " unavailable: " + error.message());
    socket_.close(ignored);
    return false;
  }

  running_ = true;
  targets_ = enumerate_ ? enumerate_() : std::vector<BroadcastTarget>{};
  startReceive();
  sendBeacons();
  log(LogLevel::Info, "discovery", "LAN beacon discovery on UDP " + std::to_string(udpPort_));
  return true;
}

void BeaconDiscovery::stop() {
  running_ = false;
  // The socket and the timer belong to the I/O thread; touching them from
  // another thread while it runs a handler would race.
  asio::dispatch(ioContext_, [self = shared_from_this()] { self->closeSocketAndTimer(); });
}

void BeaconDiscovery::closeSocketAndTimer() {
  if (running_) return;  // started again before this ran: the socket is the new run's
  asio::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
}

void BeaconDiscovery::sendBeacons() {
  if (stopped()) return;
  const uint64_t n = sendCount_++;
  // Enumeration is the costly step: only every fifth cycle (10 s).
  if (n % kRefreshEveryCycles == 0) targets_ = enumerate_ ? enumerate_() : std::vector<BroadcastTarget>{};

  for (uint32_t address : beaconDestinations(targets_)) {
    asio::error_code ignored;  // a send error (no route, adapter gone) waits for the next cycle
    socket_.send_to(asio::buffer(beacon_), {asio::ip::address_v4(address), udpPort_}, 0, ignored);
  }

  // At least the period, and on the 100 ms grid the agent's and the peer
  // link's timers keep, so a beacon never wakes the network thread by itself.
  timer_.expires_at(nextTickOnGrid(saturatingAfter(std::chrono::milliseconds(kBeaconPeriodMs)),
                                   std::chrono::milliseconds(100)));
  timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (self->stopped()) return;
    if (error == asio::error::operation_aborted) return;
    // Re-armed after this completion was queued: the new wait sends.
    if (self->timer_.expiry() > std::chrono::steady_clock::now()) return;
    self->sendBeacons();
  });
}

void BeaconDiscovery::startReceive() {
  if (stopped()) return;
  socket_.async_receive_from(asio::buffer(receiveBuffer_), sender_, beaconReceiveFlags(),
                             [self = shared_from_this()](const asio::error_code& error, std::size_t bytes) {
                               self->onReceive(error, bytes);
                             });
}

void BeaconDiscovery::onReceive(const asio::error_code& error, std::size_t bytes) {
  if (stopped()) return;
  if (error == asio::error::operation_aborted) return;
  // Any other error (an oversized datagram on Windows, a port-unreachable
  // report on a connectionless socket) concerns that datagram only. A
  // datagram that fills the whole buffer may have been cut without an error
  // (Wine completes such a receive as a success), and no beacon comes near
  // the buffer's size, so it is dropped as oversized too.
  if (!error && bytes < receiveBuffer_.size()) {
    const asio::ip::address senderAddress = sender_.address();
    if (senderAddress.is_v4() && passesSubnetFilter(targets_, senderAddress.to_v4().to_uint())) {
      auto candidate = parseBeacon(std::string_view(receiveBuffer_.data(), bytes), senderAddress.to_string(), selfId_);
      if (candidate && onCandidate_) onCandidate_(*candidate);
    }
  }
  startReceive();
}

}  // namespace zorvane::core
