/*
 * Keeps a list of fake monitors with their capability strings and VCP register values, and answers
 * enumeration, capability reads and VCP reads and writes from it. Each interface call appends a
 * line to the journal before anything else, so tests can count calls by prefix even when the calls
 * fail. failCallsWith makes every later capability read, VCP read and VCP write return the given
 * status instead. Monitors are matched by their assigned id, and a missing one gives a
 * stale-monitor status. All state sits behind one mutex.
 */
#include "tests/support/display/fake_monitor_backend.h"

namespace zorvane::test {

void FakeMonitorBackend::addMonitor(const std::string& identityKey, const std::string& capabilities) {
  std::lock_guard lock(mutex_);
  Monitor m;
  // Ids are "fake:" plus the list position at the time of adding, so the first is fake:0; after
  // removeMonitors the numbering starts over, and an old id may name a new monitor.
  m.info.id = "fake:" + std::to_string(monitors_.size());
  m.info.backend = "fake";
  m.info.identityKey = identityKey;
  m.info.ddcChannel = true;
  m.capabilities = capabilities;
  monitors_.push_back(std::move(m));
}

void FakeMonitorBackend::removeMonitors() {
  std::lock_guard lock(mutex_);
  monitors_.clear();
}

// Sets the register on every monitor with this identity key; an unknown key changes nothing.
void FakeMonitorBackend::setRegister(const std::string& identityKey, uint8_t code, uint16_t value) {
  std::lock_guard lock(mutex_);
  for (Monitor& m : monitors_) {
    if (m.info.identityKey == identityKey) m.registers[code] = value;
  }
}

// Returns the value from the first monitor with this key that has the register; a register that
// was only read through readVcp reads 0 here, since readVcp creates it.
std::optional<uint16_t> FakeMonitorBackend::getRegister(const std::string& identityKey, uint8_t code) const {
  std::lock_guard lock(mutex_);
  for (const Monitor& m : monitors_) {
    if (m.info.identityKey != identityKey) continue;
    const auto it = m.registers.find(code);
    if (it != m.registers.end()) return it->second;
  }
  return std::nullopt;
}

void FakeMonitorBackend::failCallsWith(std::optional<display::DdcStatus> status) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(status);
}

std::vector<std::string> FakeMonitorBackend::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

int FakeMonitorBackend::count(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  // Counts the entries that start with prefix, so "read" matches every read entry whatever the
  // monitor.
  for (const std::string& entry : journal_) n += entry.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

std::vector<display::MonitorInfo> FakeMonitorBackend::enumerateMonitors() {
  std::lock_guard lock(mutex_);
  journal_.push_back("enum");
  std::vector<display::MonitorInfo> list;
  for (const Monitor& m : monitors_) list.push_back(m.info);
  return list;
}

std::string FakeMonitorBackend::lastMonitorId() const {
  std::lock_guard lock(mutex_);
  return lastMonitorId_;
}

// The caller holds mutex_. Records the requested id even when no monitor matches; with a forced
// failure it is never called, so lastMonitorId stays as it was.
FakeMonitorBackend::Monitor* FakeMonitorBackend::findLocked(const display::MonitorInfo& monitor) {
  lastMonitorId_ = monitor.id;
  for (Monitor& m : monitors_) {
    if (m.info.id == monitor.id) return &m;
  }
  return nullptr;
}

namespace {
// Builds a failed result of any result type R carrying the status code, message and system error,
// counted as one attempt.
template <class R>
R withStatus(const display::DdcStatus& status) {
  R r;
  r.code = status.code;
  r.message = status.message;
  r.systemError = status.systemError;
  r.attempts = 1;
  return r;
}
const display::DdcStatus kStale =
    display::makeDdcStatus(display::OperationStatus::staleMonitor, "no such fake monitor");
}  // namespace

display::CapabilitiesResult FakeMonitorBackend::readCapabilitiesString(const display::MonitorInfo& monitor) {
  std::lock_guard lock(mutex_);
  journal_.push_back("caps " + monitor.identityKey);
  if (failure_) return withStatus<display::CapabilitiesResult>(*failure_);
  Monitor* m = findLocked(monitor);
  if (!m) return withStatus<display::CapabilitiesResult>(kStale);
  display::CapabilitiesResult r;
  r.attempts = 1;
  r.capabilities = m->capabilities;
  return r;
}

display::VcpResult FakeMonitorBackend::readVcp(const display::MonitorInfo& monitor, uint8_t vcpCode) {
  std::lock_guard lock(mutex_);
  journal_.push_back("read " + monitor.identityKey + " " + std::to_string(vcpCode));
  display::VcpResult r;
  if (failure_) {
    r = withStatus<display::VcpResult>(*failure_);
  } else if (Monitor* m = findLocked(monitor)) {
    r.attempts = 1;
    // An unset register reads 0 and is created by the read, and every register reports a maximum
    // of 100; 0x60 is not momentary, while codes from 0xE0 up are.
    r.current = m->registers[vcpCode];
    r.maximum = 100;
    r.momentary = vcpCode == 0x60 ? false : vcpCode >= 0xE0;
  } else {
    r = withStatus<display::VcpResult>(kStale);
  }
  // vcpCode is set on every result, failures included.
  r.vcpCode = vcpCode;
  return r;
}

display::OperationResult FakeMonitorBackend::writeVcp(const display::MonitorInfo& monitor, uint8_t vcpCode,
                                                      uint16_t value) {
  std::lock_guard lock(mutex_);
  journal_.push_back("write " + monitor.identityKey + " " + std::to_string(vcpCode) + " " + std::to_string(value));
  if (failure_) return withStatus<display::OperationResult>(*failure_);
  Monitor* m = findLocked(monitor);
  if (!m) return withStatus<display::OperationResult>(kStale);
  // Any value is stored, with no check against the maximum of 100 that reads report.
  m->registers[vcpCode] = value;
  display::OperationResult r;
  r.attempts = 1;
  return r;
}

}  // namespace zorvane::test
