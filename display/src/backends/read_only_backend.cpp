/*
 * A wrapper around another backend that passes enumeration, capability reads and VCP reads
 * straight through but refuses every VCP write without calling the wrapped backend, and counts
 * each refusal.
 */
#include "zorvane/display/read_only_backend.h"

namespace zorvane::display {

ReadOnlyBackend::~ReadOnlyBackend() = default;

std::string ReadOnlyBackend::backendName() const { return wrapped_.backendName(); }

std::string ReadOnlyBackend::platformName() const { return wrapped_.platformName(); }

std::vector<MonitorInfo> ReadOnlyBackend::enumerateMonitors() { return wrapped_.enumerateMonitors(); }

CapabilitiesResult ReadOnlyBackend::readCapabilitiesString(const MonitorInfo& monitor) {
  return wrapped_.readCapabilitiesString(monitor);
}

VcpResult ReadOnlyBackend::readVcp(const MonitorInfo& monitor, uint8_t vcpCode) {
  return wrapped_.readVcp(monitor, vcpCode);
}

// The count uses an atomic add, so concurrent writers are all counted. Attempts and duration are
// zero because nothing was sent.
OperationResult ReadOnlyBackend::writeVcp(const MonitorInfo&, uint8_t, uint16_t) {
  refusals_.fetch_add(1);
  OperationResult refused;
  refused.code = OperationStatus::refused;
  refused.message = "Read-only mode: VCP writes are disabled";
  refused.attempts = 0;
  refused.durationMs = 0;
  return refused;
}

// The wrapped backend's texts come first, with the read-only line appended last.
std::vector<std::string> ReadOnlyBackend::knownLimitations() const {
  std::vector<std::string> texts = wrapped_.knownLimitations();
  texts.push_back("Read-only mode: no VCP writes are sent to any monitor");
  return texts;
}

}  // namespace zorvane::display
