// Noise XX over a fresh connection, then the decision on the remote key:
// our own key ends it, a stored key gives a paired session, and an unknown key
// goes into pairing only while the user has the pairing window open (else it
// is refused, and told so). A stored peer that said it does not know this
// computer counts as unknown, except that with the window closed its first
// word decides whether it trusts us again. Pairing completes once both users
// confirmed the same 6-digit code, shown once both computers settled on the
// connection.

#include "zorvane/core/asio.h"

#include <array>
#include <string>
#include <utility>

#include "core/src/peer/conn.h"
#include "core/src/peer/conn_context.h"
#include "core/src/peer/dial_target.h"
#include "core/src/peer/refusal_notice.h"
#include "core/src/peer/store_notices.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::core {
namespace {

// Both computers must use exactly these 25 bytes (no terminator); any
// difference makes the handshake fail.
constexpr char kPrologueText[] = "Tefmbqp/4|9|_kzghzgj._rgi";
const std::vector<uint8_t>& prologue() {
  static const std::vector<uint8_t> bytes(kPrologueText, kPrologueText + sizeof(kPrologueText) - 1);
  return bytes;
}

constexpr uint16_t kTagAccept = 22;

}  // namespace

void Conn::start() {
  if (stopped()) return;
  auto ctx = context();
  if (!ctx) return;
  std::error_code ec;
  asio::ip::tcp::endpoint remote = socket_.remote_endpoint(ec);
  if (!ec) address_ = linkAddress(remote.address().to_string(), remote.port());
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);

  handshake_ = NoiseHandshake::create(!outbound_, ctx->identity.privateKey.data(), prologue());
  if (!handshake_) {
    close("handshake init failed");
    return;
  }
  if (outbound_) handshakeStep();  // the initiator speaks first
  startRead();
}

void Conn::handshakeStep() {
  while (!closed_ && handshake_) {
    switch (handshake_->action()) {
      case HandshakeAction::Write: {
        if (!keepDial()) return;
        std::optional<std::vector<uint8_t>> message = handshake_->writeMessage();
        if (!message) {
          close("handshake write failed");
          return;
        }
        pushFrame(makeFrame(*message));
        break;
      }
      case HandshakeAction::Split:
        onHandshakeComplete();
        return;
      case HandshakeAction::Read:
        return;
      case HandshakeAction::Failed:
      default:
        close("handshake failed");
        return;
    }
  }
}

bool Conn::keepDial() {
  // Only the initiator's last message follows the reading of the other
  // side's key; the other side registers the connection once it reads it.
  if (!outbound_ || dialChecked_) return true;
  std::optional<PublicKey> remote = handshake_->remotePublicKey();
  if (!remote) return true;
  dialChecked_ = true;
  auto ctx = context();
  if (!ctx || !ctx->pairingSessionExists) return true;
  peerId_ = peerIdFromPublicKey(remote->data());
  if (!ctx->pairingSessionExists(*this)) return true;
  // A pairing session with this computer is registered (and perhaps showing
  // its code): this dial must not replace it. Given up before the last
  // message, so the other side never registers it either.
  markSuperseded();
  close("duplicate connection");
  return false;
}

void Conn::onHandshakeComplete() {
  auto ctx = context();
  if (!ctx) return;
  ConnContext& s = *ctx;

  std::optional<PublicKey> remote = handshake_->remotePublicKey();
  std::vector<uint8_t> hash = handshake_->handshakeHash();
  CipherPair pair = handshake_->split();
  handshake_.reset();  // also ends the handshake time limit
  if (!remote || !pair.send || !pair.receive) {
    close("handshake split failed");
    return;
  }
  sendCipher_ = std::move(pair.send);
  receiveCipher_ = std::move(pair.receive);
  remoteKey_ = *remote;
  peerId_ = peerIdFromPublicKey(remoteKey_.data());

  if (peerId_ == s.selfId) {
    close("connected to self");
    return;
  }
  const int64_t now = steadyNowNs();
  const PeerRecord* record = s.store ? s.store->findByPublicKey(remoteKey_.data()) : nullptr;
  // A stored peer that said it does not know this computer is not a paired
  // peer until both users pair again (or it shows it trusts us after all).
  const bool refusesUs = record && s.refusals.contains(peerId_);
  if (record) name_ = record->name;
  if (record && !refusesUs) {
    paired_ = true;
  } else if (s.pairingWindowOpen(now)) {
    // The code is the same on both sides for this handshake; it is shown once
    // the other computer settled on this connection (maybeShowCode).
    pairingCode_ = core::pairingCode(hash);
  } else if (record) {
    // Its first word decides: a Hello (it trusts us again) or a notice.
    probing_ = true;
    return;
  } else {
    closeWithNotice(kReasonUnknownPeer, kReasonUnknownPeer);
    return;
  }
  s.registerConn(shared_from_this());
  if (paired_ || closed_) return;  // a paired session's Hello went out at registration
  // The notice and the Ping go ahead of everything else in this order: a
  // computer that still counts this one as paired reads the notice and ends
  // the session before it answers the Ping, so no code is shown here for a
  // session the other side will not pair on. The Hello lets the other
  // computer show our name beside the code.
  queueMessage(makeNotice(kReasonPairing), true);
  sendPing(now);
  sendHello();
}

