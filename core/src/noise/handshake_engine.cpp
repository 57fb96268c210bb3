/*
 * Runs a three-message Noise handshake as a state machine over HandshakeStep. The initiator writes
 * e, reads e, ee, s, es, then writes s, se, and the responder does the mirror image. Each read or
 * write works on a copy of the symmetric state and keys, and commits that copy only if every token
 * and the payload pass. Any failure moves the engine to Failed and wipes its keys. At ReadyToSplit
 * the private keys are wiped, and split hands out the send and receive CipherStates once.
 */
#include "core/src/noise/handshake_engine.h"

#include <sodium.h>

#include <algorithm>

#include "zorvane/core/noise.h"
#include "core/src/noise/wipe_guard.h"

namespace zorvane::core::noise {

namespace {

using DhBytes = std::array<uint8_t, kDhBytes>;

// X25519. libsodium already refuses an all-zero result (the mark of a
// low-order remote key); the second check keeps that promise independent of
// the library version.
[[nodiscard]] bool mixDh(SymmetricState& symmetric, const std::array<uint8_t, kDhBytes>& privateKey,
                         const PublicKey& publicKey) {
  DhBytes shared{};
  WipeGuard wipe{wipeRegion(shared)};
  if (crypto_scalarmult_curve25519(shared.data(), privateKey.data(), publicKey.data()) != 0) return false;
  if (sodium_is_zero(shared.data(), shared.size())) return false;
  symmetric.mixKey(shared);
  return true;
}

// The part of a handshake a step may change. A step works on this copy and
// commits it only after every check has passed, so nothing of a refused
// message reaches the handshake's state.
struct Working {
  SymmetricState symmetric;
  Keypair ephemeral;
  std::optional<PublicKey> remoteEphemeral;
  std::optional<PublicKey> remoteStatic;
};

// Reads a fixed-size token from the front of a message.
class MessageReader {
 public:
  explicit MessageReader(std::span<const uint8_t> message) : rest_(message) {}
  // take fails without consuming anything when fewer than size bytes remain.
  bool take(std::size_t size, std::span<const uint8_t>& out) {
    if (rest_.size() < size) return false;
    out = rest_.first(size);
    rest_ = rest_.subspan(size);
    return true;
  }
  std::span<const uint8_t> rest() const { return rest_; }

