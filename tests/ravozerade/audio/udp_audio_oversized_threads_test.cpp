// A datagram larger than the receiver's 2048-byte receive buffer, from
// anyone: Linux cuts it (it then fails to authenticate), Windows reports the
// receive as failed with a message-size error. Either way it concerns that
// datagram alone: the loop goes on and the Mac's audio still plays.
// Not in the Windows test program: Wine corrupts the process's memory after
// completing such a receive.

#include <gtest/gtest.h>

#include <chrono>

#include "ravozerade/src/audio/audio_datagram.h"
#include "tests/support/receiver/udp_audio_driver.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;

TEST(UdpAudioOversizedThreads, DatagramLargerThanTheBufferIsIgnoredAndTheLoopGoesOn) {
  ASSERT_TRUE(core::cryptoInit());
  test::UdpAudioReceiver receiver;
  test::MacUdpSocket mac;
  test::MacUdpSocket stranger;
  const auto key = test::randomUdpKey();
  receiver.offer(mac.port(), key);
  auto hi = mac.receive(10s);
  ASSERT_TRUE(hi);
  stranger.send(test::UdpBytes(2100, 0xAB), hi->from);
  // A sealed one too large as well: cut, it no longer authenticates.
  test::UdpBytes big = test::onePcmSample(1);
  big.resize(3000, 0);
  stranger.send(sealAudioDatagram(key, 1, big), hi->from);
  auto more = mac.receive(10s);
  ASSERT_TRUE(more) << "nothing was accepted: the keepalive goes on";
  EXPECT_EQ(test::hiCounter(*more, key), kUdpAudioFirstSendCounter + 1);
  mac.send(sealAudioDatagram(key, 2, test::onePcmSample(2)), hi->from);
  ASSERT_TRUE(test::waitFor([&] { return receiver.playedCount() == 1; }, 10s));
  EXPECT_EQ(receiver.played(), std::vector<int16_t>{2});
}

}  // namespace
}  // namespace zorvane::ravozerade
