/*
 * Supplies the controller's plumbing: a steady-clock ControllerClock, small formatting helpers,
 * and timed wrappers around the backend's capabilities, VCP read and VCP write calls. Each wrapper
 * measures its duration on the injected clock and then sleeps the settle delay, keeping
 * consecutive DDC calls apart. Reads retry transfer failures, and a VCP read that meets a stale
 * record re-enumerates once and stores the fresh record in resolved_, which chosenRecord
 * substitutes for later calls with the same id.
 */
#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "zorvane/display/monitor_controller.h"

namespace zorvane::display {

namespace {

// The real clock, used unless another ControllerClock is injected.
class SystemClock final : public ControllerClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleepMs(int64_t ms) override { display::sleepMs(ms); }
};

int64_t elapsedMs(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point until) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(until - since).count();
}

}  // namespace

ControllerClock::~ControllerClock() = default;

ControllerClock& systemControllerClock() {
  static SystemClock clock;
  return clock;
}

// Zero or negative durations return at once without sleeping.
void sleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// At least two upper-case hex digits: 0x5 gives "0x05" and 0x0F11 gives "0x0F11"; the eight-byte
// buffer fits the widest, "0xFFFF".
std::string hexValue(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

InspectionStep makeInspectionStep(std::string key, StepStatus status, std::string message, DdcStatus outcome,
                                  int64_t durationMs) {
  return InspectionStep{std::move(key), status, std::move(message), std::move(outcome), durationMs};
}

MonitorController::MonitorController(IMonitorBackend* backend, MonitorControllerSettings settings,
                                     ControllerClock& clock)
    : backend_(backend), settings_(settings), clock_(clock) {}

std::vector<MonitorInfo> MonitorController::enumerateMonitors() { return backend_->enumerateMonitors(); }

// The record found by a re-resolution for this id, else the caller's own record.
const MonitorInfo& MonitorController::chosenRecord(const MonitorInfo& monitor) const {
  auto it = resolved_.find(monitor.id);
  return it == resolved_.end() ? monitor : it->second;
}

namespace {

// Tries a read until it ends in anything but a transfer failure, at most
// `tries` times with a pause between tries. `read` returns one try's result
// and counts that try's backend attempts into the running total.
template <class Result, class Read>
Result retryTransferFailures(int32_t tries, int64_t retryDelayMs, ControllerClock& clock, Read read) {
  // A tries of zero or less still makes one try. attempts ends as the sum the callback counted,
  // not the number of passes: two tries whose backend reports 3 and 1 give 4.
  Result result;
  int32_t total = 0;
  for (int32_t attempt = 0; attempt < std::max(tries, 1); ++attempt) {
    if (attempt > 0) clock.sleepMs(retryDelayMs);
    result = read(total);
    if (result.code != OperationStatus::transferFailed) break;
  }
  result.attempts = total;
  return result;
}

}  // namespace

CapabilitiesResult MonitorController::readCapabilitiesTimed(const MonitorInfo& monitor) {
  const auto start = clock_.now();
  CapabilitiesResult result = retryTransferFailures<CapabilitiesResult>(
      settings_.attempts, settings_.retryDelayMs, clock_, [&](int32_t& total) {
        CapabilitiesResult r = backend_->readCapabilitiesString(chosenRecord(monitor));
        // A result reporting zero attempts still counts as one.
        total += std::max(r.attempts, 1);
        return r;
      });
  result.durationMs = elapsedMs(start, clock_.now());
  clock_.sleepMs(settings_.settleDelayMs);
  return result;
}

VcpResult MonitorController::readVcpTimed(const MonitorInfo& monitor, uint8_t code) {
  const auto start = clock_.now();
  // Limits re-enumeration to once per readVcpTimed call, across all of its retries.
  bool reResolved = false;
  VcpResult result = retryTransferFailures<VcpResult>(
      settings_.attempts, settings_.retryDelayMs, clock_, [&](int32_t& total) {
        VcpResult r = backend_->readVcp(chosenRecord(monitor), code);
        total += std::max(r.attempts, 1);
        // A kind-2 key names only a connection path and OS data: after a
        // re-enumeration it cannot tell one monitor from another.
        if (r.code != OperationStatus::staleMonitor || reResolved || monitor.identityKey.empty() ||
            monitor.identityKind == IdentityKind::connectionPath) {
          return r;
        }
        // Accepts only a unique identity match; zero or several matches return the stale result
        // unchanged.
        reResolved = true;
        const MonitorInfo* fresh = nullptr;
        int matches = 0;
        const std::vector<MonitorInfo> now = backend_->enumerateMonitors();
        for (const MonitorInfo& m : now) {
          if (m.identityKey != monitor.identityKey) continue;
          ++matches;
          fresh = &m;
        }
        if (matches != 1) return r;
        // Copied out of now, which goes out of scope, and kept by id so later calls through
        // chosenRecord use the fresh record.
        resolved_[monitor.id] = *fresh;
        r = backend_->readVcp(resolved_[monitor.id], code);
        total += std::max(r.attempts, 1);
        return r;
      });
  result.durationMs = elapsedMs(start, clock_.now());
  clock_.sleepMs(settings_.settleDelayMs);
  return result;
}

// Writes are not retried, so a transfer failure comes back as it is.
OperationResult MonitorController::writeVcpTimed(const MonitorInfo& monitor, uint8_t code, uint16_t value) {
  const auto start = clock_.now();
  OperationResult result = backend_->writeVcp(chosenRecord(monitor), code, value);
  result.durationMs = elapsedMs(start, clock_.now());
  clock_.sleepMs(settings_.settleDelayMs);
  return result;
}

}  // namespace zorvane::display
