#pragma once
// Switch transactions: move a set of shared monitors from one computer's input
// to another's, verify each one really changed, then hand keyboard and mouse
// to the other computer. A transaction either completes, or switches back
// everything it changed; only when that too fails does the user get a manual
// instruction. Every step is reported as an event.
//
// The engine knows nothing of peers, DDC/CI or focus: it reaches them through
// ISwitchEnv, so every path runs the same against the agent or a script.
//
// Threads: an engine runs entirely on its caller's thread and keeps no lock;
// it calls the environment and the event callback synchronously.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/display/route_map.h"

namespace zorvane::core {

// Plain integers: they are logged and shown by number and by name.
struct TxnState {
  static constexpr int Idle = 0;
  static constexpr int Plan = 1;
  static constexpr int Rejected = 2;  // final
  static constexpr int Preflight = 3;
  static constexpr int Aborted = 4;  // final
  static constexpr int Commit = 5;
  static constexpr int Verify = 6;
  static constexpr int InputHandoff = 7;
  static constexpr int Confirm = 8;
  static constexpr int Done = 9;  // final
  static constexpr int Revert = 10;
  static constexpr int Reverted = 11;  // final
  static constexpr int Recover = 12;   // final: the user must act
};

// "idle" ... "recover"; "?" for any other value.
const char* txnStateName(int state);

// How a committed monitor's new input was confirmed.
struct VerifyStrength {
  static constexpr int None = 0;
  static constexpr int Weak = 1;    // shown only; never produced by the read-back
  static constexpr int Peer = 2;    // read back through the target computer
  static constexpr int Strong = 3;  // read back through the computer that wrote it
};

// "none", "weak", "peer", "strong"; "?" for any other value.
const char* verifyStrengthName(int strength);

// The low 8 bits as "0x%02X": 15 -> "0x0F", 0x1A5 -> "0xA5".
std::string formatInputCode(uint16_t code);

struct TxnEvent {
  int32_t state = TxnState::Idle;
  std::string detail;
};

struct TxnMonitor {
  std::string monitorKey;
  std::string monitorName;
  std::string via;  // the computer that writes the new input
  uint16_t targetInput = 0;
  uint16_t expectedInput = 0;  // what it shows now, and what switch-back restores
  std::vector<std::string> returnPathComputers;
  int32_t requiredStrength = VerifyStrength::Peer;
  // Filled in by execution.
  bool committed = false;
  int32_t verification = VerifyStrength::None;
  std::string error;
};

struct TxnResult {
  int32_t state = TxnState::Idle;  // the state of the last event
  std::vector<TxnEvent> events;
  std::vector<TxnMonitor> monitors;
  std::string message;  // set only after rejected, aborted and recover
  bool inputMoved = false;
};

struct SwitchRequest {
  std::string source;
  std::string target;
  std::vector<std::string> monitors;  // empty: every monitor routed to both computers
  bool moveInput = true;
  bool allowWithoutReturnPath = false;
};

struct SwitchPlan {
  std::string source;
  std::string target;
  std::vector<std::string> monitors;  // as requested
  bool moveInput = true;
  bool allowWithoutReturnPath = false;
  std::vector<TxnMonitor> entries;
  std::vector<std::string> reasons;  // any reason rejects the whole plan
};

// What a transaction needs of the world. Computers are peer ids (this
// computer's own id stands for itself); monitors are monitor keys.
class ISwitchEnv {
 public:
  virtual ~ISwitchEnv();
  // Every entry's computer must already be a peer id.
  virtual const display::RouteMap& routeMap() = 0;
  virtual std::string monitorName(const std::string& monitorKey) = 0;
  // The presence state as that computer last saw the monitor (1 = active).
  virtual int monitorAvailability(const std::string& computerId, const std::string& monitorKey) = 0;
  virtual bool isMonitorFlapping(const std::string& monitorKey) = 0;
  // VCP 0x60 read through that computer; empty when unreadable. May block.
  virtual std::optional<unsigned short> readInput(const std::string& computerId,
                                                  const std::string& monitorKey) = 0;
  virtual bool isPeerReady(const std::string& computerId) = 0;
  virtual bool monitorWritesAllowed() = 0;
  virtual bool tryLockSwitch(const std::vector<std::string>& monitorKeys) = 0;
  virtual void unlockSwitch(const std::vector<std::string>& monitorKeys) = 0;
  // True when the monitor accepted the write; else error says why. May block.
  virtual bool writeInput(const std::string& computerId, const std::string& monitorKey,
                          unsigned short input, std::string& error) = 0;
  virtual bool moveInputTo(const std::string& computerId) = 0;
  virtual bool isInputOn(const std::string& computerId, uint64_t timeoutMs) = 0;
  virtual void returnInputToLocal(const std::string& reason) = 0;
  virtual void sleepFor(uint64_t milliseconds) = 0;
};

using TxnEventCallback = std::function<void(const TxnEvent&)>;

// "Press the input button on <name> and select the input for <source> (<hex>)."
std::string manualFallbackText(const SwitchPlan& plan, const TxnMonitor& monitor);

// One engine serves one scene run.
class SwitchTxn {
 public:
  explicit SwitchTxn(ISwitchEnv& environment) : env(environment) {}

  // Decides from the route map alone which monitors move, through which
  // computer, and whether there is a verified way back. Never fails: every
  // obstacle is a reason text.
  SwitchPlan plan(const SwitchRequest& request);

  // Carries out a plan. The outcome is the result's final state and message.
  TxnResult execute(const SwitchPlan& plan, const TxnEventCallback& onEvent);

  // Puts the committed monitors among the first count back on their expected
  // input. True when every one of them is known to be back.
  bool revert(std::vector<TxnMonitor>& monitors, std::size_t count, TxnResult& result,
              const TxnEventCallback& onEvent);

  // The one way an event is reported: into the result, to the callback, to the log.
  void emit(TxnResult& result, const TxnEventCallback& onEvent, int32_t state, std::string detail);

  ISwitchEnv& env;
  uint64_t settleMs = 1500;
  uint64_t verifyTimeoutMs = 8000;
  uint64_t pollMs = 500;
  uint64_t confirmTimeoutMs = 10000;
  std::string homeComputer;  // set by execute to the plan's source
};

}  // namespace zorvane::core
