// UDP audio in process: a UdpAudio on a network thread of its own, and the
// test as the Mac with a UDP socket on 127.0.0.1: the "HI" keepalive and its
// counters, the acceptance window, what is ignored, and the receiver's own
// datagrams sent back to it. (A datagram larger than the receive buffer is
// in udp_audio_oversized_threads_test.cpp, which the Windows test program
// leaves out.)

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ravozerade/src/audio/audio_datagram.h"
#include "ravozerade/src/audio/udp_audio.h"
#include "ravozerade/src/stream/stream_messages.h"
#include "tests/support/receiver/udp_audio_driver.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using asio::ip::udp;
using test::hiCounter;
using Receiver = test::UdpAudioReceiver;
using MacSocket = test::MacUdpSocket;

constexpr auto kWait = 10s;

std::array<uint8_t, 32> randomKey() { return test::randomUdpKey(); }
Bytes pcmMessage(int16_t sample) { return test::onePcmSample(sample); }

class UdpAudioThreads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core::cryptoInit()); }
};

TEST_F(UdpAudioThreads, HiGoesOutAtOnceAndEvery250msUntilTheFirstAcceptedDatagram) {
  Receiver receiver;
  MacSocket mac;
  const auto key = randomKey();
  const auto offered = Clock::now();
  receiver.offer(mac.port(), key);

  std::vector<test::UdpReceived> his;
  for (int i = 0; i < 4; ++i) {
    auto hi = mac.receive(kWait);
    ASSERT_TRUE(hi) << "HI " << i;
    his.push_back(std::move(*hi));
  }
  EXPECT_LT(his[0].at - offered, 2s) << "the first HI goes out at once";
  for (std::size_t i = 0; i < his.size(); ++i) {
    EXPECT_EQ(hiCounter(his[i], key), kUdpAudioFirstSendCounter + i);
    if (i > 0) {
      EXPECT_GE(his[i].at - his[i - 1].at, 200ms) << "HI " << i;
      EXPECT_EQ(his[i].from, his[0].from) << "one socket";
    }
  }

  mac.send(sealAudioDatagram(key, 1, pcmMessage(11)), his[0].from);
  ASSERT_TRUE(test::waitFor([&] { return receiver.playedCount() == 1; }, kWait));
  EXPECT_EQ(receiver.played(), std::vector<int16_t>{11});
  // One HI may have crossed the datagram; then silence.
  const std::size_t crossed = mac.drain(100ms).size();
  EXPECT_LE(crossed, 1u);
  EXPECT_FALSE(mac.receive(700ms)) << "no HI after a datagram was accepted";

  // A second offer starts over: HI at once with the following counters,
  // and the window starts again from 0 (counter 1 plays although 1 was
  // the highest of the first offer).
  const auto key2 = randomKey();
  receiver.offer(mac.port(), key2);
  auto hi = mac.receive(kWait);
  ASSERT_TRUE(hi);
  EXPECT_EQ(hiCounter(*hi, key2), kUdpAudioFirstSendCounter + his.size() + crossed);
  EXPECT_NE(hi->from, his[0].from) << "a new socket";
  auto next = mac.receive(kWait);
  ASSERT_TRUE(next);
  EXPECT_EQ(hiCounter(*next, key2), kUdpAudioFirstSendCounter + his.size() + crossed + 1);
  mac.send(sealAudioDatagram(key, 2, pcmMessage(20)), hi->from);   // the old key
  mac.send(sealAudioDatagram(key2, 1, pcmMessage(21)), hi->from);
  ASSERT_TRUE(test::waitFor([&] { return receiver.playedCount() == 2; }, kWait));
  EXPECT_EQ(receiver.played(), (std::vector<int16_t>{11, 21}));
}

TEST_F(UdpAudioThreads, CounterWindowAcceptsEightBelowTheHighestAndRepeats) {
  Receiver receiver;
  MacSocket mac;
  const auto key = randomKey();
  receiver.offer(mac.port(), key);
  auto hi = mac.receive(kWait);
  ASSERT_TRUE(hi);
  // (counter, sample): the sample is what plays.
  const std::pair<uint64_t, int16_t> sent[] = {{100, 100}, {92, 92}, {91, 91}, {100, 1000}, {50, 50}, {101, 101}};
  for (const auto& [counter, sample] : sent) mac.send(sealAudioDatagram(key, counter, pcmMessage(sample)), hi->from);
  ASSERT_TRUE(test::waitFor([&] { return !receiver.played().empty() && receiver.played().back() == 101; }, kWait))
      << testing::PrintToString(receiver.played());
  EXPECT_EQ(receiver.played(), (std::vector<int16_t>{100, 92, 1000, 101}));
}

TEST_F(UdpAudioThreads, ShortForeignAndNonAudioDatagramsAreIgnoredAndTheLoopGoesOn) {
  Receiver receiver;
  MacSocket mac;
  const auto key = randomKey();
  receiver.offer(mac.port(), key);
  auto hi = mac.receive(kWait);
  ASSERT_TRUE(hi);
  const Bytes valid = sealAudioDatagram(key, 3, pcmMessage(3));
  mac.send(Bytes(valid.begin(), valid.begin() + 23), hi->from);               // 23 bytes
  mac.send(sealAudioDatagram(randomKey(), 4, pcmMessage(4)), hi->from);       // another key
  // None of them counted: the keepalive goes on.
  auto more = mac.receive(kWait);
  ASSERT_TRUE(more);
  EXPECT_EQ(hiCounter(*more, key), kUdpAudioFirstSendCounter + 1);
  mac.send(valid, hi->from);
  ASSERT_TRUE(test::waitFor([&] { return receiver.playedCount() == 1; }, kWait));
  EXPECT_EQ(receiver.played(), std::vector<int16_t>{3});
}

