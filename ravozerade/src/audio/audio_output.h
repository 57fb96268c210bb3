#pragma once
// The port below the audio player: the default output device, played in
// shared mode with 16-bit interleaved PCM. It is a thin layer over the OS
// (WASAPI on Windows, ALSA or a simulated sink on Linux); what to play, when
// to open, reopen and close is the player's (audio_player.h).
//
// Used under the player's mutex, from one thread at a time.

#include <cstdint>
#include <memory>
#include <span>

#include "zorvane/core/result.h"

namespace zorvane::ravozerade {

class IAudioOutput {
 public:
  virtual ~IAudioOutput() = default;

  // Opens the default output for `channels` x 16-bit PCM at `rate` Hz with
  // about 60 ms of buffer, and starts it: the device consumes what it is
  // given in real time and plays silence when it runs dry. The buffer size
  // in frames. On failure nothing stays open.
  virtual core::Result<uint32_t> open(uint32_t rate, uint8_t channels) = 0;
  // Frames written and not yet played (the padding).
  virtual core::Result<uint32_t> queuedFrames() = 0;
  // Queues `frames` whole frames (frames x channels samples), which the
  // caller has checked fit into the free part of the buffer.
  virtual core::Status write(std::span<const int16_t> samples, uint32_t frames) = 0;
  // Stops and releases the output; harmless when nothing is open.
  virtual void close() = 0;
};

// This OS's output (platform/<os>/receiver/audio_output.cpp). Opens nothing
// until open is called.
std::unique_ptr<IAudioOutput> makeAudioOutput();

}  // namespace zorvane::ravozerade
