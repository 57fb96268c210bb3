#pragma once
// The monitor worker: the one thread on which the agent talks DDC/CI. It runs
// the monitor tasks other threads post (user switches, switch-backs, relayed
// switches, the switch environment's reads and writes, answers to peers), and
// whenever its queue is empty and a pass is due (every 3 s, or at once after
// a rescan request) it enumerates the local monitors, samples each one's
// presence, learns each monitor's inputs once, and tells every paired peer
// what changed with an AvailabilityDelta.
//
// DDC/CI calls can block for seconds, so no other thread calls a monitor:
// they post a task and, when they need its result, wait on a result slot of
// their own with a time-out. Passes go through the read-only view, so neither
// a pass nor an inspection can ever write to a monitor.
//
// Threads: post, requestRescan, withState and the readers may be called from
// any thread. The mutex is held only for the queue and the maps, never across
// a DDC/CI call, a task, a broadcast or a log line.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zorvane/core/message.h"
#include "zorvane/core/agent_types.h"
#include "zorvane/display/monitor_backend.h"
#include "zorvane/display/monitor_controller.h"
#include "zorvane/display/monitor_info.h"
#include "zorvane/display/presence_tracker.h"

namespace zorvane::core {

// What the worker mutex guards besides the queue, as references into the
// owner's storage (the agent keeps these members in its private state, where
// the snapshot and the Status announcements read them under the same mutex).
// Keyed by identity key; entries are added and overwritten, never removed
// while the agent lives, so an unplugged monitor keeps its record and is
// shown absent.
struct MonitorWorkerState {
  std::map<std::string, display::MonitorInfo>& localMonitors;
  std::map<std::string, display::PresenceTracker>& presence;
  std::map<std::string, std::vector<KnownInput>>& knownInputs;  // from the first inspection
  MonitorSwitchStatus& switchStatus;                            // the last user switch
};

// Everything the worker runs on, borrowed from its owner: the thread, the
// mutex with its condition variable, the task queue with the stop and rescan
// requests, and the guarded state.
struct MonitorWorkerSlots {
  std::thread& thread;
  std::mutex& mutex;
  std::condition_variable& wake;
  std::deque<std::function<void()>>& tasks;
  bool& stop;
  bool& rescan;
  MonitorWorkerState state;
};

// Storage of its own for a worker without an agent around it.
struct MonitorWorkerStorage {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stop = false;
  bool rescan = false;
  std::map<std::string, display::MonitorInfo> localMonitors;
  std::map<std::string, display::PresenceTracker> presence;
  std::map<std::string, std::vector<KnownInput>> knownInputs;
  MonitorSwitchStatus switchStatus;

  MonitorWorkerSlots slots() {
    return {thread, mutex, wake, tasks, stop, rescan, {localMonitors, presence, knownInputs, switchStatus}};
  }
};

bool switchInFlight(const MonitorSwitchStatus& status);

// AvailabilityDelta (0x60) of one tracked monitor: 51 key, 60 committed
// state, 61 last input when known, 3 display name when known, 62 the known
// inputs as big-endian pairs when any. Call with the worker mutex held.
Message makeAvailabilityDelta(const std::string& key, const display::PresenceTracker& tracker,
                              const MonitorWorkerState& state);

class MonitorWorker {
 public:
  using Task = std::function<void()>;
  using Broadcast = std::function<void(Message)>;

  struct Settings {
    int64_t passPeriodMs = 3000;  // from the start of one pass to the next
    display::PresenceConfig presence{2, 60000, 4};
  };

  // Neither the controller nor the view is owned; both outlive the worker.
  // The controller must work over the read-only view: passes and inspections
  // go through it and must never write. broadcast reaches every paired peer
  // and must not block.
  MonitorWorker(MonitorWorkerSlots slots, display::MonitorController& readController,
                display::IMonitorBackend& readView, Broadcast broadcast, Settings settings);
  MonitorWorker(MonitorWorkerSlots slots, display::MonitorController& readController,
                display::IMonitorBackend& readView, Broadcast broadcast)
      : MonitorWorker(slots, readController, readView, std::move(broadcast), Settings{}) {}
  ~MonitorWorker();  // stop()
  MonitorWorker(const MonitorWorker&) = delete;
  MonitorWorker& operator=(const MonitorWorker&) = delete;

  // Starts the thread; the first pass runs at once.
  void start();
  // Waits for a running task (or pass) to finish; tasks still queued are
  // dropped unrun, as is every task posted from now on. Idempotent.
  void stop();

  // Queues a task; tasks run one at a time, in posting order, before any pass.
  void post(Task task);
  // The next pass starts as soon as the queue is empty.
  void requestRescan();

  // Runs f on the guarded state under the worker mutex. f must not block,
  // call a monitor or post to the worker.
  template <class F>
  decltype(auto) withState(F&& f) const {
    std::lock_guard lock(slots_.mutex);
    MonitorWorkerState state = slots_.state;
    return f(state);
  }

  // What a switch or a read for a peer just learned of a monitor on this
  // computer's cable (answered, and the input it reported), taken as settled
  // at once instead of after two passes: the next switch, here or on a peer,
  // must not route on a view that is seconds old. When the state or the
  // input changed it is announced to every peer at once. Nothing for a
  // monitor this computer never enumerated. Any thread; not under the mutex.
  void noteObserved(const std::string& key, bool answered, std::optional<uint16_t> input);

  // One row per tracked monitor, in key order (the snapshot's monitors).
  std::vector<LocalMonitorStatus> localMonitorStatuses() const;
  // One AvailabilityDelta per tracked monitor, in key order: what a peer is
  // told when its connection comes up and with every Status.
  std::vector<Message> availabilityAnnouncements() const;
  MonitorSwitchStatus switchStatus() const;

 private:
  void loop();
  void runPass();

  MonitorWorkerSlots slots_;
  display::MonitorController& readController_;
  display::IMonitorBackend& readView_;
  Broadcast broadcast_;
  Settings settings_;

};

}  // namespace zorvane::core
