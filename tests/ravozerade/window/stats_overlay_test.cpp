/*
 * Checks the text lines the stats overlay builds from a ReceiverState: one test fills every field
 * and pins all five lines, the other changes only the decoder name and pins the first four.
 */
#include "ravozerade/src/window/stats_overlay.h"

#include <gtest/gtest.h>

namespace zorvane::ravozerade {
namespace {

TEST(StatsOverlay, LinesAsShown) {
  ReceiverState state;
  {
    std::lock_guard lock(state.mutex);
    state.status = "connected to Studio Mac";
    state.videoConfig = VideoConfig{2560, 1440, 120, 0, 1};
    state.decoderName = "libavcodec h264 (software)";
    // Latencies of 23456 and 41999 show as 23.5 and 42.0 ms, and 18250 shows as 18.2 Mbit/s, so
    // each is divided by 1000 and printed with one decimal.
    state.stats = StreamStats{23456, 41999, 18250, 60, 3};
  }
  // The braces above release the lock before overlayFacts reads the state.
  const auto lines = overlayLines(overlayFacts(state));
  EXPECT_EQ(lines[0], "Zorvane network display: connected to Studio Mac");
  EXPECT_EQ(lines[1], "2560x1440 @ 120 Hz, libavcodec h264 (software)");
  EXPECT_EQ(lines[2], "Mac capture -> shown here -> ack: 23.5 ms median, 42.0 ms p95");
  EXPECT_EQ(lines[3], "60 fps, 18.2 Mbit/s, 3 frames dropped");
  EXPECT_EQ(lines[4], "F11 fullscreen \xc2\xb7 F10 stats \xc2\xb7 F9 minimize \xc2\xb7 Ctrl+Alt+Shift+Q quit");
}

TEST(StatsOverlay, StartingStateAndNoDecoder) {
  ReceiverState state;
  {
    std::lock_guard lock(state.mutex);
    state.decoderName = "no decoder: libavcodec has no H.264 decoder";
  }
  const auto lines = overlayLines(overlayFacts(state));
  EXPECT_EQ(lines[0], "Zorvane network display: connecting");
  // An untouched state shows as 0x0 at 60 Hz, and the decoder text passes through unchanged.
  EXPECT_EQ(lines[1], "0x0 @ 60 Hz, no decoder: libavcodec has no H.264 decoder");
  EXPECT_EQ(lines[2], "Mac capture -> shown here -> ack: 0.0 ms median, 0.0 ms p95");
  EXPECT_EQ(lines[3], "0 fps, 0.0 Mbit/s, 0 frames dropped");
}

}  // namespace
}  // namespace zorvane::ravozerade
