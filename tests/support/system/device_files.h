#pragma once
// What the simulated devices' files say, read as a person reading them
// would (docs/simulated-devices.md): the input a simulated monitor shows
// and the default sound output of the simulated audio endpoints.

#include <filesystem>
#include <optional>
#include <string>

namespace zorvane::test {

// VCP 0x60 values of the sample monitors' inputs.
inline constexpr int kInputDisplayPort1 = 0x0F;
inline constexpr int kInputHdmi1 = 0x11;

// The input (low byte of VCP 0x60) the monitor with this state key
// ("shared/<shared_id>" or "<computer>/<id>") shows according to its state
// file: a written input counts once its time has come, as the monitor shows
// it; nothing until the first write (the fixture's value holds then).
std::optional<int> monitorInputInState(const std::filesystem::path& stateFile, const std::string& key);

// The console default of the outputs in a simulated audio file; empty when
// none is set.
std::string defaultAudioOutput(const std::filesystem::path& audioFile);

}  // namespace zorvane::test
