#pragma once
// The next instant of a periodic timer, on a grid of whole periods of the
// steady clock. Every periodic timer of the agent and the peer link re-arms
// this way, so the 50, 100 and 300 ms timers fall on the same instants and
// an idle agent wakes once per 50 ms grid point instead of once per timer
// (each wake-up costs far more than the work the timers do while idle). A
// handler that runs late keeps the grid: the next instant never drifts.

#include <chrono>

namespace zorvane::core {

inline std::chrono::steady_clock::time_point nextTickOnGrid(std::chrono::steady_clock::time_point now,
                                                            std::chrono::steady_clock::duration period) {
  if (period <= std::chrono::steady_clock::duration::zero()) return now;
  const auto sinceEpoch = now.time_since_epoch();
  return std::chrono::steady_clock::time_point((sinceEpoch / period + 1) * period);
}

inline std::chrono::steady_clock::time_point nextTickOnGrid(std::chrono::steady_clock::duration period) {
  return nextTickOnGrid(std::chrono::steady_clock::now(), period);
}

}  // namespace zorvane::core
