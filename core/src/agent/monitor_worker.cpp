/*
 * Runs the one monitor thread and the presence scans it makes between tasks. The loop takes posted
 * tasks first, one at a time, and starts a pass only when the queue is empty and the period has
 * run out or a rescan was asked for. A pass enumerates the monitors and feeds each presence
 * tracker one sample. It inspects a monitor's inputs once, the first time the monitor answers, and
 * broadcasts an AvailabilityDelta for every monitor whose state or input list changed.
 * noteObserved settles a switch's or a read's finding at once, and the readers copy the guarded
 * maps under the same mutex, which is never held across a monitor call or a broadcast.
 */
#include "core/src/agent/monitor_worker.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/src/agent/agent_tags.h"
#include "core/src/process/thread_name.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {

using namespace agent_tags;

namespace {

// Keeps an entry the monitor lists or is showing now, so an input that is current but missing from
// the list is still offered.
std::vector<KnownInput> knownInputsOf(const display::InspectionReport& report) {
  std::vector<KnownInput> inputs;
  for (const display::InputEntry& entry : report.inputs) {
    if (entry.listed || entry.current) inputs.push_back(KnownInput{entry.value, entry.name});
  }
  return inputs;
}

}  // namespace

// Id 0 marks the message as no request. The input list packs each 16-bit value high byte first:
// 0x0112 goes out as 0x01, 0x12.
Message makeAvailabilityDelta(const std::string& key, const display::PresenceTracker& tracker,
                              const MonitorWorkerState& state) {
  Message message(MsgType::AvailabilityDelta, 0);
  message.setString(kTagMonitorId, key);
  // The presence enum's underlying value is what goes on the wire.
  message.setU64(kTagAvailability, static_cast<uint64_t>(tracker.state));
  if (tracker.lastInput) message.setU64(kTagInput, *tracker.lastInput);
  if (const auto record = state.localMonitors.find(key);
      record != state.localMonitors.end() && !record->second.displayName.empty()) {
    message.setString(kTagName, record->second.displayName);
  }
  if (const auto inputs = state.knownInputs.find(key);
      inputs != state.knownInputs.end() && !inputs->second.empty()) {
    std::vector<uint8_t> bytes;
    bytes.reserve(inputs->second.size() * 2);
    for (const KnownInput& input : inputs->second) {
      bytes.push_back(static_cast<uint8_t>(input.value >> 8));
      bytes.push_back(static_cast<uint8_t>(input.value & 0xFF));
    }
    message.setBytes(kTagInputList, bytes);
  }
  return message;
}

// A switch and a switch-back both count as in flight; any other state does not.
bool switchInFlight(const MonitorSwitchStatus& status) {
  return status.state == MonitorSwitchState::switching || status.state == MonitorSwitchState::switchingBack;
}

MonitorWorker::MonitorWorker(MonitorWorkerSlots slots, display::MonitorController& readController,
                             display::IMonitorBackend& readView, Broadcast broadcast, Settings settings)
    : slots_(slots),
      readController_(readController),
      readView_(readView),
      broadcast_(std::move(broadcast)),
      settings_(settings) {}

MonitorWorker::~MonitorWorker() { stop(); }

void MonitorWorker::start() {
  std::lock_guard lock(slots_.mutex);
  // A joinable thread makes a second start a no-op, and a stopped worker never starts again.
  if (slots_.thread.joinable() || slots_.stop) return;
  slots_.thread = std::thread([this] { loop(); });
}

void MonitorWorker::stop() {
  {
    std::lock_guard lock(slots_.mutex);
    slots_.stop = true;
  }
  slots_.wake.notify_all();
  // A stop called from a task on the worker itself skips the join, which could never return there.
  if (slots_.thread.joinable() && slots_.thread.get_id() != std::this_thread::get_id()) slots_.thread.join();
  // Whatever is still queued is never run; its captures (result slots of
  // callers that have given up) go now rather than with the worker.
  std::deque<Task> dropped;
  {
    std::lock_guard lock(slots_.mutex);
    // The dropped tasks are destroyed when this scope ends, after the lock is released, so their
    // captures' destructors never run under the mutex.
    dropped.swap(slots_.tasks);
  }
}

