/*
 * UdpAudioReceiver owns an io_context that runs on its own thread, kept alive by a work guard.
 * Every call into UdpAudio is posted there, and the play callback stores each message's samples
 * under mutex_ for the test thread. MacUdpSocket is the Mac's end: a non-blocking socket that the
 * test thread polls with 1 ms sleeps. hiCounter opens a received datagram with the offer's key and
 * records gtest failures when it is not a 26-byte "HI".
 */
#include "tests/support/receiver/udp_audio_driver.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <future>
#include <memory>

#include "ravozerade/src/audio/audio_datagram.h"
#include "ravozerade/src/stream/stream_messages.h"

namespace zorvane::test {

using asio::ip::udp;
using Clock = std::chrono::steady_clock;

std::array<uint8_t, 32> randomUdpKey() {
  std::array<uint8_t, 32> key{};
  randombytes_buf(key.data(), key.size());
  return key;
}

UdpBytes onePcmSample(int16_t sample) {
  ravozerade::ByteWriter w;
  // The sample goes out as its 16-bit bit pattern: -1 is written as 0xFFFF.
  w.u8(9).u32(48000).u8(1).u16(static_cast<uint16_t>(sample));
  return w.take();
}

// Members are built in declaration order, so io_ exists before the guard and udp_ use it. The
// callback runs on the network thread, hence the lock.
UdpAudioReceiver::UdpAudioReceiver(const std::string& mac)
    : work_(asio::make_work_guard(io_)), mac_(asio::ip::make_address(mac)), udp_(io_, [this](ravozerade::AudioPcm pcm) {
        std::lock_guard lock(mutex_);
        played_.push_back(pcm.samples);
      }) {
  // The thread starts last, after udp_ and the mutex it touches are built.
  thread_ = std::thread([this] { io_.run(); });
}

UdpAudioReceiver::~UdpAudioReceiver() {
  // The stop is queued before the guard is released, so it runs on the network thread. run() then
  // returns once no work is left, and join waits for that.
  asio::post(io_, [this] { udp_.stop(); });
  work_.reset();
  thread_.join();
}

void UdpAudioReceiver::offer(uint16_t port, const std::array<uint8_t, 32>& key) {
  ravozerade::AudioUdpOffer offer;
  offer.port = port;
  offer.key = key;
  // The offer is captured by value because the handler runs later, on the network thread.
  asio::post(io_, [this, offer] { udp_.start(offer, mac_); });
}

void UdpAudioReceiver::stop() {
  asio::post(io_, [this] { udp_.stop(); });
}

bool UdpAudioReceiver::caughtUp(std::chrono::milliseconds timeout) {
  // The network thread runs what is posted in order.
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  asio::post(io_, [ran] { ran->set_value(); });
  return done.wait_for(timeout) == std::future_status::ready;
}

std::vector<int16_t> UdpAudioReceiver::played() {
  std::lock_guard lock(mutex_);
  std::vector<int16_t> out;
  // A message with no samples reads as -1, the same as a played sample of -1.
  for (const auto& samples : played_) out.push_back(samples.empty() ? int16_t{-1} : samples.front());
  return out;
}

std::size_t UdpAudioReceiver::playedCount() {
  std::lock_guard lock(mutex_);
  return played_.size();
}

// Port 0 lets the system choose; port() reports the one bound.
MacUdpSocket::MacUdpSocket(uint16_t port) : socket_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), port)) {
  socket_.non_blocking(true);
}

uint16_t MacUdpSocket::port() const { return socket_.local_endpoint().port(); }

std::optional<UdpReceived> MacUdpSocket::receive(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::array<uint8_t, 2048> buffer{};
  udp::endpoint from;
  for (;;) {
    std::error_code error;
    // Non-blocking, so with nothing queued this returns an error at once, and the loop polls until
    // the deadline.
    const std::size_t n = socket_.receive_from(asio::buffer(buffer), from, 0, error);
    if (!error) return UdpReceived{UdpBytes(buffer.begin(), buffer.begin() + static_cast<long>(n)), from, Clock::now()};
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void MacUdpSocket::send(const UdpBytes& datagram, const udp::endpoint& to) {
  std::error_code ignored;
  // Send errors are dropped; the test sees their effect only through what arrives.
  socket_.send_to(asio::buffer(datagram), to, 0, ignored);
}

std::vector<UdpReceived> MacUdpSocket::drain(std::chrono::milliseconds quiet) {
  std::vector<UdpReceived> out;
  while (auto r = receive(quiet)) out.push_back(std::move(*r));
  return out;
}

uint64_t hiCounter(const UdpReceived& datagram, const std::array<uint8_t, 32>& key) {
  uint64_t counter = 0;
  auto plain = ravozerade::openAudioDatagram(key, datagram.bytes, counter);
  EXPECT_TRUE(plain) << "a datagram that does not open under the offer's key";
  EXPECT_EQ(datagram.bytes.size(), 26u);
  if (!plain || *plain != UdpBytes{'H', 'I'}) ADD_FAILURE() << "not HI";
  // The counter is returned even after a failure, holding whatever openAudioDatagram left in it,
  // starting from 0.
  return counter;
}

}  // namespace zorvane::test
