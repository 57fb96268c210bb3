/*
 * Wraps the internal handshake engine in the public NoiseHandshake and TransportCipher types. A
 * caller creates a handshake, then keeps asking action() and calls writeMessage, readMessage or
 * split as it says. Any failure sets failed_, after which action() reports Failed for good. split
 * hands back two TransportCipher objects, each owning one CipherState; they encrypt and decrypt
 * transport frames with empty associated data and check sizes before calling the cipher. The
 * handshake hash is only given out once both ends can hold the same value.
 */
#include "zorvane/core/noise.h"

#include "core/src/noise/cipher_state.h"
#include "core/src/noise/handshake_engine.h"

namespace zorvane::core {

namespace {

constexpr char kWriteFailed[] = "write_message failed";
constexpr char kReadRejected[] = "handshake message rejected (wrong peer, protocol or prologue)";

}  // namespace

const char* toString(HandshakeAction action) {
  switch (action) {
    case HandshakeAction::Write: return "write";
    case HandshakeAction::Read: return "read";
    case HandshakeAction::Split: return "split";
    case HandshakeAction::Failed: return "failed";
  }
  return "?";
}

TransportCipher::TransportCipher(std::unique_ptr<noise::CipherState> state) : state_(std::move(state)) {}

TransportCipher::~TransportCipher() = default;

std::optional<std::vector<uint8_t>> TransportCipher::encrypt(std::span<const uint8_t> plaintext) {
  std::vector<uint8_t> out;
  // The ciphertext is the plaintext plus a tag of kNoiseTagBytes, so one allocation covers the
  // whole result.
  out.reserve(plaintext.size() + kNoiseTagBytes);
  if (!encryptAppend(plaintext, out)) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> TransportCipher::decrypt(std::span<const uint8_t> ciphertext) {
  std::vector<uint8_t> out;
  // Guards the unsigned subtraction, since a ciphertext shorter than the tag would wrap around;
  // decryptInto refuses such input anyway.
  if (ciphertext.size() >= kNoiseTagBytes) out.reserve(ciphertext.size() - kNoiseTagBytes);
  if (!decryptInto(ciphertext, out)) return std::nullopt;
  return out;
}

bool TransportCipher::encryptAppend(std::span<const uint8_t> plaintext, std::vector<uint8_t>& out) {
  // An oversized plaintext or a moved-from cipher is refused without calling the cipher at all.
  if (!state_ || plaintext.size() > kNoiseMaxPlaintextBytes) return false;
  return state_->encryptWithAd({}, plaintext, out);
}

bool TransportCipher::decryptInto(std::span<const uint8_t> ciphertext, std::vector<uint8_t>& out) {
  // Cleared on entry and again on failure, so a rejected frame never leaves partial plaintext in
  // out.
  out.clear();
  if (!state_ || ciphertext.size() < kNoiseTagBytes || ciphertext.size() > kNoiseMaxMessageBytes) return false;
  if (state_->decryptWithAd({}, ciphertext, out)) return true;
  out.clear();
  return false;
}

std::unique_ptr<NoiseHandshake> NoiseHandshake::create(bool responder, const uint8_t privateKey[32],
                                                       std::span<const uint8_t> prologue) {
  // Returns nullptr when the crypto library cannot start or no key is given; the engine is the
  // initiator exactly when responder is false.
  if (!cryptoInit() || privateKey == nullptr) return nullptr;
  auto engine = std::make_unique<noise::HandshakeEngine>(!responder, privateKey, prologue);
  return std::unique_ptr<NoiseHandshake>(new NoiseHandshake(std::move(engine)));
}

NoiseHandshake::NoiseHandshake(std::unique_ptr<noise::HandshakeEngine> engine) : engine_(std::move(engine)) {}

NoiseHandshake::~NoiseHandshake() = default;

HandshakeAction NoiseHandshake::action() const {
  // failed_ is never cleared, so one failed call ends the handshake.
  if (failed_ || !engine_) return HandshakeAction::Failed;
  if (engine_->wantsWrite()) return HandshakeAction::Write;
  if (engine_->wantsRead()) return HandshakeAction::Read;
  if (engine_->step() == noise::HandshakeStep::ReadyToSplit) return HandshakeAction::Split;
  // Done, and any step that neither reads, writes nor splits, maps to Failed, so a second split is
  // refused.
  return HandshakeAction::Failed;
}

std::optional<std::vector<uint8_t>> NoiseHandshake::writeMessage() {
  if (action() != HandshakeAction::Write) return std::nullopt;
  std::vector<uint8_t> message;
  // A message too big for the handshake buffer counts as a failed write, even if the engine has
  // already moved to its next step.
  if (!engine_->writeMessage({}, message) || message.size() > kNoiseHandshakeBufferBytes) {
    failed_ = true;
    error_ = kWriteFailed;
    return std::nullopt;
  }
  return message;
}

bool NoiseHandshake::readMessage(std::span<const uint8_t> message) {
  if (action() != HandshakeAction::Read) return false;
  // Payloads are not used; one that would not fit the handshake buffer is
  // refused like any other bad message.
  std::vector<uint8_t> payload;
  if (!engine_->readMessage(message, payload, kNoiseHandshakeBufferBytes)) {
    failed_ = true;
    error_ = kReadRejected;
    return false;
  }
  return true;
}

CipherPair NoiseHandshake::split() {
  // On an engine failure failed_ is set, but error_ keeps its earlier value.
  if (action() != HandshakeAction::Split) return {};
  auto send = std::make_unique<noise::CipherState>();
  auto receive = std::make_unique<noise::CipherState>();
  if (!engine_->split(*send, *receive)) {
    failed_ = true;
    return {};
  }
  // Send comes first and receive second, matching the order of the engine's split arguments.
  return {std::make_unique<TransportCipher>(std::move(send)), std::make_unique<TransportCipher>(std::move(receive))};
}

std::optional<PublicKey> NoiseHandshake::remotePublicKey() const {
  if (!engine_) return std::nullopt;
  return engine_->remoteStatic();
}

std::vector<uint8_t> NoiseHandshake::handshakeHash() const {
  if (!engine_) return {};
  // Until the last message is in, the running hash is not one both ends
  // share, and a pairing code made from it would mean nothing.
  const noise::HandshakeStep step = engine_->step();
  if (step != noise::HandshakeStep::ReadyToSplit && step != noise::HandshakeStep::Done) return {};
  const auto& hash = engine_->handshakeHash();
  return std::vector<uint8_t>(hash.begin(), hash.end());
}

}  // namespace zorvane::core
