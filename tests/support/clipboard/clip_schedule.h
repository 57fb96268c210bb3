#pragma once
// What happens to a few paired computers sharing the clipboard, step by step,
// in simulated real time: the schedule a ClipWorld (clip_world.h) plays. It
// is decoded from bytes (a fuzz input) or made from a seed (the seeded tests:
// std::mt19937_64 gives the bytes), so both drive one world, or written out
// by hand as a named case. describe() writes it out readably, so a schedule
// that breaks an invariant can be read and turned into a case.
//
// Copies are numbered in the order of their steps from 1 (copy #1, #2, ...),
// and so are the faulty offers (faulty #1, ...): the text of each names it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zorvane::testing {

inline constexpr int64_t kClipSecondMs = 1000;
inline constexpr int64_t kClipMinuteMs = 60 * kClipSecondMs;
inline constexpr int64_t kClipHourMs = 60 * kClipMinuteMs;
inline constexpr int64_t kClipDayMs = 24 * kClipHourMs;
inline constexpr int kClipMaxComputers = 4;

struct ClipStep {
  enum class Kind : uint8_t {
    Advance,      // real time runs on by `ms`: polls, wakes and deliveries happen
    Copy,         // the user copies a new text of `size` bytes on `node`
    Recopy,       // the user copies what `node`'s clipboard holds again
    LinkDown,     // the link `node`-`other` drops: what is in flight is lost
    LinkUp,       // it comes (back) up; `first` 1: `other` hears of it first
    ClockStep,    // `node`'s wall clock is set to real time + `ms`
    FaultyOffer,  // a faulty peer offers every computer an item at a place far ahead of `node`'s clock (`mode`, below)
    Expect,       // once quiet, the computers in `mask` hold copy #`serial`
    Restart,      // `node`'s program stops and starts again over its clipboard and what it kept
  };
  Kind kind = Kind::Advance;
  int node = 0;
  int other = 0;
  int64_t ms = 0;
  uint32_t size = 0;
  int first = 0;
  int mode = 0;
  uint32_t mask = 0;
  int serial = 0;
};

// The places a faulty peer offers: FaultyOffer's `mode`.
enum class ClipFarPlace : int {
  Top63,          // 2^63
  Max,            // UINT64_MAX
  TenDays,        // the receiver's clock + 10 days
  AlmostDay,      // the receiver's clock + 1 day - 60 s (an honest peer that fast)
  JustOverDay,    // the receiver's clock + 1 day + 60 s
};
inline constexpr int kClipFarPlaces = 5;

struct ClipSchedule {
  std::string name;             // the case's or "seed N" / "fuzz input"
  uint64_t seed = 1;            // the world's message delays and poll phases
  int computers = 2;            // 2 to 4: A, B, C, D
  std::vector<int64_t> offsets;            // each wall clock minus real time at the start
  std::vector<bool> tellsCopyTime;         // each clipboard tells when a copy was made
  int64_t maxDelayMs = 20;      // a message takes 1 to this many ms
  // When each computer first polls, in ms from the start (1 to 300);
  // empty: from the seed. A case that copies just before a poll sets them.
  std::vector<int64_t> pollPhaseMs;
  std::vector<ClipStep> steps;
};

// "A".."D".
std::string clipComputerName(int node);
// "+2 d 0 h 3 min 1.250 s", "-15 min", "0".
std::string clipOffsetText(int64_t ms);
std::string describe(const ClipStep& step);
// The computers, clocks, seed and every step, one a line, numbered from 0.
std::string describe(const ClipSchedule& schedule);

// The schedule the bytes spell (a fuzz input): as many steps as there are
// bytes for, at most maxSteps and about maxMs of simulated time.
ClipSchedule clipScheduleFromBytes(std::span<const uint8_t> bytes, std::size_t maxSteps = 400,
                                   int64_t maxMs = 120 * kClipSecondMs);
// A random schedule of about simulatedMs: the same decoding, over bytes
// from std::mt19937_64 seeded with seed.
ClipSchedule clipScheduleFromSeed(uint64_t seed, int64_t simulatedMs);

}  // namespace zorvane::testing
