// The order of clipboard items across 2-4 paired computers (each with each,
// a star or a chain), each a real ClipboardSync over a simulated clipboard
// and a real clipboard-state.json, in a deterministic simulated world
// (tests/support/clipboard/clip_world.h): clocks mostly within seconds, some
// minutes to days off, set at any moment; links that drop, come back or are
// replaced; messages that take their time; copies of text, images and
// private content; copies of the same content again; sharing, images and
// the size limit switched; the push when the keyboard moves; programs
// restarted over what they kept (or over a damaged, missing or far state
// file); and a faulty peer offering places near the limits or anywhere. The
// invariants of tests/support/clipboard/clip_history.h are judged against
// what the world recorded: no item replaces a copy made after it; once
// quiet, every group of linked computers holds one item, one that was
// copied, and not one a later copy must beat. A broken invariant prints the
// schedule, the findings and the run's trace, then aborts, so libFuzzer
// keeps the input; nothing may crash either.
//
// The input is the schedule as clipScheduleFromBytes reads it
// (tests/support/clipboard/clip_schedule.cpp, which says the byte format;
// clipScheduleToBytes writes a named case as such an input). At most 200
// steps and a minute of simulated time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "fuzz/support/fuzz_input.h"
#include "tests/support/clipboard/clip_schedule.h"
#include "tests/support/clipboard/clip_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::testing;
  const ClipSchedule schedule = clipScheduleFromBytes(std::span(data, size), 200, 60 * kClipSecondMs);
  const ClipOutcome out = runClipWorld(schedule);
  if (!out.violations.empty()) std::fputs(out.report.c_str(), stderr);
  zorvane::fuzz::check(out.violations.empty());
  return 0;
}
