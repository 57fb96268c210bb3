#pragma once
// What the agent knows of its monitors and of the last user monitor switch,
// as the status snapshot hands it to the user interface: the record of the
// last switch or switch-back, the inputs learned for each local monitor, and
// one row per local monitor the monitor worker tracks. Plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::core {

// States 1 and 4 mean an operation is in flight; every new switch and
// switch-back is refused while one is.
enum class MonitorSwitchState : int32_t {
  idle = 0,  // nothing yet
  switching = 1,
  switched = 2,
  switchFailed = 3,
  switchingBack = 4,
  switchedBack = 5,
  switchBackFailed = 6,
};

// The last user monitor switch (or switch-back). A new switch replaces the
// whole record.
struct MonitorSwitchStatus {
  MonitorSwitchState state = MonitorSwitchState::idle;
  std::string monitorId;    // identity key
  std::string monitorName;  // at the time of the switch
  uint16_t fromInput = 0;   // 0: unknown
  uint16_t toInput = 0;
  std::optional<uint16_t> finalInput;  // local switches and switch-backs only
  std::string result;                  // short result word
  std::string message;                 // for the user
  int64_t startedMs = 0;               // wall clock

  bool operator==(const MonitorSwitchStatus&) const = default;
};

// One input a local monitor reported at its first inspection.
struct KnownInput {
  uint16_t value = 0;  // VCP 0x60 code
  std::string name;
  bool operator==(const KnownInput&) const = default;
};

// One local monitor as the monitor worker last saw it.
struct LocalMonitorStatus {
  std::string id;         // identity key
  std::string name;       // empty without an enumerated record
  std::string connector;  // connector type name; empty without a record
  bool builtIn = false;
  int32_t availability = 0;  // display::PresenceState
  std::optional<uint16_t> lastInput;
  bool flapping = false;
  std::vector<KnownInput> inputs;
  bool operator==(const LocalMonitorStatus&) const = default;
};

}  // namespace zorvane::core
