/*
 * Serves one worker's request lines against one monitor backend. A map of the latest enumeration,
 * keyed by identity key, is kept across requests: ENUM rebuilds it, READ and CAPS rebuild it only
 * when their key is missing, and WRITE rebuilds it every time. Each request gets one reply from
 * the line_protocol helpers, and a backend failure comes back as an error reply carrying the
 * backend's status, message and system error.
 */
#include "display/src/ddc_worker/worker_loop.h"

#include "display/src/ddc_worker/line_protocol.h"

namespace zorvane::core::ddc_ipc {
namespace {

using display::OperationStatus;

// The pointer points into the map and stays valid only until the next rebuild clears it.
const display::MonitorInfo* find(const MonitorMap& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// A monitor plugged in since the last enumeration is found after one more.
const display::MonitorInfo* lookUp(MonitorMap& map, display::IMonitorBackend& backend, const std::string& key) {
  // A hit answers without touching the backend; only a miss costs a full enumeration.
  if (const display::MonitorInfo* monitor = find(map, key)) return monitor;
  rebuildMonitorMap(map, backend);
  return find(map, key);
}

// A key that is still unknown after a fresh enumeration is reported as staleMonitor, with system
// error 0.
std::string notFoundReply() {
  return errorReply(display::makeDdcStatus(OperationStatus::staleMonitor, "monitor not found in DDC worker", 0));
}

// Works for any result type with code, message and systemError members, such as VcpResult,
// CapabilitiesResult and OperationResult.
template <class R>
display::DdcStatus statusOf(const R& result) {
  return display::makeDdcStatus(result.code, result.message, result.systemError);
}

std::string answer(const Request& request, MonitorMap& map, display::IMonitorBackend& backend) {
  if (request.command == "ENUM") {
    rebuildMonitorMap(map, backend);
    return okReply();
  }
  if (request.command == "READ") {
    const display::MonitorInfo* monitor = lookUp(map, backend, request.key);
    if (!monitor) return notFoundReply();
    const display::VcpResult r = backend.readVcp(*monitor, request.vcpCode);
    if (r.code != OperationStatus::ok) return errorReply(statusOf(r));
    return readReply(r.current, r.maximum, r.momentary);
  }
  if (request.command == "CAPS") {
    const display::MonitorInfo* monitor = lookUp(map, backend, request.key);
    if (!monitor) return notFoundReply();
    const display::CapabilitiesResult r = backend.readCapabilitiesString(*monitor);
    if (r.code != OperationStatus::ok) return errorReply(statusOf(r));
    return capsReply(r.capabilities);
  }
  if (request.command == "WRITE") {
    // Always from a fresh enumeration: a monitor that hung earlier gets a new
    // handle, and a write never goes to a record of an older layout.
    rebuildMonitorMap(map, backend);
    const display::MonitorInfo* monitor = find(map, request.key);
    if (!monitor) return notFoundReply();
    const display::OperationResult r = backend.writeVcp(*monitor, request.vcpCode, request.value);
    if (r.code != OperationStatus::ok) return errorReply(statusOf(r));
    return okReply();
  }
  // Any other command, including an empty one, gets an invalidRequest error and the loop goes on.
  return errorReply(display::makeDdcStatus(OperationStatus::invalidRequest, "unknown command", 0));
}

}  // namespace

void rebuildMonitorMap(MonitorMap& map, display::IMonitorBackend& backend) {
  map.clear();
  for (display::MonitorInfo& monitor : backend.enumerateMonitors()) {
    if (monitor.identityKey.empty()) continue;
    // The key is copied, not moved, so the record moved into the map keeps its own identityKey.
    std::string key = monitor.identityKey;
    map.insert_or_assign(std::move(key), std::move(monitor));
  }
}

int serveDdcRequests(process::IByteInput& input, process::IByteOutput& output,
                     display::IMonitorBackend& backend) {
  MonitorMap map;
  // Enumerating before the first request lets READ and CAPS usually find their key without another
  // enumeration.
  rebuildMonitorMap(map, backend);
  while (const std::optional<process::Line> line = process::readLine(input, kMaxLineLength)) {
    const Request request = parseRequest(line->text);
    // QUIT is handled here rather than in answer because it also ends the loop after its ok reply.
    if (request.command == "QUIT") {
      (void)process::writeAll(output, okReply());
      break;
    }
    // An application that went away cannot be told; keep reading until its
    // end of the pipe is closed too.
    (void)process::writeAll(output, answer(request, map, backend));
  }
  return 0;
}

}  // namespace zorvane::core::ddc_ipc
