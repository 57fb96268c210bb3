// The receiver's UDP audio under whatever reaches its port: the real UdpAudio
// on loopback, told of a Mac (a socket of this program) by an offer with a
// key from the input; the Mac learns the receiver's port from its first "HI"
// and then sends the input's datagrams. A model of the acceptance rule runs
// alongside: a datagram plays exactly when it opens under the offer's key,
// its counter is in the Mac's half and within the window of the highest
// accepted so far, and its plaintext is a valid AudioPcm. Every datagram is
// also opened directly: only what this program sealed may open, and then to
// exactly what was sealed. The keepalive goes on as the model says: one more
// "HI", under the next counter, each time its interval passes until the first
// datagram is accepted, and none after.
//
// The input: 32 key bytes, then datagrams, each a kind byte and a length byte
// and that many bytes:
//   0  the bytes sealed with the key under a counter (8 more bytes)
//   1  the bytes as they stand (a datagram of any shape)
//   2  as 0, with one byte altered after sealing
//   3  the receiver's own "HI", sent back to it
//   4  no datagram: the keepalive's interval passes (no length byte)
// (sealed datagrams may be larger than the receiver's buffer, 2048 bytes).
// Everything runs on this thread (io_context::poll); nothing waits. Time is
// this program's: the keepalive's waits are kept here and end only where the
// input says, so a run never depends on how fast the machine is.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/run_ready.h"
#include "ravozerade/src/audio/audio_datagram.h"
#include "ravozerade/src/audio/udp_audio.h"
#include "ravozerade/src/stream/stream_messages.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/crypto.h"

using namespace zorvane;
using namespace zorvane::ravozerade;

namespace {

using zorvane::fuzz::check;
using zorvane::fuzz::Reader;
using zorvane::fuzz::runReady;

// One receiver and one Mac socket for the whole run.
struct Rig {
  asio::io_context io;
  asio::ip::udp::socket mac{io};
  std::vector<AudioPcm> played;
  // The keepalive's wait that has not ended: UdpAudio waits for one at a
  // time, and a later one replaces it.
  std::function<void()> keepaliveDue;
  std::unique_ptr<UdpAudio> audio;

  Rig() {
    mac.open(asio::ip::udp::v4());
    mac.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    mac.non_blocking(true);
    audio = std::make_unique<UdpAudio>(
        io, [this](AudioPcm pcm) { played.push_back(std::move(pcm)); },
        [this](std::chrono::milliseconds interval, std::function<void()> then) {
          check(interval == UdpAudio::kKeepaliveInterval);
          keepaliveDue = std::move(then);
        });
  }

  // The interval of the keepalive's wait passes.
  void keepaliveInterval() {
    std::function<void()> due = std::move(keepaliveDue);
    keepaliveDue = nullptr;
    if (due) due();
  }

  // The receiver's "HI" that waits at the Mac, if one does, and its counter;
  // anything else there is a fault.
  std::optional<std::vector<uint8_t>> hi(const std::array<uint8_t, 32>& key, asio::ip::udp::endpoint& from,
                                         uint64_t& counter) {
    std::optional<std::vector<uint8_t>> datagram = receive(from);
    if (!datagram) return std::nullopt;
    const std::optional<std::vector<uint8_t>> plain = openAudioDatagram(key, *datagram, counter);
    check(plain == std::vector<uint8_t>({'H', 'I'}) && counter >= kUdpAudioFirstSendCounter);
    return datagram;
  }

  // The next datagram the receiver sent, with its sender.
  std::optional<std::vector<uint8_t>> receive(asio::ip::udp::endpoint& from) {
    std::array<uint8_t, 2048> buffer{};
    std::error_code error;
    const std::size_t n = mac.receive_from(asio::buffer(buffer), from, 0, error);
    if (error) return std::nullopt;
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)core::cryptoInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig;
  if (size < 32) return 0;
  Reader in(data, size);
  AudioUdpOffer offer;
  for (uint8_t& b : offer.key) b = in.byte();
  offer.port = rig->mac.local_endpoint().port();

  // The offer restarts UDP audio; its first "HI" tells the Mac where to send.
  // Every "HI" of earlier offers was read in their own runs.
  rig->audio->start(offer, rig->mac.local_endpoint().address());
  runReady(rig->io);
  asio::ip::udp::endpoint receiver;
  uint64_t lastHi = 0;
  const std::optional<std::vector<uint8_t>> hi = rig->hi(offer.key, receiver, lastHi);
  check(hi.has_value());
  asio::ip::udp::endpoint none;
  check(!rig->receive(none).has_value());

  rig->played.clear();
  std::vector<AudioPcm> expected;
  uint64_t highest = 0;
  bool accepted = false;  // a datagram was accepted since the offer
  for (int datagrams = 0; !in.done() && datagrams < 64; ++datagrams) {
    const uint8_t kind = in.byte() % 5;
    if (kind == 4) {
      rig->keepaliveInterval();
      runReady(rig->io);
      asio::ip::udp::endpoint from;
      uint64_t counter = 0;
      const bool sent = rig->hi(offer.key, from, counter).has_value();
      check(sent == !accepted);
      if (sent) {
        check(counter == lastHi + 1 && from == receiver);
        lastHi = counter;
      }
      continue;
    }
    std::vector<uint8_t> datagram;
    std::optional<std::vector<uint8_t>> sealed;
    uint64_t counter = 0;
    if (kind == 3) {
      datagram = *hi;
    } else {
      if (kind != 1) counter = in.u64();
      std::vector<uint8_t> bytes = in.bytes(in.byte() * 8u);
      if (kind == 1) {
        datagram = std::move(bytes);
      } else {
        datagram = sealAudioDatagram(offer.key, counter, bytes);
        if (kind == 2) {
          datagram[bytes.size() % datagram.size()] ^= 0x40;
        } else {
          sealed = std::move(bytes);
        }
      }
    }

    uint64_t opened = 0;
    const std::optional<std::vector<uint8_t>> plain = openAudioDatagram(offer.key, datagram, opened);
    if (kind == 0) {
      check(plain == sealed && opened == counter);
    } else if (kind == 3) {
      check(plain.has_value() && opened >= kUdpAudioFirstSendCounter);
    } else {
      check(!plain.has_value());  // no tag can be forged
    }
    // A datagram larger than the receiver's buffer arrives cut and cannot open.
    const bool fits = datagram.size() <= UdpAudio::kReceiveBufferBytes;
    if (plain && fits && udpAudioCounterAcceptable(opened, highest)) {
      check((opened >> 63) == 0 && opened + kUdpAudioCounterWindow >= highest);
      if (opened > highest) highest = opened;
      accepted = true;
      if (std::optional<AudioPcm> pcm = parseAudioPcm(*plain)) expected.push_back(std::move(*pcm));
    } else if (plain && fits) {
      check((opened >> 63) != 0 || opened + kUdpAudioCounterWindow < highest);
    }

    std::error_code error;
    rig->mac.send_to(asio::buffer(datagram), receiver, 0, error);
    runReady(rig->io);
  }
  check(rig->played == expected);
  return 0;
}
