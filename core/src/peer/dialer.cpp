// Dial targets and their schedule: seeding from the store, adding, the dial
// step and pruning of the tick, and the accounting on registration and close.
// Failures before pairing back off 500, 1000, 2000, 4000, 5000 ms; targets
// found by discovery (keep false) are given up after three failures, and
// only so many of them are held at once (kMaxCandidateTargets,
// kMaxTargetsPerPairedPeer). The address where a paired computer last proved
// its key stays and is dialled on its back-off whatever beacons name that
// computer elsewhere: anyone can copy its id into a flood of beacons. A
// computer that said it does not know this one has a back-off of its own, by
// peer id (refusals.h), that every target leading to it waits out.

#include "zorvane/core/asio.h"

#include <algorithm>
#include <utility>

#include "core/src/peer/conn.h"
#include "core/src/peer/dial_target.h"
#include "core/src/peer/peer_manager_state.h"
#include "core/src/text/numbers.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::core {

namespace {

// A dial of the computer peerId that it has not answered yet, as far as
// this computer has read.
bool dialInFlight(const PeerManagerState& s, const std::string& peerId) {
  auto registered = s.connsById.find(peerId);
  for (const DialTarget& t : s.dialTargets) {
    if (t.peerId != peerId) continue;
    std::shared_ptr<Conn> conn = t.conn.lock();
    if (!conn || !conn->live()) continue;
    // A session on it is an answer, not a question still open.
    if (registered != s.connsById.end() && registered->second == conn) continue;
    return true;
  }
  return false;
}

}  // namespace

std::optional<HostPort> splitLastAddress(const std::string& lastAddress) {
  const std::size_t colon = lastAddress.rfind(':');
  if (lastAddress.empty() || colon == std::string::npos) return std::nullopt;
  HostPort result{lastAddress.substr(0, colon), portFromText(std::string_view(lastAddress).substr(colon + 1))};
  if (result.port == 0) return std::nullopt;
  return result;
}

std::string dialHost(const std::string& host) {
  std::error_code ec;
  asio::ip::address_v6 v6 = asio::ip::make_address_v6(host, ec);
  if (ec || !v6.is_v4_mapped()) return host;
  return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
}

std::string linkAddress(const std::string& ip, uint16_t port) { return dialHost(ip) + ":" + std::to_string(port); }

std::string shownLastAddress(const std::string& lastAddress) {
  const std::size_t colon = lastAddress.rfind(':');
  if (colon == std::string::npos) return lastAddress;
  return dialHost(lastAddress.substr(0, colon)) + lastAddress.substr(colon);
}

void PeerManager::seedDialTargets() {
  PeerManagerState& s = *state_;
  if (!s.context.store) return;
  const int64_t now = steadyNowNs();
  for (const PeerRecord& record : s.context.store->list()) {
    std::optional<HostPort> target = splitLastAddress(record.lastAddress);
    if (!target) continue;
    DialTarget t;
    t.host = std::move(target->host);
    t.port = target->port;
    t.keep = true;
    t.peerId = record.peerId;
    // Stored on each paired Hello: where that computer last proved its key.
    t.verified = true;
    t.nextAttempt = now;
    s.dialTargets.push_back(std::move(t));
  }
}

void PeerManager::addDialTarget(const std::string& host, uint16_t port, bool keep) {
  postOperation([self = shared_from_this(), host, port, keep] { self->addTargetNow(host, port, keep, {}); });
}

void PeerManager::addBeaconTarget(const std::string& peerId, const std::string& host, uint16_t port) {
  postOperation([self = shared_from_this(), peerId, host, port] { self->addTargetNow(host, port, false, peerId); });
}

DialTarget* PeerManager::findTarget(const std::string& host, uint16_t port) {
  // A stored last address may be the IPv4-mapped form of what discovery
  // or the user names in plain IPv4: both are one target, or the second
  // would dial a peer that is already connected and replace its session.
  const std::string wanted = dialHost(host);
  for (DialTarget& t : state_->dialTargets) {
    if (t.port == port && (t.host == host || dialHost(t.host) == wanted)) return &t;
  }
  return nullptr;
}

