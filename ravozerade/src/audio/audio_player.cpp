/*
 * Drives one IAudioOutput behind a mutex: play and open take the lock, do their work in the
 * *Locked helpers, and hand any failure text to report only after the lock is released. openLocked
 * reuses a stream of the same format and otherwise closes and reopens, spacing failed opens with a
 * doubling delay. playLocked then checks the device's queued frames against the 35 ms limit and
 * the free buffer before it writes a whole message or drops it. closeLocked zeroes the figures
 * that rate, channels and bufferFrames return.
 */
#include "ravozerade/src/audio/audio_player.h"

#include <algorithm>
#include <span>
#include <utility>

namespace zorvane::ravozerade {

AudioPlayer::AudioPlayer(std::unique_ptr<IAudioOutput> output, AudioPlayerHooks hooks)
    : output_(output ? std::move(output) : makeAudioOutput()), hooks_(std::move(hooks)) {
  // A default clock, so openLocked can always call hooks_.now.
  if (!hooks_.now) hooks_.now = [] { return std::chrono::steady_clock::now(); };
}

AudioPlayer::~AudioPlayer() { close(); }

void AudioPlayer::play(const AudioPcm& pcm) {
  // Returns before the lock; zero channels would otherwise divide by zero when playLocked counts
  // frames.
  if (pcm.samples.empty() || pcm.channels == 0) return;
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    playLocked(pcm, failure);
  }
  report(failure);
}

void AudioPlayer::playLocked(const AudioPcm& pcm, std::string& failure) {
  // A failure to open drops this message; a later one tries again.
  if (!openLocked(pcm.sampleRate, pcm.channels, failure)) return;
  const core::Result<uint32_t> queued = output_->queuedFrames();
  if (!queued) {
    // The device went away (or changed): start over with the next message.
    closeLocked();
    return;
  }
  const auto frames = static_cast<uint32_t>(pcm.samples.size() / pcm.channels);
  // For example, 48000 Hz x 35 / 1000 gives 1680 frames; the 64-bit product keeps rate x 35 from
  // overflowing.
  const uint32_t limit = static_cast<uint32_t>(static_cast<uint64_t>(pcm.sampleRate) * kMaxQueuedMs / 1000);
  // A padding above the buffer size gives 0 free rather than a wrapped unsigned difference.
  const uint32_t free = *queued < bufferFrames_ ? bufferFrames_ - *queued : 0;
  // Never wait and never trim: late audio is dropped whole, so the latency
  // stays bounded by the limit.
  if (frames == 0 || *queued > limit || free < frames) return;
  const std::size_t samples = static_cast<std::size_t>(frames) * pcm.channels;
  (void)output_->write(std::span<const int16_t>(pcm.samples.data(), samples), frames);
}

bool AudioPlayer::open(uint32_t rate, uint8_t channels) {
  std::string failure;
  bool opened = false;
  {
    std::lock_guard lock(mutex_);
    opened = openLocked(rate, channels, failure);
  }
  report(failure);
  return opened;
}

void AudioPlayer::report(const std::string& failure) const {
  if (!failure.empty() && hooks_.reportFailure) hooks_.reportFailure(failure);
}

void AudioPlayer::close() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

bool AudioPlayer::openLocked(uint32_t rate, uint8_t channels, std::string& failure) {
  if (isOpen_ && rate_ == rate && channels_ == channels) return true;
  // Releases the old stream on a format change, and leaves isOpen_ false if the open below fails.
  closeLocked();
  const auto now = hooks_.now();
  if (retryDelay_.count() > 0 && now < nextOpenAttempt_) return false;
  const core::Result<uint32_t> opened = output_->open(rate, channels);
  if (!opened) {
    closeLocked();
    if (retryDelay_.count() == 0) failure = opened.error().empty() ? "the audio output cannot be opened" : opened.error();
    // Successive failures wait 1 s, 2 s, 4 s, then 8 s each time until an open succeeds.
    retryDelay_ = retryDelay_.count() == 0 ? kFirstRetryDelay : std::min(2 * retryDelay_, kMaxRetryDelay);
    nextOpenAttempt_ = now + retryDelay_;
    return false;
  }
  retryDelay_ = std::chrono::milliseconds{0};
  isOpen_ = true;
  bufferFrames_ = *opened;
  rate_ = rate;
  channels_ = channels;
  return true;
}

void AudioPlayer::closeLocked() {
  output_->close();
  isOpen_ = false;
  bufferFrames_ = 0;
  rate_ = 0;
  channels_ = 0;
}

uint32_t AudioPlayer::rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

uint8_t AudioPlayer::channels() const {
  std::lock_guard lock(mutex_);
  return channels_;
}

uint32_t AudioPlayer::bufferFrames() const {
  std::lock_guard lock(mutex_);
  return bufferFrames_;
}

}  // namespace zorvane::ravozerade