void MonitorWorker::post(Task task) {
  {
    std::lock_guard lock(slots_.mutex);
    // Once stop has been set the task is discarded unrun, and a caller waiting on its result slot
    // only gets its own time-out.
    if (slots_.stop) return;
    slots_.tasks.push_back(std::move(task));
  }
  slots_.wake.notify_all();
}

void MonitorWorker::requestRescan() {
  {
    std::lock_guard lock(slots_.mutex);
    slots_.rescan = true;
  }
  slots_.wake.notify_all();
}

void MonitorWorker::loop() {
  process::nameThisThread("zv-monitors");
  using Clock = std::chrono::steady_clock;
  Clock::time_point nextPass = Clock::now();  // the first pass runs at once
  for (;;) {
    std::unique_lock lock(slots_.mutex);
    // Returns once a task, a stop or a rescan is pending, or once nextPass arrives with none of
    // them; that last case falls through to a pass.
    slots_.wake.wait_until(lock, nextPass, [&] { return slots_.stop || !slots_.tasks.empty() || slots_.rescan; });
    if (slots_.stop) return;
    if (!slots_.tasks.empty()) {
      // Tasks always go before a pass: a pass starts only on an empty queue.
      Task task = std::move(slots_.tasks.front());
      slots_.tasks.pop_front();
      lock.unlock();
      task();
      continue;
    }
    if (!slots_.rescan && Clock::now() < nextPass) continue;  // woken early for nothing
    // Cleared before the pass starts, so a rescan asked for during the pass brings another pass
    // right after it.
    slots_.rescan = false;
    lock.unlock();
    // Measured from the start of the pass, so a slow pass does not stretch
    // the period.
    nextPass = Clock::now() + std::chrono::milliseconds(settings_.passPeriodMs);
    runPass();
  }
}

void MonitorWorker::runPass() {
  const std::vector<display::MonitorInfo> monitors = readController_.enumerateMonitors();
  const int64_t stamp = unixTimeMs();  // one stamp for every sample of the pass

  std::vector<std::pair<std::string, display::PresenceTracker>> changes;
  const auto changed = [&](const std::string& key) {
    return std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == key; });
  };
  std::set<std::string> seen;

  for (const display::MonitorInfo& monitor : monitors) {
    // A laptop panel is never shared with another computer.
    if (monitor.builtIn) continue;
    const std::string& key = monitor.identityKey;
    seen.insert(key);

    display::PresenceSample sample;
    sample.timeMs = stamp;
    sample.present = true;
    // Without a DDC/CI channel the sample only says present; it is neither probed nor answered.
    if (monitor.ddcChannel) {
      sample.probed = true;
      // Once, through the view: no retries within a pass.
      const display::VcpResult read = readView_.readVcp(monitor, 0x60);
      sample.answered = read.code == display::OperationStatus::ok;
      if (sample.answered) sample.input = read.current;
    }

    bool inspect = false;
    {
      // The lock is taken per monitor and released before the inspection, so no DDC/CI call runs
      // under it.
      std::lock_guard lock(slots_.mutex);
      slots_.state.localMonitors.insert_or_assign(key, monitor);
      auto tracker = slots_.state.presence.try_emplace(key, settings_.presence).first;
      if (tracker->second.observe(sample)) changes.emplace_back(key, tracker->second);
      // A monitor that has not answered yet is not inspected, and it is tried again on each pass
      // until it answers.
      inspect = monitor.ddcChannel && sample.answered && !slots_.state.knownInputs.contains(key);
    }
    if (!inspect) continue;

    std::vector<KnownInput> inputs = knownInputsOf(readController_.inspect(monitor));
    std::lock_guard lock(slots_.mutex);
    // Stored even when empty, so a monitor without inputs is inspected once.
    slots_.state.knownInputs.insert_or_assign(key, std::move(inputs));
    if (!changed(key)) {
      // Announced even though the presence did not change: peers learn the
      // new input list.
      auto tracker = slots_.state.presence.try_emplace(key, settings_.presence).first;
      // changes holds copies of the trackers taken when they changed, so the broadcast below uses
      // the state of that moment.
      changes.emplace_back(key, tracker->second);
    }
  }

  {
    std::lock_guard lock(slots_.mutex);
    // Each tracked monitor this pass did not enumerate gets a sample with only the time set.
    // Built-in panels are skipped above and never reach seen, so one that had a tracker gets the
    // same sample here.
    for (auto& [key, tracker] : slots_.state.presence) {
      if (seen.contains(key)) continue;
      display::PresenceSample gone;
      gone.timeMs = stamp;
      if (tracker.observe(gone)) changes.emplace_back(key, tracker);
    }
  }

  for (const auto& [key, tracker] : changes) {
    Message message;
    {
      std::lock_guard lock(slots_.mutex);
      // The delta takes its state and input from the copied tracker, but its name and input list
      // from the shared maps as they are now.
      message = makeAvailabilityDelta(key, tracker, slots_.state);
    }
    if (broadcast_) broadcast_(std::move(message));
    log(LogLevel::Info, "monitor",
        key.substr(0, 8) + " is now " + display::presenceStateName(tracker.state));
  }
}

