#pragma once
// Drives ravozerade::UdpAudio in process: the receiver's UDP audio on a
// network thread of its own with what it played, and the Mac's side as a
// plain UDP socket on 127.0.0.1 that the test uses synchronously.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ravozerade/src/audio/udp_audio.h"
#include "zorvane/core/asio.h"

namespace zorvane::test {

using UdpBytes = std::vector<uint8_t>;

std::array<uint8_t, 32> randomUdpKey();
// An AudioPcm message of one mono 48 kHz sample: the sample names it.
UdpBytes onePcmSample(int16_t sample);

class UdpAudioReceiver {
 public:
  // mac: the address of the Mac's stream link, which UDP audio goes to.
  explicit UdpAudioReceiver(const std::string& mac = "127.0.0.1");
  // Stops UDP audio on the network thread, then joins it.
  ~UdpAudioReceiver();
  UdpAudioReceiver(const UdpAudioReceiver&) = delete;
  UdpAudioReceiver& operator=(const UdpAudioReceiver&) = delete;

  void offer(uint16_t port, const std::array<uint8_t, 32>& key);
  void stop();
  // Waits until what was asked of the network thread so far has run there
  // (after an offer: its first "HI" has gone out); false after timeout.
  bool caughtUp(std::chrono::milliseconds timeout);
  // The first sample of each message played, in order (-1: none).
  std::vector<int16_t> played();
  std::size_t playedCount();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  const asio::ip::address mac_;
  ravozerade::UdpAudio udp_;
  std::mutex mutex_;
  std::vector<std::vector<int16_t>> played_;
  std::thread thread_;
};

struct UdpReceived {
  UdpBytes bytes;
  asio::ip::udp::endpoint from;
  std::chrono::steady_clock::time_point at;
};

class MacUdpSocket {
 public:
  // On 127.0.0.1, an ephemeral port unless given.
  explicit MacUdpSocket(uint16_t port = 0);
  uint16_t port() const;

  std::optional<UdpReceived> receive(std::chrono::milliseconds timeout);
  void send(const UdpBytes& datagram, const asio::ip::udp::endpoint& to);
  // Everything that arrives within `quiet` of the last one.
  std::vector<UdpReceived> drain(std::chrono::milliseconds quiet);

 private:
  asio::io_context io_;
  asio::ip::udp::socket socket_;
};

// The counter of a "HI" from the receiver; a test failure when it is not
// one, sealed with key.
uint64_t hiCounter(const UdpReceived& datagram, const std::array<uint8_t, 32>& key);

}  // namespace zorvane::test
