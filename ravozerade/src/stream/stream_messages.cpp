/*
 * Decoders check the type byte and the length before any fixed-offset little-endian read, fill the
 * struct and reject out-of-range fields by returning nullopt. Encoders are each one ByteWriter
 * chain starting with the type byte, ending in `take` to hand over the vector.
 */
#include "ravozerade/src/stream/stream_messages.h"

#include <algorithm>

#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {

namespace {

// Little-endian reads at a fixed offset; callers check the length first.
uint16_t readU16(std::span<const uint8_t> m, std::size_t at) {
  // Both bytes promote to int before the shift, so bytes 34 12 give 0x1234 without overflow.
  return static_cast<uint16_t>(m[at] | (m[at + 1] << 8));
}

uint32_t readU32(std::span<const uint8_t> m, std::size_t at) {
  return static_cast<uint32_t>(m[at]) | (static_cast<uint32_t>(m[at + 1]) << 8) |
         (static_cast<uint32_t>(m[at + 2]) << 16) | (static_cast<uint32_t>(m[at + 3]) << 24);
}

bool hasType(std::span<const uint8_t> m, StreamMsgType type) {
  return !m.empty() && m[0] == static_cast<uint8_t>(type);
}

}  // namespace

// Each AudioUdpOffer object wipes its own key bytes when it is destroyed.
AudioUdpOffer::~AudioUdpOffer() { core::secureWipe(key.data(), key.size()); }

ByteWriter& ByteWriter::u8(uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

// Lowest byte first: u16(0x1234) pushes 34 then 12.
ByteWriter& ByteWriter::u16(uint16_t value) {
  for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

ByteWriter& ByteWriter::u32(uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

ByteWriter& ByteWriter::u64(uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

std::optional<StreamMsgType> peekType(std::span<const uint8_t> message) {
  // Only 1 to 10, the enum's range; byte 0 or 11 and above yields nothing.
  if (message.empty() || message[0] < 1 || message[0] > 10) return std::nullopt;
  return static_cast<StreamMsgType>(message[0]);
}

std::optional<VideoConfig> parseVideoConfig(std::span<const uint8_t> message) {
  if (!hasType(message, StreamMsgType::VideoConfig) || message.size() < kVideoConfigMinBytes) return std::nullopt;
  // Byte 1 is the version and byte 12 the codec; both must be 1, and bytes 8 to 11 are kept as
  // `reserved`.
  if (message[1] != 1 || message[12] != 1) return std::nullopt;  // version, codec
  VideoConfig config;
  config.width = readU16(message, 2);
  config.height = readU16(message, 4);
  config.refreshHz = readU16(message, 6);
  config.reserved = readU32(message, 8);
  config.codec = message[12];
  // A size below 16 in either direction is refused; 1920 by 1080 passes.
  if (config.width < 16 || config.height < 16) return std::nullopt;
  return config;
}

std::optional<StreamStats> parseStats(std::span<const uint8_t> message) {
  // 21 bytes is the type byte plus five u32 at offsets 1, 5, 9, 13 and 17; any bytes beyond are
  // ignored.
  if (!hasType(message, StreamMsgType::Stats) || message.size() < kStatsMinBytes) return std::nullopt;
  StreamStats stats;
  stats.latencyMedianUs = readU32(message, 1);
  stats.latencyP95Us = readU32(message, 5);
  stats.bitrateKbps = readU32(message, 9);
  stats.fps = readU32(message, 13);
  stats.framesDropped = readU32(message, 17);
  return stats;
}

std::optional<AudioPcm> parseAudioPcm(std::span<const uint8_t> message) {
  if (!hasType(message, StreamMsgType::AudioPcm) || message.size() < kAudioPcmHeaderBytes) return std::nullopt;
  const uint32_t rate = readU32(message, 1);
  const uint8_t channels = message[5];
  const std::size_t body = message.size() - kAudioPcmHeaderBytes;
  if (rate < kMinAudioRateHz || rate > kMaxAudioRateHz) return std::nullopt;
  if (channels != 1 && channels != 2) return std::nullopt;
  // A 10-byte message at 48000 Hz stereo has a 4-byte body, giving 2 samples; an odd or empty body
  // is refused.
  if (body == 0 || body % 2 != 0) return std::nullopt;
  AudioPcm pcm;
  pcm.sampleRate = rate;
  pcm.channels = channels;
  pcm.samples.resize(body / 2);
  for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
    // The cast keeps the bits, so bytes FF FF read as -1.
    pcm.samples[i] = static_cast<int16_t>(readU16(message, kAudioPcmHeaderBytes + 2 * i));
  }
  return pcm;
}

std::optional<AudioUdpOffer> parseAudioUdpOffer(std::span<const uint8_t> message) {
  // 35 bytes is the type byte, a u16 port and the 32-byte key, so the copy from byte 3 fills the
  // key exactly.
  if (!hasType(message, StreamMsgType::AudioUdpOffer) || message.size() != kAudioUdpOfferBytes) {
    return std::nullopt;
  }
  std::optional<AudioUdpOffer> offer(std::in_place);
  offer->port = readU16(message, 1);
  std::copy(message.begin() + 3, message.end(), offer->key.begin());
  return offer;
}

std::vector<uint8_t> encodeKeyframeRequest() {
  return ByteWriter().u8(static_cast<uint8_t>(StreamMsgType::KeyframeRequest)).take();
}

std::vector<uint8_t> encodeFrameShown(const FrameShown& shown) {
  // 13 bytes: type, u32 frame id, u64 timestamp.
  return ByteWriter()
      .u8(static_cast<uint8_t>(StreamMsgType::FrameShown))
      .u32(shown.frameId)
      .u64(shown.timestampUs)
      .take();
}

std::vector<uint8_t> encodePointerInput(const PointerInput& pointer) {
  return ByteWriter()
      .u8(static_cast<uint8_t>(StreamMsgType::PointerInput))
      .u16(pointer.x)
      .u16(pointer.y)
      .u8(pointer.buttons)
      .take();
}

std::vector<uint8_t> encodeScrollInput(const ScrollInput& scroll) {
  // The signed scroll values keep their bits: -120 goes out as 0xFF88.
  return ByteWriter()
      .u8(static_cast<uint8_t>(StreamMsgType::ScrollInput))
      .u16(static_cast<uint16_t>(scroll.vertical))
      .u16(static_cast<uint16_t>(scroll.horizontal))
      .take();
}

std::vector<uint8_t> encodeKeyInput(const KeyInput& key) {
  return ByteWriter()
      .u8(static_cast<uint8_t>(StreamMsgType::KeyInput))
      .u16(key.usage)
      .u8(key.down ? 1 : 0)
      .take();
}

}  // namespace zorvane::ravozerade