void MonitorWorker::noteObserved(const std::string& key, bool answered, std::optional<uint16_t> input) {
  std::optional<Message> announcement;
  display::PresenceState now = display::PresenceState::unknown;
  {
    std::lock_guard lock(slots_.mutex);
    // A key this computer never enumerated gets no tracker and no announcement.
    if (!slots_.state.localMonitors.contains(key)) return;
    display::PresenceTracker& tracker = slots_.state.presence.try_emplace(key, settings_.presence).first->second;
    const display::PresenceState stateBefore = tracker.state;
    const std::optional<uint16_t> inputBefore = tracker.lastInput;
    display::PresenceSample sample;
    sample.timeMs = unixTimeMs();
    sample.present = true;
    sample.probed = true;
    sample.answered = answered;
    if (answered) sample.input = input;
    (void)tracker.settle(sample);
    if (tracker.state == stateBefore && tracker.lastInput == inputBefore) return;
    now = tracker.state;
    announcement = makeAvailabilityDelta(key, tracker, slots_.state);
  }
  // Every path that gets here has filled announcement under the lock.
  if (broadcast_) broadcast_(std::move(*announcement));
  log(LogLevel::Info, "monitor", key.substr(0, 8) + " is now " + display::presenceStateName(now));
}

std::vector<LocalMonitorStatus> MonitorWorker::localMonitorStatuses() const {
  std::lock_guard lock(slots_.mutex);
  std::vector<LocalMonitorStatus> rows;
  rows.reserve(slots_.state.presence.size());
  for (const auto& [key, tracker] : slots_.state.presence) {
    LocalMonitorStatus row;
    row.id = key;
    // A tracker without a record keeps the row's name, connector and built-in flag at their
    // defaults.
    if (const auto record = slots_.state.localMonitors.find(key); record != slots_.state.localMonitors.end()) {
      row.name = record->second.displayName;
      row.connector = display::connectorTypeName(record->second.connector);
      row.builtIn = record->second.builtIn;
    }
    row.availability = static_cast<int32_t>(tracker.state);
    row.lastInput = tracker.lastInput;
    row.flapping = tracker.isFlapping();
    if (const auto inputs = slots_.state.knownInputs.find(key); inputs != slots_.state.knownInputs.end()) {
      row.inputs = inputs->second;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Message> MonitorWorker::availabilityAnnouncements() const {
  std::lock_guard lock(slots_.mutex);
  std::vector<Message> messages;
  for (const auto& [key, tracker] : slots_.state.presence) {
    messages.push_back(makeAvailabilityDelta(key, tracker, slots_.state));
  }
  return messages;
}

MonitorSwitchStatus MonitorWorker::switchStatus() const {
  std::lock_guard lock(slots_.mutex);
  // A copy made under the lock, so the caller never reads the record while a task is writing it.
  return slots_.state.switchStatus;
}

}  // namespace zorvane::core
