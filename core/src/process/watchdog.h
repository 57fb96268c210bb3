#pragma once
// A deadline for a blocking call that cannot be given one itself, such as a
// read from a child's pipe on Windows: when the deadline passes before the
// call is over, the watchdog runs an action that makes the call return
// (typically: end the child, which closes the pipe).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zorvane::core::process {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  Watchdog() = default;  // the thread starts with the first arm()
  ~Watchdog();           // stops and joins the thread; an armed action never runs
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Runs action on the watchdog's thread at the deadline unless disarm()
  // comes first. One deadline at a time: arming again replaces it.
  void arm(Clock::time_point deadline, std::function<void()> action);
  // Whether the action ran. Once this returns the action is neither running
  // nor going to run, so the caller may tear down what it touches.
  bool disarm();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::function<void()> action_;
  Clock::time_point deadline_{};
  bool armed_ = false;
  bool fired_ = false;
  bool stopping_ = false;
};

// Arms for one scope.
class ArmedWatchdog {
 public:
  ArmedWatchdog(Watchdog& watchdog, Watchdog::Clock::time_point deadline, std::function<void()> action)
      : watchdog_(watchdog) {
    watchdog_.arm(deadline, std::move(action));
  }
  ~ArmedWatchdog() { (void)disarm(); }
  ArmedWatchdog(const ArmedWatchdog&) = delete;
  ArmedWatchdog& operator=(const ArmedWatchdog&) = delete;
  bool disarm() {
    if (!armed_) return fired_;
    armed_ = false;
    fired_ = watchdog_.disarm();
    return fired_;
  }

 private:
  Watchdog& watchdog_;
  bool armed_ = true;
  bool fired_ = false;
};

}  // namespace zorvane::core::process
