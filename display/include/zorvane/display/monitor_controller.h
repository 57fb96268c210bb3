#pragma once
// DDC/CI operations over one monitor backend with what every caller needs:
// retries of failed reads, a settle pause after every operation, measured
// durations, recovery from a record that went stale through a re-enumeration,
// the read-only inspection, and the verified input switch.
//
// Threads: no lock. One controller (and its map of re-resolved records) is
// used by one thread at a time; its calls block for the backend's time plus
// the configured pauses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/display/capabilities.h"
#include "zorvane/display/ddc_status.h"
#include "zorvane/display/input_source.h"
#include "zorvane/display/monitor_backend.h"
#include "zorvane/display/monitor_enums.h"
#include "zorvane/display/monitor_info.h"

namespace zorvane::display {

struct MonitorControllerSettings {
  int32_t attempts = 3;  // below 1 counts as 1
  int64_t retryDelayMs = 120;
  int64_t settleDelayMs = 50;
  int64_t verifyDelayMs = 1500;
  int64_t verifyTimeoutMs = 8000;
  int64_t verifyPollMs = 500;
};

enum class DdcReachability : int32_t {
  notInspected = 0,
  noChannel = 1,   // no usable DDC/CI channel
  noAnswer = 2,    // a channel exists but the monitor did not answer
  answered = 3,
};

enum class StepStatus : int32_t { ok = 0, failed = 1, info = 2, warning = 3 };

struct InspectionStep {
  std::string key;
  StepStatus status = StepStatus::info;
  std::string message;
  DdcStatus outcome;  // of the operation behind the step; ok and empty when none
  int64_t durationMs = 0;
};

struct InspectionReport {
  MonitorInfo monitor;
  DdcReachability ddc = DdcReachability::notInspected;
  InputSelectStatus inputSelect = InputSelectStatus::notTested;
  CapabilitiesInfo capabilities;
  std::optional<uint16_t> currentInput;
  InputList inputs;
  bool inputsNotReported = true;
  std::string writeAssessment;
  std::vector<InspectionStep> steps;
  std::vector<std::string> notes;
  std::string platform;
  std::string timestamp;
};

struct SwitchOptions {
  bool allowUnlisted = false;  // a value the monitor never reported nor was seen on
  bool forceWrite = false;     // write even when already on the target
};

struct SwitchResult {
  InputSelectStatus status = InputSelectStatus::notTested;
  uint16_t target = 0;
  std::optional<uint16_t> inputBefore;
  std::optional<uint16_t> inputAfter;
  std::vector<InspectionStep> steps;
  std::string message;
  DdcStatus error;  // ok and empty on success
};

// The refusal of a switch on a monitor that did not answer its inspection.
inline constexpr const char* kRefusedNoDdcAnswer = "Refused: DDC/CI did not respond during inspection.";

// An input read back over another connection to the same monitor, and who
// read it ("PC A"). A monitor that switches away from this computer usually
// stops answering this connection while the computer it now shows still
// reads it; the verified switch asks for such a read whenever its own
// read-back gets no answer.
struct ReadBackElsewhere {
  uint16_t value = 0;
  std::string reader;
};
using ReadElsewhere = std::function<std::optional<ReadBackElsewhere>()>;

// What the verified switch calls besides the monitor while it verifies.
struct VerifyHooks {
  // Asked after each read-back that this connection got no answer to; a
  // value that matches the target verifies the switch.
  ReadElsewhere elsewhere;
  // Called at least every verifyPollMs while the switch waits (the verify
  // delay and the pauses between read-backs), on the calling thread: the
  // caller's other short work goes on meanwhile.
  std::function<void()> whileWaiting;
};

// The clock and the pauses, so that tests can count time instead of waiting.
class ControllerClock {
 public:
  virtual ~ControllerClock();
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleepMs(int64_t ms) = 0;  // nothing for 0 or less
};

// The steady clock and real sleeps; shared, stateless.
ControllerClock& systemControllerClock();

class MonitorController {
 public:
  // The backend is not owned and must outlive the controller.
  MonitorController(IMonitorBackend* backend, MonitorControllerSettings settings,
                    ControllerClock& clock = systemControllerClock());

  std::vector<MonitorInfo> enumerateMonitors();
  CapabilitiesResult readCapabilitiesTimed(const MonitorInfo& monitor);
  VcpResult readVcpTimed(const MonitorInfo& monitor, uint8_t code);
  OperationResult writeVcpTimed(const MonitorInfo& monitor, uint8_t code, uint16_t value);
  // Read-only: never writes to the monitor.
  InspectionReport inspect(const MonitorInfo& monitor);
  SwitchResult switchInputVerified(const MonitorInfo& monitor, uint16_t target, const InspectionReport& report,
                                   const InputList& observed, SwitchOptions options, const VerifyHooks& hooks = {});

  const MonitorControllerSettings& settings() const { return settings_; }

 private:
  const MonitorInfo& chosenRecord(const MonitorInfo& monitor) const;
  // Sleeps ms; with a whileWaiting hook, in slices of verifyPollMs with the
  // hook called before each.
  void pause(int64_t ms, const VerifyHooks& hooks);

  IMonitorBackend* backend_;
  MonitorControllerSettings settings_;
  // Old id -> fresh record, after a stale read was re-resolved by identity key.
  std::map<std::string, MonitorInfo> resolved_;
  ControllerClock& clock_;
};

InspectionStep makeInspectionStep(std::string key, StepStatus status, std::string message, DdcStatus outcome,
                                  int64_t durationMs);
// "0x%02X" of the full value: two digits up to 0xFF, more above.
std::string hexValue(uint16_t value);
void sleepMs(int64_t ms);

}  // namespace zorvane::display