void PeerManager::addTargetNow(const std::string& host, uint16_t port, bool keep, const std::string& beaconId) {
  PeerManagerState& s = *state_;
  if (s.stopping) return;
  const int64_t now = steadyNowNs();
  DialTarget* target = findTarget(host, port);
  if (target != nullptr) {
    DialTarget& t = *target;
    t.keep = t.keep || keep;  // a running back-off is not reset...
    // ...except the wait before asking a computer that refused this one
    // again: the user connecting to it ends it (keep: a manual target),
    // and so does its beacon after a silence (discovery: it restarted
    // or came back, and may know this computer again). A beacon while a
    // dial to it is in flight counts for nothing: that dial is asking
    // already, and its answer may be here unread. A refusal not yet read
    // would leave the silence looking longer than it was, and the wait
    // would start over for a computer that has just refused again. The
    // answer settles it: a refusal is heard of it, and a dial that fails
    // otherwise leaves the silence to the next beacon.
    if (!t.peerId.empty() && s.context.refusals.contains(t.peerId)) {
      if (keep) {
        s.context.refusals.restart(t.peerId);
        t.nextAttempt = now;
      } else if (!dialInFlight(s, t.peerId) &&
                 s.context.refusals.heard(t.peerId, now, s.context.options.beaconSilenceMs)) {
        t.nextAttempt = now;
      }
    }
  } else {
    DialTarget t;
    t.host = host;
    t.port = port;
    t.keep = keep;
    t.nextAttempt = now;
    s.dialTargets.push_back(std::move(t));
    target = &s.dialTargets.back();
  }
  if (target->keep) return;
  target->heardAt = now;
  if (!beaconId.empty()) target->beaconId = beaconId;
  boundBeaconTargets(beaconGroup(*target));
}

void PeerManager::onSessionVerified(const std::string& peerId, const std::string& address) {
  PeerManagerState& s = *state_;
  if (s.stopping || !s.context.store || !s.context.store->findById(peerId)) return;
  const std::optional<HostPort> where = splitLastAddress(address);
  if (!where) return;
  DialTarget* target = findTarget(where->host, where->port);
  if (target == nullptr) {
    // A session the other computer dialled: its address is known from now on.
    DialTarget t;
    t.host = where->host;
    t.port = where->port;
    t.nextAttempt = steadyNowNs();
    s.dialTargets.push_back(std::move(t));
    target = &s.dialTargets.back();
  }
  target->peerId = peerId;
  target->verified = true;
  target->failures = 0;
  target->backoffMs = kInitialBackoffMs;
  // One verified address per computer: the one it was met at last. An
  // earlier one becomes an address like those its beacons name.
  for (DialTarget& t : s.dialTargets) {
    if (&t == target || !t.verified || t.peerId != peerId) continue;
    t.verified = false;
  }
  boundBeaconTargets(peerId);
}

std::string PeerManager::beaconGroup(const DialTarget& target) const {
  const PeerStore* store = state_->context.store;
  if (store == nullptr) return {};
  // The computer a dial reached is known for sure; before that, its beacons'
  // word is all there is.
  if (!target.peerId.empty() && store->findById(target.peerId)) return target.peerId;
  if (!target.beaconId.empty() && store->findById(target.beaconId)) return target.beaconId;
  return {};
}

void PeerManager::boundBeaconTargets(const std::string& group) {
  PeerManagerState& s = *state_;
  const std::size_t limit = group.empty() ? kMaxCandidateTargets : kMaxTargetsPerPairedPeer;
  for (;;) {
    std::size_t count = 0;
    auto oldest = s.dialTargets.end();
    for (auto it = s.dialTargets.begin(); it != s.dialTargets.end(); ++it) {
      if (it->keep || beaconGroup(*it) != group) continue;
      ++count;
      if (it->verified) continue;
      // A session (or a pairing) running on the target's own dial stays.
      std::shared_ptr<Conn> conn = it->conn.lock();
      if (conn && conn->live() && !conn->peerId().empty()) {
        auto registered = s.connsById.find(conn->peerId());
        if (registered != s.connsById.end() && registered->second == conn) continue;
      }
      if (oldest == s.dialTargets.end() || it->heardAt < oldest->heardAt) oldest = it;
    }
    if (count <= limit || oldest == s.dialTargets.end()) return;
    // Its dial in flight ends with it: a socket and a port held for each
    // target a flood ever named is what the bound is for.
    std::shared_ptr<Conn> dialling = oldest->conn.lock();
    s.dialTargets.erase(oldest);
    if (dialling && dialling->live()) dialling->close("dial target given up for newer beacons");
  }
}

