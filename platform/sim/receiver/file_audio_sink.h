#pragma once
// A simulated audio output for machines without a sound card (CI): it
// behaves as a device that consumes what it is given in real time (the
// queued frames are what it was given minus what has played since), so the
// player's queue rule works as on hardware, and it records every open, write
// and close as a JSON line in a file. Chosen by ZV_SIM_AUDIO_OUT=<file>; the
// format is in docs/simulated-devices.md.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "ravozerade/src/audio/audio_output.h"

namespace zorvane::ravozerade {

inline constexpr char kSimAudioOutVariable[] = "ZV_SIM_AUDIO_OUT";
// The simulated device's buffer, as WASAPI's shared mode gives for 60 ms.
inline constexpr uint32_t kSimAudioBufferMs = 60;

using SinkClock = std::function<std::chrono::steady_clock::time_point()>;

// Appends to path (opened at every open). now: the clock the device plays
// by; the steady clock when empty.
std::unique_ptr<IAudioOutput> makeFileAudioSink(std::filesystem::path path, SinkClock now = {});

}  // namespace zorvane::ravozerade
