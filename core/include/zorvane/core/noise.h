#pragma once
// The peer link's Noise session: Noise_XX_25519_ChaChaPoly_BLAKE2b, written on
// libsodium. A NoiseHandshake is driven one message at a time (write, read,
// write for the dialling side; read, write, read for the other) and, once its
// action is Split, yields two TransportCipher objects, one per direction.
//
// Every failure is a value: null, an empty optional, false or two nulls. After
// its first failure a handshake refuses every further step. Handshake messages
// carry no payload; each side ephemeral key is fresh and random.
//
// One handshake and its ciphers belong to one connection on one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorvane/core/crypto.h"

namespace zorvane::core {

namespace noise {
class CipherState;
class HandshakeEngine;
}  // namespace noise

inline constexpr char kNoiseProtocolName[] = "Noise_XX_25519_ChaChaPoly_BLAKE2b";
inline constexpr std::size_t kNoiseHandshakeBufferBytes = 4096;
inline constexpr std::size_t kNoiseHandshakeHashBytes = 64;
inline constexpr std::size_t kNoiseTagBytes = 16;
// The largest Noise message; a transport frame's plaintext is 16 bytes less.
inline constexpr std::size_t kNoiseMaxMessageBytes = 65535;
inline constexpr std::size_t kNoiseMaxPlaintextBytes = kNoiseMaxMessageBytes - kNoiseTagBytes;

enum class HandshakeAction : int {
  Write = 0,   // this side sends the next handshake message
  Read = 1,    // this side waits for one
  Split = 2,   // complete: call split()
  Failed = 3,  // failed, or nothing more to do (after split)
};

const char* toString(HandshakeAction action);

// One direction of an established session. Frames must be opened in the order
// they were sealed: each side counts its own nonce.
class TransportCipher {
 public:
  explicit TransportCipher(std::unique_ptr<noise::CipherState> state);
  ~TransportCipher();
  TransportCipher(const TransportCipher&) = delete;
  TransportCipher& operator=(const TransportCipher&) = delete;

  // Empty when the plaintext is longer than 65519 bytes, or when the nonce is
  // used up.
  std::optional<std::vector<uint8_t>> encrypt(std::span<const uint8_t> plaintext);
  // Empty when the frame is refused (wrong tag, out of order, too short, too
  // long); a refused frame leaves the cipher as it was.
  std::optional<std::vector<uint8_t>> decrypt(std::span<const uint8_t> ciphertext);
  // The same without allocating where the caller's buffer has room: the
  // ciphertext is appended to out, the plaintext replaces out's contents.
  // False in the cases above; out is then as it was (encrypt) or empty
  // (decrypt).
  [[nodiscard]] bool encryptAppend(std::span<const uint8_t> plaintext, std::vector<uint8_t>& out);
  [[nodiscard]] bool decryptInto(std::span<const uint8_t> ciphertext, std::vector<uint8_t>& out);

 private:
  std::unique_ptr<noise::CipherState> state_;
};

struct CipherPair {
  std::unique_ptr<TransportCipher> send;
  std::unique_ptr<TransportCipher> receive;
};

class NoiseHandshake {
 public:
  // Null when libsodium cannot be initialised. The dialling side is the
  // initiator (responder false).
  static std::unique_ptr<NoiseHandshake> create(bool responder, const uint8_t privateKey[32],
                                                std::span<const uint8_t> prologue);
  ~NoiseHandshake();
  NoiseHandshake(const NoiseHandshake&) = delete;
  NoiseHandshake& operator=(const NoiseHandshake&) = delete;

  HandshakeAction action() const;

  // Only when the action is Write; a failure sets the failed flag and the error
  // "write_message failed". In any other state: nothing, and nothing changes.
  std::optional<std::vector<uint8_t>> writeMessage();
  // Only when the action is Read; a refused message sets the failed flag and
  // the error "handshake message rejected (wrong peer, protocol or prologue)".
  // In any other state: false, and nothing changes.
  bool readMessage(std::span<const uint8_t> message);
  // Only when the action is Split; afterwards the action is Failed (nothing
  // more to do) and a second call gives two nulls.
  CipherPair split();

  // The peer's static key, once its message carrying it has been read.
  std::optional<PublicKey> remotePublicKey() const;
  // 64 bytes once the handshake is complete (and still after split); empty
  // before that and after a failure.
  std::vector<uint8_t> handshakeHash() const;
  // The text of the failure that set the failed flag, or empty.
  const std::string& error() const { return error_; }

 private:
  explicit NoiseHandshake(std::unique_ptr<noise::HandshakeEngine> engine);

  std::unique_ptr<noise::HandshakeEngine> engine_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace zorvane::core
