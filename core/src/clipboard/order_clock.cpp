#include "core/src/clipboard/order_clock.h"

#include <algorithm>

namespace zorvane::core {
namespace {

// Places seen apart from the lead that one copy not read yet may still come
// before; past this many, the oldest are folded, as a flood of offers must
// not grow memory without end.
constexpr std::size_t kKeptApart = 64;

// A place moved on from `lead` (place - moment) to moment `at`, never below 0.
uint64_t movedOn(int64_t lead, int64_t at) {
  const int64_t moved = lead + at;
  return moved > 0 ? static_cast<uint64_t>(moved) : 0;
}

}  // namespace

void OrderClock::see(int64_t at, uint64_t place) {
  recent_.emplace_back(at, place);
  if (recent_.size() <= kKeptApart) return;
  // The oldest counts as seen before every copy still to be placed.
  const auto oldest = std::min_element(recent_.begin(), recent_.end());
  fold(*oldest);
  recent_.erase(oldest);
}

uint64_t OrderClock::placeAt(int64_t at, int64_t wallAt) const {
  // Never 0: that is the place of an item of unknown age, below any copy.
  uint64_t place = wallAt > 1 ? static_cast<uint64_t>(wallAt) : 1;
  const auto raise = [&](uint64_t top, int64_t lead) {
    place = std::max({place, top + 1, movedOn(lead, at)});
  };
  if (folded_) raise(foldedTop_, foldedLead_);
  for (const auto& [seenAt, seen] : recent_) {
    if (seenAt <= at) raise(seen, static_cast<int64_t>(seen) - seenAt);
  }
  return std::min(place, kPlaceLimit - 1);
}

void OrderClock::settle(int64_t before) {
  std::erase_if(recent_, [&](const std::pair<int64_t, uint64_t>& entry) {
    if (entry.first >= before) return false;
    fold(entry);
    return true;
  });
}

void OrderClock::fold(const std::pair<int64_t, uint64_t>& entry) {
  const int64_t lead = static_cast<int64_t>(entry.second) - entry.first;
  foldedTop_ = folded_ ? std::max(foldedTop_, entry.second) : entry.second;
  foldedLead_ = folded_ ? std::max(foldedLead_, lead) : lead;
  folded_ = true;
}

}  // namespace zorvane::core
