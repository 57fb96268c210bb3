// The messages the link consumes itself (Hello, Ping, Pong, PairConfirm and
// the Error notice of refusal_notice.h) and the per-connection time checks of
// the manager's tick.

#include <algorithm>
#include <string>
#include <utility>

#include "core/src/peer/conn.h"
#include "core/src/peer/conn_context.h"
#include "core/src/peer/dial_target.h"
#include "core/src/peer/refusal_notice.h"
#include "core/src/peer/store_notices.h"
#include "core/src/text/peer_name.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::core {
namespace {

constexpr uint16_t kTagVersion = 1;
constexpr uint16_t kTagName = 3;
constexpr uint16_t kTagAppVersion = 4;
constexpr uint16_t kTagInputSource = 5;
constexpr uint16_t kTagListenPort = 6;
constexpr uint16_t kTagPlatform = 7;
constexpr uint16_t kTagTime = 20;

}  // namespace

void Conn::sendHello() {
  auto ctx = context();
  if (!ctx) return;
  const ConnContext& s = *ctx;
  Message hello(MsgType::Hello);
  // Tag 4 travels after tag 7.
  hello.setString(kTagVersion, "1")
      .setString(kTagName, s.displayName)
      .setU64(kTagInputSource, s.inputSource ? 1 : 0)
      .setU64(kTagListenPort, s.listenPort.load(std::memory_order_relaxed))
      .setString(kTagPlatform, s.options.platform)
      .setString(kTagAppVersion, s.options.appVersion);
  sendMessage(std::move(hello));
}

void Conn::handleMessage(const Message& message) {
  auto ctx = context();
  if (!ctx) return;
  ConnContext& s = *ctx;
  switch (message.type) {
    case MsgType::Hello: {
      if (probing_ && !acceptProbe()) return;
      helloSeen_ = true;
      // Stored, shown and logged: bounded and printable before any of that.
      if (std::optional<std::string> helloName = message.getString(kTagName)) name_ = cleanPeerName(*helloName);
      platform_ = message.getString(kTagPlatform).value_or("");
      inputSource_ = message.getBool(kTagInputSource).value_or(false);
      remoteListenPort_ = static_cast<uint16_t>(message.getU64(kTagListenPort).value_or(0));
      // Shown and stored with the port the peer listens on: the port of a
      // connection it opened is a passing one of its system's choosing.
      std::error_code ec;
      const asio::ip::tcp::endpoint remote = socket_.remote_endpoint(ec);
      const bool knownAddress = !ec && remoteListenPort_ != 0;
      if (knownAddress) address_ = linkAddress(remote.address().to_string(), remoteListenPort_);
      bool announcedNow = false;
      if (paired_) {
        if (knownAddress && s.sessionVerified) s.sessionVerified(peerId_, address_);
        if (s.store) {
          Status saved = knownAddress ? s.store->setLastAddress(peerId_, address_) : success();
          if (saved) saved = s.store->setName(peerId_, name_);
          if (!saved) {
            tellStoreNotice(s, "peer",
                            "The name and address of " + storedPeerLabel(name_, peerId_) +
                                " could not be saved: " + saved.error() + ".",
                            true);
          }
        }
        if (!announced_) {
          announced_ = true;
          announcedNow = true;
          log(LogLevel::Info, "peer", "connected to " + storedPeerLabel(name_, peerId_));
        } else if (reannounce_) {
          // The session goes on over this connection: no new "connected"
          // for the user, but the callbacks hear of it, so that state sent
          // only on a connect (and lost with the replaced connection, which
          // the peer may have closed before reading it) is sent again.
          announcedNow = true;
        }
        reannounce_ = false;
      }
      // Published before the callback: whoever hears "connected" and reads
      // the status list must find the peer Online, not still Connecting.
      s.publishStatus();
      if (announcedNow && s.callbacks.onPeerConnected) s.callbacks.onPeerConnected(peerId_);
      maybeShowCode();
      return;
    }
    case MsgType::Ping: {
      const uint64_t time = message.getU64(kTagTime).value_or(0);
      // A peer that pings faster than it reads would otherwise grow this
      // queue without end: a Pong not yet written answers the newest Ping.
      if (pendingPong_) {
        pendingPong_->message.setU64(kTagTime, time);
        return;
      }
      Message pong(MsgType::Pong);
      pong.setU64(kTagTime, time);
      sendMessage(std::move(pong));
      if (!priorityQueue_.empty() && priorityQueue_.back().encrypt &&
          priorityQueue_.back().message.type == MsgType::Pong) {
        pendingPong_ = &priorityQueue_.back();
      }
      return;
    }
    case MsgType::Pong: {
      const uint64_t sent = message.getU64(kTagTime).value_or(0);
      rttMs_ = static_cast<int32_t>(static_cast<uint64_t>(steadyNowMs()) - sent);
      pongSeen_ = true;
      s.publishStatus();
      maybeShowCode();
      return;
    }
    case MsgType::PairConfirm:
      onPairConfirm(message);
      return;
    case MsgType::Error:
      onNotice(message);
      return;
    default:
      // An unpaired computer may only say Hello, Ping, Pong and PairConfirm.
      if (paired_ && s.callbacks.onMessage) s.callbacks.onMessage(peerId_, message);
      return;
  }
}

