#include "ravozerade/src/audio/audio_player.h"

#include <span>
#include <utility>

namespace zorvane::ravozerade {

AudioPlayer::AudioPlayer(std::unique_ptr<IAudioOutput> output)
    : output_(output ? std::move(output) : makeAudioOutput()) {}

AudioPlayer::~AudioPlayer() { close(); }

void AudioPlayer::play(const AudioPcm& pcm) {
  if (pcm.samples.empty() || pcm.channels == 0) return;
  std::lock_guard lock(mutex_);
  // A failure to open drops this message; the next one tries again.
  if (!openLocked(pcm.sampleRate, pcm.channels)) return;
  const core::Result<uint32_t> queued = output_->queuedFrames();
  if (!queued) {
    // The device went away (or changed): start over with the next message.
    closeLocked();
    return;
  }
  const auto frames = static_cast<uint32_t>(pcm.samples.size() / pcm.channels);
  const uint32_t limit = static_cast<uint32_t>(static_cast<uint64_t>(pcm.sampleRate) * kMaxQueuedMs / 1000);
  const uint32_t free = *queued < bufferFrames_ ? bufferFrames_ - *queued : 0;
  // Never wait and never trim: late audio is dropped whole, so the latency
  // stays bounded by the limit.
  if (frames == 0 || *queued > limit || free < frames) return;
  const std::size_t samples = static_cast<std::size_t>(frames) * pcm.channels;
  (void)output_->write(std::span<const int16_t>(pcm.samples.data(), samples), frames);
}

bool AudioPlayer::open(uint32_t rate, uint8_t channels) {
  std::lock_guard lock(mutex_);
  return openLocked(rate, channels);
}

void AudioPlayer::close() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

bool AudioPlayer::openLocked(uint32_t rate, uint8_t channels) {
  if (isOpen_ && rate_ == rate && channels_ == channels) return true;
  closeLocked();
  const core::Result<uint32_t> opened = output_->open(rate, channels);
  if (!opened) {
    closeLocked();
    return false;
  }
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
