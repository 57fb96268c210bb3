/*
 * Gated runs of the simulated clipboard world. Seed prints the report for one seed, Range prints
 * the first violation of each failing seed in an inclusive range, and Named prints the report for
 * a fixed two-computer schedule.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "tests/support/clipboard/clip_schedule.h"
#include "tests/support/clipboard/clip_world.h"
TEST(ZzTiming, Seed) {
  const char* e = std::getenv("ZZ_SEED");
  if (!e) GTEST_SKIP();
  auto s = zorvane::testing::clipScheduleFromSeed(std::strtoull(e, nullptr, 10), 30000);
  auto out = zorvane::testing::runClipWorld(s, true);
  std::printf("%s\n", out.report.c_str());
}
TEST(ZzTiming, Range) {
  const char* a = std::getenv("ZZ_FROM");
  const char* b = std::getenv("ZZ_TO");
  if (!a || !b) GTEST_SKIP();
  // Both bounds are parsed as decimal, and the seed at ZZ_TO is run too.
  for (uint64_t seed = std::strtoull(a, nullptr, 10); seed <= std::strtoull(b, nullptr, 10); ++seed) {
    auto out = zorvane::testing::runClipWorld(zorvane::testing::clipScheduleFromSeed(seed, 30000));
    if (!out.violations.empty()) std::printf("seed %llu: %s\n", (unsigned long long)seed, out.violations.front().c_str());
  }
}
TEST(ZzTiming, Named) {
  using namespace zorvane::testing;
  ClipSchedule s;
  // Two computers with no clock offset and both telling copy times. After two faulty offers from
  // computer 0 and a copy on computer 1, that computer's clock steps by a day before a final 2 s
  // advance.
  s.name = "n"; s.seed = 1; s.computers = 2; s.offsets = {0, 0}; s.tellsCopyTime = {true, true}; s.maxDelayMs = 10;
  s.pollPhaseMs = {100, 200};
  s.steps = {ClipStep{.kind = ClipStep::Kind::Advance, .ms = 500},
             ClipStep{.kind = ClipStep::Kind::FaultyOffer, .node = 0, .mode = 14},
             ClipStep{.kind = ClipStep::Kind::Advance, .ms = 500},
             ClipStep{.kind = ClipStep::Kind::FaultyOffer, .node = 0, .mode = 2},
             ClipStep{.kind = ClipStep::Kind::Advance, .ms = 1},
             ClipStep{.kind = ClipStep::Kind::Copy, .node = 1},
             ClipStep{.kind = ClipStep::Kind::ClockStep, .node = 1, .ms = kClipDayMs},
             ClipStep{.kind = ClipStep::Kind::Advance, .ms = 2000}};
  std::printf("%s\n", runClipWorld(s, true).report.c_str());
}
