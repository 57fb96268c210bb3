#include "zorvane/core/ddc_worker.h"

#include "display/src/ddc_worker/worker_host.h"
#include "display/src/ddc_worker/worker_loop.h"

namespace zorvane::core::ddc_ipc {

int runDdcWorker() {
  Result<DdcWorkerHost> host = openDdcWorkerHost();
  if (!host) return 1;
  const int code = serveDdcRequests(*host->streams.input, *host->streams.output, *host->backend);
  // The backend goes before the streams: a monitor call that hung is left to
  // its own thread (the backend never waits for it), and the application
  // sees the end of our output only when we are done.
  host->backend.reset();
  return code;
}

}  // namespace zorvane::core::ddc_ipc
