#pragma once
// Waits for a condition with a deadline instead of sleeping a fixed time.

#include <chrono>
#include <thread>

namespace zorvane::test {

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
