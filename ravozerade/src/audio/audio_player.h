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
//     the message dropped; the next message opens it again;
//   - a failed open drops the message and is not tried again before a wait
//     that starts at 1 s and doubles up to 8 s (messages in between are
//     dropped without touching the device; a success ends the waits), so a
//     machine without a sound device does not pay for an open per message;
//     the first failure of each outage is handed to the failure report,
//     the later ones are not.
//
// One per program run; both callers run on the network thread, and the
// player's own mutex covers play, open and close. It is never held together
// with another lock, and the report runs after it is released. The
// destructor closes the output.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ravozerade/src/audio/audio_output.h"
#include "ravozerade/src/stream/stream_messages.h"

namespace zorvane::ravozerade {

struct AudioPlayerHooks {
  // The open's error text, once per outage; may be empty.
  std::function<void(const std::string&)> reportFailure;
  // The steady clock unless set (tests).
  std::function<std::chrono::steady_clock::time_point()> now;
};

class AudioPlayer {
 public:
  static constexpr uint32_t kMaxQueuedMs = 35;
  static constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
  static constexpr std::chrono::milliseconds kMaxRetryDelay{8000};

  // The OS's output (makeAudioOutput) when output is empty.
  explicit AudioPlayer(std::unique_ptr<IAudioOutput> output = nullptr, AudioPlayerHooks hooks = {});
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
  void playLocked(const AudioPcm& pcm, std::string& failure);
  // Fills failure with the text to report, when there is one.
  bool openLocked(uint32_t rate, uint8_t channels, std::string& failure);
  void closeLocked();
  void report(const std::string& failure) const;

  std::unique_ptr<IAudioOutput> output_;
  AudioPlayerHooks hooks_;
  // Zero while opens are not failing.
  std::chrono::milliseconds retryDelay_{0};
  std::chrono::steady_clock::time_point nextOpenAttempt_;
  bool isOpen_ = false;
  uint32_t bufferFrames_ = 0;
  uint32_t rate_ = 0;
  uint8_t channels_ = 0;
  mutable std::mutex mutex_;
};

}  // namespace zorvane::ravozerade
