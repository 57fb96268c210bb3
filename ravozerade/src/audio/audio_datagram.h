#pragma once
// The UDP audio datagrams of the network display, both directions:
//
//   offset 0   8 bytes      counter, u64 little-endian
//   offset 8   n + 16 bytes the n plaintext bytes sealed with
//                           XChaCha20-Poly1305-IETF, tag last
//
// The key is the one of the Mac's latest AudioUdpOffer; the 24-byte nonce is
// the datagram's first 8 bytes as they stand followed by 16 zero bytes; there
// is no additional data. A datagram is therefore at least 24 bytes long. Each
// side numbers its own datagrams: the Mac's plaintext is an AudioPcm message,
// the receiver's is "HI" (a 26-byte datagram) and its numbers start at
// 2^63 + 1, so the two sides never use the same nonce under the shared key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorvane::ravozerade {

inline constexpr std::size_t kAudioDatagramCounterBytes = 8;
inline constexpr std::size_t kAudioDatagramTagBytes = 16;
inline constexpr std::size_t kAudioDatagramMinBytes = kAudioDatagramCounterBytes + kAudioDatagramTagBytes;

std::vector<uint8_t> sealAudioDatagram(const std::array<uint8_t, 32>& key, uint64_t counter,
                                       std::span<const uint8_t> plaintext);

// The plaintext, with the datagram's counter in `counter`; none when the
// datagram is shorter than 24 bytes or does not authenticate under key.
std::optional<std::vector<uint8_t>> openAudioDatagram(const std::array<uint8_t, 32>& key,
                                                      std::span<const uint8_t> datagram, uint64_t& counter);

}  // namespace zorvane::ravozerade
