#pragma once
// The audio backend over the endpoint port: lists the active endpoints and
// changes the default of a direction. The change itself runs in a child
// process ("--zv-audio-set <id> out|in", a copy of this program), because the
// audio-policy interface it needs can crash the process that calls it; the
// child's exit code says how it went, and reading the default back confirms
// it.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/src/audio/audio_port.h"
#include "core/src/process/child_process.h"
#include "zorvane/core/audio.h"

namespace zorvane::core::audio {

// The texts setDefaultDevice gives, for callers and tests that tell them
// apart.
inline constexpr const char* kNotFoundText = "audio device not found or not active";
inline constexpr const char* kCrashedText =
    "Windows' audio policy interface crashed (unsupported on this Windows build); default unchanged";
inline constexpr const char* kTimedOutText = "audio helper did not finish; default may be unchanged";
inline constexpr const char* kReadBackText = "could not read back the default device";
inline constexpr const char* kNotAppliedText = "Windows did not apply the new default device";

struct AudioManagerOptions {
  // How long the child may take before it is ended.
  std::chrono::milliseconds childLimit{8000};
};

class EndpointAudioManager final : public IAudioManager {
 public:
  EndpointAudioManager(std::unique_ptr<IAudioEndpoints> endpoints, std::unique_ptr<process::IProcessLauncher> launcher,
                       AudioManagerOptions options = {});

  // Outputs first, then inputs, each in the system's order; only the
  // console-role default is marked. What cannot be read is left out and
  // logged (error, "audio"), once for as long as the same trouble lasts.
  std::vector<AudioDevice> listDevices() override;
  // Blocks for as long as the child runs (up to the child limit).
  bool setDefaultDevice(const std::string& id, bool output, std::string& error) override;
  std::string backendName() override;
  bool canSwitchDefault() override { return true; }

 private:
  // Logs what one listing could not read, unless the last listing said the
  // same; empty: all was read.
  void tellListingTrouble(const std::string& trouble);

  std::unique_ptr<IAudioEndpoints> endpoints_;
  std::unique_ptr<process::IProcessLauncher> launcher_;
  const AudioManagerOptions options_;
  // The listing has several callers (the agent's audio worker, a scene's
  // thread).
  std::mutex troubleMutex_;
  std::string lastTrouble_;
};

// Whether an id may be passed to the child at all: not empty, and free of
// control characters and double quotes, which no endpoint id holds and which
// are the characters that could break out of a command-line argument.
bool isPlausibleEndpointId(const std::string& id);

}  // namespace zorvane::core::audio
