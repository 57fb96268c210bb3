#pragma once
// The UDP side of the Mac's audio. After an AudioUdpOffer (its port and a
// fresh 32-byte key) the receiver opens a UDP socket of its own, receives
// sealed AudioPcm datagrams from the Mac (audio_datagram.h) and plays them,
// and sends "HI" to the offered port at once and every 250 ms until the
// first datagram from the Mac is accepted, so the Mac learns where to send.
//
//   offer       stop what runs; Mac address = the address the stream link
//               that brought the offer is connected to (none: UDP audio
//               stays off) with the offered port; new socket bound to an
//               ephemeral port; receive; keepalive. Not the host's name
//               looked up again: of a name's addresses only the one the link
//               reached is known to be the Mac's
//   datagram    opened with the key; accepted when its counter is in the
//               Mac's space (top bit clear) and counter + 8 >= the highest
//               accepted; then played. Anything else is ignored silently;
//               so is a receive error that concerns one datagram (too
//               large, ICMP unreachable), any other error ends the loop
//   keepalive   "HI" sealed with the receiver's own counter, which starts at
//               2^63 + 1 and only rises during the run
//   stop        timer cancelled, socket closed, highest and accepted count 0
//
// Both sides seal with the same key, so a datagram of the receiver's own
// ("HI") sent back to it opens; its counter, in the receiver's half of the
// number space, would otherwise lift the highest counter far above the
// Mac's and silence the Mac's audio until the next offer. The sender's
// address is not compared: the key alone decides.
//
// Everything runs on the network thread (the io_context's one thread), so
// nothing here is locked. Must outlive the io_context's run: the owner joins
// the network thread before destroying it.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/time/timed_wait.h"
#include "ravozerade/src/stream/stream_messages.h"
#include "zorvane/core/asio.h"

namespace zorvane::ravozerade {

inline constexpr uint64_t kUdpAudioFirstSendCounter = (uint64_t{1} << 63) + 1;
inline constexpr uint64_t kUdpAudioCounterWindow = 8;

// The acceptance rule for a counter from the Mac, given the highest one
// accepted since the offer (0 at first).
bool udpAudioCounterAcceptable(uint64_t counter, uint64_t highest);

class UdpAudio {
 public:
  static constexpr std::chrono::milliseconds kKeepaliveInterval{250};
  static constexpr std::size_t kReceiveBufferBytes = 2048;

  // play receives each valid AudioPcm of an accepted datagram. The waits
  // between keepalives run on a steady_timer unless `wait` is given.
  UdpAudio(asio::io_context& io, std::function<void(AudioPcm)> play, core::TimedWait wait = {});
  ~UdpAudio();
  UdpAudio(const UdpAudio&) = delete;
  UdpAudio& operator=(const UdpAudio&) = delete;

  // A valid AudioUdpOffer from the link, and the address that link is
  // connected to: restarts UDP audio from scratch.
  void start(const AudioUdpOffer& offer, const std::optional<asio::ip::address>& mac);
  // On every close of the link and at the audio-only shutdown.
  void stop();

 private:
  using Socket = asio::ip::udp::socket;

  void startReceive(const std::shared_ptr<Socket>& socket);
  void onDatagram(const std::shared_ptr<Socket>& socket, const std::error_code& error, std::size_t bytes);
  void sendKeepalive();

  asio::io_context& io_;
  const std::function<void(AudioPcm)> play_;

  std::shared_ptr<Socket> socket_;  // empty while UDP audio is off
  std::array<uint8_t, 32> key_{};
  asio::ip::udp::endpoint macEndpoint_;
  std::array<uint8_t, kReceiveBufferBytes> rxBuffer_{};
  asio::ip::udp::endpoint rxFrom_;  // filled by each receive, not used
  uint64_t sendCounter_ = kUdpAudioFirstSendCounter;
  uint64_t highestCounter_ = 0;
  uint64_t acceptedCount_ = 0;
  asio::steady_timer keepaliveTimer_;
  const core::TimedWait keepaliveWait_;
  // Raised by stop, so a wait that completed just before it was cancelled
  // does not send for an offer that is gone.
  uint64_t keepaliveGeneration_ = 0;
};

}  // namespace zorvane::ravozerade
