#pragma once
// A deterministic simulation of 2-4 paired computers sharing the clipboard,
// each a real ClipboardSync over a simulated clipboard, judged by the
// invariants of clip_history.h. It plays a ClipSchedule (clip_schedule.h) on
// a timeline of simulated real milliseconds from a realistic Unix time:
//
//   - each computer polls every 300 ms (from a phase of its own) and 1 ms
//     after its sync asks (`wake`; never re-entrantly); its wall clock is real
//     time + its offset, which a step may set at any moment; its steady clock
//     is real time + an origin of its own, never set;
//   - its simulated clipboard times copies by that wall clock, and tells the
//     sync so or not (tellsCopyTime false: as the Windows clipboard);
//   - each pair has a link, up at the start: a message takes 1 to maxDelayMs
//     (from the seed), in order per direction, as TCP; a link going down
//     loses what is in flight and tells both sides; coming up tells both,
//     in the order the step says;
//   - a computer's program may restart: its links drop (what is in flight is
//     lost), a new ClipboardSync starts over the same clipboard and what the
//     last one kept (`keep`, `recall`), and its links come back;
//   - a faulty peer ("ffff...") offers items at places far ahead.
//
// After the last step every link comes up and the world runs until quiet (no
// message in flight, no poll asked for, every computer polled twice since
// anything happened); an Expect step settles the same way, with the links
// as they are. No real time, no threads, no unordered iteration: the same
// schedule gives the same run. Findings are violations, not crashes.
//
//   const ClipOutcome out = runClipWorld(clipScheduleFromSeed(7, 30'000));
//   EXPECT_TRUE(out.violations.empty()) << out.report;

#include <string>
#include <vector>

#include "tests/support/clipboard/clip_schedule.h"

namespace zorvane::testing {

// Real time at the start of every run.
inline constexpr int64_t kClipWorldStartMs = 1'700'000'000'000;

struct ClipOutcome {
  std::vector<std::string> violations;  // each names its invariant, computers, items and step
  std::vector<std::string> finalItems;  // what each computer holds at the end, by label
  // The schedule (describe), the violations, and the run's trace of copies,
  // writes, link and clock events and messages; for a failure message.
  std::string report;
};

// The report has the run's trace when an invariant broke, or always when
// asked.
ClipOutcome runClipWorld(const ClipSchedule& schedule, bool alwaysTrace = false);

}  // namespace zorvane::testing