void PeerManager::dialStep(int64_t now) {
  PeerManagerState& s = *state_;
  for (DialTarget& t : s.dialTargets) {
    if (std::shared_ptr<Conn> conn = t.conn.lock(); conn && conn->live()) continue;
    if (!t.peerId.empty()) {
      auto it = s.connsById.find(t.peerId);
      if (it != s.connsById.end() && it->second->live()) continue;
    }
    if (now < t.nextAttempt) continue;
    // A computer that said it does not know this one waits out its own back-off.
    if (!t.peerId.empty() && !s.context.refusals.due(t.peerId, now)) continue;
    t.nextAttempt = saturatingAdd(now, msToNs(t.backoffMs));
    t.conn = dial(t.host, t.port);
  }
}

void PeerManager::pruneDialTargets() {
  PeerManagerState& s = *state_;
  std::erase_if(s.dialTargets, [&s](const DialTarget& t) {
    if (t.keep || t.verified || t.failures < kDiscoveryDialAttempts) return false;
    // A stored peer that refuses this computer is still asked at its own
    // back-off: dropped and re-added by its next beacon, the target would
    // dial it at once every time.
    if (!t.peerId.empty() && s.context.refusals.contains(t.peerId) && s.context.store &&
        s.context.store->findById(t.peerId)) {
      return false;
    }
    std::shared_ptr<Conn> conn = t.conn.lock();
    return !(conn && conn->live());
  });
}

void PeerManager::onDialRegistered(const Conn& conn) {
  if (conn.dialAddress().empty()) return;
  for (DialTarget& t : state_->dialTargets) {
    if (t.addressText() != conn.dialAddress()) continue;
    // Another computer answers there now: the address no longer leads to
    // the one it was verified for.
    if (t.peerId != conn.peerId()) t.verified = false;
    t.peerId = conn.peerId();
    t.failures = 0;
    t.backoffMs = kInitialBackoffMs;
  }
}

void PeerManager::onDialFailed(const Conn& conn) {
  if (conn.dialAddress().empty() || conn.superseded()) return;
  // The end of a session that announced itself is no failure. A paired
  // connection that ended before the other computer's Hello is: that
  // computer refused us (it closes at once when it does not know our key).
  if (conn.paired() && conn.announced()) return;
  const int64_t now = steadyNowNs();
  for (DialTarget& t : state_->dialTargets) {
    if (t.addressText() != conn.dialAddress()) continue;
    t.failures += 1;
    if (conn.refusedUs()) {
      // The refusal names the computer behind the target; its own back-off
      // (refusals.h) holds every target that leads to it, instead of this one.
      if (t.peerId.empty()) t.peerId = conn.peerId();
      t.nextAttempt = now;
      continue;
    }
    t.backoffMs = std::min<int64_t>(2 * t.backoffMs, kMaxBackoffMs);
    t.nextAttempt = saturatingAdd(now, msToNs(t.backoffMs));
  }
}

std::shared_ptr<Conn> PeerManager::dial(const std::string& host, uint16_t port) {
  PeerManagerState& s = *state_;
  auto conn = std::make_shared<Conn>(connContext(), asio::ip::tcp::socket(s.ioContext), true,
                                     host + ":" + std::to_string(port));
  s.conns.insert(conn);

  auto resolver = std::make_shared<asio::ip::tcp::resolver>(s.ioContext);
  resolver->async_resolve(
      dialHost(host), std::to_string(port),
      [self = shared_from_this(), conn, resolver](const std::error_code& error,
                                                  asio::ip::tcp::resolver::results_type results) {
        if (self->state_->stopping || conn->stopped()) return;
        if (error) {
          conn->close("resolve: " + error.message());
          return;
        }
        conn->connect(results);
      });
  return conn;
}

}  // namespace zorvane::core
