#pragma once
// The record the receiver's three threads share: the network thread (link,
// message dispatch), the decoder thread and the main thread (render loop or
// the audio-only wait). One instance lives in the program's main for the
// whole run.
//
// Every non-atomic field is touched only under `mutex`, and only to copy,
// swap or assign. The four flags are read without the lock; each of stop,
// authenticatedOnce and quitRequested changes once, from false to true.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ravozerade/src/stream/fragment_assembler.h"
#include "ravozerade/src/stream/stream_messages.h"

namespace zorvane::ravozerade {

struct ReceiverState {
  std::mutex mutex;
  // Notified once per queued frame, and by main at shutdown.
  std::condition_variable frameQueued;
  std::deque<EncodedFrame> decodeQueue;

  // The picture waiting for the render loop; the planes are swapped in and
  // out, never copied under the lock.
  bool newFrame = false;
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;
  uint32_t frameStride = 0;
  std::vector<uint8_t> planeY;   // frameStride x frameHeight
  std::vector<uint8_t> planeUV;  // frameStride x (frameHeight / 2), U and V interleaved
  uint32_t frameId = 0;
  int64_t frameTimestampUs = 0;

  std::atomic<bool> stop{false};
  std::atomic<bool> needKeyframe{false};
  std::atomic<bool> authenticatedOnce{false};
  std::atomic<bool> quitRequested{false};

  VideoConfig videoConfig;
  StreamStats stats;
  std::string status = "connecting";
  std::string decoderName;
};

}  // namespace zorvane::ravozerade