 private:
  std::span<const uint8_t> rest_;
};

// Copies the first key.size() bytes, so the caller must supply at least that many.
PublicKey toKey(std::span<const uint8_t> bytes) {
  PublicKey key{};
  std::copy_n(bytes.begin(), key.size(), key.begin());
  return key;
}

}  // namespace

const char* toString(HandshakeStep step) {
  switch (step) {
    case HandshakeStep::InitiatorWriteE: return "initiator-write-e";
    case HandshakeStep::InitiatorReadResponse: return "initiator-read-response";
    case HandshakeStep::InitiatorWriteStatic: return "initiator-write-static";
    case HandshakeStep::ResponderReadE: return "responder-read-e";
    case HandshakeStep::ResponderWriteResponse: return "responder-write-response";
    case HandshakeStep::ResponderReadStatic: return "responder-read-static";
    case HandshakeStep::ReadyToSplit: return "ready-to-split";
    case HandshakeStep::Done: return "done";
    case HandshakeStep::Failed: return "failed";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

HandshakeEngine::HandshakeEngine(bool initiator, const uint8_t staticPrivateKey[32],
                                 std::span<const uint8_t> prologue,
                                 std::optional<std::array<uint8_t, kDhBytes>> fixedEphemeral)
    : initiator_(initiator),
      step_(initiator ? HandshakeStep::InitiatorWriteE : HandshakeStep::ResponderReadE),
      symmetric_(kNoiseProtocolName),
      fixedEphemeral_(fixedEphemeral) {
  // Derives the static public key from the private key and hashes the prologue in before any
  // message. Both sides must use the same prologue, or a later decryption fails.
  std::copy_n(staticPrivateKey, kDhBytes, static_.privateKey.begin());
  crypto_scalarmult_curve25519_base(static_.publicKey.data(), static_.privateKey.data());
  symmetric_.mixHash(prologue);
}

HandshakeEngine::~HandshakeEngine() {
  // fail() and reaching ReadyToSplit also wipe the fixed ephemeral; this covers an engine
  // destroyed before either happens.
  if (fixedEphemeral_) sodium_memzero(fixedEphemeral_->data(), fixedEphemeral_->size());
}

bool HandshakeEngine::wantsWrite() const {
  return step_ == HandshakeStep::InitiatorWriteE || step_ == HandshakeStep::ResponderWriteResponse ||
         step_ == HandshakeStep::InitiatorWriteStatic;
}

bool HandshakeEngine::wantsRead() const {
  return step_ == HandshakeStep::ResponderReadE || step_ == HandshakeStep::InitiatorReadResponse ||
         step_ == HandshakeStep::ResponderReadStatic;
}

void HandshakeEngine::wipeHandshakeKeys() {
  sodium_memzero(ephemeral_.privateKey.data(), ephemeral_.privateKey.size());
  sodium_memzero(static_.privateKey.data(), static_.privateKey.size());
  if (fixedEphemeral_) sodium_memzero(fixedEphemeral_->data(), fixedEphemeral_->size());
}

void HandshakeEngine::fail() {
  step_ = HandshakeStep::Failed;
  wipeHandshakeKeys();
  symmetric_.wipeKeys();
}

bool HandshakeEngine::writeMessage(std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
  if (!wantsWrite()) return false;
  Working w{symmetric_, ephemeral_, remoteEphemeral_, remoteStatic_};
  std::vector<uint8_t> message;
  bool ok = true;

  auto writeEphemeral = [&] {
    if (fixedEphemeral_) {
      // When a fixed ephemeral is given, it replaces random generation, so runs with the same
      // inputs produce identical messages.
      auto pair = keypairFromPrivate(fixedEphemeral_->data());
      if (!pair) return false;
      w.ephemeral = *pair;
    } else {
      w.ephemeral = generateKeypair();
    }
    message.insert(message.end(), w.ephemeral.publicKey.begin(), w.ephemeral.publicKey.end());
    w.symmetric.mixHash(w.ephemeral.publicKey);
    return true;
  };

  HandshakeStep next = HandshakeStep::Failed;
  switch (step_) {
    case HandshakeStep::InitiatorWriteE:
      // e
      ok = writeEphemeral();
      next = HandshakeStep::InitiatorReadResponse;
      break;
    // *w.remoteEphemeral is set, because this step only follows ResponderReadE, which stores it.
    case HandshakeStep::ResponderWriteResponse:
      // e
      ok = writeEphemeral();
      // ee
      ok = ok && mixDh(w.symmetric, w.ephemeral.privateKey, *w.remoteEphemeral);
      // s
      ok = ok && w.symmetric.encryptAndHash(static_.publicKey, message);
      // es: the responder's static with the initiator's ephemeral
      ok = ok && mixDh(w.symmetric, static_.privateKey, *w.remoteEphemeral);
      next = HandshakeStep::ResponderReadStatic;
      break;
    // The remote ephemeral here is the responder's, stored by InitiatorReadResponse.
    case HandshakeStep::InitiatorWriteStatic:
      // s
      ok = w.symmetric.encryptAndHash(static_.publicKey, message);
      // se: the initiator's static with the responder's ephemeral
      ok = ok && mixDh(w.symmetric, static_.privateKey, *w.remoteEphemeral);
      next = HandshakeStep::ReadyToSplit;
      break;
    default:
      return false;
  }
  // The payload is encrypted last, under whatever key the tokens have mixed in; in the first
  // message there is no key yet, so it is only hashed.
  ok = ok && w.symmetric.encryptAndHash(payload, message);
  // A message larger than kMaxMessageBytes counts as a failure, just like a crypto error.
  ok = ok && message.size() <= kMaxMessageBytes;
  if (!ok) {
    // Failure is final: later calls return false, because neither wantsWrite nor wantsRead accepts
    // Failed.
    fail();
    return false;
  }

  // Writes never change the remote keys, so only the symmetric state and the ephemeral are
  // committed.
  symmetric_ = w.symmetric;
  ephemeral_ = w.ephemeral;
  step_ = next;
  // After the last message the private keys are no longer needed, so they are wiped before split.
  if (step_ == HandshakeStep::ReadyToSplit) wipeHandshakeKeys();
  out.insert(out.end(), message.begin(), message.end());
  return true;
}

bool HandshakeEngine::readMessage(std::span<const uint8_t> message, std::vector<uint8_t>& payloadOut,
                                  std::size_t maxPayload) {
  if (!wantsRead()) return false;
  Working w{symmetric_, ephemeral_, remoteEphemeral_, remoteStatic_};
  MessageReader reader(message);
  std::span<const uint8_t> token;
  std::vector<uint8_t> staticKey;
  // An oversized message still goes through fail() below, unlike a call made in the wrong step,
  // which returns without failing.
  bool ok = message.size() <= kMaxMessageBytes;

  auto readEphemeral = [&] {
    if (!reader.take(kDhBytes, token)) return false;
    w.remoteEphemeral = toKey(token);
    w.symmetric.mixHash(token);
    return true;
  };
  auto readStatic = [&] {
    // The static key is 32 bytes when no key has been mixed in yet and 48 bytes with one, the
    // extra 16 being the tag.
    const std::size_t size = kDhBytes + (w.symmetric.hasKey() ? kAeadTagBytes : 0);
    if (!reader.take(size, token) || !w.symmetric.decryptAndHash(token, staticKey)) return false;
    w.remoteStatic = toKey(staticKey);
    return true;
  };

  HandshakeStep next = HandshakeStep::Failed;
  switch (step_) {
    case HandshakeStep::ResponderReadE:
      // e
      ok = ok && readEphemeral();
      next = HandshakeStep::ResponderWriteResponse;
      break;
    case HandshakeStep::InitiatorReadResponse:
      // e
      ok = ok && readEphemeral();
      // ee
      ok = ok && mixDh(w.symmetric, w.ephemeral.privateKey, *w.remoteEphemeral);
      // s
      ok = ok && readStatic();
      // es: our ephemeral with the responder's static
      ok = ok && mixDh(w.symmetric, w.ephemeral.privateKey, *w.remoteStatic);
      next = HandshakeStep::InitiatorWriteStatic;
      break;
    case HandshakeStep::ResponderReadStatic:
      // s
      ok = ok && readStatic();
      // se: our ephemeral with the initiator's static
      ok = ok && mixDh(w.symmetric, w.ephemeral.privateKey, *w.remoteStatic);
      next = HandshakeStep::ReadyToSplit;
      break;
    default:
      return false;
  }
  std::vector<uint8_t> payload;
  ok = ok && w.symmetric.decryptAndHash(reader.rest(), payload);
  // maxPayload is checked after decryption; a larger payload fails the whole handshake.
  ok = ok && payload.size() <= maxPayload;
  if (!ok) {
    fail();
    return false;
  }

  // Reads never change the local ephemeral, so only the symmetric state and the remote keys are
  // committed.
  symmetric_ = w.symmetric;
  remoteEphemeral_ = w.remoteEphemeral;
  remoteStatic_ = w.remoteStatic;
  step_ = next;
  if (step_ == HandshakeStep::ReadyToSplit) wipeHandshakeKeys();
  payloadOut.insert(payloadOut.end(), payload.begin(), payload.end());
  return true;
}

bool HandshakeEngine::split(CipherState& send, CipherState& receive) {
  if (step_ != HandshakeStep::ReadyToSplit) return false;
  CipherState first;
  CipherState second;
  symmetric_.split(first, second);
  // Noise's split gives the first state to initiator-to-responder traffic, so the initiator sends
  // with it and the responder receives with it.
  send = initiator_ ? first : second;
  receive = initiator_ ? second : first;
  // The symmetric keys are wiped and the step becomes Done, so a second split returns false.
  symmetric_.wipeKeys();
  step_ = HandshakeStep::Done;
  return true;
}

}  // namespace zorvane::core::noise
