// Noise XX over a fresh connection, then the decision on the remote key:
// our own key ends it, a stored key gives a paired session, and an unknown key
// goes into pairing only while the user has the pairing window open. Pairing
// completes once both users confirmed the same 6-digit code.

#include "zorvane/core/asio.h"

#include <array>
#include <string>
#include <utility>

#include "core/src/peer/conn.h"
#include "core/src/peer/peer_manager_state.h"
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
  auto m = manager();
  if (!m) return;
  std::error_code ec;
  asio::ip::tcp::endpoint remote = socket.remote_endpoint(ec);
  if (!ec) address = remote.address().to_string() + ":" + std::to_string(remote.port());
  socket.set_option(asio::ip::tcp::no_delay(true), ec);

  handshake = NoiseHandshake::create(!outbound, m->state_->identity.privateKey.data(), prologue());
  if (!handshake) {
    close("handshake init failed");
    return;
  }
  if (outbound) handshakeStep();  // the initiator speaks first
  startRead();
}

void Conn::handshakeStep() {
  while (!closed && handshake) {
    switch (handshake->action()) {
      case HandshakeAction::Write: {
        std::optional<std::vector<uint8_t>> message = handshake->writeMessage();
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
  auto m = manager();
  if (!m) return;
  PeerManagerState& s = *m->state_;

  std::optional<PublicKey> remote = handshake->remotePublicKey();
  std::vector<uint8_t> hash = handshake->handshakeHash();
  CipherPair pair = handshake->split();
  handshake.reset();  // also ends the handshake time limit
  if (!remote || !pair.send || !pair.receive) {
    close("handshake split failed");
    return;
  }
  sendCipher = std::move(pair.send);
  receiveCipher = std::move(pair.receive);
  remoteKey = *remote;
  peerId = peerIdFromPublicKey(remoteKey.data());

  if (peerId == s.selfId) {
    close("connected to self");
    return;
  }
  const PeerRecord* record = s.store ? s.store->findByPublicKey(remoteKey.data()) : nullptr;
  if (record) {
    paired = true;
    name = record->name;
  } else if (steadyNowNs() >= s.pairingDeadline.load(std::memory_order_relaxed)) {
    close("unknown peer (not paired; pairing mode is off)");
    return;
  } else {
    pairingCode = core::pairingCode(hash);
    log(LogLevel::Info, "pairing",
        "pairing request from " + peerId.substr(0, 8) + " \xE2\x80\x94 confirm code " + pairingCode +
            " on both computers");
  }
  m->registerConn(shared_from_this());
  // Lets the other computer show our name beside the code; refused silently
  // when the duplicate rule just closed this connection.
  if (!paired) sendHello();
}

void Conn::confirmLocal(bool accept) {
  if (paired || closed) return;
  localConfirmed = accept;
  Message confirm(MsgType::PairConfirm);
  confirm.setU64(kTagAccept, accept ? 1 : 0);
  sendMessage(confirm);
  if (accept) {
    maybeFinishPairing();
    if (auto m = manager()) m->publishStatus();
  } else {
    close("pairing rejected locally");
  }
}

void Conn::onPairConfirm(const Message& message) {
  if (paired) return;
  remoteConfirmed = message.getBool(kTagAccept).value_or(false);
  if (remoteConfirmed) {
    maybeFinishPairing();
    if (auto m = manager()) m->publishStatus();
  } else {
    close("pairing rejected by the other computer");
  }
}

void Conn::maybeFinishPairing() {
  if (!localConfirmed || !remoteConfirmed || paired || closed) return;
  auto m = manager();
  if (!m) return;
  PeerManagerState& s = *m->state_;
  if (s.store) {
    PeerRecord record;
    record.name = name;
    record.publicKey = remoteKey;
    record.lastAddress.clear();
    record.pairedAtMs = unixTimeMs();
    (void)s.store->upsert(std::move(record));  // a failed save keeps the session paired
  }
  paired = true;
  pairingCode.clear();
  log(LogLevel::Info, "pairing", "paired with " + peerId.substr(0, 8));
  sendHello();
}

}  // namespace zorvane::core
