/*
 * Seals and opens audio datagrams with XChaCha20-Poly1305 and no associated data: an 8-byte
 * little-endian counter, then the sealed audio with its tag. The counter bytes padded with zeros
 * are the nonce, so a changed counter makes the open fail, and each counter is meant to be used
 * once per key.
 */
#include "ravozerade/src/audio/audio_datagram.h"

#include <sodium.h>

#include <algorithm>

#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {
namespace {

static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kAudioDatagramTagBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == 32);

// The counter's 8 bytes as they stand, then 16 zero bytes.
std::array<uint8_t, 24> nonceOf(const uint8_t* counterBytes) {
  std::array<uint8_t, 24> nonce{};
  std::copy(counterBytes, counterBytes + kAudioDatagramCounterBytes, nonce.begin());
  return nonce;
}

}  // namespace

std::vector<uint8_t> sealAudioDatagram(const std::array<uint8_t, 32>& key, uint64_t counter,
                                       std::span<const uint8_t> plaintext) {
  (void)core::cryptoInit();
  std::vector<uint8_t> datagram(kAudioDatagramMinBytes + plaintext.size());
  // Least significant byte first: counter 0x0102 is written as 02 01 00 00 00 00 00 00.
  for (std::size_t i = 0; i < kAudioDatagramCounterBytes; ++i) {
    datagram[i] = static_cast<uint8_t>(counter >> (8 * i));
  }
  const std::array<uint8_t, 24> nonce = nonceOf(datagram.data());
  unsigned long long sealed = 0;
  // Writes the ciphertext and its tag just after the counter, into the room left by sizing the
  // buffer as kAudioDatagramMinBytes plus the plaintext.
  crypto_aead_xchacha20poly1305_ietf_encrypt(datagram.data() + kAudioDatagramCounterBytes, &sealed,
                                             plaintext.data(), plaintext.size(), nullptr, 0, nullptr, nonce.data(),
                                             key.data());
  return datagram;
}

std::optional<std::vector<uint8_t>> openAudioDatagram(const std::array<uint8_t, 32>& key,
                                                      std::span<const uint8_t> datagram, uint64_t& counter) {
  (void)core::cryptoInit();
  // Shorter input is refused before any decryption.
  if (datagram.size() < kAudioDatagramMinBytes) return std::nullopt;
  const std::array<uint8_t, 24> nonce = nonceOf(datagram.data());
  std::vector<uint8_t> plaintext(datagram.size() - kAudioDatagramMinBytes);
  unsigned long long opened = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &opened, nullptr,
                                                 datagram.data() + kAudioDatagramCounterBytes,
                                                 datagram.size() - kAudioDatagramCounterBytes, nullptr, 0,
                                                 nonce.data(), key.data()) != 0) {
    return std::nullopt;
  }
  plaintext.resize(static_cast<std::size_t>(opened));
  // The counter is read back only once the tag has checked out, so a failed open leaves the
  // caller's counter as it was.
  counter = 0;
  for (std::size_t i = 0; i < kAudioDatagramCounterBytes; ++i) {
    counter |= static_cast<uint64_t>(datagram[i]) << (8 * i);
  }
  return plaintext;
}

}  // namespace zorvane::ravozerade
