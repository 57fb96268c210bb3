// The update transfers' deadlines, on a clock the test moves: when the
// check and a download are given up, and what the user is told.

#include "app/src/ui/https/transfer_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::ui {
namespace {

using namespace std::chrono_literals;
using Clock = TransferDeadline::Clock;

// A fixed start 1000 hours past the clock's epoch; secondsIn counts every step's time, and so
// every case's deadline, in seconds from it.
const Clock::time_point kTransferStart = Clock::time_point() + 1000h;
// 512 MiB, the size cap given to forDownload; when no length is announced it sets the deadline:
// the 60 s floor plus 536870912 / 16384 bytes a second = 32768 s, 32828 s in all, as the size-cap
// case expects.
constexpr std::uint64_t kSizeCap = 512ull * 1024 * 1024;

// One thing that happens to a transfer, seconds after its start: its answer
// (with the announced length), bytes of its body, or only a look at the clock.
struct TransferStep {
  // Look feeds nothing and only asks expired() at its time.
  enum Kind { Answer, Bytes, Look } kind;
  double at;
  std::uint64_t bytes = 0;  // Answer: the announced length; Bytes: how many
};

// duration_cast truncates any fraction finer than the clock's tick, so a time such as 29.999 s
// lands on it or just before it, never after.
Clock::time_point secondsIn(double seconds) {
  return kTransferStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// `count` chunks of `bytes`, one every `every` seconds from `from`.
std::vector<TransferStep> bytesEvery(double from, double every, int count, std::uint64_t bytes) {
  std::vector<TransferStep> steps;
  // For example, bytesEvery(1.5, 0.5, 70, 1) gives one byte at 1.5 s, 2.0 s and so on up to 36.0
  // s.
  for (int i = 0; i < count; ++i) steps.push_back({TransferStep::Bytes, from + every * i, bytes});
  return steps;
}

// Joins the parts in the order given, so each part must start after the one before ends: the loop
// below asks expired() at every step as it comes.
std::vector<TransferStep> inTurn(std::initializer_list<std::vector<TransferStep>> parts) {
  std::vector<TransferStep> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct DeadlineCase {
  const char* name;
  bool download;
  std::vector<TransferStep> steps;  // in time order
  std::optional<double> expiresAt;  // the first step from which expired() says true
  std::string text;  // what the user is then told
};

TEST(TransferDeadline, EndsTheCheckAndDownloadsByTheirLimits) {
  // With the default limits a check ends 30 s after its start. A download's deadline is 60 s plus
  // its length at 16 KiB a second; for 100 MiB that is 60 + 6400 = 6460 s. A download also ends
  // once fewer than 1024 bytes arrive in 30 s. In the stall case the last bytes come at 101 s, so
  // it ends at 131 s, long before its 60 + 640 = 700 s deadline.
  const std::vector<DeadlineCase> cases = {
      {"a check that drips its answer ends 30 s after it began", false,
       inTurn({bytesEvery(0.5, 0.5, 70, 1)}), 30, "The update check timed out after 30 seconds."},
      {"a check with no answer at all ends the same", false,
       {{TransferStep::Look, 0}, {TransferStep::Look, 29.999}, {TransferStep::Look, 31}}, 31,
       "The update check timed out after 30 seconds."},
      {"a download waits 60 s for its answer, however much it may announce later", true,
       {{TransferStep::Look, 59.9}, {TransferStep::Look, 60}}, 60, "The update download timed out after 60 seconds."},
      {"390 bytes dripped at 2 bytes a second fall under the low-speed limit 30 s after the answer", true,
       inTurn({{{TransferStep::Answer, 1, 390}}, bytesEvery(1.5, 0.5, 70, 1)}), 31,
       "The update download timed out: fewer than 1024 bytes arrived in 30 seconds."},
      {"a 100 MiB installer at 20 KiB/s finishes inside its 6460 s", true,
       inTurn({{{TransferStep::Answer, 2, 100ull << 20}}, bytesEvery(3, 1, 5200, 20 * 1024)}), std::nullopt, ""},
      {"a 100 MiB installer trickling at 52 bytes a second ends at its 6460 s", true,
       inTurn({{{TransferStep::Answer, 2, 100ull << 20}}, bytesEvery(3, 10, 646, 520), {{TransferStep::Look, 6459.9}, {TransferStep::Look, 6460}}}),
       6460, "The update download timed out after 108 minutes."},
      {"without an announced length, the size cap sets the deadline", true,
       inTurn({{{TransferStep::Answer, 1, 0}}, bytesEvery(2, 10, 3283, 2048), {{TransferStep::Look, 32827.999}, {TransferStep::Look, 32828}}}),
       32828, "The update download timed out after 9 hours."},
      {"bytes without an answer count as the answer", true,
       inTurn({bytesEvery(1, 1, 70, 100)}), std::nullopt, ""},
      {"a stall after a good start ends 30 s after the last bytes", true,
       inTurn({{{TransferStep::Answer, 1, 10ull << 20}}, bytesEvery(2, 1, 100, 100 * 1024), {{TransferStep::Look, 130.9}, {TransferStep::Look, 131}}}),
       131, "The update download timed out: fewer than 1024 bytes arrived in 30 seconds."},
  };
  for (const DeadlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A check gets no size cap; only a download's deadline grows with the length it announces.
    TransferDeadline deadline = c.download ? TransferDeadline::forDownload(TransferLimits{}, kSizeCap, kTransferStart)
                                           : TransferDeadline::forCheck(TransferLimits{}, kTransferStart);
    // Each step is fed before expired() is asked at that same moment, so bytes that arrive exactly
    // at the deadline do not keep the transfer alive; the dripping check still ends at its 30 s
    // step.
    for (const TransferStep& step : c.steps) {
      if (step.kind == TransferStep::Answer) deadline.answered(step.bytes, secondsIn(step.at));
      if (step.kind == TransferStep::Bytes) deadline.received(step.bytes, secondsIn(step.at));
      // Once given up, a transfer stays given up, whatever arrives.
      ASSERT_EQ(deadline.expired(secondsIn(step.at)), c.expiresAt && step.at >= *c.expiresAt) << "at " << step.at << " s";
    }
    // Only a transfer that has expired is asked for its text.
    if (c.expiresAt) {
      EXPECT_EQ(deadline.timedOutText(), c.text);
    }
  }
}

TEST(TransferDeadline, RemainingIsTheMostTheNextWaitMayTake) {
  TransferDeadline check = TransferDeadline::forCheck(TransferLimits{}, kTransferStart);
  EXPECT_EQ(check.remaining(secondsIn(0)), 30s);
  EXPECT_EQ(check.remaining(secondsIn(29)), 1s);
  // Past the check's deadline the time remaining is zero, never negative.
  EXPECT_EQ(check.remaining(secondsIn(45)), Clock::duration::zero());

  TransferDeadline download = TransferDeadline::forDownload(TransferLimits{}, kSizeCap, kTransferStart);
  EXPECT_EQ(download.remaining(secondsIn(10)), 50s) << "before the answer: the floor alone";
  // 1 MiB at 16 KiB/s: 64 s more.
  download.answered(1 << 20, secondsIn(10));
  // The 60 s floor plus 64 s for the 1 MiB, less the 10 s already gone, is 114 s.
  EXPECT_EQ(download.remaining(secondsIn(10)), 114s);
}

TEST(TransferDeadline, ShortLimitsAreNamedAsTheyAre) {
  TransferLimits limits;
  // A 1.5 s limit is named "2 seconds" below, as 6460 s is "108 minutes" and 32828 s is "9 hours"
  // above: the text gives a whole count of the unit it is told in.
  limits.checkTotal = 1500ms;
  limits.downloadFloor = 1s;
  limits.downloadMinBytesPerSecond = 1 << 20;
  limits.lowSpeedWindow = 2s;
  limits.lowSpeedBytes = 10;

  TransferDeadline check = TransferDeadline::forCheck(limits, kTransferStart);
  ASSERT_TRUE(check.expired(secondsIn(1.5)));
  EXPECT_EQ(check.timedOutText(), "The update check timed out after 2 seconds.");

  TransferDeadline download = TransferDeadline::forDownload(limits, 1000, kTransferStart);
  // At 1 MiB a second, 390 bytes add about 0.00037 s to the 1 s floor, so the deadline falls
  // between 1 s and 1.002 s. That is before the 2 s low-speed window can end, so the text names
  // the total limit.
  download.answered(390, secondsIn(0.1));
  download.received(5, secondsIn(1));
  ASSERT_FALSE(download.expired(secondsIn(1)));
  ASSERT_TRUE(download.expired(secondsIn(1.002)));
  EXPECT_EQ(download.timedOutText(), "The update download timed out after 1 second.");

  TransferDeadline slow = TransferDeadline::forDownload(limits, 1u << 30, kTransferStart);
  // At 1 MiB a second, 512 MiB push the total deadline to about 513 s, so only the low-speed rule
  // can end this download: by 2.5 s just 9 bytes have come, fewer than the 10 the 2 s window asks.
  slow.answered(1u << 29, secondsIn(0.1));
  slow.received(9, secondsIn(1));
  ASSERT_TRUE(slow.expired(secondsIn(2.5)));
  EXPECT_EQ(slow.timedOutText(), "The update download timed out: fewer than 10 bytes arrived in 2 seconds.");
}

}  // namespace
}  // namespace zorvane::ui
