// What a copy costs on the wire between computers each paired with each:
// the simulated world of the order tests (tests/support/clipboard/
// clip_world.h), real ClipboardSyncs, 3 and 4 computers, clocks within two
// seconds, links that stay up, a copy every one to three seconds on a
// random computer, a tenth of them large (two chunks and more). Counted
// over many runs, from the messages the computers sent each other:
//
//   data_per_copy    item data sent over all links per byte copied, in
//                    units of the computers that lack it (n - 1): 1.0 is
//                    each copy's data crossing each link to a computer that
//                    lacks it once; more is data sent to a computer that
//                    holds it already or gets it from elsewhere
//   offers_per_copy  ClipOffers sent per copy (with data or without)
//
// Figures, not time: the runs are deterministic. Time per run is the
// simulation's own cost.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "bench/support/run_length.h"
#include "tests/support/clipboard/clip_schedule.h"
#include "tests/support/clipboard/clip_world.h"

namespace {

using namespace zorvane::testing;

ClipSchedule meshSchedule(int computers, uint64_t seed) {
  std::mt19937_64 random(seed);
  ClipSchedule s;
  s.name = "mesh " + std::to_string(seed);
  s.seed = seed & 0xFFFF;
  s.computers = computers;
  s.maxDelayMs = 2 + static_cast<int64_t>(random() % 40);
  for (int n = 0; n < computers; ++n) {
    s.offsets.push_back(static_cast<int64_t>(random() % 4000) - 2000);
    s.tellsCopyTime.push_back(random() % 2 == 0);
  }
  for (int i = 0; i < 12; ++i) {
    const uint32_t size = random() % 10 == 0 ? 40000 + static_cast<uint32_t>(random() % 60000) : 0;
    s.steps.push_back(ClipStep{.kind = ClipStep::Kind::Copy, .node = static_cast<int>(random() % computers), .size = size});
    s.steps.push_back(ClipStep{.kind = ClipStep::Kind::Advance, .ms = 1000 + static_cast<int64_t>(random() % 2000)});
  }
  return s;
}

void MeshCopies(benchmark::State& state) {
  const int computers = static_cast<int>(state.range(0));
  uint64_t seed = 1;
  double data = 0;
  double ideal = 0;
  double offers = 0;
  double copies = 0;
  for (auto _ : state) {
    const ClipOutcome out = runClipWorld(meshSchedule(computers, seed++));
    if (!out.violations.empty()) {
      state.SkipWithError(out.violations.front().c_str());
      return;
    }
    data += static_cast<double>(out.dataBytes);
    ideal += static_cast<double>(out.copiedBytes) * (computers - 1);
    offers += static_cast<double>(out.offers);
    copies += static_cast<double>(out.copies);
  }
  state.counters["data_per_copy"] = ideal > 0 ? data / ideal : 0;
  state.counters["offers_per_copy"] = copies > 0 ? offers / copies : 0;
}

BENCHMARK(MeshCopies)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->Apply(zorvane::bench::iterations<200>);

}  // namespace
