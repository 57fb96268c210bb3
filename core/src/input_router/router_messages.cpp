/*
 * Builds the router's focus and input messages, each stamped with an epoch under kTagEpoch that
 * onFocusAccept compares against the current offer. Also holds the overflow-safe arithmetic
 * applied to values a peer sends.
 */
#include "core/src/input_router/router_messages.h"

#include <cmath>
#include <limits>

namespace zorvane::core::router {

Message makeFocusOffer(uint64_t epoch, std::string_view reason, std::string_view returnEdge) {
  Message m(MsgType::FocusOffer);
  m.setU64(kTagEpoch, epoch).setString(kTagReason, reason);
  // An empty return edge is left out entirely; the receiver reads the missing tag back as an empty
  // string through value_or.
  if (!returnEdge.empty()) m.setString(kTagReturnEdge, returnEdge);
  return m;
}

Message makeFocusAccept(uint64_t epoch) {
  Message m(MsgType::FocusAccept);
  m.setU64(kTagEpoch, epoch);
  return m;
}

Message makeFocusRefuse(std::string_view reason, uint64_t epoch) {
  Message m(MsgType::FocusRefuse);
  m.setString(kTagReason, reason).setU64(kTagEpoch, epoch);
  return m;
}

Message makeFocusRelease(uint64_t epoch, std::string_view reason) {
  Message m(MsgType::FocusRelease);
  m.setU64(kTagEpoch, epoch).setString(kTagReason, reason);
  return m;
}

Message makeKey(uint16_t page, uint16_t usage, bool down, uint64_t epoch) {
  Message m(MsgType::Key);
  m.setU64(kTagPage, page).setU64(kTagUsage, usage).setU64(kTagDown, down ? 1 : 0).setU64(kTagEpoch, epoch);
  return m;
}

Message makePointer(int64_t dx, int64_t dy, uint8_t buttons, uint8_t changedButtons, int32_t wheel,
                    int32_t hwheel, uint64_t epoch) {
  Message m(MsgType::Pointer);
  // Signed deltas and wheels use the signed setter, button masks the unsigned one.
  m.setI64(kTagDx, dx)
      .setI64(kTagDy, dy)
      .setU64(kTagButtons, buttons)
      .setU64(kTagChangedButtons, changedButtons)
      .setI64(kTagWheel, wheel)
      .setI64(kTagHWheel, hwheel)
      .setU64(kTagEpoch, epoch);
  return m;
}

uint64_t epochOf(const Message& message) { return message.getU64(kTagEpoch).value_or(0); }

std::string oppositeEdge(std::string_view edge) {
  if (edge == "left") return "right";
  if (edge == "right") return "left";
  if (edge == "top") return "bottom";
  return "top";
}

int32_t scaleDelta(int64_t delta, double speed) {
  // NaN > 0 is false, so a NaN speed counts as 1 as well.
  if (!(speed > 0)) speed = 1.0;
  // In floating point: a peer may send any 64-bit value, and int64 * speed or
  // a plain cast of the product to 32 bits would be undefined past the range.
  const double scaled = static_cast<double>(delta) * speed;
  // Reached with a zero delta and an infinite speed, since zero times infinity is NaN.
  if (std::isnan(scaled)) return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // Both bounds are exact as doubles, so infinities and anything past them saturate; delta 3 at
  // speed 1.5 gives 4.5 and returns 4, delta -3 gives -4.
  if (scaled <= kMin) return std::numeric_limits<int32_t>::min();
  if (scaled >= kMax) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(scaled);  // truncates towards zero
}

int32_t clampTo(int64_t value, int64_t lo, int64_t hi) {
  // Raising hi to lo turns an empty range into the single point lo: value 5 with lo 10 and hi 3
  // returns 10.
  if (hi < lo) hi = lo;
  if (value < lo) return lo;
  if (value > hi) return hi;
  return static_cast<int32_t>(value);
}

}  // namespace zorvane::core::router
