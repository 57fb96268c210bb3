/*
 * Keeps, for each peer id, the state of its refusals in an ordered map: note records a refusal and
 * grows the back-off, due tells a dialer whether the wait is over, and heard, restart and
 * restartAll start the wait over. Times are steady nanoseconds, while back-off lengths are
 * milliseconds converted with msToNs.
 */
#include "core/src/peer/refusals.h"

#include <algorithm>

#include "core/src/time/steady_time.h"

namespace zorvane::core {

bool Refusals::note(const std::string& peerId, int64_t nowNs, bool backOff, int64_t maxBackoffMs) {
  auto it = entries_.find(peerId);
  const bool added = it == entries_.end();
  if (added) {
    // When the map is full, a linear scan drops the entry with the smallest lastHeard, so the map
    // never holds more than kMaxEntries.
    if (entries_.size() >= kMaxEntries) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& x, const auto& y) {
        return x.second.lastHeard < y.second.lastHeard;
      });
      entries_.erase(oldest);
    }
    it = entries_.emplace(peerId, Entry{}).first;
  }
  Entry& e = it->second;
  e.lastHeard = nowNs;
  if (backOff) {
    // A negative limit counts as 0. With a limit of 4000, the waits run 500, 1000, 2000, 4000,
    // 4000.
    const int64_t limit = std::max<int64_t>(maxBackoffMs, 0);
    e.backoffMs = e.backoffMs == 0 ? std::min(kFirstBackoffMs, limit) : std::min(2 * e.backoffMs, limit);
    e.nextAttempt = saturatingAdd(nowNs, msToNs(e.backoffMs));
  }
  return added;
}

bool Refusals::due(const std::string& peerId, int64_t nowNs) const {
  auto it = entries_.find(peerId);
  return it == entries_.end() || nowNs >= it->second.nextAttempt;
}

bool Refusals::heard(const std::string& peerId, int64_t nowNs, int64_t silenceMs) {
  auto it = entries_.find(peerId);
  if (it == entries_.end()) return false;
  Entry& e = it->second;
  // For example, with silenceMs 3000 and the last refusal or beacon 5 s ago, the peer counts as
  // back and its wait is cleared.
  const bool cameBack = nowNs - e.lastHeard > msToNs(silenceMs);
  e.lastHeard = nowNs;
  if (!cameBack) return false;
  e.backoffMs = 0;
  e.nextAttempt = 0;
  return true;
}

void Refusals::restartAll() {
  for (auto& [id, e] : entries_) {
    e.backoffMs = 0;
    e.nextAttempt = 0;
  }
}

void Refusals::restart(const std::string& peerId) {
  auto it = entries_.find(peerId);
  if (it == entries_.end()) return;
  it->second.backoffMs = 0;
  it->second.nextAttempt = 0;
}

int64_t Refusals::backoffMs(const std::string& peerId) const {
  auto it = entries_.find(peerId);
  return it == entries_.end() ? 0 : it->second.backoffMs;
}

}  // namespace zorvane::core