void Conn::onNotice(const Message& notice) {
  auto ctx = context();
  if (!ctx) return;
  ConnContext& s = *ctx;
  const NoticeKind kind = noticeKind(notice);
  if (kind == NoticeKind::Other) return;
  const int64_t now = steadyNowNs();
  const bool stored = s.store && s.store->findByPublicKey(remoteKey_.data());
  if (kind == NoticeKind::Pairing && !paired_ && !probing_) {
    // Both sides are pairing, as they should. A stored peer pairing again is
    // listed as one that does not trust us until it completes.
    if (stored && s.refusals.note(peerId_, now, false, s.options.refusedRedialMaxMs)) s.publishStatus();
    return;
  }
  // It will not have this computer as a paired peer: the connection ends,
  // and dials to it wait before they ask again.
  refusedUs_ = true;
  const bool added = s.refusals.note(peerId_, now, true, s.options.refusedRedialMaxMs);
  if (stored && added) {
    log(LogLevel::Info, "pairing",
        storedPeerLabel(name_, peerId_) +
            " no longer trusts this computer; to pair again, allow pairing on both computers");
  }
  const char* reason =
      kind == NoticeKind::Forgotten ? "the other computer forgot this one" : "the other computer does not know this one";
  // Told first that the other side will not pair: this side, with its window
  // closed, will not either, and says so.
  if (probing_) {
    closeWithNotice(reason, kReasonUnknownPeer);
  } else {
    close(reason);
  }
}

void Conn::checkTimers(int64_t now) {
  auto ctx = context();
  if (!ctx) return;
  const ConnContext& s = *ctx;
  if (handshake_) {
    if (now - createdAt_ > msToNs(s.options.handshakeMs)) close("handshake timeout");
    return;
  }
  if (!sendCipher_) return;  // still resolving or connecting
  if (probing_) {
    // The other computer says its first word at once, or not at all.
    if (now - createdAt_ > msToNs(s.options.handshakeMs)) close("handshake timeout");
    return;
  }
  if (!paired_ && !s.pairingWindowOpen(now)) {
    close("pairing window closed");
    return;
  }
  if (now - lastReceived_ > msToNs(s.options.heartbeatMs)) {
    close("heartbeat timeout");
    return;
  }
  // A peer that answers Pings but takes nothing we write: its queue here
  // would grow for as long as the link lasts.
  if (writing_ && now - writeSince_ > msToNs(s.options.heartbeatMs)) {
    close("peer stopped reading");
    return;
  }
  if (now - lastPing_ >= msToNs(s.options.pingMs)) sendPing(now);
}

void Conn::excuseHeldUp(int64_t held, int64_t now) {
  lastReceived_ = std::min(now, saturatingAdd(lastReceived_, held));
  if (writing_) writeSince_ = std::min(now, saturatingAdd(writeSince_, held));
}

void Conn::sendPing(int64_t now) {
  lastPing_ = now;
  Message ping(MsgType::Ping);
  ping.setU64(kTagTime, static_cast<uint64_t>(now / 1'000'000));
  sendMessage(std::move(ping));
}

}  // namespace zorvane::core
