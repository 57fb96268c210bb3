#pragma once
// What the DDC worker process needs of the system it runs on: its standard
// streams and the monitor backend it serves. Windows: the real standard
// handles and the dxva2 backend. Linux: the real standard streams and the
// simulated monitors (platform/sim/ddc_worker), which may also put the
// worker faults a fixture asks for between the streams and the request loop.

#include <memory>

#include "core/src/process/child_process.h"
#include "zorvane/core/result.h"
#include "zorvane/display/monitor_backend.h"

namespace zorvane::core::ddc_ipc {

struct DdcWorkerHost {
  process::StandardStreams streams;
  std::unique_ptr<display::IMonitorBackend> backend;
};

// Fails, before anything else is made, when standard input or output is not
// open.
[[nodiscard]] Result<DdcWorkerHost> openDdcWorkerHost();

}  // namespace zorvane::core::ddc_ipc
