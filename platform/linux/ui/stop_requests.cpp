#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "app/src/program/stop_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "core/src/process/thread_name.h"

namespace zorvane::app {
namespace {

// Written in a signal handler: a lock-free atomic is the one kind of shared
// state a handler may touch.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The handler's way to the waker thread: writing to a pipe is safe in a
// handler, waking GLFW is not.
int wakePipe[2] = {-1, -1};

// Held while the waker calls wake, so stopWaking waits out a call under way.
std::mutex wakeMutex;
bool wakeEnded = false;

void onStopSignal(int) {
  requested.store(true, std::memory_order_relaxed);
  if (wakePipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wakePipe[1], &byte, 1);
    errno = saved;
  }
}

}  // namespace

void watchStopRequests(void (*wake)()) {
  static std::once_flag once;
  std::call_once(once, [wake] {
    if (wake != nullptr && ::pipe2(wakePipe, O_CLOEXEC) == 0) {
      // Asleep in read until the handler writes; lives as long as the process.
      std::thread([wake] {
        core::process::nameThisThread("zv-stop-wait");
        char byte = 0;
        while (::read(wakePipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        const std::lock_guard<std::mutex> lock(wakeMutex);
        if (!wakeEnded) wake();
      }).detach();
    }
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

// The session's end reaches a Linux program as SIGTERM, not through its window.
void watchWindowForStopRequests(GLFWwindow*) {}

void stopWaking() {
  const std::lock_guard<std::mutex> lock(wakeMutex);
  wakeEnded = true;
}

bool stopRequested() { return requested.load(std::memory_order_relaxed); }

}  // namespace zorvane::app
