#pragma once
// The outcome of every monitor operation: a status code, an English text and
// the operating-system error behind it when there is one. Monitor-level
// failures are always reported this way, never thrown.

#include <cstdint>
#include <optional>
#include <string>

namespace zorvane::display {

// There is deliberately no code 7: the numbers travel between processes and
// peers, so they never shift.
enum class OperationStatus : int32_t {
  ok = 0,
  unavailableInSession = 1,  // remote desktop and the like
  noDdcChannel = 2,
  timedOut = 3,
  transferFailed = 4,  // the only outcome worth retrying
  vcpUnsupported = 5,
  staleMonitor = 6,  // the record no longer matches the enumeration
  refused = 8,
  invalidRequest = 9,
};

struct DdcStatus {
  OperationStatus code = OperationStatus::ok;
  std::string message;  // empty on success
  // A present 0 is a real reported error code, distinct from "none".
  std::optional<uint32_t> systemError;
};

DdcStatus makeDdcStatus(OperationStatus code, std::string message,
                        std::optional<uint32_t> systemError = std::nullopt);

// Result records begin with the status triple. Backends report attempts 1 and
// durationMs 0; the monitor controller fills in its own counts.
struct CapabilitiesResult {
  OperationStatus code = OperationStatus::ok;
  std::string message;
  std::optional<uint32_t> systemError;
  std::string capabilities;  // empty on failure
  int32_t attempts = 0;
  int64_t durationMs = 0;
};

struct VcpResult {
  OperationStatus code = OperationStatus::ok;
  std::string message;
  std::optional<uint32_t> systemError;
  uint8_t vcpCode = 0;
  uint16_t current = 0;
  uint16_t maximum = 0;
  bool momentary = false;  // a momentary control rather than a set parameter
  int32_t attempts = 0;
  int64_t durationMs = 0;
};

struct OperationResult {
  OperationStatus code = OperationStatus::ok;
  std::string message;
  std::optional<uint32_t> systemError;
  int32_t attempts = 0;
  int64_t durationMs = 0;
};

}  // namespace zorvane::display
