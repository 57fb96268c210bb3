#pragma once
// The clock that places clipboard copies in the order every paired computer
// shares. A place is a moment in Unix milliseconds, but not this computer's
// wall clock alone: it is never below a place seen before (a copy made here,
// an item taken, an offer heard, the item kept from the last run), and from
// the highest of those it moves on with the steady clock. So:
//   - a copy made after a place was seen goes above it, however far the
//     computer that gave it ran ahead: the copy made last wins;
//   - a lead taken from a clock that ran fast moves on with time instead of
//     standing just above that place, so copies made a moment apart on
//     computers that share the lead keep their order in time;
//   - setting this computer's clock, either way, never moves a place back.
// Moments are steady milliseconds (`at`); the wall clock only ever raises a
// place.
//
// Not thread-safe: the clipboard sync holds its lock around it.

#include <cstdint>
#include <utility>
#include <vector>

namespace zorvane::core {

class OrderClock {
 public:
  // No clock reads this far (the year 287,396), and no version of this
  // program takes a place at or beyond it from a peer; our own places stay
  // below it.
  static constexpr uint64_t kPlaceLimit = uint64_t{1} << 53;
  // How far ahead of this computer's clock a place from outside (a peer's
  // offer, the state kept from the last run) may be: about 142,700 years.
  // No clock set by hand or by a flat battery is that far off, while half
  // the range still lies between it and kPlaceLimit: a place taken from
  // outside moves on with time for that long before our own places could
  // come near the limit. Nor can one offer put them where a peer whose
  // clock reads as far as ours refuses them, as its bound moves on with
  // time as they do. A peer whose clock runs behind ours, though, refuses
  // an offer placed within that difference below our bound, which we take,
  // and every place we give after it.
  static constexpr uint64_t kFarAheadMs = uint64_t{1} << 52;

  // A place seen at steady moment `at`.
  void see(int64_t at, uint64_t place);
  // The place of a copy made at steady moment `at`, when the wall clock
  // read `wallAt`: above every place seen before `at`, and no lower than the
  // highest of them moved on by the time since it was seen; never at or
  // beyond kPlaceLimit.
  uint64_t placeAt(int64_t at, int64_t wallAt) const;
  // No copy will be placed before `before` any more: what was seen earlier
  // is folded into one lead.
  void settle(int64_t before);

 private:
  void fold(const std::pair<int64_t, uint64_t>& entry);

  // Seen since the last settle, each with when.
  std::vector<std::pair<int64_t, uint64_t>> recent_;
  // Folded: the highest place, and the highest of place - moment seen.
  bool folded_ = false;
  uint64_t foldedTop_ = 0;
  int64_t foldedLead_ = 0;
};

}  // namespace zorvane::core
