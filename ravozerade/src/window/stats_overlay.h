#pragma once
// The statistics overlay's five lines, from a copy of the shared state taken
// under its mutex:
//
//   Zorvane network display: <status>
//   <w>x<h> @ <hz> Hz, <decoder>
//   Mac capture -> shown here -> ack: <median> ms median, <p95> ms p95
//   <fps> fps, <Mbit/s> Mbit/s, <n> frames dropped
//   F11 fullscreen · F10 stats · F9 minimize · Ctrl+Alt+Shift+Q quit   (dimmed)
//
// The latency and rate figures are the Mac's own (its Stats messages): the
// latency runs from its capture to the FrameShown this window sends.

#include <array>
#include <string>

#include "ravozerade/src/program/receiver_state.h"

namespace zorvane::ravozerade {

struct OverlayFacts {
  std::string status;
  VideoConfig videoConfig;
  std::string decoderName;
  StreamStats stats;
};

// Copies what the overlay shows; takes state.mutex.
OverlayFacts overlayFacts(ReceiverState& state);

std::array<std::string, 5> overlayLines(const OverlayFacts& facts);

// Draws the overlay with Dear ImGui (its frame begun and rendered here).
void drawStatsOverlay(ReceiverState& state);

}  // namespace zorvane::ravozerade
