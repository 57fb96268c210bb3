#pragma once
// The DDC worker's request loop: the whole conversation of a worker process
// with the application, over any byte streams and any monitor backend, so it
// runs the same in the worker process and in tests.

#include <map>
#include <string>

#include "core/src/process/line_io.h"
#include "zorvane/display/monitor_backend.h"

namespace zorvane::core::ddc_ipc {

// Monitors of the worker's latest enumeration, by identity key.
using MonitorMap = std::map<std::string, display::MonitorInfo>;

// Clears the map, enumerates, and keeps every monitor that has an identity
// key; of two with the same key the later one wins.
void rebuildMonitorMap(MonitorMap& map, display::IMonitorBackend& backend);

// Enumerates once, then answers one request line at a time until "QUIT" or
// the end of the input. A reply that cannot be written is dropped. Returns
// the worker's exit code, 0.
int serveDdcRequests(process::IByteInput& input, process::IByteOutput& output,
                     display::IMonitorBackend& backend);

}  // namespace zorvane::core::ddc_ipc
