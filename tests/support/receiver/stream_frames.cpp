/*
 * streamFrames drives one video run. It sends the command, takes one "sent" frame event per frame,
 * then waits for a FrameShown covering the last id, and sends one extra frame if that wait fails
 * and the waits allow it. It then drains the peer and rescans every event since the run began.
 * Indices into mac.events(), recorded between stages, mark which acknowledgements came while
 * sending and whether a KeyframeRequest came before the wait ended.
 */
#include "tests/support/receiver/stream_frames.h"

#include <string>

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

bool takeSent(MacPeer& mac, StreamedFrames& run) {
  const auto sent = mac.waitEvent("sent", 60s, [](const json::Value& e) { return textField(e, "what") == "frame"; });
  // Keyed by frame id, so a repeated id keeps its last time stamp.
  if (sent) run.sent[intField(*sent, "frameId")] = intField(*sent, "timestampUs");
  return sent.has_value();
}

bool waitShown(MacPeer& mac, int64_t id, std::chrono::milliseconds timeout) {
  return mac.waitEvent("message", timeout, [id](const json::Value& e) {
           // A later id also counts, so one acknowledgement of a frame after the last one is
           // enough.
           return textField(e, "name") == "FrameShown" && intField(e, "frameId") >= id;
         }).has_value();
}

std::string messageName(const json::Value& e) { return eventName(e) == "message" ? textField(e, "name") : ""; }

}  // namespace

StreamedFrames streamFrames(MacPeer& mac, int frames, const StreamWaits& waits) {
  StreamedFrames run;
  const std::size_t firstEvent = mac.events().size();
  mac.command("video " + std::to_string(frames) + " " + std::to_string(waits.fps));
  for (int i = 0; i < frames; ++i) {
    // Returning here leaves lastOfRun at -1.
    if (!takeSent(mac, run)) return run;
  }
  const std::size_t lastSentEvent = mac.events().size();
  // The map is ordered by id, so this is the highest id sent.
  run.lastOfRun = run.sent.rbegin()->first;
  run.lastShown = waitShown(mac, run.lastOfRun, waits.lastShown);
  const std::size_t endEvent = mac.events().size();
  if (!run.lastShown && waits.keyframeShown.count() > 0) {
    mac.command("video 1 0");
    run.keyframeShown = takeSent(mac, run) && waitShown(mac, run.sent.rbegin()->first, waits.keyframeShown);
  }
  mac.drain(waits.quiet);
  const std::vector<json::Value>& events = mac.events();
  // The rescan starts at firstEvent because waitEvent marks events taken, while events() still
  // holds them all.
  for (std::size_t i = firstEvent; i < events.size(); ++i) {
    const std::string name = messageName(events[i]);
    // endEvent limits this to requests read by the end of the last-frame wait, so a request seen
    // during the extra frame or the drain is left out.
    run.keyframeAsked |= i < endEvent && name == "KeyframeRequest";
    if (name != "FrameShown") continue;
    run.shown.push_back({intField(events[i], "frameId"), intField(events[i], "timestampUs"),
                         intField(events[i], "latencyUs"), i < lastSentEvent});
  }
  return run;
}

}  // namespace zorvane::test
