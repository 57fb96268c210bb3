/*
 * Turns TransferLimits into deadlines for one transfer. The factories fix its kind and start,
 * answered() and received() report arrival times and byte counts, and expired() checks the given
 * now against the total deadline and the low-speed window, keeping the first reason it finds.
 * remaining() caps each wait, and the text methods build the sentence from the same limits.
 */
#include "app/src/ui/https/transfer_deadline.h"

#include <algorithm>

namespace zorvane::ui {
namespace {

using std::chrono::milliseconds;

// Longer than any transfer could sensibly take: keeps the sums below from
// overflowing the clock whatever the limits say.
constexpr milliseconds kLongest = std::chrono::hours(24 * 7);

// The time bytes take at bytesPerSecond, in whole milliseconds rounded up.
milliseconds timeFor(std::uint64_t bytes, std::uint64_t bytesPerSecond) {
  // A zero rate adds no size-based time, so a download's deadline is then the floor alone.
  if (bytesPerSecond == 0) return milliseconds(0);
  const std::uint64_t whole = bytes / bytesPerSecond;
  const std::uint64_t rest = bytes % bytesPerSecond;
  // Comparing whole seconds against the week before multiplying keeps whole * 1000 in range. For
  // example, 100000 bytes at 16384 B/s gives 6 whole and 1696 over, so 6000 + 104 = 6104 ms.
  if (whole >= static_cast<std::uint64_t>(kLongest.count() / 1000)) return kLongest;
  return milliseconds(static_cast<milliseconds::rep>(whole * 1000 + (rest * 1000 + bytesPerSecond - 1) / bytesPerSecond));
}

std::string plural(std::int64_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// "45 seconds", "3 minutes", "9 hours", to the nearest whole unit.
std::string durationText(milliseconds length) {
  // Rounds to the nearest second, at least 1. For 150000 ms that is 150 seconds, which is past
  // 119, so (150 + 30) / 60 gives "3 minutes".
  const std::int64_t seconds = std::max<std::int64_t>(1, (length.count() + 500) / 1000);
  if (seconds < 120) return plural(seconds, "second");
  const std::int64_t minutes = (seconds + 30) / 60;
  if (minutes < 120) return plural(minutes, "minute");
  return plural((minutes + 30) / 60, "hour");
}

}  // namespace

TransferDeadline::TransferDeadline(Kind kind, const TransferLimits& limits, std::uint64_t maxBytes,
                                   Clock::time_point start)
    : kind_(kind), limits_(limits), maxBytes_(maxBytes), start_(start), windowStart_(start) {}

TransferDeadline TransferDeadline::forCheck(const TransferLimits& limits, Clock::time_point start) {
  return TransferDeadline(Kind::Check, limits, 0, start);
}

TransferDeadline TransferDeadline::forDownload(const TransferLimits& limits, std::uint64_t maxBytes,
                                               Clock::time_point start) {
  return TransferDeadline(Kind::Download, limits, maxBytes, start);
}

void TransferDeadline::answered(std::uint64_t expectedBytes, Clock::time_point now) {
  if (answered_) return;
  answered_ = true;
  expected_ = expectedBytes;
  // The low-speed window starts at the answer, so the wait for the answer never counts as slow.
  windowStart_ = now;
  windowBytes_ = 0;
}

// Bytes that arrive before answered() make their arrival the answer, with no length, so the
// deadline then grows by the size cap.
void TransferDeadline::received(std::uint64_t bytes, Clock::time_point now) {
  // Bytes without an answer first: the answer came with them.
  if (!answered_) answered(0, now);
  windowBytes_ += bytes;
  // Each lowSpeedBytes more start the next window.
  if (windowBytes_ >= limits_.lowSpeedBytes) {
    // With lowSpeedBytes at 0, every call restarts the window, so only a gap of lowSpeedWindow
    // between calls ends the transfer.
    windowStart_ = now;
    windowBytes_ = 0;
  }
}

TransferDeadline::Clock::time_point TransferDeadline::totalDeadline() const {
  if (kind_ == Kind::Check) return start_ + std::min(milliseconds(limits_.checkTotal), kLongest);
  milliseconds limit = std::min(milliseconds(limits_.downloadFloor), kLongest);
  // Until the answer names a length, the transfer waits for that answer; an
  // answer without one may bring up to the size cap.
  if (answered_) limit += timeFor(expected_ != 0 ? expected_ : maxBytes_, limits_.downloadMinBytesPerSecond);
  return start_ + std::min(limit, kLongest);
}

bool TransferDeadline::expired(Clock::time_point now) {
  // The total deadline is checked before low speed, and the first reason found is kept for
  // timedOutText().
  if (reason_ != Reason::None) return true;
  if (now >= totalDeadline()) {
    reason_ = Reason::Total;
    return true;
  }
  if (kind_ == Kind::Download && answered_ && limits_.lowSpeedWindow.count() > 0 &&
      now - windowStart_ >= limits_.lowSpeedWindow) {
    reason_ = Reason::LowSpeed;
    return true;
  }
  return false;
}

TransferDeadline::Clock::duration TransferDeadline::remaining(Clock::time_point now) const {
  const Clock::time_point deadline = totalDeadline();
  return now >= deadline ? Clock::duration::zero() : deadline - now;
}

std::string TransferDeadline::timedOutText() const {
  // Uses the deadline as it stands now, so a download's sentence includes the time added for its
  // announced length.
  const milliseconds limit = std::chrono::duration_cast<milliseconds>(totalDeadline() - start_);
  if (kind_ == Kind::Check) return "The update check timed out after " + durationText(limit) + ".";
  if (reason_ == Reason::LowSpeed) {
    return "The update download timed out: fewer than " + std::to_string(limits_.lowSpeedBytes) +
           " bytes arrived in " + durationText(limits_.lowSpeedWindow) + ".";
  }
  return "The update download timed out after " + durationText(limit) + ".";
}

std::chrono::milliseconds TransferDeadline::stallLimit() const {
  return kind_ == Kind::Check ? limits_.checkStall : limits_.downloadStall;
}

std::string TransferDeadline::stalledText() const {
  if (kind_ == Kind::Check) {
    return "The update check timed out: the update server's answer stalled for " + durationText(stallLimit()) + ".";
  }
  return "The update download timed out: it stalled for " + durationText(stallLimit()) + ".";
}

}  // namespace zorvane::ui
