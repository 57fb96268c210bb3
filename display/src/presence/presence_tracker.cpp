#include "zorvane/display/presence_tracker.h"

#include <algorithm>
#include <cstdint>

namespace zorvane::display {
namespace {

PresenceState stateOf(const PresenceSample& s) {
  if (!s.present) return PresenceState::absent;
  if (!s.probed) return PresenceState::presentNotProbed;
  return s.answered ? PresenceState::active : PresenceState::presentNoDdc;
}

// latestMs - timeMs <= windowMs, without overflow: the times are wall-clock
// values from outside and may lie anywhere in the 64-bit range.
bool withinWindow(int64_t latestMs, int64_t timeMs, int64_t windowMs) {
  if (timeMs > latestMs) {  // the difference is negative
    if (windowMs >= 0) return true;
    const uint64_t ahead = static_cast<uint64_t>(timeMs) - static_cast<uint64_t>(latestMs);
    return ahead >= static_cast<uint64_t>(-(windowMs + 1)) + 1;
  }
  const uint64_t age = static_cast<uint64_t>(latestMs) - static_cast<uint64_t>(timeMs);
  return windowMs >= 0 && age <= static_cast<uint64_t>(windowMs);
}

}  // namespace

PresenceTracker::PresenceTracker(PresenceConfig cfg) : config(cfg) {
  if (config.requiredSamples < 1) config.requiredSamples = 1;
}

bool PresenceTracker::observe(const PresenceSample& sample) {
  lastSampleMs = sample.timeMs;
  const PresenceState sampled = stateOf(sample);
  if (sample.answered) {
    lastAnsweredMs = sample.timeMs;
    if (sample.input) lastInput = sample.input;
  }

  if (sampled == candidate) {
    if (candidateCount < INT32_MAX) ++candidateCount;
  } else {
    candidate = sampled;
    candidateCount = 1;
  }

  // Drop the changes that isFlapping can no longer see. Its walk from the
  // newest stops at the first one outside the window, so everything older
  // than that is dead weight.
  auto firstKept = std::find_if(transitions.rbegin(), transitions.rend(), [&](const PresenceTransition& t) {
                     return !withinWindow(lastSampleMs, t.timeMs, config.windowMs);
                   }).base();
  transitions.erase(transitions.begin(), firstKept);

  if (candidate == state || candidateCount < config.requiredSamples) return false;
  transitions.push_back({sample.timeMs, state, candidate});
  state = candidate;
  return true;
}

bool PresenceTracker::settle(const PresenceSample& sample) {
  const PresenceState sampled = stateOf(sample);
  if (sampled != candidate) {
    candidate = sampled;
    candidateCount = 0;
  }
  // One more equal sample, the one observed now, reaches the count.
  candidateCount = std::max(candidateCount, config.requiredSamples - 1);
  return observe(sample);
}

bool PresenceTracker::isFlapping() const {
  int count = 0;
  for (auto it = transitions.rbegin(); it != transitions.rend(); ++it) {
    if (!withinWindow(lastSampleMs, it->timeMs, config.windowMs)) break;
    if (it->from != PresenceState::unknown) ++count;
  }
  return count >= config.flapLimit;
}

}  // namespace zorvane::display
