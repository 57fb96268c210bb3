// Noise XX over a fresh connection, then the decision on the remote key:
// our own key ends it, a stored key gives a paired session, and an unknown key
// goes into pairing only while the user has the pairing window open. Pairing
// completes once both users confirmed the same 6-digit code.

#include "zorvane/core/asio.h"

#include <array>
#include <string>
#include <utility>

#include "core/src/peer/conn.h"
#include "core/src/peer/conn_context.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/logger.h"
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
  if (!ec) address_ = remote.address().to_string() + ":" + std::to_string(remote.port());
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
  const PeerRecord* record = s.store ? s.store->findByPublicKey(remoteKey_.data()) : nullptr;
  if (record) {
    paired_ = true;
    name_ = record->name;
  } else if (!s.pairingWindowOpen(steadyNowNs())) {
    close("unknown peer (not paired; pairing mode is off)");
    return;
  } else {
    pairingCode_ = core::pairingCode(hash);
    log(LogLevel::Info, "pairing",
        "pairing request from " + peerId_.substr(0, 8) + " \xE2\x80\x94 confirm code " + pairingCode_ +
            " on both computers");
  }
  s.registerConn(shared_from_this());
  // Lets the other computer show our name beside the code; refused silently
  // when the duplicate rule just closed this connection.
  if (!paired_) sendHello();
}

void Conn::confirmLocal(bool accept) {
  if (paired_ || closed_) return;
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
  if (paired_) return;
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
    (void)s.store->upsert(std::move(record));  // a failed save keeps the session paired
  }
  paired_ = true;
  pairingCode_.clear();
  log(LogLevel::Info, "pairing", "paired with " + peerId_.substr(0, 8));
  sendHello();
}

}  // namespace zorvane::core
