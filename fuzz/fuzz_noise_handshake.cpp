// Feeds arbitrary bytes to every place a peer's bytes reach the Noise code:
// the responder's first read, the initiator's read of the second message
// (after a real first message), and a transport cipher's decrypt. The first
// input byte picks the target. Nothing may crash, and a refused handshake
// must stay refused.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zorvane/core/crypto.h"
#include "zorvane/core/noise.h"

using namespace zorvane::core;

namespace {

Keypair keyFrom(uint8_t seed) {
  uint8_t priv[32];
  for (int i = 0; i < 32; ++i) priv[i] = static_cast<uint8_t>(seed + i);
  return *keypairFromPrivate(priv);
}

const Keypair& fixedKey() {
  static const Keypair key = keyFrom(1);
  return key;
}

void checkRefusedForGood(NoiseHandshake& h) {
  if (h.action() != HandshakeAction::Failed) std::abort();
  if (h.writeMessage() || h.readMessage(std::span<const uint8_t>())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t which = data[0] % 3;
  std::span<const uint8_t> input(data + 1, size - 1);
  const uint8_t prologue[] = {'z', 'v'};

  if (which == 0) {
    auto responder = NoiseHandshake::create(true, fixedKey().privateKey.data(), prologue);
    if (!responder->readMessage(input)) {
      checkRefusedForGood(*responder);
    } else {
      // Any 32 bytes (and a small payload) make a first message; the reply
      // may still fail when the ephemeral is of low order.
      (void)responder->writeMessage();
    }
  } else if (which == 1) {
    auto initiator = NoiseHandshake::create(false, fixedKey().privateKey.data(), prologue);
    (void)initiator->writeMessage();
    if (initiator->readMessage(input)) std::abort();  // forging msg2 needs the responder's keys
    checkRefusedForGood(*initiator);
  } else {
    static const Keypair other = keyFrom(100);
    auto a = NoiseHandshake::create(false, fixedKey().privateKey.data(), prologue);
    auto b = NoiseHandshake::create(true, other.privateKey.data(), prologue);
    auto m1 = a->writeMessage();
    b->readMessage(*m1);
    auto m2 = b->writeMessage();
    a->readMessage(*m2);
    auto m3 = a->writeMessage();
    b->readMessage(*m3);
    CipherPair pa = a->split();
    CipherPair pb = b->split();
    if (pb.receive->decrypt(input)) std::abort();  // no input can carry a valid tag
  }
  return 0;
}
