#pragma once
// The agent's audio work, taken off the threads that must not wait: a peer's
// AudioSelect (a default-device change may take seconds, and the network
// thread also carries the heartbeats) and the device list the snapshot shows
// (enumerating endpoints may block, and the snapshot runs every frame).
//
// One thread, started on the first request and joined by stop or the
// destructor. Requests are not queued: a newer AudioSelect replaces one that
// has not started yet (the latest wins), and a refresh asked for while one is
// pending is the same refresh.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zorvane/core/audio.h"

namespace zorvane::core {

class AudioWorker {
 public:
  // audio is not owned and outlives the worker; null: no audio (nothing runs).
  explicit AudioWorker(IAudioManager* audio) : audio_(audio) {}
  ~AudioWorker() { stop(); }
  AudioWorker(const AudioWorker&) = delete;
  AudioWorker& operator=(const AudioWorker&) = delete;

  // Makes the output device named by query (an id, else part of a name) the
  // default; unknown names change nothing. Returns at once.
  void select(std::string query);
  // The devices as last listed, and whether defaults can be switched; asks
  // for a new listing when the last one is older than maxAgeMs. Never waits
  // for the listing.
  struct Devices {
    std::vector<AudioDevice> devices;
    bool canSwitch = false;
    bool listed = false;  // at least one listing has finished
  };
  Devices devices(int64_t maxAgeMs);
  // Joins the thread; a later request starts it again.
  void stop();

  // For tests: how many selections have finished.
  uint64_t selectionsDone() const;

 private:
  void ensureThreadLocked();
  void run();

  IAudioManager* const audio_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stopping_ = false;
  std::optional<std::string> pendingSelect_;
  bool refreshPending_ = false;
  Devices cache_;
  int64_t listedAtMs_ = 0;  // steady clock
  uint64_t selectionsDone_ = 0;
};

}  // namespace zorvane::core
