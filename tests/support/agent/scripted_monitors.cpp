/*
 * An in-memory monitor backend. Every backend call takes one mutex, appends a journal entry, and
 * then looks a monitor up by its identity key. A monitor answers only if it is plugged, has a DDC
 * channel, is set to answer, and either lists no answersOn inputs or is now on one of them. Only
 * VCP 0x60 can be read or written: reads report the current input, and writes move it through
 * landsOn. holdWrites parks writers on a condition variable, and waitForHeldWrite lets a test see
 * that one is parked.
 */
#include "tests/support/agent/scripted_monitors.h"

#include <algorithm>
#include <chrono>

namespace zorvane::test {

namespace {

// Builds a failed result of any result type: the given code and message, one attempt, and every
// other field left at its default.
template <class R>
R failed(display::OperationStatus code, const std::string& message) {
  R r;
  r.code = code;
  r.message = message;
  r.attempts = 1;
  return r;
}

}  // namespace

void ScriptedMonitors::add(ScriptedMonitor monitor) {
  std::lock_guard lock(mutex_);
  monitors_.push_back(std::move(monitor));
}

// The caller must hold mutex_. Returns the first monitor with the key, as a pointer into the
// vector, which add() can invalidate.
ScriptedMonitor* ScriptedMonitors::findLocked(const std::string& key) {
  for (ScriptedMonitor& m : monitors_) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

bool ScriptedMonitors::answeringLocked(const ScriptedMonitor& m) const {
  if (!m.plugged || !m.ddcChannel || !m.answers) return false;
  if (m.answersOn.empty()) return true;
  // For example, with answersOn {0x0F} and input 0x0F the monitor answers. After a write that
  // lands on 0x11 it falls silent, which is how a monitor that stops answering once switched away
  // is scripted.
  return std::find(m.answersOn.begin(), m.answersOn.end(), m.input) != m.answersOn.end();
}

// An unknown key yields 0.
uint16_t ScriptedMonitors::input(const std::string& key) const {
  std::lock_guard lock(mutex_);
  for (const ScriptedMonitor& m : monitors_) {
    if (m.key == key) return m.input;
  }
  return 0;
}

void ScriptedMonitors::holdWrites(bool hold) {
  {
    std::lock_guard lock(mutex_);
    holdWrites_ = hold;
  }
  // Notifying after the lock is released wakes both parked writers, when holding ends, and
  // waitForHeldWrite.
  changed_.notify_all();
}

bool ScriptedMonitors::waitForHeldWrite(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // Returns false if no writer parks within the timeout.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return heldWrites_ > 0; });
}

std::vector<std::string> ScriptedMonitors::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

int ScriptedMonitors::count(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  // rfind(prefix, 0) == 0 is a starts-with test, so the prefix "read" counts reads of every
  // monitor and every code.
  return static_cast<int>(std::count_if(journal_.begin(), journal_.end(),
                                        [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

std::vector<display::MonitorInfo> ScriptedMonitors::enumerateMonitors() {
  std::lock_guard lock(mutex_);
  journal_.push_back("enum");
  std::vector<display::MonitorInfo> list;
  // n counts unplugged monitors too, so an id depends only on the monitor's position in add order:
  // the third monitor added is always "scripted:3".
  int n = 0;
  for (const ScriptedMonitor& m : monitors_) {
    ++n;
    if (!m.plugged) continue;
    display::MonitorInfo info;
    info.id = "scripted:" + std::to_string(n);
    info.backend = "scripted";
    info.identityKey = m.key;
    info.displayName = m.name;
    info.builtIn = m.builtIn;
    info.connector = m.builtIn ? display::ConnectorType::internal : display::ConnectorType::hdmi;
    info.ddcChannel = m.ddcChannel;
    list.push_back(std::move(info));
  }
  return list;
}

display::CapabilitiesResult ScriptedMonitors::readCapabilitiesString(const display::MonitorInfo& monitor) {
  std::lock_guard lock(mutex_);
  // The call is journaled before the lookup, so calls to silent or unknown monitors are counted
  // too.
  journal_.push_back("caps " + monitor.identityKey);
  ScriptedMonitor* m = findLocked(monitor.identityKey);
  if (m == nullptr || !answeringLocked(*m)) {
    return failed<display::CapabilitiesResult>(display::OperationStatus::noDdcChannel, "no answer");
  }
  display::CapabilitiesResult r;
  r.attempts = 1;
  r.capabilities = m->capabilities;
  return r;
}

display::VcpResult ScriptedMonitors::readVcp(const display::MonitorInfo& monitor, uint8_t vcpCode) {
  std::lock_guard lock(mutex_);
  journal_.push_back("read " + monitor.identityKey + " " + std::to_string(vcpCode));
  ScriptedMonitor* m = findLocked(monitor.identityKey);
  display::VcpResult r;
  if (m == nullptr || !answeringLocked(*m)) {
    r = failed<display::VcpResult>(display::OperationStatus::noDdcChannel, "no answer");
  } else if (vcpCode != 0x60) {
    // Any code other than 0x60 fails as unsupported, even on a monitor that answers.
    r = failed<display::VcpResult>(display::OperationStatus::vcpUnsupported, "unsupported");
  } else {
    r.attempts = 1;
    r.current = m->input;
    // The maximum reported is fixed, whatever the monitor's capabilities string says.
    r.maximum = 0x12;
  }
  r.vcpCode = vcpCode;
  return r;
}

display::OperationResult ScriptedMonitors::writeVcp(const display::MonitorInfo& monitor, uint8_t vcpCode,
                                                    uint16_t value) {
  std::unique_lock lock(mutex_);
  // The write is journaled before it is held, so the journal already shows a write the test has
  // parked.
  journal_.push_back("write " + monitor.identityKey + " " + std::to_string(vcpCode) + " " + std::to_string(value));
  if (holdWrites_) {
    ++heldWrites_;
    changed_.notify_all();
    // wait() releases the mutex while parked. Reads, edits and journal queries therefore go on,
    // and heldWrites_ stays raised until release so waitForHeldWrite can see it.
    changed_.wait(lock, [&] { return !holdWrites_; });
    --heldWrites_;
  }
  // The monitor is looked up only after release, so an edit made during the hold, such as
  // unplugging it, decides the write's outcome.
  ScriptedMonitor* m = findLocked(monitor.identityKey);
  if (m == nullptr || !answeringLocked(*m)) {
    return failed<display::OperationResult>(display::OperationStatus::noDdcChannel, "no answer");
  }
  if (vcpCode == 0x60) {
    const auto lands = m->landsOn.find(value);
    // For example, with landsOn {0x11: 0x0F} and input 0x0F, writing 0x11 leaves the input at
    // 0x0F. Writes of any other code succeed without changing anything.
    m->input = lands == m->landsOn.end() ? value : lands->second;
  }
  display::OperationResult r;
  r.attempts = 1;
  return r;
}

}  // namespace zorvane::test
