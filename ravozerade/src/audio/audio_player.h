#pragma once
// Plays the Mac's 16-bit PCM (from the stream link or from UDP datagrams)
// through the audio output port, never waiting for room:
//
//   - the output opens on the first playable message, reopens when the rate
//     or channel count changes and is reused while they stay the same;
//   - a message is written whole only while no more than 35 ms of audio are
//     queued (rate x 35 / 1000 frames) and it fits into the free part of
//     the buffer; otherwise it is dropped whole, never trimmed;
//   - only whole frames play (samples / channels);
//   - when the queued-frame count cannot be read, the output is closed and
//     the message dropped; the next message opens it again, as it does after
//     any failure to open.
//
// One per program run; both callers run on the network thread, and the
// player's own mutex covers play, open and close. It is never held together
// with another lock. The destructor closes the output.

#include <cstdint>
#include <memory>
#include <mutex>

#include "ravozerade/src/audio/audio_output.h"
#include "ravozerade/src/stream/stream_messages.h"

namespace zorvane::ravozerade {

class AudioPlayer {
 public:
  static constexpr uint32_t kMaxQueuedMs = 35;

  // The OS's output (makeAudioOutput) when output is empty.
  explicit AudioPlayer(std::unique_ptr<IAudioOutput> output = nullptr);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  void play(const AudioPcm& pcm);
  // True when the output is open for this format (opened now or already).
  bool open(uint32_t rate, uint8_t channels);
  void close();

  // The open stream's figures; 0 when closed.
  uint32_t rate() const;
  uint8_t channels() const;
  uint32_t bufferFrames() const;

 private:
  bool openLocked(uint32_t rate, uint8_t channels);
  void closeLocked();

  std::unique_ptr<IAudioOutput> output_;
  bool isOpen_ = false;
  uint32_t bufferFrames_ = 0;
  uint32_t rate_ = 0;
  uint8_t channels_ = 0;
  mutable std::mutex mutex_;
};

}  // namespace zorvane::ravozerade
