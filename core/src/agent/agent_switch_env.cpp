#include "core/src/agent/agent_switch_env.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/src/agent/agent_tags.h"

namespace zorvane::core {

using namespace agent_tags;

namespace {

// Shared by a waiting caller and the worker task that answers it, so a task
// that runs after its caller gave up writes into a slot nobody reads.
template <class T>
struct ResultSlot {
  std::mutex mutex;
  std::condition_variable ready;
  bool started = false;
  bool abandoned = false;
  bool done = false;
  T value{};

  // Called by the task before it touches a monitor: false when the caller
  // has already given up, so nothing is done at all.
  bool begin() {
    std::lock_guard lock(mutex);
    if (abandoned) return false;
    started = true;
    return true;
  }
  void deliver(T v) {
    {
      std::lock_guard lock(mutex);
      value = std::move(v);
      done = true;
    }
    ready.notify_all();
  }
  // The value, or nothing after the time-out. A task that has not begun by
  // then is cancelled.
  std::optional<T> wait(int64_t timeoutMs) {
    std::unique_lock lock(mutex);
    if (ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done; })) return value;
    if (!started) abandoned = true;
    // A task that has already begun cannot be recalled: a DDC/CI call in
    // progress has no way to be stopped. Its outcome lands in this slot and
    // is dropped; the monitor may still change after the caller reported a
    // failure.
    return std::nullopt;
  }
};

}  // namespace

AgentSwitchEnv::AgentSwitchEnv(AgentSwitchEnvLinks links, display::RouteMap routes)
    : links_(std::move(links)), routes_(std::move(routes)) {}

AgentSwitchEnv::~AgentSwitchEnv() = default;

std::string AgentSwitchEnv::monitorName(const std::string& monitorKey) {
  if (links_.worker) {
    std::optional<std::string> local = links_.worker->withState([&](const MonitorWorkerState& s) {
      const auto it = s.localMonitors.find(monitorKey);
      return it == s.localMonitors.end() ? std::nullopt : std::optional<std::string>(it->second.displayName);
    });
    if (local) return *local;  // even when empty
  }
  for (const display::RouteEntry& entry : routes_.entries) {
    if (entry.monitor_key == monitorKey && !entry.monitor_name.empty()) return entry.monitor_name;
  }
  return monitorKey.substr(0, 8);
}

int AgentSwitchEnv::monitorAvailability(const std::string& computerId, const std::string& monitorKey) {
  if (isSelf(computerId)) {
    if (!links_.worker) return static_cast<int>(display::PresenceState::absent);
    return links_.worker->withState([&](const MonitorWorkerState& s) {
      const auto it = s.presence.find(monitorKey);
      return static_cast<int>(it == s.presence.end() ? display::PresenceState::absent : it->second.state);
    });
  }
  return links_.peerMonitorAvailability ? links_.peerMonitorAvailability(computerId, monitorKey)
                                        : static_cast<int>(display::PresenceState::unknown);
}

bool AgentSwitchEnv::isMonitorFlapping(const std::string& monitorKey) {
  if (!links_.worker) return false;
  return links_.worker->withState([&](const MonitorWorkerState& s) {
    const auto it = s.presence.find(monitorKey);
    return it != s.presence.end() && it->second.isFlapping();
  });
}

std::optional<unsigned short> AgentSwitchEnv::readInput(const std::string& computerId,
                                                        const std::string& monitorKey) {
  if (!isSelf(computerId)) {
    Message request(MsgType::ReadInputReq);
    request.setString(kTagMonitorId, monitorKey);
    const std::optional<Message> reply =
        links_.requestReply ? links_.requestReply(computerId, std::move(request), remoteReadTimeoutMs) : std::nullopt;
    if (!reply || !reply->findField(kTagInput)) return std::nullopt;
    return static_cast<unsigned short>(reply->getU64(kTagInput).value_or(0) & 0xFFFF);
  }
  if (!links_.worker || !links_.switcher) return std::nullopt;
  auto slot = std::make_shared<ResultSlot<std::optional<uint16_t>>>();
  links_.worker->post([slot, switcher = links_.switcher, key = monitorKey] {
    if (!slot->begin()) return;
    slot->deliver(switcher->readLocalInput(key));
  });
  const std::optional<std::optional<uint16_t>> value = slot->wait(localReadTimeoutMs);
  return value ? *value : std::nullopt;
}

