#pragma once
// A wait on an io_context's thread that a program which drives time by
// itself (a fuzz target) can stand in for: `then` runs on that thread once
// `interval` has passed on its clock. The owner's own steady_timer runs the
// waits when none is given (steadyTimerWait). A wait given is never told of
// a cancel, so the owner's `then` checks that its wait is still the current
// one, as it must for a steady_timer's wait that completed just before it
// was cancelled.

#include <chrono>
#include <functional>
#include <system_error>
#include <utility>

#include "zorvane/core/asio.h"

namespace zorvane::core {

using TimedWait = std::function<void(std::chrono::milliseconds interval, std::function<void()> then)>;

// The waits of `timer`, which must outlive them: a wait started again or
// cancelled before its time runs nothing.
inline TimedWait steadyTimerWait(asio::steady_timer& timer) {
  return [&timer](std::chrono::milliseconds interval, std::function<void()> then) {
    timer.expires_after(interval);
    timer.async_wait([then = std::move(then)](const std::error_code& error) {
      if (!error) then();
    });
  };
}

}  // namespace zorvane::core
