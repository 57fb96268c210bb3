// The order of clipboard items across paired computers, judged by the
// invariants of tests/support/clipboard/clip_history.h over simulated runs
// (clip_world.h): many random schedules from seeds, and named cases of
// faults seen with real programs, written out as schedules. A failure names
// the invariant, the computers and items, the step, and prints the schedule
// and its trace; a seed that fails is replayed by clipScheduleFromSeed.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/clipboard/clip_schedule.h"
#include "tests/support/clipboard/clip_world.h"
#include "tests/support/test_paths.h"

// A namespace of its own: this file is compiled in one batch with the other
// clipboard tests, whose helpers have the same names.
namespace zorvane::core::clipboard_order {
namespace {

using testing::ClipFarPlace;
using testing::ClipOutcome;
using testing::ClipKept;
using testing::ClipSchedule;
using testing::ClipStep;
using testing::ClipTopology;
using testing::kClipDayMs;
using testing::kClipHourMs;
using testing::kClipMinuteMs;
using testing::kClipSecondMs;

constexpr int A = 0;
constexpr int B = 1;
constexpr int C = 2;
constexpr int D = 3;
constexpr uint32_t kAB = 0b011;
constexpr uint32_t kABC = 0b111;
// Three chunks' worth, the last one short.
constexpr uint32_t kLarge = 2 * 32768 + 5000;

// The steps of a case, as they read.
ClipStep advance(int64_t ms) { return ClipStep{.kind = ClipStep::Kind::Advance, .ms = ms}; }
ClipStep copy(int node, uint32_t size = 0) { return ClipStep{.kind = ClipStep::Kind::Copy, .node = node, .size = size}; }
ClipStep copyPrivate(int node) { return ClipStep{.kind = ClipStep::Kind::CopyPrivate, .node = node}; }
ClipStep recopy(int node) { return ClipStep{.kind = ClipStep::Kind::Recopy, .node = node}; }
ClipStep linkDown(int a, int b) { return ClipStep{.kind = ClipStep::Kind::LinkDown, .node = a, .other = b}; }
ClipStep linkUp(int a, int b) { return ClipStep{.kind = ClipStep::Kind::LinkUp, .node = a, .other = b}; }
ClipStep restart(int node) { return ClipStep{.kind = ClipStep::Kind::Restart, .node = node}; }
ClipStep setClock(int node, int64_t offset) {
  return ClipStep{.kind = ClipStep::Kind::ClockStep, .node = node, .ms = offset};
}
ClipStep farOffer(int node, ClipFarPlace place) {
  return ClipStep{.kind = ClipStep::Kind::FaultyOffer, .node = node, .mode = static_cast<int>(place)};
}
// A faulty offer at exactly `place`.
ClipStep offerAt(uint64_t place) {
  return ClipStep{.kind = ClipStep::Kind::FaultyOffer, .ms = static_cast<int64_t>(place),
                  .mode = static_cast<int>(ClipFarPlace::Any)};
}
ClipStep restartOver(int node, ClipKept kept) {
  return ClipStep{.kind = ClipStep::Kind::Restart, .node = node, .mode = static_cast<int>(kept)};
}
// The program on `node` is killed right after `effects` of its effects in
// one poll (state kept, clipboard written, message sent), and runs again
// downMs later.
ClipStep killAfter(int node, int effects, int64_t downMs) {
  return ClipStep{.kind = ClipStep::Kind::Restart, .node = node, .ms = downMs, .first = effects};
}
ClipStep smallLimit(int node, bool small) {
  return ClipStep{.kind = ClipStep::Kind::Limit, .node = node, .mode = small ? 1 : 0};
}
// A small image, or one over kClipSmallLimit.
ClipStep copyImage(int node, bool large) {
  return ClipStep{.kind = ClipStep::Kind::CopyImage, .node = node, .size = large ? 1u : 0u};
}
ClipStep images(int node, bool on) {
  return ClipStep{.kind = ClipStep::Kind::Images, .node = node, .mode = on ? 1 : 0};
}
ClipStep settle() { return ClipStep{.kind = ClipStep::Kind::Settle}; }
ClipStep sharing(int node, bool on) {
  return ClipStep{.kind = on ? ClipStep::Kind::SyncOn : ClipStep::Kind::SyncOff, .node = node};
}
ClipStep linkDownMidItem(int from, int to) {
  return ClipStep{.kind = ClipStep::Kind::LinkDownMidItem, .node = from, .other = to};
}
// Once quiet, the computers of mask hold copy #serial.
ClipStep expectAll(uint32_t mask, int serial) {
  return ClipStep{.kind = ClipStep::Kind::Expect, .mask = mask, .serial = serial};
}

std::string failures(const ClipOutcome& out) {
  std::string text;
  for (const std::string& v : out.violations) text += "  " + v + "\n";
  return text;
}

// ---- random schedules ------------------------------------------------------

// Every seed's run keeps the invariants. The first seeds that fail are
// reported in full (schedule and trace); the rest by their first violation.
TEST(ClipboardOrderWorld, RandomSchedulesKeepTheInvariants) {
  constexpr uint64_t kSeeds = 300;
  constexpr int64_t kSimulatedMs = 30 * kClipSecondMs;
  constexpr int kReportedInFull = 2;
  int failed = 0;
  std::string summary;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const ClipSchedule schedule = testing::clipScheduleFromSeed(seed, kSimulatedMs);
    const ClipOutcome out = testing::runClipWorld(schedule);
    if (out.violations.empty()) continue;
    ++failed;
    summary += "seed " + std::to_string(seed) + ": " + out.violations.front() + "\n";
    if (failed <= kReportedInFull) ADD_FAILURE() << out.report;
  }
  EXPECT_EQ(failed, 0) << failed << " of " << kSeeds
                       << " seeds broke an invariant (replay one with clipScheduleFromSeed(seed, "
                       << kSimulatedMs << ")):\n"
                       << summary;
}

// The fuzz target's seeds (what it found, and the named cases written as
// its input) keep the invariants here too, as the fuzz target reads them.
TEST(ClipboardOrderWorld, EveryFuzzSeedKeepsTheInvariants) {
  const std::filesystem::path folder = std::filesystem::path(ZV_SOURCE_DIR) / "fuzz/corpus/fuzz_clipboard_order";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ClipOutcome out = testing::runClipWorld(testing::clipScheduleFromBytes(bytes, 200, 60 * kClipSecondMs));
    EXPECT_TRUE(out.violations.empty()) << entry.path().filename() << ":\n" << failures(out) << out.report;
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << "no seeds in " << folder;
}

// A schedule written as bytes reads back as itself, so a named case can be
// a fuzz seed.
TEST(ClipboardOrderWorld, AScheduleWrittenAsBytesReadsBackTheSame) {
  for (uint64_t seed : {5u, 77u, 1348u}) {
    const ClipSchedule schedule = testing::clipScheduleFromSeed(seed, 30 * kClipSecondMs);
    ClipSchedule back = testing::clipScheduleFromBytes(testing::clipScheduleToBytes(schedule), SIZE_MAX, 3600 * kClipSecondMs);
    back.name = schedule.name;
    EXPECT_EQ(describe(back), describe(schedule));
  }
}

// The same seed plays the same run: what the random test reports can be
// replayed.
TEST(ClipboardOrderWorld, ASeedPlaysTheSameRunEachTime) {
  for (uint64_t seed : {3u, 41u}) {
    const ClipSchedule schedule = testing::clipScheduleFromSeed(seed, 10 * kClipSecondMs);
    const ClipOutcome first = testing::runClipWorld(schedule, true);
    const ClipOutcome second = testing::runClipWorld(schedule, true);
    EXPECT_NE(first.report.find(" -- step 0: "), std::string::npos) << first.report;
    EXPECT_EQ(first.report, second.report) << "seed " << seed;
  }
}

// ---- named cases -------------------------------------------------------------

struct OrderCase {
  std::string name;
  std::vector<int64_t> offsets;  // one per computer
  std::vector<ClipStep> steps;
  std::vector<int64_t> pollPhaseMs;   // when the computers first poll
  std::vector<bool> tellsCopyTime;    // empty: every clipboard tells
  ClipTopology topology = ClipTopology::Mesh;
  // The groups linked through each other at the end; empty: every computer
  // in one (nobody parted).
  std::vector<std::string> groups;
  int64_t maxDelayMs = 10;  // a message takes 1 to this many ms
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

OrderCase orderCase(std::string name, std::vector<int64_t> offsets, std::vector<ClipStep> steps,
                    std::vector<int64_t> pollPhaseMs = {}, std::vector<bool> tellsCopyTime = {}) {
  return OrderCase{std::move(name), std::move(offsets), std::move(steps), std::move(pollPhaseMs),
                   std::move(tellsCopyTime), ClipTopology::Mesh, {}, 10};
}

OrderCase withGroups(OrderCase c, std::vector<std::string> groups) {
  c.groups = std::move(groups);
  return c;
}

ClipSchedule scheduleOf(const OrderCase& c) {
  ClipSchedule s;
  s.name = c.name;
  s.seed = 1;
  s.computers = static_cast<int>(c.offsets.size());
  s.offsets = c.offsets;
  s.tellsCopyTime = c.tellsCopyTime.empty() ? std::vector<bool>(c.offsets.size(), true) : c.tellsCopyTime;
  s.maxDelayMs = c.maxDelayMs;
  s.pollPhaseMs = c.pollPhaseMs.empty() ? std::vector<int64_t>{100, 200, 250, 50} : c.pollPhaseMs;
  s.pollPhaseMs.resize(c.offsets.size());
  s.steps = c.steps;
  s.topology = c.topology;
  return s;
}

// C's clock ran ahead by `ahead` and C copied once; then C's clock is set
// right. B is cut off, `first` copies, `second` copies a second later, and
// B's links come back: everyone ends on the second copy.
OrderCase setRightThenCutOff(const std::string& name, int64_t ahead, int first, int second) {
  return orderCase(name,
          {0, 0, ahead},
          {advance(1000), copy(C), advance(2000), expectAll(kABC, 1), setClock(C, 0), advance(2000),
           linkDown(A, B), linkDown(B, C), advance(500), copy(first), advance(1000), copy(second), advance(1000),
           linkUp(A, B), linkUp(B, C), expectAll(kABC, 3)});
}

// C's clock ran ahead and C copied once; set right, the clocks agree: two
// copies 0.15 s apart on two connected computers go by real time.
OrderCase setRightThenCloseCopies(const std::string& name, int64_t ahead, int first, int second) {
  return orderCase(name,
          {0, 0, ahead},
          {advance(1000), copy(C), advance(2000), expectAll(kABC, 1), setClock(C, 0), advance(2000), copy(first),
           advance(150), copy(second), expectAll(kABC, 3)});
}

// B's clock two days behind; A copies, then B copies just after a poll, and
// 0.05 s later, before its next poll looks at the copy, B's clock is set
// right. B's copy is kept and reaches A.
OrderCase copyJustBeforeClockSetRight(const std::string& name, uint32_t size) {
  return orderCase(name,
          {0, -2 * kClipDayMs},
          {advance(300), copy(A), advance(700), copy(B, size), advance(50), setClock(B, 0), advance(2000),
           expectAll(kAB, 2)},
          {200, 100});
}

// B copies a large item and the others take it; B copies another, and A's
// program is killed as it arrives, right after `effects` of its effects
// (the state kept, the clipboard written, the state kept again), for 3 s;
// with `meanwhile`, C copies while A is down. Everyone ends on the newest
// copy, whether A's clipboard tells when its content was placed or not.
// An offer ten days ahead (after one a year behind) reaches B, whose clock
// reads `clockOfB` (set to `before` just ahead of the offer, if given); B
// copies in the same millisecond and its clock is set to `after` before
// its next look. B's copy is the newest everywhere.
OrderCase copiedAsAnOfferArrivesThenClockSet(const std::string& name, int64_t clockOfB, std::optional<int64_t> before,
                                             int64_t after) {
  std::vector<ClipStep> steps{advance(500), farOffer(A, ClipFarPlace::YearBehind), advance(500)};
  if (before) steps.push_back(setClock(B, *before));
  for (const ClipStep& step : {farOffer(A, ClipFarPlace::TenDays), advance(1), copy(B), setClock(B, after),
                               advance(2000), expectAll(kAB, 1)}) {
    steps.push_back(step);
  }
  return orderCase(name, {0, clockOfB}, steps, {100, 200});
}

OrderCase killedAsAnItemArrives(const std::string& name, int effects, bool tellsTime, bool meanwhile) {
  const uint32_t all = meanwhile ? kABC : kAB;
  std::vector<ClipStep> steps{advance(1000), copy(B, kLarge), expectAll(all, 1), copy(B, kLarge),
                              killAfter(A, effects, 3000), advance(1000)};
  if (meanwhile) steps.push_back(copy(C));
  steps.push_back(advance(4000));
  steps.push_back(expectAll(all, meanwhile ? 3 : 2));
  std::vector<int64_t> clocks(meanwhile ? 3 : 2, 0);
  std::vector<bool> tells(clocks.size(), true);
  tells[A] = tellsTime;
  return orderCase(name, clocks, steps, {}, tells);
}

// A holds B's image, stops reading such images (`hide`: images off, or the
// small limit) and starts again without its kept state: the item found
// on its clipboard reads as no item. B copies another, which A hears of and
// refuses; a few looks later A reads such items again (`show`) and finds
// the first at start. It counts from when its clipboard placed it, before
// B's second copy was heard of: B's copy stays the newest on both.
OrderCase foundAtStartReadLater(const std::string& name, ClipStep first, ClipStep second, ClipStep hide,
                                ClipStep show) {
  return orderCase(name, {0, 0},
                   {advance(1000), first, advance(1500), expectAll(kAB, 1), hide, restartOver(A, ClipKept::Removed),
                    advance(500), second, advance(1500), show, advance(2000), expectAll(kAB, 2)});
}

// Where a clock's reach ends: real time at the start, plus the furthest a
// place from outside may lie ahead of it.
constexpr uint64_t kReachAtStart = static_cast<uint64_t>(testing::kClipWorldStartMs) + (uint64_t{1} << 52);

// C's clock runs two days ahead of A's and B's; a faulty place a day beyond
// what A's and B's clocks reach is taken by C only, and C copies: C has
// parted from A and B, and its copy reaches neither. Then `more`.
std::vector<ClipStep> partedThen(const std::vector<ClipStep>& more) {
  std::vector<ClipStep> steps = {advance(1000), offerAt(kReachAtStart + static_cast<uint64_t>(kClipDayMs)),
                                 advance(1000), copy(C), advance(1500)};
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

std::vector<OrderCase> orderCases() {
  OrderCase chain = orderCase(
      // In a row A-B-C, A's clock is set a day ahead and A copies what all
      // hold again; C copies three seconds later, its clock right: the new
      // place went on from B to C, so C's copy wins everywhere.
      "ADayAheadCopiedAgainInARow_TheCopyOnTheFarEndLaterWins",
      {0, 0, 0},
      {advance(1000), copy(A), advance(2000), expectAll(kABC, 1), setClock(A, kClipDayMs), recopy(A), advance(3000),
       copy(C), advance(2000), expectAll(kABC, 2)});
  chain.topology = ClipTopology::Chain;
  OrderCase chainOfFour = orderCase(
      // The same in a row A-B-C-D, where the new place goes on from C to D
      // as told without the item's data.
      "ADayAheadCopiedAgainInARowOfFour_TheCopyOnTheFarEndLaterWins",
      {0, 0, 0, 0},
      {advance(1000), copy(A), advance(2000), expectAll(0b1111, 1), setClock(A, kClipDayMs), recopy(A),
       advance(3000), copy(D), advance(2000), expectAll(0b1111, 2)});
  chainOfFour.topology = ClipTopology::Chain;
  OrderCase refusedByAll = orderCase(
      // The same in a row A-B-C, judged by the invariants alone, after a
      // faulty place five days beyond what every clock reaches: refused by
      // all three, it parts nobody, and C's copy still has to win.
      "AFaultyPlaceEveryComputerRefusesPartsNobody",
      {0, 0, 0},
      {advance(500), offerAt(kReachAtStart + static_cast<uint64_t>(5 * kClipDayMs)), advance(500), copy(A),
       advance(2000), settle(), setClock(A, kClipDayMs), recopy(A), advance(1000), settle(), advance(2000), copy(C),
       advance(2000)});
  refusedByAll.topology = ClipTopology::Chain;
  // A faulty peer offers 64 items a year behind (and one before, so that
  // it is online). A copies just after a look, B 40 ms later, and B's copy
  // reaches A in the millisecond the 64 offers do, before A's next look:
  // of the 65 places A has seen since then, one is folded into its lead,
  // which counts for A's copy too. The oldest, a year behind, changes
  // nothing: B's copy wins.
  std::vector<ClipStep> flood = {farOffer(A, ClipFarPlace::YearBehind), advance(500), copy(A), advance(1550), copy(A),
                                 advance(40), copy(B), advance(110)};
  for (int i = 0; i < 64; ++i) flood.push_back(farOffer(A, ClipFarPlace::YearBehind));
  flood.push_back(advance(2000));
  flood.push_back(expectAll(kAB, 3));
  OrderCase floodCase = orderCase("AFloodOfOffersAsANewerCopyArrives_TheNewerCopyWins", {0, 0}, flood, {250, 100});
  // Messages take 1 ms: B's copy, sent at B's look at 2.200 s, lands with
  // the offers.
  floodCase.maxDelayMs = 1;
  return {
      chain,
      chainOfFour,
      refusedByAll,
      // B's size limit is small, and A, its clock two hours ahead, copies
      // a large item, which B hears of and refuses; B's clock is right, and
      // B copies after. Once B's limit is back, B's copy is still the later.
      orderCase("AnItemRefusedForItsSizeStillPlacesTheCopiesAfterIt",
                {2 * kClipHourMs, 0},
                {advance(500), smallLimit(B, true), copy(A, kLarge), advance(1500), copy(B), advance(1500),
                 smallLimit(B, false), advance(1500), expectAll(kAB, 2)}),
      // A's clock is a day ahead for a second, in which nothing is copied,
      // and set right; cut off from B, A copies, and B ten seconds later:
      // B's copy wins once they meet.
      orderCase("AClockAheadForAMomentGivesNoLead",
                {0, 0},
                {advance(1000), setClock(A, kClipDayMs), advance(1000), setClock(A, 0), linkDown(A, B), advance(8000),
                 copy(A), advance(10'000), copy(B), advance(1000), linkUp(A, B), expectAll(kAB, 2)}),
      // The link A-C drops while A's large item is on its way over it; B has
      // it whole, and C, no longer waiting for A, has it from B with A-C
      // still down.
      orderCase("ALinkDropsWhileAnItemIsOnItsWay_AnotherHolderSendsIt",
                {0, 0, 0},
                {advance(1000), linkDownMidItem(A, C), copy(A, kLarge), advance(2000),
                 ClipStep{.kind = ClipStep::Kind::Expect, .mask = 0b110, .serial = 1}, linkUp(A, C),
                 expectAll(kABC, 1)}),
      // C's clock runs two days ahead of A's and B's; a faulty peer offers
      // a place a day beyond what A's and B's clocks reach, which only C
      // takes. A and B go on sharing with each other; C parts from them.
      withGroups(
          orderCase("AFaultyPlaceBetweenTheClocksReachesPartsOnlyThoseAcrossIt",
                    {0, 0, 2 * kClipDayMs},
                    {advance(1000), offerAt(kReachAtStart + static_cast<uint64_t>(kClipDayMs)), advance(1000), copy(A),
                     advance(1500), ClipStep{.kind = ClipStep::Kind::Expect, .mask = kAB, .serial = 1}, copy(B),
                     advance(1500), ClipStep{.kind = ClipStep::Kind::Expect, .mask = kAB, .serial = 2}}),
          {"AB", "C"}),
      // Parted so, until A's and B's clocks are set forward to C's: C's next
      // copy reaches them.
      orderCase("APartingEndsOnceTheSlowerClocksAreSetForward", {0, 0, 2 * kClipDayMs},
                partedThen({setClock(A, 2 * kClipDayMs), setClock(B, 2 * kClipDayMs), advance(1000), copy(C),
                            expectAll(kABC, 2)})),
      // Until C starts again without its kept state: A's copy reaches it.
      orderCase("APartingEndsOnceTheFasterStartsWithoutItsKeptState", {0, 0, 2 * kClipDayMs},
                partedThen({restartOver(C, ClipKept::Removed), advance(1500), copy(A), expectAll(kABC, 2)})),
      // Until C's clock is set back to A's and B's, C keeps its state again
      // and starts over it: the kept place is beyond any clock, as if
      // nothing were kept, and A's copy reaches C.
      orderCase("APartingEndsOnceTheFasterKeptItsStateSetBackAndStartsAgain", {0, 0, 2 * kClipDayMs},
                partedThen({setClock(C, 0), advance(1000), restart(C), advance(1500), copy(A), expectAll(kABC, 2)})),
      // C starts again over its kept state: still parted.
      withGroups(orderCase("APartingOutlastsARestartOverTheKeptState", {0, 0, 2 * kClipDayMs},
                           partedThen({restart(C), advance(1500), copy(A),
                                       ClipStep{.kind = ClipStep::Kind::Expect, .mask = kAB, .serial = 2}})),
                 {"AB", "C"}),
      // Parted so, A copies content marked private, and C copies after: A
      // refuses C's place and keeps its copy, which C's later one does not
      // replace there.
      withGroups(orderCase("APartedComputerKeepsItsPrivateCopyOverTheFasterOnesLaterCopy", {0, 0, 2 * kClipDayMs},
                           partedThen({copyPrivate(A), advance(1500), copy(C), advance(1500),
                                       ClipStep{.kind = ClipStep::Kind::Expect, .mask = 0b001, .serial = 2},
                                       ClipStep{.kind = ClipStep::Kind::Expect, .mask = 0b100, .serial = 3}})),
                 {"B", "C"}),
      // C's clock is set back to A's and B's and C keeps its state again,
      // then starts over it with sharing off; its clock is set forward to
      // where it was before sharing comes back on, which is when the
      // program reads the state: by its clock as it read at its highest by
      // then, the kept place is within reach, and C is still parted.
      withGroups(orderCase("APartingOutlastsAStartOverTheStateSetBack_ClockSetForwardBeforeSharingComesOn",
                           {0, 0, 2 * kClipDayMs},
                           partedThen({setClock(C, 0), advance(1000), sharing(C, false), restart(C),
                                       setClock(C, 2 * kClipDayMs), advance(1000), sharing(C, true), advance(1500),
                                       copy(A), ClipStep{.kind = ClipStep::Kind::Expect, .mask = kAB, .serial = 2}})),
                 {"AB", "C"}),
      // The same with sharing on: set forward once the program has read the
      // state, the clock comes too late, and the parting has ended.
      orderCase("APartingEndsOnceTheFasterStartsOverTheStateSetBack_ClockSetForwardAfterTheStateIsRead",
                {0, 0, 2 * kClipDayMs},
                partedThen({setClock(C, 0), advance(1000), restart(C), advance(1000), setClock(C, 2 * kClipDayMs),
                            advance(1500), copy(A), expectAll(kABC, 2)})),
      // C and D two days ahead take the faulty place; C starts again without
      // its kept state and takes it back from D: parted from A and B again.
      withGroups(orderCase("APartingLeadGivenBackPartsAgain", {0, 0, 2 * kClipDayMs, 2 * kClipDayMs},
                           {advance(1000), offerAt(kReachAtStart + static_cast<uint64_t>(kClipDayMs)), advance(1000),
                            copy(D), advance(1500), restartOver(C, ClipKept::Removed), advance(1500), copy(A),
                            ClipStep{.kind = ClipStep::Kind::Expect, .mask = kAB, .serial = 2},
                            ClipStep{.kind = ClipStep::Kind::Expect, .mask = 0b1100, .serial = 1}}),
                 {"AB", "CD"}),
      // A's kept state says it was kept at a moment no clock reads: A starts
      // as if nothing were kept, and copies go both ways.
      killedAsAnItemArrives("KilledOnceTheArrivingItemIsKept_TheNewestCopyWins", 1, true, false),
      killedAsAnItemArrives("KilledOnceTheArrivingItemIsKept_ClipboardWithoutTime", 1, false, false),
      killedAsAnItemArrives("KilledOnceTheArrivingItemIsKept_ACopyMadeMeanwhileWins", 1, true, true),
      killedAsAnItemArrives("KilledOnceTheArrivingItemIsKept_ClipboardWithoutTime_ACopyMadeMeanwhileWins", 1, false,
                            true),
      killedAsAnItemArrives("KilledOnceTheArrivingItemIsWritten_ClipboardWithoutTime_ACopyMadeMeanwhileWins", 2, false,
                            true),
      killedAsAnItemArrives("KilledOnceTheArrivingItemIsKeptAgain_ACopyMadeMeanwhileWins", 3, false, true),
      orderCase("AKeptStateKeptAtAFarMoment",
                {0, 0},
                {advance(1000), copy(A), advance(1500), restartOver(A, ClipKept::FarMoment), advance(1500), copy(B),
                 expectAll(kAB, 2), copy(A), expectAll(kAB, 3)}),
      setRightThenCutOff("TwoHoursAheadSetRight_CutOffBCopiesLast", 2 * kClipHourMs, A, B),
      setRightThenCutOff("TwoHoursAheadSetRight_CutOffACopiesLast", 2 * kClipHourMs, B, A),
      setRightThenCutOff("NineMinutesFastSetRight_CutOffBCopiesLast", 9 * kClipMinuteMs, A, B),
      setRightThenCutOff("NineMinutesFastSetRight_CutOffACopiesLast", 9 * kClipMinuteMs, B, A),
      setRightThenCloseCopies("TwoHoursAheadSetRight_CopiesAFifthOfASecondApart_BLast", 2 * kClipHourMs, A, B),
      setRightThenCloseCopies("TwoHoursAheadSetRight_CopiesAFifthOfASecondApart_ALast", 2 * kClipHourMs, B, A),
      // A right, B two days ahead, C 15 minutes fast: B's copy a second
      // after C's wins everywhere, and still holds once B is set right.
      orderCase("TwoDaysAheadCopiesAfterFifteenMinutesFast",
       {0, 2 * kClipDayMs, 15 * kClipMinuteMs},
       {advance(1000), copy(C), advance(1000), copy(B), advance(3000), expectAll(kABC, 2), setClock(B, 0),
        advance(3000), expectAll(kABC, 2)}),
      copyJustBeforeClockSetRight("TwoDaysBehindCopiesJustBeforeSetRight_Small", 0),
      copyJustBeforeClockSetRight("TwoDaysBehindCopiesJustBeforeSetRight_Large", kLarge),
      // A peer 23 h 59 min fast offers A an item; B's clock runs 2 minutes
      // slow. Each of three copies on A ends on A and on B.
      orderCase("PeerAlmostADayFast_BTwoMinutesSlow_EachCopyOnAReachesB",
       {0, -2 * kClipMinuteMs},
       {advance(1000), farOffer(A, ClipFarPlace::AlmostDay), advance(1000), copy(A), expectAll(kAB, 1), copy(A),
        expectAll(kAB, 2), copy(A), expectAll(kAB, 3)}),
      // A's clock is set two days ahead and back within a second: copies on
      // either computer still go everywhere afterwards.
      orderCase("ClockTwoDaysForwardAndBackWithinASecond",
       {0, 0},
       {advance(1000), copy(A), expectAll(kAB, 1), setClock(A, 2 * kClipDayMs), advance(400), setClock(A, 0),
        advance(1000), copy(B), expectAll(kAB, 2), copy(A), expectAll(kAB, 3)}),
      // The same, with a copy on A while its clock is two days ahead: B's
      // copy a few seconds later, clocks right again, wins.
      orderCase("ClockTwoDaysForwardAndBack_CopyMadeMeanwhile",
       {0, 0},
       {advance(1000), setClock(A, 2 * kClipDayMs), advance(100), copy(A), advance(400), setClock(A, 0),
        advance(3000), copy(B), expectAll(kAB, 2)}),
      // C, an independent peer whose clock runs two days ahead, copies and is
      // sent places raised toward it; then A's clock is set two days ahead
      // and A copies: A's copy wins everywhere.
      orderCase("OwnCopyAfterClockSetTwoDaysAheadWinsOverPeerAhead",
       {0, 0, 2 * kClipDayMs},
       {linkDown(A, C), linkDown(B, C), advance(1000), copy(C), advance(500), linkUp(A, C), linkUp(B, C),
        advance(2000), copy(A), advance(2000), setClock(A, 2 * kClipDayMs), advance(1000), copy(A),
        expectAll(kABC, 3)}),
      // An offer ten days ahead (from a peer that offered before) reaches
      // B, B copies in the same millisecond, before its next look, and B's
      // clock is set before that look: B's copy, made after the offer
      // arrived, wins everywhere, however the step leaves the clipboard's
      // time for it.
      // A day ahead: a step taken for a setting.
      copiedAsAnOfferArrivesThenClockSet("ACopyMadeAfterAnOfferAndBeforeAClockStepWins", 0, std::nullopt, kClipDayMs),
      // Less than a second: no setting, and the clipboard's time lies before
      // the look that did not see the copy yet.
      copiedAsAnOfferArrivesThenClockSet("ACopyMadeAfterAnOfferAndBeforeASmallClockStepWins", -800, std::nullopt, 0),
      // A millisecond: the clipboard's time lies between the two looks, a
      // millisecond before the copy and the offer heard in its millisecond.
      copiedAsAnOfferArrivesThenClockSet("ACopyMadeAfterAnOfferAndBeforeAClockStepOfAMillisecondWins", 0,
                                         std::nullopt, 1),
      // Set half a second back after a look and right again just after the
      // copy: the clipboard's time lies before the look before by both
      // readings of the clock.
      copiedAsAnOfferArrivesThenClockSet("ACopyMadeAfterAnOfferWhileTheClockIsSetBackForAMomentWins", 0, -500, 0),
      // B's program restarts, B copies, and copies the same again; half a
      // second later C, whose clipboard does not tell copy time and which
      // has taken B's item at its new place, copies a large item, and its
      // program restarts before a poll saw the copy. C's copy is the last,
      // made after holding that item: it goes everywhere. (Made 50 ms after
      // B's, before the new place could arrive, the two copies are apart by
      // less than the clocks, and either may win.)
      orderCase("CopyJustBeforeRestartIsKept",
                {0, 15 * kClipMinuteMs, -3 * kClipHourMs},
                {advance(1000), copy(A), advance(700), restart(B), copy(B), advance(300), recopy(B), advance(500),
                 copy(C, kLarge), restart(C), advance(1000), expectAll(kABC, 3)},
                {}, {true, true, false}),
      // A's clock read three days ahead and was set right; B's runs two days
      // ahead. A faulty place a day beyond what A's clock reaches now is
      // within what it reached at its highest, and B's: both take it, and
      // A's copy after it reaches B.
      orderCase("AClockSetBackStillReachesAsFarAsItReadAtItsHighest", {3 * kClipDayMs, 2 * kClipDayMs},
                {advance(1000), setClock(A, 0), advance(1000),
                 offerAt(kReachAtStart + static_cast<uint64_t>(kClipDayMs)), advance(1000), copy(A), expectAll(kAB, 1)}),
      floodCase,
      foundAtStartReadLater("AnImageFoundAtStartReadOnceImagesAreOn_ACopyHeardOfMeanwhileStaysNewer",
                            copyImage(B, false), copyImage(B, false), images(A, false), images(A, true)),
      foundAtStartReadLater("ALargeImageFoundAtStartReadOnceTheLimitGrows_ACopyHeardOfMeanwhileStaysNewer",
                            copyImage(B, true), copyImage(B, true), smallLimit(A, true), smallLimit(A, false)),
  };
}

class ClipboardOrderReported : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ClipboardOrderReported, KeepsTheOrder) {
  const ClipOutcome out = testing::runClipWorld(scheduleOf(GetParam()));
  EXPECT_TRUE(out.violations.empty()) << failures(out) << out.report;
  // Parted only where one took a faulty place and the other refused it, and
  // only until what ends it: a wider parting would excuse lost copies.
  std::vector<std::string> groups = GetParam().groups;
  if (groups.empty()) groups.push_back(std::string("ABCD").substr(0, GetParam().offsets.size()));
  EXPECT_EQ(out.groups, groups) << out.report;
}

INSTANTIATE_TEST_SUITE_P(Faults, ClipboardOrderReported, ::testing::ValuesIn(orderCases()),
                         [](const ::testing::TestParamInfo<OrderCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zorvane::core::clipboard_order
