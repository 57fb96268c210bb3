#pragma once
// Field tags of the peer messages the agent builds and reads itself (status,
// monitor availability, monitor switches, receiver and audio requests). The
// peer link's and the input router's own tags live with them.

#include <cstdint>

namespace zorvane::core::agent_tags {

inline constexpr uint16_t kTagName = 3;  // a monitor's name in availability reports
inline constexpr uint16_t kTagPlatform = 7;
inline constexpr uint16_t kTagInputReady = 10;
inline constexpr uint16_t kTagAwake = 11;
// One tag, two readings: the flag of a receiver or audio-stream state, and
// the outcome of a monitor switch in its reply.
inline constexpr uint16_t kTagActive = 22;
inline constexpr uint16_t kTagSuccess = 22;
inline constexpr uint16_t kTagMonitorId = 51;
inline constexpr uint16_t kTagInputCode = 52;
inline constexpr uint16_t kTagAvailability = 60;
inline constexpr uint16_t kTagInput = 61;
inline constexpr uint16_t kTagInputList = 62;
inline constexpr uint16_t kTagAudioDevice = 70;
inline constexpr uint16_t kTagText = 91;

}  // namespace zorvane::core::agent_tags
