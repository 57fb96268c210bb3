// How long a case runs when it sets its own length, and a brief run that
// only shows that every case still works: with ZV_BENCH_BRIEF=1 in the
// environment (scripts/test runs every benchmark so, with a small
// --benchmark_min_time for the cases that leave their length to it) such a
// case runs one iteration, and its figures mean nothing.
//
//   BENCHMARK(RoundTrip)->UseManualTime()->Apply(bench::iterations<20000>);
//   BENCHMARK(BM_Decode)->Apply(bench::minTime<3.0>);
//
// Through Apply, since Google Benchmark takes a length only once: a case
// given a minimum time may not be given iterations as well.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace zorvane::bench {

inline bool briefRun() {
  const char* brief = std::getenv("ZV_BENCH_BRIEF");
  return brief != nullptr && std::strcmp(brief, "1") == 0;
}

// n iterations; one in a brief run.
template <benchmark::IterationCount N>
void iterations(benchmark::internal::Benchmark* b) {
  b->Iterations(briefRun() ? 1 : N);
}

// As many iterations as fit `Seconds` (at least); one in a brief run.
template <double Seconds>
void minTime(benchmark::internal::Benchmark* b) {
  if (briefRun()) {
    b->Iterations(1);
  } else {
    b->MinTime(Seconds);
  }
}

}  // namespace zorvane::bench
