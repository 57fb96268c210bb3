#pragma once
// The simulated clipboard set from a fixture file (its format is in
// docs/simulated-devices.md, "Clipboard"), and the one the program uses on
// Linux: the fixture named by ZV_SIM_CLIPBOARD, or none.

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/sim/clipboard/clip_port.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

inline constexpr const char* kSimClipboardVariable = "ZV_SIM_CLIPBOARD";

core::Result<std::shared_ptr<SimClipboard>> parseSimClipboard(std::string_view json);
core::Result<std::shared_ptr<SimClipboard>> loadSimClipboard(const std::filesystem::path& path);

// The backend over the fixture that ZV_SIM_CLIPBOARD names; an empty pointer
// when the variable is unset or empty (no clipboard), a failure naming the
// file when it cannot be read.
core::Result<std::unique_ptr<core::IClipboard>> makeClipboard();

}  // namespace zorvane::platform::sim
