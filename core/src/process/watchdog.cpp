/*
 * Runs one background thread, started by the first arm(), that waits on wake_ until a deadline is
 * armed and then until that deadline passes. It then moves the action out and runs it while still
 * holding the mutex. arm(), disarm() and the destructor change the same state under that mutex and
 * wake the thread, so a replaced deadline or a stop is seen on the next turn of the loop.
 */
#include "core/src/process/watchdog.h"

#include "core/src/process/thread_name.h"

namespace zorvane::core::process {

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    armed_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Watchdog::arm(Clock::time_point deadline, std::function<void()> action) {
  {
    std::lock_guard lock(mutex_);
    action_ = std::move(action);
    deadline_ = deadline;
    armed_ = true;
    fired_ = false;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

bool Watchdog::disarm() {
  // The action runs under the mutex, so taking it here waits out an action
  // that is under way.
  std::lock_guard lock(mutex_);
  armed_ = false;
  action_ = nullptr;
  return fired_;
}

void Watchdog::run() {
  nameThisThread("zv-watchdog");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      wake_.wait(lock);
      continue;
    }
    // A spurious wakeup and a new deadline from arm() both come back here, so the time is checked
    // again before anything fires.
    if (Clock::now() < deadline_) {
      wake_.wait_until(lock, deadline_);
      continue;
    }
    armed_ = false;
    fired_ = true;
    std::function<void()> action = std::move(action_);
    action_ = nullptr;
    if (action) action();
  }
}

}  // namespace zorvane::core::process
