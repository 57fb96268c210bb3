#pragma once
// Waits for a condition with a deadline instead of sleeping a fixed time.

#include <chrono>
#include <thread>

namespace zorvane::test {

// How long a test waits for an outcome that should come at once (a message
// delivered, a state shown, a log line written): long enough for a loaded
// 2-core machine under the sanitizers, where a thread may not run for a
// second. A wait ends as soon as the outcome shows, so a passing test never
// waits this out; only an outcome that never comes does.
inline constexpr std::chrono::seconds kOutcomeWait{30};

// Polls pred every `poll` until it holds (true) or the deadline passes (false,
// after one last look).
template <class Pred>
bool waitFor(Pred&& pred, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(poll);
  }
  return static_cast<bool>(pred());
}

}  // namespace zorvane::test
