/*
 * Parses each VideoFragment header and either starts a frame (index 0) or extends the frame in
 * progress, appending payloads until `received_` reaches `count_`, then moves the whole frame out.
 * The state kept between calls is `frame_`, `received_`, `count_` and `inProgress_`; a header that
 * fails parsing never touches it.
 */
#include "ravozerade/src/stream/fragment_assembler.h"

#include <utility>

#include "ravozerade/src/stream/stream_messages.h"

namespace zorvane::ravozerade {

namespace {

struct FragmentHeader {
  uint32_t frameId = 0;
  uint16_t index = 0;
  uint16_t count = 0;
  bool keyframe = false;
  uint64_t timestampUs = 0;
};

// Reads `size` bytes little-endian from `at`, e.g. bytes 34 12 with size 2 give 0x1234; the caller
// has checked the length against the 18-byte header.
uint64_t readLe(std::span<const uint8_t> m, std::size_t at, std::size_t size) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(m[at + i]) << (8 * i);
  return value;
}

std::optional<FragmentHeader> parseHeader(std::span<const uint8_t> m) {
  if (m.size() < kVideoFragmentHeaderBytes || m[0] != static_cast<uint8_t>(StreamMsgType::VideoFragment)) {
    return std::nullopt;
  }
  FragmentHeader h;
  h.frameId = static_cast<uint32_t>(readLe(m, 1, 4));
  h.index = static_cast<uint16_t>(readLe(m, 5, 2));
  h.count = static_cast<uint16_t>(readLe(m, 7, 2));
  h.keyframe = (m[9] & 0x01) != 0;
  h.timestampUs = readLe(m, 10, 8);
  // A count of 0 or above 1024, or an index not below the count, is refused here, before any frame
  // state changes.
  if (h.count < 1 || h.count > kMaxFragmentsPerFrame || h.index >= h.count) return std::nullopt;
  return h;
}

}  // namespace

std::optional<EncodedFrame> FragmentAssembler::push(std::span<const uint8_t> message) {
  const auto header = parseHeader(message);
  if (!header) return std::nullopt;

  if (header->index == 0) {
    // A new frame, even one with the id of the frame in progress: the old
    // bytes go, and so does their storage.
    frame_ = EncodedFrame{};
    frame_.frameId = header->frameId;
    frame_.timestampUs = header->timestampUs;
    frame_.keyframe = header->keyframe;
    received_ = 0;
    count_ = header->count;
    inProgress_ = true;
  } else {
    if (!inProgress_) return std::nullopt;
    // With count 3 after fragment 0, `received_` is 1, so only index 1 with the same id and count
    // fits; index 2 here is a gap and drops the frame.
    if (header->frameId != frame_.frameId || header->index != received_ || header->count != count_) {
      // A gap or a stray: the frame can no longer be whole.
      inProgress_ = false;
      frame_ = EncodedFrame{};
      return std::nullopt;
    }
  }

  const auto payload = message.subspan(kVideoFragmentHeaderBytes);
  frame_.data.insert(frame_.data.end(), payload.begin(), payload.end());
  ++received_;
  // A count of 1 completes on fragment 0 itself.
  if (received_ != count_) return std::nullopt;
  inProgress_ = false;
  std::optional<EncodedFrame> done(std::move(frame_));
  // The moved-from frame is reset so the next frame starts from an empty vector.
  frame_ = EncodedFrame{};
  return done;
}

}  // namespace zorvane::ravozerade
