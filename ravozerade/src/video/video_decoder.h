#pragma once
// The H.264 decoder the video pipeline works with: one compressed frame in
// (the joined fragments of one EncodedFrame, exactly as the Mac sent them,
// Annex B), every picture it yields out as NV12 through a callback, each
// with the timestamp of the input it came from. Created, used and destroyed
// on the decoder thread only.
//
// Windows: the Media Foundation H.264 decoder transform in low-latency mode
// (platform/win/receiver/video_decoder.cpp). Linux: libavcodec's H.264
// decoder with low-delay flags and slice threads, its 8-bit 4:2:0 output
// interleaved to NV12 (platform/linux/receiver/video_decoder.cpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace zorvane::ravozerade {

// Valid only during the callback.
struct DecodedFrame {
  uint32_t width = 0;   // visible size in pixels
  uint32_t height = 0;
  uint32_t stride = 0;  // bytes per row, the same for both planes
  const uint8_t* y = nullptr;   // height rows of stride bytes
  const uint8_t* uv = nullptr;  // (height / 2) rows of stride bytes: U, V pairs
  int64_t timestampUs = 0;
};

using DecodedFrameCallback = std::function<void(const DecodedFrame&)>;

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  // False when the frame was refused or the decoder failed (the pipeline then
  // asks for a keyframe); true otherwise, also when no picture came out yet.
  // May deliver zero, one or several pictures.
  virtual bool decode(std::span<const uint8_t> frame, uint64_t timestampUs, const DecodedFrameCallback& onFrame) = 0;
  // Whether decoding runs on the graphics processor.
  virtual bool isHardware() const = 0;
  // Shown in the overlay.
  virtual std::string name() const = 0;
};

// This OS's decoder, initialised; empty with `error` set when there is none.
// On Windows the calling thread must have entered the COM apartment.
std::unique_ptr<VideoDecoder> makeVideoDecoder(std::string& error);

}  // namespace zorvane::ravozerade
