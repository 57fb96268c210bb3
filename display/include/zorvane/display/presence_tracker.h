#pragma once
// Debounces the periodic availability samples of one monitor into a committed
// presence state, records each committed change, and tells whether the
// monitor keeps changing state ("flapping"), so writes to an unstable link
// can be refused. A plain value without a lock: its owner serialises access.

#include <cstdint>
#include <optional>
#include <vector>

#include "zorvane/display/monitor_enums.h"

namespace zorvane::display {

struct PresenceConfig {
  int32_t requiredSamples = 2;  // equal samples in a row needed to commit
  int64_t windowMs = 60000;     // how far back isFlapping looks
  int32_t flapLimit = 4;        // changes within the window that count as flapping
};

struct PresenceSample {
  int64_t timeMs = 0;  // wall clock
  bool present = false;
  bool probed = false;
  bool answered = false;
  std::optional<uint16_t> input;
};

struct PresenceTransition {
  int64_t timeMs = 0;
  PresenceState from = PresenceState::unknown;
  PresenceState to = PresenceState::unknown;
};

struct PresenceTracker {
  explicit PresenceTracker(PresenceConfig cfg);

  // Feeds one sample; true when the committed state changed.
  bool observe(const PresenceSample& sample);
  // Feeds a sample that is known to hold (the read-back of a switch just
  // made): its state is committed at once instead of after requiredSamples
  // equal samples. True when the committed state changed.
  bool settle(const PresenceSample& sample);

  // Whether the committed state changed flapLimit times or more within
  // windowMs of the latest sample (the first change out of unknown excluded).
  bool isFlapping() const;

  PresenceConfig config;
  PresenceState state = PresenceState::unknown;  // committed
  PresenceState candidate = PresenceState::unknown;
  int32_t candidateCount = 0;
  int64_t lastSampleMs = 0;
  int64_t lastAnsweredMs = 0;
  std::optional<uint16_t> lastInput;
  // Oldest first; only changes inside the window of the latest sample are
  // kept, so a monitor that flaps for days cannot grow it without bound.
  std::vector<PresenceTransition> transitions;
};

}  // namespace zorvane::display
