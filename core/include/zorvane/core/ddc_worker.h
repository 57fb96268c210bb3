#pragma once
// The DDC worker: the process that "--zv-ddc-worker" starts. It answers the
// application's monitor requests, one line at a time, on its standard input
// and output, so DDC/CI driver calls that crash or hang take down this child
// rather than the application.

namespace zorvane::core::ddc_ipc {

// The worker's whole life; its result is the process's exit code: 0 after
// "QUIT" or at the end of the input, 1 without a usable standard input or
// output.
int runDdcWorker();

}  // namespace zorvane::core::ddc_ipc
