#pragma once
// The application messages of the stream link between the receiver and the
// Mac. One message per decrypted transport frame: byte 0 is the type, every
// multi-byte integer after it is little-endian, fields follow without gaps,
// and there is no length or checksum inside (the link frames and
// authenticates). A UDP audio datagram's plaintext is an AudioPcm message too.
//
// Decoders never throw and never read past the span: a message that is too
// short or fails a check is simply not produced. Encoders return a fresh
// vector for SecureLink::send.
//
//   type  name             direction       length
//   1     VideoConfig      Mac -> here     >= 13      decoded
//   2     VideoFragment    Mac -> here     >= 18      FragmentAssembler
//   3     KeyframeRequest  here -> Mac     1          encoded
//   4     FrameShown       here -> Mac     13         encoded
//   5     PointerInput     here -> Mac     6          encoded
//   6     ScrollInput      here -> Mac     5          encoded
//   7     KeyInput         here -> Mac     4          encoded
//   8     Stats            Mac -> here     >= 21      decoded
//   9     AudioPcm         Mac -> here     even, >= 8 decoded
//   10    AudioUdpOffer    Mac -> here     35         decoded

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zorvane::ravozerade {

enum class StreamMsgType : uint8_t {
  VideoConfig = 1,
  VideoFragment = 2,
  KeyframeRequest = 3,
  FrameShown = 4,
  PointerInput = 5,
  ScrollInput = 6,
  KeyInput = 7,
  Stats = 8,
  AudioPcm = 9,
  AudioUdpOffer = 10,
};

inline constexpr std::size_t kVideoConfigMinBytes = 13;
inline constexpr std::size_t kVideoFragmentHeaderBytes = 18;
inline constexpr std::size_t kStatsMinBytes = 21;
inline constexpr std::size_t kAudioPcmHeaderBytes = 6;
inline constexpr std::size_t kAudioUdpOfferBytes = 35;
inline constexpr uint16_t kMaxFragmentsPerFrame = 1024;
inline constexpr uint32_t kMinAudioRateHz = 8000;
inline constexpr uint32_t kMaxAudioRateHz = 192000;

// What the Mac says about the stream it sends. The version byte is checked,
// not kept; `reserved` is carried along uninterpreted.
struct VideoConfig {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t refreshHz = 60;
  uint32_t reserved = 0;
  uint8_t codec = 1;  // 1 = H.264, the only codec there is
  bool operator==(const VideoConfig&) const = default;
};

// The Mac's own figures, shown in the overlay.
struct StreamStats {
  uint32_t latencyMedianUs = 0;  // capture to FrameShown
  uint32_t latencyP95Us = 0;
  uint32_t bitrateKbps = 0;
  uint32_t fps = 0;
  uint32_t framesDropped = 0;
  bool operator==(const StreamStats&) const = default;
};

// Interleaved signed 16-bit PCM. The sample count need not be a multiple of
// the channel count; the player plays whole frames only.
struct AudioPcm {
  uint32_t sampleRate = 48000;
  uint8_t channels = 2;
  std::vector<int16_t> samples;
  bool operator==(const AudioPcm&) const = default;
};

// Where and with which key the Mac sends its UDP audio. The key is wiped
// with the record.
struct AudioUdpOffer {
  uint16_t port = 0;
  std::array<uint8_t, 32> key{};
  ~AudioUdpOffer();
  bool operator==(const AudioUdpOffer&) const = default;
};

struct FrameShown {
  uint32_t frameId = 0;
  uint64_t timestampUs = 0;  // the Mac's capture time, echoed
  bool operator==(const FrameShown&) const = default;
};

// Position within the shown picture scaled to 0..65535; buttons: bit 0 left,
// bit 1 right, bit 2 middle.
struct PointerInput {
  uint16_t x = 0;
  uint16_t y = 0;
  uint8_t buttons = 0;
};

// In 1/120 of a wheel notch.
struct ScrollInput {
  int16_t vertical = 0;
  int16_t horizontal = 0;
};

struct KeyInput {
  uint16_t usage = 0;  // USB HID keyboard page
  bool down = false;
};

// A growing little-endian byte vector; each encoder is one chain of calls
// starting with the type byte.
class ByteWriter {
 public:
  ByteWriter& u8(uint8_t value);
  ByteWriter& u16(uint16_t value);
  ByteWriter& u32(uint32_t value);
  ByteWriter& u64(uint64_t value);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// The type of a message, when byte 0 is a known one (1 to 10).
std::optional<StreamMsgType> peekType(std::span<const uint8_t> message);

std::optional<VideoConfig> parseVideoConfig(std::span<const uint8_t> message);
std::optional<StreamStats> parseStats(std::span<const uint8_t> message);
std::optional<AudioPcm> parseAudioPcm(std::span<const uint8_t> message);
std::optional<AudioUdpOffer> parseAudioUdpOffer(std::span<const uint8_t> message);

std::vector<uint8_t> encodeKeyframeRequest();
std::vector<uint8_t> encodeFrameShown(const FrameShown& shown);
std::vector<uint8_t> encodePointerInput(const PointerInput& pointer);
std::vector<uint8_t> encodeScrollInput(const ScrollInput& scroll);
std::vector<uint8_t> encodeKeyInput(const KeyInput& key);

}  // namespace zorvane::ravozerade