bool AgentSwitchEnv::isPeerReady(const std::string& computerId) {
  return links_.isPeerReady && links_.isPeerReady(computerId);
}

bool AgentSwitchEnv::monitorWritesAllowed() { return links_.writesAllowed && links_.writesAllowed(); }

bool AgentSwitchEnv::tryLockSwitch(const std::vector<std::string>& /*monitorKeys*/) {
  // One lock for all monitors.
  bool expected = false;
  return links_.switchLock != nullptr && links_.switchLock->compare_exchange_strong(expected, true);
}

void AgentSwitchEnv::unlockSwitch(const std::vector<std::string>& /*monitorKeys*/) {
  if (links_.switchLock != nullptr) links_.switchLock->store(false);
}

bool AgentSwitchEnv::writeInput(const std::string& computerId, const std::string& monitorKey, unsigned short input,
                                std::string& error) {
  if (!isSelf(computerId)) {
    Message request(MsgType::CommitMonitor);
    request.setString(kTagMonitorId, monitorKey);
    request.setU64(kTagInputCode, input);
    const std::optional<Message> reply = links_.requestReply
                                             ? links_.requestReply(computerId, std::move(request), remoteWriteTimeoutMs)
                                             : std::nullopt;
    if (!reply) {
      error = computerId + " did not answer";
      return false;
    }
    error = reply->getString(kTagText).value_or("");
    return reply->getBool(kTagSuccess).value_or(false);
  }
  if (!links_.switcher) {
    error = kWritesDisabledHere;
    return false;
  }
  if (!links_.worker) {
    // Refuses at once without touching a monitor.
    return links_.switcher->executeMonitorSwitch(monitorKey, input, error);
  }
  struct Outcome {
    bool success = false;
    std::string text;
  };
  auto slot = std::make_shared<ResultSlot<Outcome>>();
  links_.worker->post([slot, switcher = links_.switcher, key = monitorKey, input] {
    // A write the caller has given up on must not happen later: the
    // transaction has already reported failure and switched back.
    if (!slot->begin()) return;
    Outcome outcome;
    outcome.success = switcher->executeMonitorSwitch(key, input, outcome.text);
    slot->deliver(std::move(outcome));
  });
  const std::optional<Outcome> outcome = slot->wait(localWriteTimeoutMs);
  if (!outcome) {
    error = kLocalWriteTimedOut;
    return false;
  }
  error = outcome->text;
  return outcome->success;
}

RouterStatus AgentSwitchEnv::routerStatus() const {
  return links_.routerStatus ? links_.routerStatus() : RouterStatus{};
}

bool AgentSwitchEnv::moveInputTo(const std::string& computerId) {
  if (links_.offerFocus) links_.offerFocus(computerId, "scene");
  for (int poll = 1; poll <= 30; ++poll) {
    const RouterStatus status = routerStatus();
    if (status.state == RouterState::Remote && status.focusPeer == computerId) return true;
    // Back to local after the first few polls: refused, or the offer timed out.
    if (status.state == RouterState::Local && poll >= 4) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool AgentSwitchEnv::isInputOn(const std::string& computerId, uint64_t /*timeoutMs*/) {
  const RouterStatus status = routerStatus();
  return status.state == RouterState::Remote && status.focusPeer == computerId;
}

void AgentSwitchEnv::returnInputToLocal(const std::string& reason) {
  if (links_.returnFocusToLocal) links_.returnFocusToLocal(reason);
}

void AgentSwitchEnv::sleepFor(uint64_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace zorvane::core
