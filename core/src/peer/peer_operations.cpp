// The published status list and the operations other threads call: they
// post their work to the network thread and return at once.

#include "zorvane/core/asio.h"

#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/src/peer/conn.h"
#include "core/src/peer/dial_target.h"
#include "core/src/peer/peer_manager_state.h"
#include "core/src/peer/refusal_notice.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::core {

const char* peerStateName(PeerState state) {
  switch (state) {
    case PeerState::Offline: return "Offline";
    case PeerState::Connecting: return "Connecting";
    case PeerState::Pairing: return "Pairing";
    case PeerState::Online: return "Online";
  }
  return "Offline";
}

void PeerManager::publishStatus() {
  PeerManagerState& s = *state_;
  std::vector<PeerStatus> list;
  std::set<std::string> seen;
  const Refusals& refusals = s.context.refusals;
  for (const auto& [peerId, conn] : s.connsById) {
    PeerStatus row = conn->status();
    row.peerId = peerId;
    // A stored computer pairing again stays one of ours while it does.
    if (s.context.store && s.context.store->findById(peerId)) {
      row.paired = true;
      row.notTrustedByPeer = refusals.contains(peerId);
    }
    list.push_back(std::move(row));
    seen.insert(peerId);
  }
  if (s.context.store) {
    for (const PeerRecord& record : s.context.store->list()) {
      if (seen.count(record.peerId)) continue;
      PeerStatus row;
      row.peerId = record.peerId;
      row.name = record.name;
      row.address = shownLastAddress(record.lastAddress);
      row.paired = true;
      row.notTrustedByPeer = refusals.contains(record.peerId);
      list.push_back(std::move(row));
    }
  }
  std::lock_guard lock(s.statusMutex);
  s.status.swap(list);
}

std::vector<PeerStatus> PeerManager::peers() const {
  std::lock_guard lock(state_->statusMutex);
  return state_->status;
}

bool PeerManager::pairingModeActive() const {
  return state_->context.pairingWindowOpen(steadyNowNs());
}

void PeerManager::setPairingMode(bool on, uint64_t seconds) {
  postOperation([self = shared_from_this(), on, seconds] {
    PeerManagerState& s = *self->state_;
    constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max();
    int64_t deadline = 0;
    if (on) {
      const int64_t secs = seconds > uint64_t{kMaxSeconds} ? kMaxSeconds : static_cast<int64_t>(seconds);
      deadline = saturatingAdd(steadyNowNs(), saturatingMul(secs, 1'000'000'000));
    }
    s.context.pairingDeadline.store(deadline, std::memory_order_relaxed);
    log(LogLevel::Info, "pairing", on ? "pairing mode on" : "pairing mode off");
    if (on) {
      // The user means to pair: computers that refused this one are asked
      // again at once (with the window open, as a pairing session).
      s.context.refusals.restartAll();
      const int64_t now = steadyNowNs();
      for (DialTarget& t : s.dialTargets) {
        if (!t.peerId.empty() && s.context.refusals.contains(t.peerId)) t.nextAttempt = now;
      }
    }
  });
}

void PeerManager::confirmPairing(const std::string& peerId, const std::string& code, bool accept) {
  postOperation([self = shared_from_this(), peerId, code, accept] {
    PeerManagerState& s = *self->state_;
    auto it = s.connsById.find(peerId);
    if (it != s.connsById.end()) it->second->confirmLocal(accept, code);
  });
}

namespace {

void deliver(PeerManagerState& s, SendOutbox::Batch* batch) {
  const std::size_t count = s.outbox.take(batch);
  std::vector<std::shared_ptr<Conn>> targets;
  for (std::size_t i = 0; i < count; ++i) {
    SendOutbox::Item& item = batch->items[i];
    if (!item.broadcast) {
      auto it = s.connsById.find(item.peerId);
      if (it != s.connsById.end() && it->second->paired()) it->second->sendMessage(std::move(item.message));
    } else {
      // A copy of the list: a send whose encryption fails closes its
      // connection, which edits connsById.
      targets.clear();
      for (const auto& [peerId, conn] : s.connsById) {
        if (conn->paired()) targets.push_back(conn);
      }
      for (const std::shared_ptr<Conn>& conn : targets) conn->sendMessage(item.message);
    }
    // A message no one took leaves nothing behind in the reused slot.
    item.message.fields.clear();
  }
  s.outbox.recycle(batch);
}

}  // namespace

bool PeerManager::send(const std::string& peerId, Message message) {
  if (SendOutbox::Batch* batch = state_->outbox.add(peerId, std::move(message), false)) {
    asio::post(state_->ioContext, [self = shared_from_this(), batch] { deliver(*self->state_, batch); });
  }
  return true;
}

void PeerManager::broadcast(Message message) {
  if (SendOutbox::Batch* batch = state_->outbox.add(std::string(), std::move(message), true)) {
    asio::post(state_->ioContext, [self = shared_from_this(), batch] { deliver(*self->state_, batch); });
  }
}

void PeerManager::forgetPeer(const std::string& peerId) {
  postOperation([self = shared_from_this(), peerId] {
    PeerManagerState& s = *self->state_;
    const std::optional<std::string> notSaved = forgetStoredPeer(s.context, s.unsavedForgets, peerId, steadyNowNs());
    std::erase_if(s.dialTargets, [&](const DialTarget& t) { return t.peerId == peerId; });
    s.context.refusals.erase(peerId);
    if (auto it = s.connsById.find(peerId); it != s.connsById.end()) {
      // The other computer is told, so it shows that this one no longer
      // trusts it instead of redialling as if nothing happened.
      std::shared_ptr<Conn> conn = it->second;
      conn->closeWithNotice("unpaired", kReasonUnpaired);
    }
    // A connection not registered (a stored peer asked whether it trusts us
    // again) would otherwise still become a session.
    std::vector<std::shared_ptr<Conn>> snapshot(s.conns.begin(), s.conns.end());
    for (const std::shared_ptr<Conn>& conn : snapshot) {
      if (conn->live() && conn->peerId() == peerId) conn->close("unpaired");
    }
    self->publishStatus();
    if (notSaved) tellStoreNotice(s.context, "peer", *notSaved, true);
  });
}

void PeerManager::stop() {
  postOperation([self = shared_from_this()] {
    PeerManagerState& s = *self->state_;
    // The last chance to store a forget before the program ends.
    retryUnsavedForgets(s.context, s.unsavedForgets, steadyNowNs(), true);
    s.stopping = true;
    std::error_code ignored;
    if (s.acceptor) s.acceptor->close(ignored);
    s.tickTimer.cancel();
    std::vector<std::shared_ptr<Conn>> snapshot(s.conns.begin(), s.conns.end());
    for (const std::shared_ptr<Conn>& conn : snapshot) {
      if (conn->live()) conn->close("shutting down");
    }
  });
}

}  // namespace zorvane::core
