#pragma once
// A deterministic simulation of 2-4 paired computers sharing the clipboard,
// each a real ClipboardSync over a simulated clipboard and a real
// clipboard-state.json (ClipboardKeepFile, in a folder of its own), judged
// by the invariants of clip_history.h. It plays a ClipSchedule
// (clip_schedule.h) on a timeline of simulated real milliseconds from a
// realistic Unix time:
//
//   - each computer polls every 300 ms (from a phase of its own) and 1 ms
//     after its sync asks (`wake`; never re-entrantly); its wall clock is real
//     time + its offset, which a step may set at any moment; its steady clock
//     is real time + an origin of its own, never set;
//   - its simulated clipboard times copies by that wall clock, and tells the
//     sync so or not (tellsCopyTime false: as the Windows clipboard);
//   - the computers the topology pairs have a link each, up at the start: a
//     message takes 1 to maxDelayMs (from the seed), in order per direction,
//     as TCP; a link going down loses what is in flight and tells both
//     sides; coming up tells both, in the order the step says; a new
//     connection replacing one loses what is in flight and tells both that
//     the peer connected, without a disconnect;
//   - a computer's program may restart: its links drop (what is in flight is
//     lost), a new ClipboardSync starts over the same clipboard and data
//     folder (whose state file a step may have damaged, removed, or set to
//     a far place or a far moment), and its links come back;
//   - its user may turn sharing or images off and on, lower the size limit,
//     and move the keyboard to a peer (the push);
//   - a link may be set to drop as soon as part, not all, of an item has
//     crossed it;
//   - a faulty peer ("ffff...") paired with every computer offers items at
//     places far ahead, near the limits, between what the computers' clocks
//     reach (where they may part) or anywhere.
//
// After the last step every setting goes back to its default, every paired
// link comes up and the world runs until quiet (no message in flight, no
// poll asked for, every computer polled twice since anything happened); a
// Settle or Expect step settles the same way, with the links as they are.
// No real time, no threads, no unordered iteration: the same schedule gives
// the same run. Findings are violations, not crashes.
//
//   const ClipOutcome out = runClipWorld(clipScheduleFromSeed(7, 30'000));
//   EXPECT_TRUE(out.violations.empty()) << out.report;

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/clipboard/clip_schedule.h"

namespace zorvane::testing {

// Real time at the start of every run.
inline constexpr int64_t kClipWorldStartMs = 1'700'000'000'000;

struct ClipOutcome {
  std::vector<std::string> violations;  // each names its invariant, computers, items and step
  std::vector<std::string> finalItems;  // what each computer holds at the end, by label
  // The groups judged at the end, each its computers' names ("AB", "C"):
  // computers that may have parted over a faulty place are in different ones.
  std::vector<std::string> groups;
  // What went between the computers (the faulty peer's offers aside): item
  // data in ClipChunks, and offers; and the bytes of the shared copies made.
  uint64_t dataBytes = 0;
  uint64_t offers = 0;
  uint64_t copiedBytes = 0;
  uint64_t copies = 0;
  // The schedule (describe), the violations, and the run's trace of copies,
  // writes, link and clock events and messages; for a failure message.
  std::string report;
};

// The report has the run's trace when an invariant broke, or always when
// asked.
ClipOutcome runClipWorld(const ClipSchedule& schedule, bool alwaysTrace = false);

}  // namespace zorvane::testing
