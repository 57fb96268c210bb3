#pragma once
// One run of the Mac's video stream (`video <frames> <fps>` through
// zv_mac_peer) to a receiver, and what the receiver acknowledged of it: the
// receiver window's tests judge the run, the render benchmark measures it.

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "tests/support/receiver/mac_peer.h"

namespace zorvane::test {

// One FrameShown the receiver sent.
struct FrameAck {
  int64_t frameId = 0;
  int64_t timestampUs = 0;
  int64_t latencyUs = 0;     // its arrival at the Mac minus the frame's time stamp
  bool whileSending = false; // it came before the run's last frame was sent
};

struct StreamedFrames {
  std::map<int64_t, int64_t> sent; // frame id -> time stamp (the keyframe sent after a drop too)
  int64_t lastOfRun = -1;          // the id of the run's last frame (-1: the Mac stopped before it)
  std::vector<FrameAck> shown;     // every FrameShown from the start of the run on, in the order they came
  bool lastShown = false;          // the run's last frame, or a later one, was acknowledged
  bool keyframeAsked = false;      // a KeyframeRequest came before the wait for the last frame ended
  bool keyframeShown = false;      // the keyframe sent after a dropped backlog was acknowledged
};

struct StreamWaits {
  int fps = 30;
  // For the last frame's acknowledgement, counted from its sending: the
  // backlog drains at the receiver's own pace, the bound is for a receiver
  // that never shows it.
  std::chrono::milliseconds lastShown{30000};
  // When the last frame was not acknowledged (a backlog the receiver
  // dropped, asking for a keyframe), send one more frame, the keyframe the
  // Mac sends after a request, and wait this long for its acknowledgement
  // (zero: send nothing more).
  std::chrono::milliseconds keyframeShown{0};
  // How long the events after the end must pause before they are read as
  // complete.
  std::chrono::milliseconds quiet{300};
};

// Streams `frames` frames, waits for the end as `waits` says and collects the
// acknowledgements; when the Mac stops sending before the run's end, returns
// what it sent.
StreamedFrames streamFrames(MacPeer& mac, int frames, const StreamWaits& waits = {});

}  // namespace zorvane::test