TEST_F(UdpAudioThreads, EmptyDatagramCountsAsAcceptedAndPlaysNothing) {
  Receiver receiver;
  MacSocket mac;
  const auto key = randomKey();
  receiver.offer(mac.port(), key);
  auto hi = mac.receive(kWait);
  ASSERT_TRUE(hi);
  const Bytes empty = sealAudioDatagram(key, 1, {});
  ASSERT_EQ(empty.size(), 24u);
  mac.send(empty, hi->from);
  // An authenticated datagram that is not AudioPcm counts as well.
  mac.send(sealAudioDatagram(key, 2, Bytes{9, 1, 2}), hi->from);
  mac.drain(400ms);
  EXPECT_FALSE(mac.receive(700ms)) << "the keepalive stopped";
  EXPECT_EQ(receiver.playedCount(), 0u);
  mac.send(sealAudioDatagram(key, 3, pcmMessage(33)), hi->from);
  ASSERT_TRUE(test::waitFor([&] { return receiver.playedCount() == 1; }, kWait));
}

// Both directions use one key, so the receiver's own "HI" sent back to it
// opens. Its counter (2^63 + n) must not become the highest, or every later
// datagram of the Mac (counters from 1) would fall outside the window.
TEST_F(UdpAudioThreads, ReflectedHiNeitherSilencesTheMacNorStopsTheKeepalive) {
  Receiver receiver;
  MacSocket mac;
  MacSocket attacker;
  const auto key = randomKey();
  receiver.offer(mac.port(), key);
  auto hi = mac.receive(kWait);
  ASSERT_TRUE(hi);
  attacker.send(hi->bytes, hi->from);
  mac.send(hi->bytes, hi->from);
  auto next = mac.receive(kWait);
  ASSERT_TRUE(next) << "a reflected HI is not an accepted datagram";
  attacker.send(next->bytes, next->from);
  mac.send(sealAudioDatagram(key, 1, pcmMessage(1)), hi->from);
  mac.send(sealAudioDatagram(key, 2, pcmMessage(2)), hi->from);
  attacker.send(next->bytes, next->from);
  mac.send(sealAudioDatagram(key, 3, pcmMessage(3)), hi->from);
  ASSERT_TRUE(test::waitFor([&] { return receiver.playedCount() == 3; }, kWait))
      << testing::PrintToString(receiver.played());
  EXPECT_EQ(receiver.played(), (std::vector<int16_t>{1, 2, 3}));
}

TEST_F(UdpAudioThreads, StopClosesTheSocketAndEndsTheKeepalive) {
  Receiver receiver;
  MacSocket mac;
  const auto key = randomKey();
  receiver.offer(mac.port(), key);
  auto hi = mac.receive(kWait);
  ASSERT_TRUE(hi);
  receiver.stop();
  mac.drain(300ms);
  EXPECT_FALSE(mac.receive(600ms)) << "no HI after stop";
  mac.send(sealAudioDatagram(key, 1, pcmMessage(1)), hi->from);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(receiver.playedCount(), 0u);
}

// Before the Mac's socket exists, the first "HI" finds no one (an ICMP port
// unreachable, which Windows reports as an error of the next receive on
// the socket). That concerns one datagram: the receive loop goes on, and
// the Mac's audio plays once its socket is there.
TEST_F(UdpAudioThreads, HiToAPortWithNoSocketYetDoesNotEndTheReceiveLoop) {
  uint16_t port = 0;
  {
    MacSocket placeholder;
    port = placeholder.port();
  }
  Receiver receiver;
  const auto key = randomKey();
  receiver.offer(port, key);
  ASSERT_TRUE(receiver.caughtUp(kWait)) << "the offer never ran";  // its first HI has found nothing
  std::optional<MacSocket> mac;
  try {
    mac.emplace(port);
  } catch (const std::system_error& e) {
    GTEST_SKIP() << "the port was taken meanwhile: " << e.what();
  }
  auto hi = mac->receive(kWait);
  ASSERT_TRUE(hi);
  EXPECT_GE(hiCounter(*hi, key), kUdpAudioFirstSendCounter);
  mac->send(sealAudioDatagram(key, 1, pcmMessage(5)), hi->from);
  ASSERT_TRUE(test::waitFor([&] { return receiver.playedCount() == 1; }, kWait));
}

// The link's address is used as it stands, an IPv6 one too (the link may
// have reached the Mac over IPv6 alone).
TEST_F(UdpAudioThreads, AnIPv6AddressOfTheLinkIsUsedAsItStands) {
  asio::io_context io;
  udp::socket v6(io);
  std::error_code error;
  v6.open(udp::v6(), error);
  if (!error) v6.bind(udp::endpoint(asio::ip::make_address("::1"), 0), error);
  if (error) GTEST_SKIP() << "no IPv6 loopback here: " << error.message();
  Receiver receiver("::1");
  const auto key = randomKey();
  receiver.offer(v6.local_endpoint().port(), key);
  v6.non_blocking(true);
  std::array<uint8_t, 64> buffer{};
  udp::endpoint from;
  std::size_t n = 0;
  ASSERT_TRUE(test::waitFor([&] {
    std::error_code e;
    n = v6.receive_from(asio::buffer(buffer), from, 0, e);
    return !e;
  }, kWait));
  EXPECT_EQ(n, 26u);
  EXPECT_TRUE(from.address().is_v6());
}

}  // namespace
}  // namespace zorvane::ravozerade
