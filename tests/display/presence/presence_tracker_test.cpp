#include "zorvane/display/presence_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zorvane::display {
namespace {

const PresenceConfig kWorker{2, 60000, 4};

PresenceSample answered(int64_t t, std::optional<uint16_t> input = std::nullopt) {
  return {t, true, true, true, input};
}
PresenceSample noDdc(int64_t t) { return {t, true, true, false, std::nullopt}; }
PresenceSample notProbed(int64_t t) { return {t, true, false, false, std::nullopt}; }
PresenceSample absent(int64_t t) { return {t, false, false, false, std::nullopt}; }

TEST(PresenceTrackerTest, TwoAnsweredSamplesCommitActive) {
  PresenceTracker tracker(kWorker);
  EXPECT_FALSE(tracker.observe(answered(1000)));
  EXPECT_EQ(tracker.state, PresenceState::unknown);
  EXPECT_TRUE(tracker.observe(answered(2000)));
  EXPECT_EQ(tracker.state, PresenceState::active);
  ASSERT_EQ(tracker.transitions.size(), 1u);
  EXPECT_EQ(tracker.transitions[0].timeMs, 2000);
  EXPECT_EQ(tracker.transitions[0].from, PresenceState::unknown);
  EXPECT_EQ(tracker.transitions[0].to, PresenceState::active);
  EXPECT_FALSE(tracker.observe(answered(3000)));  // no change, no transition
  EXPECT_EQ(tracker.transitions.size(), 1u);
  EXPECT_EQ(tracker.lastSampleMs, 3000);
  EXPECT_EQ(tracker.lastAnsweredMs, 3000);
}

TEST(PresenceTrackerTest, ASettledSampleCommitsAtOnce) {
  PresenceTracker tracker(kWorker);
  ASSERT_FALSE(tracker.observe(answered(1000, 0x0F)));
  EXPECT_TRUE(tracker.settle(answered(1500, 0x11)));
  EXPECT_EQ(tracker.state, PresenceState::active);
  EXPECT_EQ(tracker.lastInput, 0x11);
  EXPECT_TRUE(tracker.settle(noDdc(2000)));  // one sample, where observe needs two
  EXPECT_EQ(tracker.state, PresenceState::presentNoDdc);
  EXPECT_EQ(tracker.lastInput, 0x11);
  EXPECT_FALSE(tracker.settle(noDdc(2500)));  // no change, no transition
  ASSERT_EQ(tracker.transitions.size(), 2u);
  EXPECT_EQ(tracker.transitions[1].timeMs, 2000);
  // A pass that agrees keeps the state; one that disagrees still needs two.
  EXPECT_FALSE(tracker.observe(noDdc(3000)));
  EXPECT_FALSE(tracker.observe(answered(4000)));
  EXPECT_TRUE(tracker.observe(answered(5000)));
}

TEST(PresenceTrackerTest, SampleStates) {
  struct Case {
    PresenceSample sample;
    PresenceState state;
  };
  const Case cases[] = {
      {answered(1), PresenceState::active},
      {noDdc(1), PresenceState::presentNoDdc},
      {notProbed(1), PresenceState::presentNotProbed},
      {{1, true, false, true, std::nullopt}, PresenceState::presentNotProbed},
      {absent(1), PresenceState::absent},
      {{1, false, true, true, std::nullopt}, PresenceState::absent},
  };
  for (const Case& c : cases) {
    PresenceTracker tracker({1, 60000, 4});
    EXPECT_TRUE(tracker.observe(c.sample));
    EXPECT_EQ(tracker.state, c.state);
  }
}

TEST(PresenceTrackerTest, AlternatingSamplesNeverCommit) {
  PresenceTracker tracker(kWorker);
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(tracker.observe(i % 2 == 0 ? answered(i * 1000) : noDdc(i * 1000)));
  }
  EXPECT_EQ(tracker.state, PresenceState::unknown);
  EXPECT_TRUE(tracker.transitions.empty());
}

TEST(PresenceTrackerTest, RequiredSamplesBelowOneBehavesAsOne) {
  for (int32_t required : {0, -5}) {
    PresenceTracker tracker({required, 60000, 4});
    EXPECT_EQ(tracker.config.requiredSamples, 1);
    EXPECT_TRUE(tracker.observe(answered(1)));
    EXPECT_TRUE(tracker.observe(noDdc(2)));
    EXPECT_TRUE(tracker.observe(absent(3)));
    EXPECT_EQ(tracker.state, PresenceState::absent);
  }
}

TEST(PresenceTrackerTest, FlappingNeedsFourChangesAfterTheFirst) {
  PresenceTracker tracker({1, 60000, 4});
  tracker.observe(answered(1000));  // out of unknown: not a flap
  tracker.observe(noDdc(2000));
  tracker.observe(answered(3000));
  tracker.observe(noDdc(4000));
  EXPECT_FALSE(tracker.isFlapping());
  tracker.observe(answered(5000));  // fifth commitment
  EXPECT_TRUE(tracker.isFlapping());
}

