#pragma once
// The platform bundle: everything the agent reaches that is specific to the
// operating system, built once at start-up by makePlatform() and moved into
// the agent, which owns it from then on. A member left empty is a component
// this platform (or this run) does not have; the agent then leaves that
// feature off.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zorvane/core/audio.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/discovery.h"
#include "zorvane/core/hid_backend.h"
#include "zorvane/core/input_capture.h"
#include "zorvane/core/input_injector.h"
#include "zorvane/display/monitor_backend.h"

namespace zorvane::core {

struct Platform {
  std::string name;  // "windows" or "linux"; peers see it in Hello and Status
  // Whether received keys may have Ctrl and GUI swapped here (never on
  // Windows or Linux).
  bool appliesCtrlCmdRemap = false;
  std::unique_ptr<IInputCapture> capture;
  std::unique_ptr<IInputInjector> injector;
  std::unique_ptr<IClipboard> clipboard;
  std::unique_ptr<IAudioManager> audio;
  std::unique_ptr<IHidBackend> hid;
  std::unique_ptr<IDiscovery> discovery;  // a discovery of the platform's own, besides the beacons
  std::unique_ptr<display::IMonitorBackend> monitor;
  // Start at login: whether it is on, and turning it on or off (false with a
  // text in the error on failure). Empty: not supported here.
  std::function<bool()> autostartEnabled;
  std::function<bool(bool enable, std::string& error)> setAutostart;
};

// One line per member: its name and the backend behind it, or "none" and
// why, for the log and for people running the program by hand.
std::vector<std::string> describePlatform(const Platform& platform);

}  // namespace zorvane::core

namespace zorvane::platform {

// This system's bundle. It cannot fail: each backend reports its own
// problems when it is used. On Linux the simulated devices are made only
// when their fixtures are named (docs/simulated-devices.md).
core::Platform makePlatform();

}  // namespace zorvane::platform
