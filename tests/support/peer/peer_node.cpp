/*
 * Drives a PeerManager for tests. PeerManagerTestAccess reads the manager's private state.
 * PeerNode builds the node's identity and store, starts the manager with callbacks that append to
 * lists guarded by mutex_, and runs its io_context on a thread of its own. Trust is stored before
 * start, and manager() and the onIo readers need a started node. Internal state is read by posting
 * to the network thread, while status() and the callback lists are read from any thread.
 * startOnlinePair combines these steps into one pre-paired, connected pair.
 */
#include "tests/support/peer/peer_node.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/src/peer/conn.h"
#include "core/src/peer/peer_manager_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/host_platform.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {

// Reads what only the network thread may touch; call it there.
struct PeerManagerTestAccess {
  // Returns the number of all connections, then the number of those in connsById that are live:
  // three connections with two registered, one of them live, give {3, 1}.
  static std::pair<std::size_t, std::size_t> counts(PeerManager& manager) {
    std::size_t registered = 0;
    for (const auto& [id, conn] : manager.state_->connsById) {
      if (conn->live()) ++registered;
    }
    return {manager.state_->conns.size(), registered};
  }
  // nullopt when no connection is registered for the peer, which tells that case apart from an
  // empty queue.
  static std::optional<std::size_t> queuedItems(PeerManager& manager, const std::string& peerId) {
    auto it = manager.state_->connsById.find(peerId);
    if (it == manager.state_->connsById.end()) return std::nullopt;
    return it->second->queuedItems();
  }
  static std::optional<std::size_t> queuedBytes(PeerManager& manager, const std::string& peerId) {
    auto it = manager.state_->connsById.find(peerId);
    if (it == manager.state_->connsById.end()) return std::nullopt;
    return it->second->queuedBytes();
  }
  static std::optional<bool> registeredOutbound(PeerManager& manager, const std::string& peerId) {
    auto it = manager.state_->connsById.find(peerId);
    if (it == manager.state_->connsById.end()) return std::nullopt;
    return it->second->outbound();
  }
  static std::vector<std::string> dialTargetPeerIds(PeerManager& manager) {
    std::vector<std::string> ids;
    for (const DialTarget& t : manager.state_->dialTargets) ids.push_back(t.peerId);
    return ids;
  }
};

}  // namespace zorvane::core

