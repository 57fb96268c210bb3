#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "app/src/program/stop_requests.h"

namespace zorvane::app {

// A Windows program gets no signals: a session that ends asks the window,
// not the process, and nothing here watches for it yet.
void watchStopRequests(void (*)()) {}

void stopWaking() {}

bool stopRequested() { return false; }

}  // namespace zorvane::app
