#pragma once
// What happens to a few paired computers sharing the clipboard, step by step,
// in simulated real time: the schedule a ClipWorld (clip_world.h) plays. It
// is decoded from bytes (a fuzz input) or made from a seed (the seeded tests:
// std::mt19937_64 gives the bytes), so both drive one world, or written out
// by hand as a named case; clipScheduleToBytes writes any schedule back as
// bytes that decode to it (a named case as a fuzz seed). describe() writes
// it out readably, so a schedule that breaks an invariant can be read and
// turned into a case.
//
// Copies are numbered in the order of their steps from 1 (copy #1, #2, ...:
// text, image and private copies alike), and so are the faulty offers
// (faulty #1, ...): the text of each names it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zorvane::testing {

inline constexpr int64_t kClipSecondMs = 1000;
inline constexpr int64_t kClipMinuteMs = 60 * kClipSecondMs;
inline constexpr int64_t kClipHourMs = 60 * kClipMinuteMs;
inline constexpr int64_t kClipDayMs = 24 * kClipHourMs;
inline constexpr int kClipMaxComputers = 4;
// The size limit a computer's "limit" step sets (the default is the
// product's, 1 MB): large texts and images are over it.
inline constexpr uint32_t kClipSmallLimit = 4096;

struct ClipStep {
  enum class Kind : uint8_t {
    Advance,      // real time runs on by `ms`: polls, wakes and deliveries happen
    Copy,         // the user copies a new text of `size` bytes on `node`
    CopyImage,    // the user copies a new image on `node`: `size` 0 small, else large (over kClipSmallLimit)
    CopyPrivate,  // the user copies text that its program marks private on `node`
    Recopy,       // the user copies what `node`'s clipboard holds again
    LinkDown,     // the link `node`-`other` drops: what is in flight is lost
    LinkUp,       // it comes (back) up; `first` 1: `other` hears of it first
    LinkReplace,  // a new connection replaces the link's without it ending: what is in flight is lost
    ClockStep,    // `node`'s wall clock is set to real time + `ms`
    FaultyOffer,  // a faulty peer offers every computer an item at a place far ahead (`mode`, `ms`: below)
    SyncOff,      // `node`'s user turns clipboard sharing off
    SyncOn,       // and on
    Images,       // `node`'s user turns sharing images on (`mode` 1) or off (0)
    Limit,        // `node`'s user sets the size limit to kClipSmallLimit (`mode` 1) or back (0)
    Focus,        // the keyboard moves from `node` to `other`: `node` pushes what it holds there
    Restart,      // `node`'s program stops, and starts again `ms` later (0: at once) over its clipboard and data
                  // folder (`mode`: ClipKept); `first` 1-3 (with AsKept): it is killed right after that many of
                  // its own effects in one poll (below)
    Settle,       // until quiet, links as they are: every group of computers linked through each other holds one item
    LinkDownMidItem,  // the link `node`-`other` drops as soon as part, not all, of an item `node` sends reaches `other`
    Expect,       // once quiet, the computers in `mask` hold copy #`serial` (named cases only)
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

  friend bool operator==(const ClipStep&, const ClipStep&) = default;
};

// The places a faulty peer offers: FaultyOffer's `mode`. "Its clock" is
// `node`'s wall clock.
enum class ClipFarPlace : int {
  Top63,          // 2^63
  Max,            // UINT64_MAX
  TenDays,        // its clock + 10 days
  AlmostDay,      // its clock + 1 day - 60 s (an honest peer that fast)
  JustOverDay,    // its clock + 1 day + 60 s
  LimitLess1,     // 2^53 - 1
  LimitLess2,     // 2^53 - 2
  LimitLessSecond,  // 2^53 - 1000
  LimitLessSome,  // 2^53 - 1 - `ms` (up to 2^24)
  Any,            // `ms` as an unsigned number: anywhere in the range
  WithinReach,    // every computer's clock as far as it reached, the lowest, + 2^52 - 40 years: taken everywhere
  BeyondReach,    // the highest + 2^52 + 10 days: refused everywhere
  Pow52,          // 2^52
  YearAhead,      // its clock + 365 days
  YearBehind,     // its clock - 365 days
  ItsClock,       // its clock, as an honest peer's copy
};
inline constexpr int kClipFarPlaces = 16;

// What a restarting program finds in its data folder: Restart's `mode`.
enum class ClipKept : int {
  AsKept,       // clipboard-state.json as the last run left it
  Damaged,      // a file that is not JSON
  Removed,      // no file (a new data folder)
  FarPlace,     // a file whose place is 2^53 - 1 (as an earlier version could keep)
  FarMoment,    // the file as kept, but kept "at" 2^53 - 1
};
inline constexpr int kClipKeptModes = 5;

// A killed program (Restart with `first` 1-3): its effects are the state
// kept, the clipboard written and each message sent, in the order its poll
// makes them; what that poll would have done after the `first`-th is lost. It
// waits for a poll with as many effects while real time runs on (Advance),
// and stops between polls at the next step of another kind.
inline constexpr int kClipKillEffects = 3;

// Which computers are paired: each with each; the first (A) with each of the
// others, which are not paired with each other; or in a row, A-B-C-D.
enum class ClipTopology : int { Mesh, Star, Chain };

struct ClipSchedule {
  std::string name;             // the case's or "seed N" / "fuzz input"
  uint64_t seed = 1;            // the world's message delays and poll phases (16 bits)
  int computers = 2;            // 2 to 4: A, B, C, D
  ClipTopology topology = ClipTopology::Mesh;
  std::vector<int64_t> offsets;            // each wall clock minus real time at the start
  std::vector<bool> tellsCopyTime;         // each clipboard tells when a copy was made
  int64_t maxDelayMs = 20;      // a message takes 1 to this many ms (2 to 41)
  // When each computer first polls, in ms from the start (1 to 300);
  // empty: from the seed. A case that copies just before a poll sets them.
  std::vector<int64_t> pollPhaseMs;
  std::vector<ClipStep> steps;
};

// The pairs of the topology, each once (lower first), in a fixed order.
std::vector<std::pair<int, int>> clipPairs(int computers, ClipTopology topology);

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
// Bytes that clipScheduleFromBytes reads as this schedule (but its name, and
// with each Expect step read as a Settle step: a fuzz input judges only the
// invariants). Values out of what the bytes can say are clamped.
std::vector<uint8_t> clipScheduleToBytes(const ClipSchedule& schedule);

}  // namespace zorvane::testing
