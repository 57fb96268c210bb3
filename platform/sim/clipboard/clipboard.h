#pragma once
// The simulated clipboard set from a fixture file (its format is in
// docs/simulated-devices.md, "Clipboard"), and the one the program uses on
// Linux: the fixture named by ZV_SIM_CLIPBOARD, or none. A clipboard loaded
// from a file stays bound to it (clipboard_file.h): a change of the file is
// a copy, and what the program places on the clipboard is written back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sim/clipboard/clip_port.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

inline constexpr const char* kSimClipboardVariable = "ZV_SIM_CLIPBOARD";

// What a fixture file says: the content, the counter, the busy state and
// how long reading the content and placing an item take.
struct SimClipboardState {
  SimClipboardContent content;
  uint64_t sequence = 1;
  bool busy = false;
  uint32_t readDelayMs = 0;
  uint32_t writeDelayMs = 0;
};

// Strict: an unknown key or a malformed value is an error.
core::Result<SimClipboardState> parseSimClipboardState(std::string_view json);
// The fixture text of a state, as the program writes it back.
std::string simClipboardJson(const SimClipboardState& state);

// A clipboard of the fixture's text, bound to no file.
core::Result<std::shared_ptr<SimClipboard>> parseSimClipboard(std::string_view json);
// A clipboard of the fixture file, bound to it.
core::Result<std::shared_ptr<SimClipboard>> loadSimClipboard(const std::filesystem::path& path);

// The backend over the fixture that ZV_SIM_CLIPBOARD names; an empty pointer
// when the variable is unset or empty (no clipboard), a failure naming the
// file when it cannot be read.
core::Result<std::unique_ptr<core::IClipboard>> makeClipboard();

}  // namespace zorvane::platform::sim
