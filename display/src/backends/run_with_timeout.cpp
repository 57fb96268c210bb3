#include "display/src/backends/run_with_timeout.h"

#include "core/src/process/thread_name.h"

namespace zorvane::display {

namespace detail {
// A namespace-scope atomic has a trivial destructor, so a call thread that
// ends while the process exits may still count itself out safely.
std::atomic<int> liveTimedCalls{0};
}  // namespace detail

int liveTimedCallThreads() { return detail::liveTimedCalls.load(); }

ThreadLauncher detachedThreadLauncher() {
  return [](std::function<void()> fn) {
    std::thread([fn = std::move(fn)] {
      core::process::nameThisThread("zv-ddc-call");
      fn();
    }).detach();
  };
}

}  // namespace zorvane::display