TEST(PresenceTrackerTest, WindowIsInclusive) {
  struct Case {
    int64_t latest;
    bool flapping;
  };
  // Changes at 0 (out of unknown), 1000, 2000, 3000, 4000; the oldest
  // counted one is at 1000.
  const Case cases[] = {{61000, true}, {61001, false}};
  for (const Case& c : cases) {
    PresenceTracker tracker({1, 60000, 4});
    tracker.observe(answered(0));
    tracker.observe(noDdc(1000));
    tracker.observe(answered(2000));
    tracker.observe(noDdc(3000));
    tracker.observe(answered(4000));
    tracker.observe(answered(c.latest));
    EXPECT_EQ(tracker.isFlapping(), c.flapping) << c.latest;
  }
}

TEST(PresenceTrackerTest, WalkStopsAtTheFirstChangeOutsideTheWindow) {
  // The wall clock stepped back: the newest change lies before older ones.
  // Once the newest falls outside the window, the older ones no longer count
  // even where their own times are inside it.
  PresenceTracker tracker({1, 60000, 1});
  tracker.observe(answered(50000));  // out of unknown
  tracker.observe(noDdc(50001));     // counts
  EXPECT_TRUE(tracker.isFlapping());
  tracker.observe(answered(0));  // clock stepped back; 50001 lies ahead
  EXPECT_TRUE(tracker.isFlapping());
  tracker.observe(answered(60001));  // the change at 0 is 60001 ms old
  EXPECT_FALSE(tracker.isFlapping());
}

TEST(PresenceTrackerTest, ChangesOlderThanTheWindowAreDropped) {
  PresenceTracker tracker({1, 1000, 1});
  tracker.observe(answered(0));
  tracker.observe(noDdc(500));
  tracker.observe(answered(5000));
  ASSERT_EQ(tracker.transitions.size(), 1u);
  EXPECT_EQ(tracker.transitions[0].timeMs, 5000);
  EXPECT_TRUE(tracker.isFlapping());
  tracker.observe(answered(6000));  // exactly at the edge: kept
  EXPECT_EQ(tracker.transitions.size(), 1u);
  EXPECT_TRUE(tracker.isFlapping());
  tracker.observe(answered(6001));
  EXPECT_TRUE(tracker.transitions.empty());
  EXPECT_FALSE(tracker.isFlapping());
  EXPECT_EQ(tracker.state, PresenceState::active);  // the committed state stays
}

TEST(PresenceTrackerTest, InputIsKeptAcrossSamplesWithoutOne) {
  PresenceTracker tracker(kWorker);
  tracker.observe(answered(1, 0x11));
  EXPECT_EQ(tracker.lastInput, std::optional<uint16_t>(0x11));
  tracker.observe(answered(2));
  EXPECT_EQ(tracker.lastInput, std::optional<uint16_t>(0x11));
  tracker.observe({3, true, true, false, 0x0F});  // unanswered: neither sets nor clears
  EXPECT_EQ(tracker.lastInput, std::optional<uint16_t>(0x11));
  EXPECT_EQ(tracker.lastAnsweredMs, 2);
  tracker.observe(answered(4, 0x0F));
  EXPECT_EQ(tracker.lastInput, std::optional<uint16_t>(0x0F));
}

TEST(PresenceTrackerTest, FlappingForDaysKeepsOnlyTheWindow) {
  PresenceTracker tracker({1, 60000, 4});
  const int64_t step = 3000;
  bool everFlapping = false;
  for (int64_t i = 0; i < 100000; ++i) {  // about three and a half days
    tracker.observe(i % 2 == 0 ? answered(i * step) : noDdc(i * step));
    everFlapping = everFlapping || tracker.isFlapping();
  }
  EXPECT_TRUE(everFlapping);
  EXPECT_TRUE(tracker.isFlapping());
  // 60 s at one change every 3 s, plus the one just outside the window.
  EXPECT_LE(tracker.transitions.size(), 22u);
  EXPECT_GE(tracker.transitions.size(), 20u);
}

TEST(PresenceTrackerTest, PruningLeavesTheAnswerUnchanged) {
  // The same irregular history against a tracker that never prunes (a copy
  // of the walk over the full history) must give the same answer each step.
  PresenceTracker tracker({1, 10000, 3});
  std::vector<PresenceTransition> full;
  int64_t t = 0;
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    t += (seed >> 16) % 4000;
    const PresenceState before = tracker.state;
    const bool changed = tracker.observe((seed >> 8) % 3 == 0 ? noDdc(t) : answered(t));
    if (changed) full.push_back({t, before, tracker.state});
    int count = 0;
    for (auto it = full.rbegin(); it != full.rend() && t - it->timeMs <= 10000; ++it) {
      if (it->from != PresenceState::unknown) ++count;
    }
    ASSERT_EQ(tracker.isFlapping(), count >= 3) << "step " << i;
  }
  EXPECT_LT(tracker.transitions.size(), full.size());
}

TEST(PresenceTrackerTest, ExtremeTimesDoNotOverflow) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  PresenceTracker tracker({1, 60000, 1});
  tracker.observe(answered(kMin));
  tracker.observe(noDdc(kMin));
  tracker.observe(answered(kMax));  // the change at kMin is far outside
  EXPECT_TRUE(tracker.isFlapping());
  EXPECT_EQ(tracker.transitions.size(), 1u);
  tracker.observe(noDdc(kMin));  // the clock stepped back: kMax lies ahead
  EXPECT_TRUE(tracker.isFlapping());
}

}  // namespace
}  // namespace zorvane::display
