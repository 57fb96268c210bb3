/*
 * Runs the clipboard poll on its own thread: start replaces any earlier thread, wake sets a flag
 * the thread waits on, and stop joins it after the current poll.
 */
#include "core/src/agent/clipboard_worker.h"

#include <utility>

#include "core/src/process/thread_name.h"
#include "core/src/time/tick_grid.h"

namespace zorvane::core {

void ClipboardWorker::start(std::function<void()> poll, std::chrono::milliseconds period, bool periodic) {
  // Must come before taking the lock, since stop locks mutex_ itself and joins any earlier thread.
  stop();
  std::lock_guard lock(mutex_);
  poll_ = std::move(poll);
  period_ = period;
  periodic_ = periodic;
  stopping_ = false;
  woken_ = false;
  thread_ = std::thread([this] { run(); });
}

void ClipboardWorker::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  changed_.notify_all();
}

void ClipboardWorker::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

void ClipboardWorker::run() {
  process::nameThisThread("zv-clipboard");
  std::unique_lock lock(mutex_);
  auto next = nextTickOnGrid(period_);
  for (;;) {
    const auto due = [this] { return stopping_ || woken_; };
    if (periodic_) {
      changed_.wait_until(lock, next, due);
    } else {
      changed_.wait(lock, due);
    }
    if (stopping_) return;
    // The grid tick advances only once passed, so an early wake keeps the period's deadline.
    if (std::chrono::steady_clock::now() >= next) next = nextTickOnGrid(period_);
    woken_ = false;
    // Unlocked so wake and stop never wait on a poll; a wake meanwhile sets woken_ again and
    // brings one more poll.
    lock.unlock();
    poll_();
    lock.lock();
  }
}

}  // namespace zorvane::core
