#include "ravozerade/src/audio/udp_audio.h"

#include <optional>
#include <utility>
#include <vector>

#include "ravozerade/src/audio/audio_datagram.h"
#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {
namespace {

constexpr uint64_t kReceiverCounterBit = uint64_t{1} << 63;
constexpr std::array<uint8_t, 2> kKeepaliveText = {'H', 'I'};

bool isDatagramError(const std::error_code& error) {
  return error == asio::error::message_size || error == asio::error::connection_refused ||
         error == asio::error::connection_reset;
}

}  // namespace

bool udpAudioCounterAcceptable(uint64_t counter, uint64_t highest) {
  // The receiver's own half first: a reflected "HI" must never count, and a
  // counter below 2^63 cannot wrap in the sum.
  if ((counter & kReceiverCounterBit) != 0) return false;
  return counter + kUdpAudioCounterWindow >= highest;
}

UdpAudio::UdpAudio(asio::io_context& io, std::function<void(AudioPcm)> play, core::TimedWait wait)
    : io_(io),
      play_(std::move(play)),
      keepaliveTimer_(io),
      keepaliveWait_(wait ? std::move(wait) : core::steadyTimerWait(keepaliveTimer_)) {}

UdpAudio::~UdpAudio() {
  std::error_code ignored;
  if (socket_) socket_->close(ignored);
  core::secureWipe(key_.data(), key_.size());
}

void UdpAudio::start(const AudioUdpOffer& offer, const std::optional<asio::ip::address>& mac) {
  stop();
  if (!mac) return;  // off until the next offer
  key_ = offer.key;
  macEndpoint_ = asio::ip::udp::endpoint(*mac, offer.port);

  auto socket = std::make_shared<Socket>(io_);
  std::error_code error;
  const auto family = macEndpoint_.protocol();
  socket->open(family, error);
  // Bound before anything is sent, so it can receive at once.
  if (!error) socket->bind(asio::ip::udp::endpoint(family, 0), error);
  if (error) return;
  socket_ = socket;
  startReceive(socket_);
  sendKeepalive();
}

void UdpAudio::stop() {
  ++keepaliveGeneration_;
  keepaliveTimer_.cancel();
  if (socket_) {
    std::error_code ignored;
    socket_->close(ignored);
    socket_.reset();
  }
  highestCounter_ = 0;
  acceptedCount_ = 0;
}

void UdpAudio::startReceive(const std::shared_ptr<Socket>& socket) {
  if (!socket->is_open()) return;
  socket->async_receive_from(asio::buffer(rxBuffer_), rxFrom_,
                             [this, socket](const std::error_code& error, std::size_t bytes) {
                               onDatagram(socket, error, bytes);
                             });
}

void UdpAudio::onDatagram(const std::shared_ptr<Socket>& socket, const std::error_code& error, std::size_t bytes) {
  // A socket replaced by a newer offer, or closed by stop, ends this loop.
  if (socket != socket_) return;
  if (error) {
    // Errors that a connectionless socket reports for one datagram alone
    // (Windows: one larger than the buffer, or an ICMP "port unreachable"
    // after a "HI" sent before the Mac's socket was there) must not end the
    // loop: anyone could then silence the Mac's audio with one datagram.
    if (isDatagramError(error)) startReceive(socket);
    return;
  }
  uint64_t counter = 0;
  std::optional<std::vector<uint8_t>> plaintext =
      openAudioDatagram(key_, std::span<const uint8_t>(rxBuffer_.data(), bytes), counter);
  if (plaintext && udpAudioCounterAcceptable(counter, highestCounter_)) {
    if (counter > highestCounter_) highestCounter_ = counter;
    ++acceptedCount_;
    // Duplicates within the window are not detected: they play again.
    if (std::optional<AudioPcm> pcm = parseAudioPcm(*plaintext)) {
      if (play_) play_(std::move(*pcm));
    }
  }
  startReceive(socket);
}

void UdpAudio::sendKeepalive() {
  if (!socket_ || !socket_->is_open() || acceptedCount_ > 0) return;
  const std::vector<uint8_t> datagram = sealAudioDatagram(key_, sendCounter_, kKeepaliveText);
  ++sendCounter_;
  std::error_code ignored;
  socket_->send_to(asio::buffer(datagram), macEndpoint_, 0, ignored);
  keepaliveWait_(kKeepaliveInterval, [this, generation = keepaliveGeneration_] {
    if (generation == keepaliveGeneration_) sendKeepalive();
  });
}

}  // namespace zorvane::ravozerade
