#pragma once
// The receiver's path from decrypted stream messages to decoded pictures.
//
// onMessage (network thread) dispatches each message by type: VideoConfig and
// Stats are kept for the overlay, VideoFragments are joined into frames and
// queued for decoding, AudioPcm and AudioUdpOffer go to the audio side, every
// other type is ignored. The decoder thread (decodeLoop) takes frames from
// the queue, decodes them and publishes each NV12 picture in the shared
// state, where the render loop takes it.
//
// The backlog is bounded: when 4 frames wait, the next completed frame
// flushes them all and a keyframe is asked for; after that (and after a
// decode failure) frames without the keyframe flag are dropped until a
// keyframe arrives. Requests go out only over an established link.
//
// Each published picture carries the id of the frame it was decoded from,
// matched by timestamp, so FrameShown stays right when the decoder holds
// pictures back.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ravozerade/src/program/receiver_state.h"
#include "ravozerade/src/stream/fragment_assembler.h"
#include "ravozerade/src/stream/stream_messages.h"
#include "ravozerade/src/video/video_decoder.h"

namespace zorvane::ravozerade {

// What the pipeline calls out to; any may be empty.
struct PipelineHooks {
  // A message for the Mac; false when no link is established (then it is
  // dropped). Any thread.
  std::function<bool(std::vector<uint8_t>)> sendToMac;
  // After a picture was published (decoder thread).
  std::function<void()> wakeMainThread;
  // Audio on the link and the offer of UDP audio (network thread).
  std::function<void(AudioPcm)> playAudio;
  std::function<void(const AudioUdpOffer&)> startUdpAudio;
  // Makes the decoder on the decoder thread; makeVideoDecoder when empty.
  std::function<std::unique_ptr<VideoDecoder>(std::string& error)> makeDecoder;
  // Runs first on the decoder thread and returns what must live as long as
  // it (the COM apartment on Windows); may be empty.
  std::function<std::shared_ptr<void>()> enterDecoderThread;
};

class VideoPipeline {
 public:
  static constexpr std::size_t kMaxQueuedFrames = 4;
  static constexpr std::chrono::milliseconds kDecoderWait{100};

  VideoPipeline(ReceiverState& state, PipelineHooks hooks);
  // Stops and joins the decoder thread.
  ~VideoPipeline();
  VideoPipeline(const VideoPipeline&) = delete;
  VideoPipeline& operator=(const VideoPipeline&) = delete;

  // Network thread.
  void onMessage(std::span<const uint8_t> message);

  // The decoder thread, running decodeLoop; stopDecoderThread sets
  // state.stop, wakes it and joins it.
  void startDecoderThread();
  void stopDecoderThread();

  // The decoder thread's body: runs until state.stop is set.
  void decodeLoop();

 private:
  void queueFrame(EncodedFrame frame);
  void requestKeyframe();
  void onDecodedFrame(const DecodedFrame& frame);
  uint32_t frameIdFor(int64_t timestampUs);

  ReceiverState& state_;
  PipelineHooks hooks_;
  FragmentAssembler assembler_;  // network thread only
  std::thread decoderThread_;

  // Decoder thread only.
  std::vector<uint8_t> scratchY_;
  std::vector<uint8_t> scratchUV_;
  uint32_t decodingFrameId_ = 0;
  // (submitted timestamp, frame id) of the frames given to the decoder whose
  // pictures have not come out yet, oldest first; bounded.
  std::deque<std::pair<int64_t, uint32_t>> pendingIds_;
};

}  // namespace zorvane::ravozerade
