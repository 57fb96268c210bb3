#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "app/src/program/stop_requests.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace zorvane::app {
namespace {

// Written in a signal handler: a lock-free atomic is the one kind of shared
// state a handler may touch.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onStopSignal(int) { requested.store(true, std::memory_order_relaxed); }

}  // namespace

void watchStopRequests() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the first signal asks for the orderly end; a second one
    // meets the default action and ends the program at once. SA_RESTART:
    // calls it interrupts go on (the frame loop's wait for events returns
    // within its time-out either way).
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  });
}

bool stopRequested() { return requested.load(std::memory_order_relaxed); }

}  // namespace zorvane::app
