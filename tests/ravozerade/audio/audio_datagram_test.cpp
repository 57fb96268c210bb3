// The UDP audio datagram (counter, then the XChaCha20-Poly1305-IETF sealed
// plaintext with the counter and 16 zeros as nonce), checked against
// libsodium called directly, and the counter rule the receiver accepts by.

#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ravozerade/src/audio/audio_datagram.h"
#include "ravozerade/src/audio/udp_audio.h"
#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {
namespace {

using Bytes = std::vector<uint8_t>;

std::array<uint8_t, 32> keyOf(uint8_t fill) {
  std::array<uint8_t, 32> key{};
  key.fill(fill);
  return key;
}

TEST(AudioDatagram, LayoutIsTheCounterThenTheSealedPlaintext) {
  ASSERT_TRUE(core::cryptoInit());
  const auto key = keyOf(0x5A);
  const Bytes hi = {'H', 'I'};
  const Bytes datagram = sealAudioDatagram(key, kUdpAudioFirstSendCounter, hi);
  ASSERT_EQ(datagram.size(), 26u);
  EXPECT_EQ(core::hexEncode(std::span<const uint8_t>(datagram.data(), 8)), "0100000000000080");
  // Opened here with libsodium itself: nonce = the 8 bytes, then 16 zeros.
  std::array<uint8_t, 24> nonce{};
  std::copy(datagram.begin(), datagram.begin() + 8, nonce.begin());
  Bytes plain(2);
  unsigned long long n = 0;
  ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &n, nullptr, datagram.data() + 8, 18, nullptr, 0,
                                                       nonce.data(), key.data()),
            0);
  EXPECT_EQ(plain, hi);
}

TEST(AudioDatagram, OpensWhatWasSealedWithItsCounter) {
  const auto key = keyOf(1);
  const Bytes plain = {9, 0x80, 0xBB, 0, 0, 2, 1, 0, 2, 0};
  for (uint64_t counter : {uint64_t{0}, uint64_t{1}, uint64_t{100}, ~uint64_t{0}}) {
    uint64_t opened = 12345;
    auto out = openAudioDatagram(key, sealAudioDatagram(key, counter, plain), opened);
    ASSERT_TRUE(out) << counter;
    EXPECT_EQ(*out, plain);
    EXPECT_EQ(opened, counter);
  }
}

TEST(AudioDatagram, ShortForeignOrAlteredDatagramsDoNotOpen) {
  const auto key = keyOf(2);
  const Bytes sealed = sealAudioDatagram(key, 7, Bytes{1, 2, 3});
  uint64_t counter = 0;
  // Exactly 24 bytes is an empty plaintext, which opens.
  const Bytes empty = sealAudioDatagram(key, 8, {});
  ASSERT_EQ(empty.size(), 24u);
  auto opened = openAudioDatagram(key, empty, counter);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
  EXPECT_EQ(counter, 8u);

  EXPECT_FALSE(openAudioDatagram(key, Bytes(empty.begin(), empty.end() - 1), counter)) << "23 bytes";
  EXPECT_FALSE(openAudioDatagram(key, Bytes{}, counter));
  EXPECT_FALSE(openAudioDatagram(keyOf(3), sealed, counter)) << "another key";
  for (std::size_t at : {std::size_t{0}, std::size_t{8}, sealed.size() - 1}) {
    Bytes altered = sealed;
    altered[at] ^= 0x01;
    EXPECT_FALSE(openAudioDatagram(key, altered, counter)) << "byte " << at << " altered";
  }
}

TEST(UdpAudioCounter, WindowOfEightBelowTheHighestAndNoneOfTheReceiversOwn) {
  struct Case {
    uint64_t counter;
    uint64_t highest;
    bool accepted;
  };
  constexpr uint64_t top = uint64_t{1} << 63;
  const Case cases[] = {
      {1, 0, true},
      {101, 100, true},
      {100, 100, true},   // the same counter again
      {92, 100, true},    // 8 below
      {91, 100, false},   // 9 below
      {0, 7, true},
      {0, 8, true},
      {0, 9, false},
      {top - 1, 0, true},                       // the Mac's highest possible
      {top - 1, top - 1, true},
      {top, 0, false},                          // the receiver's half
      {kUdpAudioFirstSendCounter, 0, false},    // its own first "HI"
      {kUdpAudioFirstSendCounter + 5, 100, false},
      {~uint64_t{0}, 0, false},                 // would wrap in counter + 8
      {~uint64_t{0} - 3, 10, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(udpAudioCounterAcceptable(c.counter, c.highest), c.accepted)
        << "counter " << c.counter << " highest " << c.highest;
  }
}

}  // namespace
}  // namespace zorvane::ravozerade
