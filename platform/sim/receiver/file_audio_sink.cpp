/*
 * Simulates an audio device that plays in real time by keeping only the moment its queue runs dry.
 * Each accepted write pushes drainedAt_ forward by the duration of its frames, and queuedFrames
 * derives the frames still waiting from the time left before that moment. open sizes the buffer
 * from the rate; close clears the format. Every open, write and close appends a flushed JSON line
 * to the file. The clock is injectable, so a test can step time by hand.
 */
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/receiver/file_audio_sink.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace zorvane::ravozerade {
namespace {

using Clock = std::chrono::steady_clock;

class FileAudioSink final : public IAudioOutput {
 public:
  FileAudioSink(std::filesystem::path path, SinkClock now) : path_(std::move(path)), now_(std::move(now)) {
    if (!now_) now_ = [] { return Clock::now(); };
  }
  ~FileAudioSink() override { close(); }

  core::Result<uint32_t> open(uint32_t rate, uint8_t channels) override {
    // Reopening first closes any open file, which writes its close record.
    close();
    if (rate == 0 || channels == 0) return core::fail("unsupported format");
    file_ = std::fopen(path_.c_str(), "ab");
    if (file_ == nullptr) return core::fail("cannot write " + path_.string());
    rate_ = rate;
    channels_ = channels;
    // The 64-bit product keeps large rates from overflowing: 48000 Hz gives 48000 * 60 / 1000 =
    // 2880 frames.
    bufferFrames_ = static_cast<uint32_t>(static_cast<uint64_t>(rate) * kSimAudioBufferMs / 1000);
    // A fresh device starts empty, so queued() returns 0 until the first write.
    drainedAt_ = now_();
    line("{\"event\":\"open\",\"rate\":" + std::to_string(rate) + ",\"channels\":" + std::to_string(channels) +
         ",\"buffer_frames\":" + std::to_string(bufferFrames_) + "}");
    return bufferFrames_;
  }

  core::Result<uint32_t> queuedFrames() override {
    if (file_ == nullptr) return core::fail("no audio output is open");
    return queued(now_());
  }

  core::Status write(std::span<const int16_t> samples, uint32_t frames) override {
    if (file_ == nullptr) return core::fail("no audio output is open");
    // Needs frames * channels interleaved samples; extra samples in the span are neither played
    // nor logged.
    if (samples.size() < static_cast<std::size_t>(frames) * channels_) return core::fail("too few samples");
    const Clock::time_point now = now_();
    // What is still queued plus the new frames must fit the buffer. With 2880 frames of buffer and
    // 2000 queued, a 1000-frame write fails, and a failed write neither moves drainedAt_ nor
    // writes a record.
    if (static_cast<uint64_t>(queued(now)) + frames > bufferFrames_) return core::fail("buffer overflow");
    // Played after what is queued, or from now when the device ran dry.
    drainedAt_ = std::max(drainedAt_, now) + framesToTime(frames);
    std::string text = "{\"event\":\"write\",\"frames\":" + std::to_string(frames) + ",\"samples\":[";
    const std::size_t count = static_cast<std::size_t>(frames) * channels_;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      text += std::to_string(samples[i]);
    }
    text += "]}";
    line(text);
    return core::success();
  }

  void close() override {
    if (file_ == nullptr) return;
    line("{\"event\":\"close\"}");
    std::fclose(file_);
    file_ = nullptr;
    rate_ = 0;
    channels_ = 0;
    bufferFrames_ = 0;
  }

 private:
  Clock::duration framesToTime(uint64_t frames) const {
    // Callable only after a successful open, which guarantees a nonzero rate_. For example, 480
    // frames at 48000 Hz give 480e9 / 48000 = 10,000,000 ns, which is 10 ms.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(frames * 1000000000ull / rate_));
  }

  uint32_t queued(Clock::time_point now) const {
    if (drainedAt_ <= now) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(drainedAt_ - now).count();
    // A frame that has started to play still counts as queued.
    const uint64_t frames = (static_cast<uint64_t>(left) * rate_ + 999999999ull) / 1000000000ull;
    // Capped at the buffer size, so the count never exceeds what open reported.
    return static_cast<uint32_t>(std::min<uint64_t>(frames, bufferFrames_));
  }

  // One whole line per record, flushed, so a reader never sees half a write
  // of an earlier record.
  void line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

  const std::filesystem::path path_;
  SinkClock now_;
  // Null while closed; every call except open and close fails in that state.
  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint8_t channels_ = 0;
  uint32_t bufferFrames_ = 0;
  Clock::time_point drainedAt_{};  // when everything written so far has played
};

}  // namespace

std::unique_ptr<IAudioOutput> makeFileAudioSink(std::filesystem::path path, SinkClock now) {
  return std::make_unique<FileAudioSink>(std::move(path), std::move(now));
}

}  // namespace zorvane::ravozerade
