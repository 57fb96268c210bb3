#pragma once
// The small records the agent keeps and shows: its start options, what each
// connected peer last announced, the monitor worker's view of a local
// monitor, and the last user monitor switch. The status snapshot
// (agent_snapshot.h) is made of these.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::core {

// What main passes to the agent; the defaults are the product's.
struct AgentOptions {
  std::filesystem::path dataDir;           // empty: defaultDataDir()
  std::optional<uint16_t> port;            // replaces config.json's port in memory
  std::optional<std::string> displayName;  // replaces config.json's display_name in memory
  bool discovery = true;                   // false: no beacons and no platform discovery
  bool logToStderr = false;                // the logger's echo to standard error
  bool logToFile = true;                   // false: no logs/agent.jsonl opened (the log stays in
                                           // memory), as beside a program that writes that file
  bool loopbackOnly = false;               // the peer link listens on 127.0.0.1 only
};

// A peer's monitor as that peer last announced it (AvailabilityDelta).
struct RemoteMonitorState {
  int32_t availability = 0;      // display::PresenceState: 0 unknown .. 4 absent
  std::optional<uint16_t> input;  // current input code, when the peer knows it
  bool operator==(const RemoteMonitorState&) const = default;
};

// What one connected peer last announced; erased when its connection ends.
struct RemotePeerState {
  bool inputReady = false;         // Status tag 10
  bool awake = true;               // Status tag 11; cleared by WillSleep
  bool ravOzeradeActive = false;   // its network-display receiver runs
  bool audioStreamActive = false;  // its audio receiver runs
  std::string platform;            // Status tag 7
  std::map<std::string, RemoteMonitorState> monitors;            // by monitor identity key
  std::map<std::string, std::string> monitorNames;               // AvailabilityDelta tag 3
  std::map<std::string, std::vector<uint16_t>> monitorInputs;    // AvailabilityDelta tag 62
  bool operator==(const RemotePeerState&) const = default;
};

// Something the agent told the user while it ran: a save that failed (the
// file and the system's reason) and what became of it. Numbered from 1 in
// the order told, so the window shows each one once.
struct AgentNotice {
  uint64_t number = 0;
  std::string text;
  bool error = true;  // false: good news, such as a removal saved after all
  bool operator==(const AgentNotice&) const = default;
};

// Called when a peer starts or stops streaming its screen or its audio to
// this computer; host is the peer's address without port or brackets.
using ReceiverHandler = std::function<void(const std::string& host, bool enable)>;

// An input a local monitor offers, as its inspection named it.
struct KnownInput {
  uint16_t value = 0;  // VCP 0x60 code
  std::string name;
  bool operator==(const KnownInput&) const = default;
};

enum class MonitorSwitchState : int32_t {
  idle = 0,
  switching = 1,
  switched = 2,
  switchFailed = 3,
  switchingBack = 4,
  switchedBack = 5,
  switchBackFailed = 6,
};

// The last user monitor switch or switch-back.
struct MonitorSwitchStatus {
  MonitorSwitchState state = MonitorSwitchState::idle;
  std::string monitorId;
  std::string monitorName;
  uint16_t fromInput = 0;  // 0 when unknown
  uint16_t toInput = 0;
  std::optional<uint16_t> finalInput;
  std::string result;
  std::string message;
  int64_t startedMs = 0;
  bool operator==(const MonitorSwitchStatus&) const = default;
};

// One local monitor as the monitor worker last saw it.
struct LocalMonitorStatus {
  std::string id;  // identity key
  std::string name;
  std::string connector;
  bool builtIn = false;
  int32_t availability = 0;  // committed display::PresenceState
  std::optional<uint16_t> lastInput;
  bool flapping = false;
  std::vector<KnownInput> inputs;
  bool operator==(const LocalMonitorStatus&) const = default;
};

}  // namespace zorvane::core
