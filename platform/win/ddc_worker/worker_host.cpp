#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// The DDC worker on Windows: the process's standard handles and the dxva2
// monitor backend; no system error dialog may stop the hidden process.

#include "display/src/ddc_worker/worker_host.h"

#include "display/src/backends/windows_monitor_backend.h"

namespace zorvane::core::ddc_ipc {

Result<DdcWorkerHost> openDdcWorkerHost() {
  process::suppressCrashDialogs();
  Result<process::StandardStreams> streams = process::openStandardStreams();
  if (!streams) return fail(streams.error());
  DdcWorkerHost host;
  host.streams = std::move(*streams);
  host.backend = display::windows::makeWindowsMonitorBackend();
  return host;
}

}  // namespace zorvane::core::ddc_ipc
