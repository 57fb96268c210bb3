#pragma once
// Simulated audio endpoints, kept in one state file (its format is in
// docs/simulated-devices.md, "Audio endpoints"): the application reads it,
// and the "--zv-audio-set" child of the same program rewrites its defaults,
// so the real child-process path runs on Linux. The file also holds the
// faults of the enumerator and of the child.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/audio/audio_port.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

inline constexpr const char* kSimAudioVariable = "ZV_SIM_AUDIO";

struct SimAudioEndpoint {
  std::string id;
  std::optional<std::string> name;  // nothing: no friendly-name property
  bool output = false;
  std::string state = "active";  // active, disabled, not_present, unplugged
};

struct SimAudioChildFaults {
  bool crash = false;         // the policy call ends the child with SIGSEGV
  bool hang = false;          // the set-default call blocks (60 s at most)
  bool policyFails = false;   // the policy object cannot be created
  std::optional<int> failingRole;  // set-default fails for this role
  bool ignoreSet = false;     // set-default succeeds and changes nothing
  bool formatFails = false;   // the format call fails
  int64_t delayMs = 0;        // the first set-default call of a child waits this long, then goes on
};

struct SimAudioState {
  std::vector<SimAudioEndpoint> endpoints;
  // [output ? 0 : 1][role]: the default's id, or nothing.
  std::array<std::array<std::optional<std::string>, 3>, 2> defaults;
  bool enumeratorFails = false;
  bool defaultQueryFails = false;
  SimAudioChildFaults child;
};

// Strict: an unknown key or a malformed value is an error naming its place.
core::Result<SimAudioState> parseSimAudio(std::string_view json);
core::Result<SimAudioState> loadSimAudio(const std::filesystem::path& path);
// The whole file, replaced at once (written beside it, then renamed).
[[nodiscard]] core::Status saveSimAudio(const std::filesystem::path& path, const SimAudioState& state);

std::unique_ptr<core::audio::IAudioEndpoints> makeSimAudioEndpoints(std::filesystem::path path);
std::unique_ptr<core::audio::IAudioChildSystem> makeSimAudioChildSystem(std::filesystem::path path);

}  // namespace zorvane::platform::sim
