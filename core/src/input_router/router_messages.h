#pragma once
// The focus and input messages of the router in their wire form, and the
// arithmetic on what a peer sends (pointer deltas are 64-bit peer values).

#include <cstdint>
#include <string>
#include <string_view>

#include "zorvane/core/input_events.h"
#include "zorvane/core/message.h"

namespace zorvane::core::router {

// Field tags.
inline constexpr uint16_t kTagEpoch = 15;
inline constexpr uint16_t kTagReason = 23;
inline constexpr uint16_t kTagReturnEdge = 91;
inline constexpr uint16_t kTagPage = 30;
inline constexpr uint16_t kTagUsage = 31;
inline constexpr uint16_t kTagDown = 32;
inline constexpr uint16_t kTagDx = 33;
inline constexpr uint16_t kTagDy = 34;
inline constexpr uint16_t kTagButtons = 35;
inline constexpr uint16_t kTagChangedButtons = 36;
inline constexpr uint16_t kTagWheel = 37;
inline constexpr uint16_t kTagHWheel = 38;

// Pure pointer motion leaves a controller at most once per this interval.
inline constexpr int64_t kPointerIntervalNs = 4'000'000;
inline constexpr int64_t kEdgeDwellNs = 150'000'000;
inline constexpr int64_t kOfferTimeoutNs = 1'000'000'000;

Message makeFocusOffer(uint64_t epoch, std::string_view reason, std::string_view returnEdge);
Message makeFocusAccept(uint64_t epoch);
Message makeFocusRefuse(std::string_view reason, uint64_t epoch);
Message makeFocusRelease(uint64_t epoch, std::string_view reason);
Message makeKey(uint16_t page, uint16_t usage, bool down, uint64_t epoch);
Message makePointer(int64_t dx, int64_t dy, uint8_t buttons, uint8_t changedButtons, int32_t wheel,
                    int32_t hwheel, uint64_t epoch);

// Field 15, 0 when absent.
uint64_t epochOf(const Message& message);

// The edge a controlled computer hands control back through, for a binding
// that leads to it: left <-> right, top -> bottom, anything else -> top.
std::string oppositeEdge(std::string_view edge);

// A received delta times the pointer speed (values of 0 or below, and NaN,
// count as 1), truncated towards zero and held inside the 32-bit range.
int32_t scaleDelta(int64_t delta, double speed);

// value clamped to [lo, hi] (both inside the 32-bit range); an empty range
// (hi < lo) gives lo.
int32_t clampTo(int64_t value, int64_t lo, int64_t hi);

}  // namespace zorvane::core::router
