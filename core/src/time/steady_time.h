#pragma once
// Steady-clock times of the peer link, in nanoseconds, and the saturating
// arithmetic that turns configured milliseconds or seconds into them (a huge
// setting must not wrap into the past).

#include <chrono>
#include <cstdint>
#include <limits>

namespace zorvane::core {

inline int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline int64_t steadyNowMs() { return steadyNowNs() / 1'000'000; }

inline int64_t saturatingMul(int64_t value, int64_t factor) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (value > 0 && value > kMax / factor) return kMax;
  if (value < 0 && value < kMin / factor) return kMin;
  return value * factor;
}

inline int64_t saturatingAdd(int64_t a, int64_t b) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

inline int64_t msToNs(int64_t ms) { return saturatingMul(ms, 1'000'000); }

}  // namespace zorvane::core
