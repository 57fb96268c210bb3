// The order of clipboard items across 2-4 paired computers, each a real
// ClipboardSync over a simulated clipboard, in a deterministic simulated
// world (tests/support/clipboard/clip_world.h): clocks anywhere within three
// days of real time and set at any moment, links that drop and come back,
// messages that take their time, copies of small and large items, copies of
// the same content again, programs restarted over what they kept, and a
// faulty peer offering places far ahead. The invariants of
// tests/support/clipboard/clip_history.h are judged against what the world
// recorded: no item replaces a copy made after its computer held it; once
// quiet with every link up, all hold the same item, one that was copied, and
// not one a later copy must beat. A broken invariant prints
// the schedule, the findings and the run's trace, then aborts, so libFuzzer
// keeps the input; nothing may crash either.
//
// The input is the schedule as clipScheduleFromBytes reads it
// (tests/support/clipboard/clip_schedule.cpp): a head byte (computers,
// message delay, which clipboards tell the copy time), two bytes of seed, two
// bytes of clock offset per computer, then steps, each an opcode byte (% 16:
// 0-4 advance, 5-7 copy, 8 copy again or (computer byte's high bit) restart
// the program, 9-10 link down, 11-12 link up, 13 set a clock, 14 set a clock
// right, 15 faulty offer) and its bytes. At most 200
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
