/*
 * Test doubles for MonitorController. The backend and clock share one time line: each scripted
 * backend call moves the same clock the controller reads, so durations the controller measures
 * equal the scripted call times plus any slept pauses. The helpers build single-attempt VCP and
 * capabilities results and an EDID-identified external monitor. ControllerFixture wires the three
 * together with default settings.
 */
#pragma once
// A monitor backend answering from scripts, with a counted clock: each call
// takes the next scripted answer for its operation (the last one repeats),
// may advance the clock by its own duration, and is recorded.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "zorvane/display/monitor_controller.h"

namespace zorvane::test {

class CountedClock : public display::ControllerClock {
 public:
  // Starts at the epoch; it moves only through positive sleeps and backend ticks.
  std::chrono::steady_clock::time_point t{};
  std::vector<int64_t> sleeps;
  std::chrono::steady_clock::time_point now() override { return t; }
  // Every requested pause is logged, even zero or negative ones, so tests see exactly what the
  // controller asked for.
  void sleepMs(int64_t ms) override {
    sleeps.push_back(ms);
    if (ms > 0) t += std::chrono::milliseconds(ms);
  }
  // Elapsed virtual time since the epoch, in whole milliseconds.
  int64_t nowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); }
};

// Builds a one-attempt VCP result with the given status, value and message.
inline display::VcpResult vcp(display::OperationStatus code, uint16_t current = 0, std::string message = "") {
  display::VcpResult r;
  r.code = code;
  r.current = current;
  r.message = std::move(message);
  r.attempts = 1;
  return r;
}

inline display::VcpResult vcpOk(uint16_t current) { return vcp(display::OperationStatus::ok, current); }

class ScriptedBackend : public display::IMonitorBackend {
 public:
  explicit ScriptedBackend(CountedClock& clock) : clock_(clock) {}

  // Indexing with operator[] creates an empty queue for an unscripted code, which then yields
  // vcpUnsupported.
  std::map<uint8_t, std::deque<display::VcpResult>> reads;  // per VCP code
  std::deque<display::CapabilitiesResult> caps;
  std::deque<display::OperationResult> writes;
  std::vector<display::MonitorInfo> monitors;
  // Added to the clock on each caps, read or write call; enumerate costs no time.
  int64_t callMs = 0;  // how long each call takes
  std::vector<std::string> calls;

  std::string backendName() const override { return "scripted"; }
  std::string platformName() const override { return "test"; }
  std::vector<display::MonitorInfo> enumerateMonitors() override {
    calls.push_back("enumerate");
    return monitors;
  }
  display::CapabilitiesResult readCapabilitiesString(const display::MonitorInfo& m) override {
    calls.push_back("caps " + m.id);
    tick();
    // An empty script returns a default-constructed CapabilitiesResult.
    return next(caps, display::CapabilitiesResult{});
  }
  display::VcpResult readVcp(const display::MonitorInfo& m, uint8_t code) override {
    calls.push_back("read " + m.id + " " + display::hexValue(code));
    tick();
    return next(reads[code], vcp(display::OperationStatus::vcpUnsupported));
  }
  display::OperationResult writeVcp(const display::MonitorInfo& m, uint8_t code, uint16_t value) override {
    calls.push_back("write " + m.id + " " + display::hexValue(code) + "=" + display::hexValue(value));
    tick();
    // The fallback for an unscripted write is a default OperationResult with one attempt.
    display::OperationResult ok;
    ok.attempts = 1;
    return next(writes, ok);
  }
  std::vector<std::string> knownLimitations() const override { return {}; }

  std::vector<std::string> callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }

 private:
  // Pops only while more than one entry remains, so the last answer repeats forever; an empty
  // queue yields the fallback.
  template <class T>
  static T next(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return value;
  }
  void tick() {
    if (callMs > 0) clock_.t += std::chrono::milliseconds(callMs);
  }
  CountedClock& clock_;
};

// A controller with the agent's settings over a scripted backend and a
// counted clock.
struct ControllerFixture {
  // Member order matters: the clock must exist before the backend that references it, and the
  // backend before the controller that points to it.
  CountedClock clock;
  ScriptedBackend backend{clock};
  display::MonitorController controller{&backend, display::MonitorControllerSettings{}, clock};
};

// Defaults to id win:1:0 with a fixed key of kind edid, a DDC channel and a valid EDID; tests
// override fields to vary it.
inline display::MonitorInfo externalMonitor(std::string id = "win:1:0") {
  display::MonitorInfo m;
  m.id = std::move(id);
  m.identityKey = "0123456789abcdef";
  m.identityKind = display::IdentityKind::edid;
  m.ddcChannel = true;
  m.edid.status = display::EdidStatus::valid;
  return m;
}

// Wraps text as a one-attempt capabilities result with all other fields defaulted, which the tests
// treat as success.
inline display::CapabilitiesResult capsOk(std::string text) {
  display::CapabilitiesResult r;
  r.capabilities = std::move(text);
  r.attempts = 1;
  return r;
}

}  // namespace zorvane::test
