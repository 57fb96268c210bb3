/*
 * Plays the receiver's PCM through ALSA: open() sets up a non-blocking playback stream and returns
 * its buffer size in frames, queuedFrames() derives what still waits from the free space, write()
 * pushes interleaved frames and recovers once from an underrun, and close() drops pending audio.
 * The other methods fail until open() succeeds, and any failure inside open() closes the device
 * again. The factory installs the error handler once per process.
 */
#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "platform/linux/receiver/alsa_audio_output.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "zorvane/core/logger.h"

namespace zorvane::ravozerade {
namespace {

// Requested buffer latency in microseconds; the device may grant another size, which open() reads
// back.
constexpr unsigned kLatencyUs = 60000;

std::string alsaFailure(const char* call, int error) { return std::string(call) + ": " + snd_strerror(error); }

// alsa-lib prints its own lines ("ALSA lib pcm.c:...") to standard error on
// every failed open, several per attempt; the failure already comes back to
// us as a value, so its lines go to the log's debug level instead.
void logAlsaLine(const char* file, int line, const char* function, int error, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 511 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string entry = std::string(file != nullptr ? file : "?") + ":" + std::to_string(line) + " (" +
                      (function != nullptr ? function : "?") + ") " + text;
  if (error != 0) entry += ": " + std::string(snd_strerror(error));
  core::log(core::LogLevel::Debug, "alsa", entry);
}

class AlsaAudioOutput final : public IAudioOutput {
 public:
  explicit AlsaAudioOutput(std::string device) : device_(std::move(device)) {}
  ~AlsaAudioOutput() override { close(); }

  core::Result<uint32_t> open(uint32_t rate, uint8_t channels) override {
    // Closing first lets open() be called again with a new rate or channel count.
    close();
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) return core::fail(alsaFailure(("snd_pcm_open " + device_).c_str(), error));
    pcm_ = pcm;
    // Resampling allowed, as WASAPI converts to the mix format itself.
    error = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                               kLatencyUs);
    // failed() closes the handle, so a half-configured device is never kept.
    if (error < 0) return failed("snd_pcm_set_params", error);
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    error = snd_pcm_get_params(pcm_, &bufferFrames, &periodFrames);
    if (error < 0) return failed("snd_pcm_get_params", error);
    // Start with the first frame: the player keeps at most 35 ms queued, so
    // the default start (a full buffer) would never come.
    snd_pcm_sw_params_t* sw = nullptr;
    error = snd_pcm_sw_params_malloc(&sw);
    if (error < 0) return failed("snd_pcm_sw_params_malloc", error);
    error = snd_pcm_sw_params_current(pcm_, sw);
    if (error >= 0) error = snd_pcm_sw_params_set_start_threshold(pcm_, sw, 1);
    if (error >= 0) error = snd_pcm_sw_params(pcm_, sw);
    snd_pcm_sw_params_free(sw);
    if (error < 0) return failed("snd_pcm_sw_params", error);
    // The granted buffer, used by queuedFrames(): about 2880 frames at 48 kHz if 60 ms is granted
    // exactly.
    bufferFrames_ = static_cast<uint32_t>(bufferFrames);
    channels_ = channels;
    return bufferFrames_;
  }

  core::Result<uint32_t> queuedFrames() override {
    if (pcm_ == nullptr) return core::fail("no audio output is open");
    snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
    if (avail < 0) {
      // Ran dry (or was suspended): ready again, with nothing queued.
      const int error = snd_pcm_recover(pcm_, static_cast<int>(avail), 1);
      // Reports the original avail error, not the one from recovery.
      if (error < 0) return core::fail(alsaFailure("snd_pcm_avail", static_cast<int>(avail)));
      avail = snd_pcm_avail(pcm_);
      if (avail < 0) return core::fail(alsaFailure("snd_pcm_avail", static_cast<int>(avail)));
    }
    const auto free = static_cast<uint64_t>(avail);
    // With a 2880-frame buffer and 2000 free, 880 are queued; free space at or above the buffer
    // size, as after an underrun, gives 0.
    return free >= bufferFrames_ ? 0u : static_cast<uint32_t>(bufferFrames_ - free);
  }

  core::Status write(std::span<const int16_t> samples, uint32_t frames) override {
    if (pcm_ == nullptr) return core::fail("no audio output is open");
    // Interleaved: 480 stereo frames need at least 960 samples.
    if (samples.size() < static_cast<std::size_t>(frames) * channels_) return core::fail("too few samples");
    snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data(), frames);
    // EPIPE is an underrun and ESTRPIPE a suspend; after a good recover the write is tried once
    // more. A full non-blocking buffer gives -EAGAIN, which comes back as a failure.
    if (written == -EPIPE || written == -ESTRPIPE) {
      if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) >= 0) written = snd_pcm_writei(pcm_, samples.data(), frames);
    }
    if (written < 0) return core::fail(alsaFailure("snd_pcm_writei", static_cast<int>(written)));
    return core::success();
  }

  void close() override {
    if (pcm_ != nullptr) {
      // Discards queued frames at once instead of letting them play out.
      snd_pcm_drop(pcm_);
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
    }
    bufferFrames_ = 0;
    channels_ = 0;
  }

 private:
  core::Failure failed(const char* call, int error) {
    close();
    return core::fail(alsaFailure(call, error));
  }

  const std::string device_;
  snd_pcm_t* pcm_ = nullptr;
  uint32_t bufferFrames_ = 0;
  uint8_t channels_ = 0;
};

}  // namespace

std::unique_ptr<IAudioOutput> makeAlsaAudioOutput(std::string device) {
  static std::once_flag quiet;
  // call_once makes this handler process-wide and installed only once, even with several threads
  // making outputs.
  std::call_once(quiet, [] { snd_lib_error_set_handler(logAlsaLine); });
  return std::make_unique<AlsaAudioOutput>(std::move(device));
}

}  // namespace zorvane::ravozerade
