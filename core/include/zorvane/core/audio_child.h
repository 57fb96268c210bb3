#pragma once
// The audio backend of this computer and the child-process modes it starts.
// "--zv-audio-set <endpoint id> <out|in>" makes the endpoint the default for
// all three roles; "--zv-audio-selftest" checks that the audio-policy
// interface answers. Both run in a copy of this program, because that
// interface can crash the process that calls it.

#include <memory>
#include <string>
#include <vector>

#include "zorvane/core/audio.h"

namespace zorvane::core {

// Exit codes of the audio child modes.
inline constexpr int kAudioChildOk = 0;
inline constexpr int kAudioChildNoPolicy = 2;     // the audio-policy object cannot be created
inline constexpr int kAudioSelftestFailed = 3;    // no default output, or the format call failed
inline constexpr int kAudioSetRoleFailed = 4;     // setting the default failed for at least one role
inline constexpr int kAudioSetMissingArgs = 5;    // fewer than an id and a direction

// arguments: what follows the mode name on the command line.
int runAudioSetMode(const std::vector<std::string>& arguments);
int runAudioSelftestMode();

// The system's audio endpoints, whose default changes through the
// "--zv-audio-set" child of this program. Linux: the simulated endpoints of
// ZV_SIM_AUDIO (docs/simulated-devices.md).
std::unique_ptr<IAudioManager> makeAudioManager();

}  // namespace zorvane::core
