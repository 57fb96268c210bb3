/*
 * Runs the audio backend's calls on a thread of its own, started on first need. select and devices
 * only record a request under mutex_ and wake the thread. run handles a pending selection before a
 * refresh and re-lists devices after each selection. devices returns the cache at once, and stop
 * joins the thread and drops pending requests.
 */
#include "core/src/agent/audio_worker.h"

#include <utility>

#include "core/src/process/thread_name.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/scene_runner.h"

namespace zorvane::core {

void AudioWorker::select(std::string query) {
  if (audio_ == nullptr) return;
  std::lock_guard lock(mutex_);
  // A newer query replaces one the thread has not yet taken.
  pendingSelect_ = std::move(query);
  ensureThreadLocked();
  wake_.notify_all();
}

AudioWorker::Devices AudioWorker::devices(int64_t maxAgeMs) {
  std::lock_guard lock(mutex_);
  if (audio_ == nullptr) return cache_;
  // Stale when never listed or at least maxAgeMs old; for example, listed at 10000 ms and asked at
  // 11000 ms with a maximum of 1000 is stale.
  const bool stale = !cache_.listed || steadyNowMs() - listedAtMs_ >= maxAgeMs;
  if (stale && !refreshPending_) {
    refreshPending_ = true;
    ensureThreadLocked();
    wake_.notify_all();
  }
  return cache_;
}

void AudioWorker::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard lock(mutex_);
  // Cleared so a later request can start a new thread.
  stopping_ = false;
  pendingSelect_.reset();
  refreshPending_ = false;
}

uint64_t AudioWorker::selectionsDone() const {
  std::lock_guard lock(mutex_);
  return selectionsDone_;
}

void AudioWorker::ensureThreadLocked() {
  if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { run(); });
}

void AudioWorker::run() {
  process::nameThisThread("zv-audio");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || pendingSelect_ || refreshPending_; });
    if (stopping_) return;
    if (pendingSelect_) {
      const std::string query = std::move(*pendingSelect_);
      pendingSelect_.reset();
      // The lock is not held during backend calls, so select and devices never wait on them.
      lock.unlock();
      const std::optional<AudioDevice> device = findAudioDevice(audio_->listDevices(), query, true);
      if (device) {
        std::string ignored;
        (void)audio_->setDefaultDevice(device->id, true, ignored);
      }
      lock.lock();
      ++selectionsDone_;
      refreshPending_ = true;  // the default may have moved
      continue;
    }
    // Cleared before listing, so a request that arrives meanwhile brings another refresh.
    refreshPending_ = false;
    lock.unlock();
    Devices fresh;
    fresh.devices = audio_->listDevices();
    fresh.canSwitch = audio_->canSwitchDefault();
    fresh.listed = true;
    lock.lock();
    cache_ = std::move(fresh);
    listedAtMs_ = steadyNowMs();
  }
}

}  // namespace zorvane::core
