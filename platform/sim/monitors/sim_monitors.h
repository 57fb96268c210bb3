#pragma once
// Simulated monitors behind the monitor port (display/src/backends/
// monitor_port.h): the monitors, display paths, EDIDs, capabilities strings,
// VCP registers and faults that a JSON fixture describes. The format is
// documented in docs/simulated-devices.md ("Monitors (ZV_SIM_MONITORS)").
//
//   does:     everything the port reports, set from the fixture, re-read at
//             every enumeration; register state shared by every process (and
//             every simulated computer) that names the same state file, under
//             a file lock; an append-only journal of calls; faults per
//             operation (hangs, late replies, system errors, odd capabilities
//             lengths, failing queries, inputs that switch late or never,
//             monitors that go silent on another input).
//   checks:   that no physical-monitor handle is destroyed while a call on it
//             is in flight (a violation is journaled, printed and kept for
//             the test to fail on).
//   does not: pretend to be hardware: it exists only in the Linux build, as
//             test equipment and as the monitors of a hand-run program.
//
// Hung calls wait on a process-wide release switch, so a test can end every
// simulated hang at teardown (releaseHungMonitorCalls) before the process's
// globals go away.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/src/backends/monitor_port.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

// One fault of one operation.
struct SimFault {
  int64_t hangMs = 0;   // blocks before reaching the monitor; -1: until released
  int64_t delayMs = 0;  // the monitor acts at once, the reply comes this late
  std::optional<uint32_t> error;        // the call fails with this system error
  std::optional<uint32_t> lengthError;  // capabilities: the length query fails
  std::optional<uint32_t> length;       // capabilities: the length the monitor reports
  std::vector<uint8_t> codes;           // VCP codes it applies to; empty: all
  int64_t times = -1;                   // calls it applies to (counted in the state file); -1: all
};

struct SimRegister {
  uint32_t current = 0;
  uint32_t maximum = 0;
  bool momentary = false;
};

enum class SimRegistryEdid { ok, classDevsFails, interfaceMissing, detailFails, keyInaccessible, valueMissing };

// One monitor as this computer sees it: the monitor itself and this
// computer's connection to it.
struct SimMonitor {
  std::string id;        // unique in the fixture; names the monitor in the journal
  std::string stateKey;  // register state in the state file: shared_id, or "<computer>/<id>"

  // The connection (display path).
  std::string sourceDeviceName;
  std::string gdiDeviceName;  // the GDI monitor's name; defaults to the source's
  bool gdiMonitor = true;     // a GDI monitor (HMONITOR) shows this source
  std::string devicePath;
  std::string deviceId;       // as the source's device list spells it; defaults to devicePath
  bool activeDevice = true;   // listed among the source's active monitor devices
  std::string friendlyName;
  bool targetQueryFails = false;
  int32_t outputTechnology = 10;  // DisplayPort
  bool edidIdsValid = false;
  uint16_t edidManufacturerId = 0;
  uint16_t edidProductCode = 0;

  // Registry EDID.
  std::vector<uint8_t> edid;
  SimRegistryEdid registryEdid = SimRegistryEdid::ok;
  uint32_t registryError = 0;
  uint32_t edidValueType = 3;  // binary

  // Physical monitors of the GDI monitor (the first monitor of a clone group
  // that sets them speaks for the group).
  bool physicalSet = false;
  bool physicalCountFails = false;
  std::optional<uint32_t> physicalCount;
  std::optional<uint32_t> physicalError;

  // DDC/CI.
  bool ddc = true;  // false: nobody answers on the bus
  std::optional<std::string> capabilities;
  std::map<uint8_t, SimRegister> registers;
  std::optional<uint16_t> input;  // the VCP 0x60 value this connection's cable is on
  int64_t inputEffectMs = 0;      // a written input takes effect this late; -1: never
  std::optional<SimFault> offInput;  // every call while the monitor shows another input
  std::vector<SimFault> capabilitiesFaults;
  std::vector<SimFault> readFaults;
  std::vector<SimFault> writeFaults;
};

struct SimMonitorFixture {
  std::filesystem::path path;
  std::string computer;
  std::filesystem::path stateFile;
  std::filesystem::path journalFile;
  enum class DisplayConfigFault { none, bufferSizes, query };
  DisplayConfigFault displayConfigFault = DisplayConfigFault::none;
  uint32_t displayConfigError = 0;
  std::map<uint32_t, std::string> errorTexts;  // system error texts beyond the built-in ones
  std::vector<SimMonitor> monitors;
};

core::Result<SimMonitorFixture> parseSimMonitorFixture(std::string_view text,
                                                       const std::filesystem::path& fixturePath);
core::Result<SimMonitorFixture> loadSimMonitorFixture(const std::filesystem::path& fixturePath);

// The port over the fixture at fixturePath (re-read at every enumeration). A
// fixture that cannot be read gives no monitors and one error in the log.
std::unique_ptr<display::IMonitorPort> makeSimMonitorPort(std::filesystem::path fixturePath);
// A port without monitors (no fixture named).
std::unique_ptr<display::IMonitorPort> makeEmptySimMonitorPort();

// Ends every simulated hang and late reply in this process at once (they
// return as failed calls) and waits, at most waitLimit, until no simulated
// call is running. True when none is left.
bool releaseHungMonitorCalls(std::chrono::milliseconds waitLimit);
int simMonitorCallsInFlight();
// Hazards the simulation saw in this process (a handle destroyed while a call
// on it was running); taken, so each is reported once.
std::vector<std::string> takeSimMonitorViolations();

// One call of the journal: its start line joined with its end line.
struct SimJournalEntry {
  int64_t pid = 0;
  int64_t seq = 0;
  std::string computer;
  std::string op;       // display_paths, physical_monitors, destroy, capabilities_length,
                        // capabilities, read, write, violation
  std::string monitor;  // the fixture id, when the call concerns one monitor
  std::optional<uint8_t> code;
  std::optional<uint32_t> value;
  int64_t startMs = 0;  // steady clock (CLOCK_MONOTONIC, one clock for every process)
  std::optional<int64_t> endMs;  // none while the call runs (or if its process died)
  std::string result;   // "ok", "error 0x...", "released"; texts for violations
};

core::Result<std::vector<SimJournalEntry>> readSimMonitorJournal(const std::filesystem::path& journal);

// The current value of a register in the state file (or the fixture's), as
// the monitor would report it now.
core::Result<SimRegister> readSimRegister(const SimMonitorFixture& fixture, const std::string& monitorId,
                                          uint8_t code);

}  // namespace zorvane::platform::sim
