#pragma once
// The XX handshake of Noise_XX_25519_ChaChaPoly_BLAKE2b (Noise Protocol
// Framework, revision 34):
//
//   XX:
//     -> e
//     <- e, ee, s, es
//     -> s, se
//
// The engine takes payloads and, for published test vectors only, a fixed
// ephemeral private key; the public NoiseHandshake always lets it draw a fresh
// random ephemeral and sends empty payloads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/src/noise/cipher_state.h"
#include "core/src/noise/symmetric_state.h"
#include "zorvane/core/crypto.h"

namespace zorvane::core::noise {

inline constexpr std::size_t kDhBytes = 32;
inline constexpr std::size_t kMaxMessageBytes = 65535;

// Where a handshake stands; each step names the message it handles next.
enum class HandshakeStep {
  InitiatorWriteE,         // -> e
  InitiatorReadResponse,   // <- e, ee, s, es
  InitiatorWriteStatic,    // -> s, se
  ResponderReadE,          // -> e
  ResponderWriteResponse,  // <- e, ee, s, es
  ResponderReadStatic,     // -> s, se
  ReadyToSplit,
  Done,
  Failed,
};

const char* toString(HandshakeStep step);

class HandshakeEngine {
 public:
  HandshakeEngine(bool initiator, const uint8_t staticPrivateKey[32], std::span<const uint8_t> prologue,
                  std::optional<std::array<uint8_t, kDhBytes>> fixedEphemeral = std::nullopt);
  ~HandshakeEngine();
  HandshakeEngine(const HandshakeEngine&) = delete;
  HandshakeEngine& operator=(const HandshakeEngine&) = delete;

  HandshakeStep step() const { return step_; }
  bool isInitiator() const { return initiator_; }
  bool wantsWrite() const;
  bool wantsRead() const;

  // In a write step: appends the next message to out and moves on. A failure
  // marks the handshake Failed. In any other step: false, nothing changes.
  [[nodiscard]] bool writeMessage(std::span<const uint8_t> payload, std::vector<uint8_t>& out);
  // In a read step: checks the message, appends its payload to payloadOut and
  // moves on. A refused message marks the handshake Failed. In any other step:
  // false, nothing changes.
  // A payload longer than maxPayload is refused like a forged one.
  [[nodiscard]] bool readMessage(std::span<const uint8_t> message, std::vector<uint8_t>& payloadOut,
                                 std::size_t maxPayload = kMaxMessageBytes);
  // In ReadyToSplit: the transport ciphers for this side, then Done. The
  // chaining key is wiped; the handshake hash stays readable.
  [[nodiscard]] bool split(CipherState& send, CipherState& receive);

  const HashBytes& handshakeHash() const { return symmetric_.handshakeHash(); }
  std::optional<PublicKey> remoteStatic() const { return remoteStatic_; }

 private:
  void fail();
  void wipeHandshakeKeys();

  bool initiator_;
  HandshakeStep step_;
  SymmetricState symmetric_;
  Keypair static_;
  Keypair ephemeral_;
  std::optional<std::array<uint8_t, kDhBytes>> fixedEphemeral_;
  std::optional<PublicKey> remoteEphemeral_;
  std::optional<PublicKey> remoteStatic_;
};

}  // namespace zorvane::core::noise