namespace zorvane::test {

core::PeerOptions testPeerOptions() {
  core::PeerOptions options;
  options.loopbackOnly = true;
  options.platform = core::hostPlatformName();
  return options;
}

core::PeerOptions patientPeerOptions() {
  core::PeerOptions options = testPeerOptions();
  options.heartbeatMs = 120'000;
  return options;
}

// Members initialise in declaration order, so dir_ exists before store_ takes its path, and
// identity_ exists before id_ is derived from its public key.
PeerNode::PeerNode(std::string name, core::PeerOptions options)
    : name_(std::move(name)),
      options_(std::move(options)),
      identity_(core::generateKeypair()),
      id_(core::peerIdFromPublicKey(identity_.publicKey.data())),
      store_(dir_.path()) {}

PeerNode::~PeerNode() { stop(); }

void PeerNode::trust(const PeerNode& other, const std::string& lastAddress) {
  trustKey(other.identity().publicKey, other.name(), lastAddress);
}

// The record is written to the store at once with pairedAtMs set to now; a failed save fails the
// test, but the run goes on.
void PeerNode::trustKey(const core::PublicKey& key, const std::string& name, const std::string& lastAddress) {
  core::PeerRecord record;
  record.name = name;
  record.publicKey = key;
  record.lastAddress = lastAddress;
  record.pairedAtMs = core::unixTimeMs();
  if (core::Status saved = store_.upsert(std::move(record)); !saved) ADD_FAILURE() << saved.error();
}

bool PeerNode::start(uint16_t port) {
  core::PeerCallbacks callbacks;
  callbacks.onMessage = [this](const std::string& peerId, const core::Message& message) {
    std::lock_guard lock(mutex_);
    messages_.push_back({peerId, message});
  };
  // Reads the published list on the network thread, inside the callback.
  auto view = [this](const std::string& event, const std::string& peerId) {
    return CallbackView{event, peerId, status(peerId)};
  };
  // Each callback takes its view before locking mutex_, so status() reads the manager's list while
  // the lock is free.
  callbacks.onPeerConnected = [this, view](const std::string& peerId) {
    CallbackView seen = view("connected", peerId);
    std::lock_guard lock(mutex_);
    connected_.push_back(peerId);
    callbackViews_.push_back(std::move(seen));
  };
  callbacks.onPeerDisconnected = [this, view](const std::string& peerId) {
    CallbackView seen = view("disconnected", peerId);
    std::lock_guard lock(mutex_);
    disconnected_.push_back(peerId);
    callbackViews_.push_back(std::move(seen));
  };
  callbacks.onPairingRequest = [this, view](const std::string& peerId, const std::string& code) {
    CallbackView seen = view("pairing", peerId);
    std::lock_guard lock(mutex_);
    pairingRequests_.emplace_back(peerId, code);
    callbackViews_.push_back(std::move(seen));
  };
  manager_ = core::OwnedPeerManager(
      core::PeerManager::create(io_, identity_, &store_, name_, true, std::move(callbacks), options_));
  // On a failed listen no thread starts, and manager_ keeps the stopped manager.
  if (!manager_->listen(port)) {
    manager_->stop();  // its queued tick must find it stopped
    return false;
  }
  // Started again after stop: the context ran out of work then.
  io_.restart();
  // Reset so that stop waits for the end of this run, not the previous one.
  ioDone_ = false;
  thread_ = std::thread([this] {
    io_.run();
    ioDone_ = true;
  });
  return true;
}

// False without a started thread, so the destructor does nothing after a failed or absent start.
bool PeerNode::stop() {
  if (!thread_.joinable()) return false;
  manager_->stop();
  // Outstanding work (closing sockets, a resolver) gets a moment to finish.
  const bool clean = waitFor([&] { return ioDone_.load(); }, kOutcomeWait);
  // Forces run to return while work is still pending, so the join cannot hang; the result then
  // reports an unclean stop.
  if (!clean) io_.stop();
  thread_.join();
  return clean;
}

// Searches a fresh copy of the published list for the peer; nullopt before the first start and
// when the peer is not listed.
std::optional<core::PeerStatus> PeerNode::status(const std::string& peerId) const {
  if (!manager_) return std::nullopt;
  for (core::PeerStatus& row : manager_->peers()) {
    if (row.peerId == peerId) return std::move(row);
  }
  return std::nullopt;
}

bool PeerNode::waitForState(const std::string& peerId, core::PeerState state,
                            std::chrono::milliseconds timeout) const {
  return waitFor(
      [&] {
        auto row = status(peerId);
        return row && row->state == state;
      },
      timeout);
}

// False when the file is missing or does not contain the key's hex text.
bool PeerNode::storeFileHasKey(const core::PublicKey& key) const {
  core::Result<std::string> text = core::readFile(dir_.path() / "peers.json");
  return text && text->find(core::hexEncode(key)) != std::string::npos;
}

// onIo blocks until the network thread has run the read. These calls therefore need that thread
// running and must not be made from it, since its own wait would never end.
std::pair<std::size_t, std::size_t> PeerNode::connectionCounts() {
  return onIo([this] { return core::PeerManagerTestAccess::counts(*manager_); });
}

std::optional<std::size_t> PeerNode::queuedItems(const std::string& peerId) {
  return onIo([&] { return core::PeerManagerTestAccess::queuedItems(*manager_, peerId); });
}

std::optional<std::size_t> PeerNode::queuedBytes(const std::string& peerId) {
  return onIo([&] { return core::PeerManagerTestAccess::queuedBytes(*manager_, peerId); });
}

std::optional<bool> PeerNode::registeredOutbound(const std::string& peerId) {
  return onIo([&] { return core::PeerManagerTestAccess::registeredOutbound(*manager_, peerId); });
}

std::vector<std::string> PeerNode::dialTargetPeerIds() {
  return onIo([this] { return core::PeerManagerTestAccess::dialTargetPeerIds(*manager_); });
}

std::vector<ReceivedMessage> PeerNode::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::pair<std::string, std::string>> PeerNode::pairingRequests() const {
  std::lock_guard lock(mutex_);
  return pairingRequests_;
}

std::vector<std::string> PeerNode::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

bool PeerNode::waitForConnectCallback(const std::string& peerId, std::chrono::milliseconds timeout) const {
  return waitFor(
      [&] {
        std::lock_guard lock(mutex_);
        return std::find(connected_.begin(), connected_.end(), peerId) != connected_.end();
      },
      timeout);
}

std::vector<std::string> PeerNode::disconnected() const {
  std::lock_guard lock(mutex_);
  return disconnected_;
}

std::vector<CallbackView> PeerNode::callbackViews() const {
  std::lock_guard lock(mutex_);
  return callbackViews_;
}

// Opens the window for 120 s, then polls until the manager says it is active, returning false
// after kOutcomeWait.
bool PeerNode::openPairingWindow() {
  manager_->setPairingMode(true, 120);
  return waitFor([this] { return manager_->pairingModeActive(); }, kOutcomeWait);
}

// The shown code is passed back unchanged, and accept decides between confirming and refusing.
bool PeerNode::answerShownCode(const std::string& peerId, bool accept) {
  std::optional<core::PeerStatus> row = status(peerId);
  if (!row || row->pairingCode.empty()) return false;
  manager_->confirmPairing(peerId, row->pairingCode, accept);
  return true;
}

bool PeerNode::waitForPairingRequest(std::chrono::milliseconds timeout) const {
  return waitFor([&] { return !pairingRequests().empty(); }, timeout);
}

bool PeerNode::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const {
  return waitFor([&] { return messages().size() >= count; }, timeout);
}

// Each of the four waits gets the full timeout, so a slow pair may take up to four times it, and a
// failed start of a leaves b unstarted. b.port() is read after start because port 0 picks an
// ephemeral port.
bool startOnlinePair(PeerNode& a, PeerNode& b, std::chrono::milliseconds timeout) {
  a.trust(b);
  b.trust(a);
  if (!a.start() || !b.start()) return false;
  a.manager().addDialTarget("127.0.0.1", b.port(), true);
  return a.waitForState(b.id(), core::PeerState::Online, timeout) &&
         b.waitForState(a.id(), core::PeerState::Online, timeout) &&
         a.waitForConnectCallback(b.id(), timeout) && b.waitForConnectCallback(a.id(), timeout);
}

}  // namespace zorvane::test