void Conn::maybeShowCode() {
  if (paired_ || probing_ || codeShown_ || closed_ || pairingCode_.empty() || !helloSeen_ || !pongSeen_) return;
  auto ctx = context();
  if (!ctx) return;
  codeShown_ = true;
  log(LogLevel::Info, "pairing",
      "pairing request from " + shortPeerId(peerId_) + " \xE2\x80\x94 confirm code " + pairingCode_ +
          " on both computers");
  ctx->publishStatus();
  if (ctx->callbacks.onPairingRequest) ctx->callbacks.onPairingRequest(peerId_, pairingCode_);
}

bool Conn::acceptProbe() {
  auto ctx = context();
  if (!ctx) return false;
  ConnContext& s = *ctx;
  probing_ = false;
  if (!s.store || !s.store->findByPublicKey(remoteKey_.data())) {
    close("unpaired");  // forgotten here meanwhile
    return false;
  }
  paired_ = true;
  s.refusals.erase(peerId_);
  log(LogLevel::Info, "pairing", storedPeerLabel(name_, peerId_) + " trusts this computer again");
  s.registerConn(shared_from_this());
  return !closed_;
}

void Conn::confirmLocal(bool accept, const std::string& code) {
  if (paired_ || closed_ || !codeShown_ || code != pairingCode_) return;
  localConfirmed_ = accept;
  Message confirm(MsgType::PairConfirm);
  confirm.setU64(kTagAccept, accept ? 1 : 0);
  sendMessage(std::move(confirm));
  if (accept) {
    maybeFinishPairing();
    if (auto ctx = context()) ctx->publishStatus();
  } else {
    close("pairing rejected locally");
  }
}

void Conn::onPairConfirm(const Message& message) {
  if (paired_ || probing_) return;
  remoteConfirmed_ = message.getBool(kTagAccept).value_or(false);
  if (remoteConfirmed_) {
    maybeFinishPairing();
    if (auto ctx = context()) ctx->publishStatus();
  } else {
    close("pairing rejected by the other computer");
  }
}

void Conn::maybeFinishPairing() {
  if (!localConfirmed_ || !remoteConfirmed_ || paired_ || closed_) return;
  auto ctx = context();
  if (!ctx) return;
  ConnContext& s = *ctx;
  if (s.store) {
    PeerRecord record;
    record.name = name_;
    record.publicKey = remoteKey_;
    record.lastAddress.clear();
    record.pairedAtMs = unixTimeMs();
    // Trusted only once it is on disk: a pairing the next start would not
    // know is no pairing. The other computer is told this one does not know
    // it. A computer stored before stays as it was stored.
    const bool storedBefore = s.store->findByPublicKey(remoteKey_.data()) != nullptr;
    if (const Status stored = s.store->upsert(std::move(record)); !stored) {
      const std::string who = storedPeerLabel(name_, peerId_);
      tellStoreNotice(s, "pairing",
                      "Pairing with " + who + " could not be saved: " + stored.error() + ". " + who +
                          (storedBefore ? " stays paired as it was before."
                                        : " is not paired; pair again once peers.json can be written."),
                      true);
      if (!storedBefore) {
        closeWithNotice("the pairing could not be saved", kReasonPairingNotSaved);
        return;
      }
    }
  }
  s.refusals.erase(peerId_);
  paired_ = true;
  pairingCode_.clear();
  codeShown_ = false;
  log(LogLevel::Info, "pairing", "paired with " + shortPeerId(peerId_));
  sendHello();
}

}  // namespace zorvane::core
