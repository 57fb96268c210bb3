#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

// The Linux bundle: the real Linux counterparts where they exist (hidapi
// over hidraw, child processes, an XDG autostart entry) and the simulated
// devices whose fixtures are named (docs/simulated-devices.md). Without a
// fixture a device is absent, never a stand-in that looks real; the log says
// which are missing.

#include <cstdlib>

#include "core/src/autostart/desktop_entry.h"
#include "core/src/process/child_process.h"
#include "display/src/backends/windows_monitor_backend.h"
#include "display/src/ddc_worker/subprocess_backend.h"
#include "platform/sim/clipboard/clipboard.h"
#include "platform/sim/audio/sim_audio.h"
#include "platform/sim/input/input_fixture.h"
#include "zorvane/core/audio_child.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/platform.h"

namespace zorvane::platform {
namespace {

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

std::optional<std::filesystem::path> entryPath() {
  return core::autostart::autostartEntryPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

bool autostartEnabled() {
  const std::optional<std::filesystem::path> entry = entryPath();
  return entry && core::autostart::autostartEntryFileEnabled(*entry);
}

bool setAutostart(bool enable, std::string& error) {
  const std::optional<std::filesystem::path> entry = entryPath();
  if (!entry) {
    error = "Could not find the autostart folder (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  core::Status done;
  if (enable) {
    // Replaces an entry that is there (an old path, Hidden=true) as a whole.
    const core::Result<std::string> self = core::process::ownExecutablePath();
    done = self ? core::autostart::enableAutostartEntry(*entry, *self)
                : core::Status(core::fail("Could not resolve Zorvane executable path"));
  } else {
    done = core::autostart::disableAutostartEntry(*entry);
  }
  if (!done) error = done.error();
  return done.ok();
}

}  // namespace

core::Platform makePlatform() {
  core::Platform p;
  p.name = "linux";
  p.appliesCtrlCmdRemap = false;

  // Keyboard and mouse: the simulated hooks, and an injector whose input
  // goes back through them as injected input does on Windows.
  if (!named(sim::kSimInputVariable)) {
    core::log(core::LogLevel::Info, "agent", "No simulated keyboard and mouse (ZV_SIM_INPUT is not set)");
  } else if (const core::Result<sim::SimInputFixture> fixture = sim::loadSimInput(std::getenv(sim::kSimInputVariable));
             !fixture) {
    core::log(core::LogLevel::Error, "agent", fixture.error());
  } else {
    const sim::SimInput input = sim::makeSimInput(*fixture);
    p.capture = sim::makeInputCapture(input.host);
    p.injector = sim::makeInputInjector(input.sender);
  }

  if (core::Result<std::unique_ptr<core::IClipboard>> clipboard = sim::makeClipboard(); !clipboard) {
    core::log(core::LogLevel::Error, "agent", clipboard.error());
  } else if (*clipboard) {
    p.clipboard = std::move(*clipboard);
  } else {
    core::log(core::LogLevel::Info, "agent", "No simulated clipboard (ZV_SIM_CLIPBOARD is not set)");
  }

  if (named(sim::kSimAudioVariable)) {
    p.audio = core::makeAudioManager();
  } else {
    core::log(core::LogLevel::Info, "agent", "No simulated audio endpoints (ZV_SIM_AUDIO is not set)");
  }

  p.hid = makeHidBackend();

  if (named("ZV_SIM_MONITORS")) {
    // As on Windows: DDC/CI calls go through the DDC worker child, which
    // serves the same simulated monitors.
    p.monitor = std::make_unique<core::ddc_ipc::SubprocessMonitorBackend>(
        display::windows::makeWindowsMonitorBackend(), core::process::makeProcessLauncher());
  } else {
    core::log(core::LogLevel::Info, "agent", "No simulated monitors (ZV_SIM_MONITORS is not set)");
  }

  p.autostartEnabled = autostartEnabled;
  p.setAutostart = setAutostart;
  return p;
}

}  // namespace zorvane::platform
