#pragma once
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif
// The simulated keyboard and mouse of a program run on Linux: one hook host
// for capture and one recording injector whose inputs go back through those
// hooks, as injected input does on Windows. Made when ZV_SIM_INPUT names a
// fixture (docs/simulated-devices.md, "Keyboard and mouse"); tests in the
// same process drive the host and read the sender directly, outside
// processes through the files beside the fixture: they write input to
// "<fixture>.feed" and read what was injected in "<fixture>.journal".

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/sim/input/hook_port.h"
#include "platform/sim/input/send_input_port.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

inline constexpr const char* kSimInputVariable = "ZV_SIM_INPUT";

struct SimInputFixture {
  core::ScreenRect virtualScreen{0, 0, 1920, 1080};
  uint32_t installError = 0;  // non-zero: installing the hooks fails with it
  // Set by loadSimInput beside the fixture; empty (none) after parseSimInput.
  std::filesystem::path feed;
  std::filesystem::path journal;
};

// Strict: an unknown key or a malformed value is an error naming its place.
core::Result<SimInputFixture> parseSimInput(std::string_view json);
// The fixture at path, with its feed and journal beside it.
core::Result<SimInputFixture> loadSimInput(const std::filesystem::path& path);

struct SimInput {
  std::shared_ptr<SimHookHost> host;
  std::shared_ptr<RecordingSender> sender;
};

// A host and a sender set from the fixture, the sender looping back to it,
// the host following the feed while its hooks are installed and the sender
// writing the journal. A journal that cannot be opened is logged and left out.
SimInput makeSimInput(const SimInputFixture& fixture);

}  // namespace zorvane::platform::sim
