/*
 * Joins the agent's private state to the monitor worker and the switcher. AgentMonitorSide builds
 * a MonitorWorker on the state's worker members only when the platform has a monitor backend, and
 * always builds a MonitorSwitcher that is handed that worker (null without a backend), the write
 * controller and the callbacks made here. Incoming requests go to the switcher, and replies go to
 * the PendingRequests registry that the request callbacks wait on. The callbacks read the settings
 * and peer announcements under stateMutex and reach peers through a copy of agent_.peers, so once
 * the peer link is gone a send does nothing. AgentCore's public switch calls forward here and
 * refuse, or report idle, when no monitor side exists.
 */
#include "core/src/agent/agent_monitors.h"

#include <utility>

#include "core/src/agent/agent_impl.h"
#include "core/src/agent/agent_switch_env.h"
#include "core/src/agent/monitor_switching.h"
#include "core/src/agent/monitor_worker.h"
#include "core/src/agent/pending_requests.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {

// The monitor side over the agent's private state: the worker runs on the
// state's worker members (so the snapshot and the Status announcements read
// what it stores, under workerMutex), the switch paths read the settings and
// the peers' announcements under stateMutex, and requests to peers wait in
// a registry of their own.
class AgentMonitorSide final : public AgentMonitors {
 public:
  // Stops the worker before any member is destroyed; members go in reverse order, so switcher_,
  // which keeps the raw worker pointer, is destroyed before worker_.
  ~AgentMonitorSide() override { stop(); }
  // Members are built in declaration order (pending_, worker_, switcher_), so worker_ exists
  // before switcher_ takes worker_.get(). When a monitor backend is present, readController and
  // readOnlyBackend must already exist, because they are dereferenced here.
  AgentMonitorSide(AgentCore& agent, AgentCore::Impl& state)
      : agent_(agent),
        s_(state),
        worker_(state.platform.monitor ? std::make_unique<MonitorWorker>(workerSlots(state), *state.readController,
                                                                         *state.readOnlyBackend, broadcaster())
                                       : nullptr),
        switcher_(worker_.get(), state.writeController.get(), state.platform.monitor.get(), links()) {}

  void start() override {
    if (worker_) worker_->start();
  }
  void stop() override {
    if (worker_) worker_->stop();
  }

  // Requests from a peer go to the switcher. Replies complete a request that is waiting in
  // pending_; a reply that matches no waiting request is dropped. Any other type is ignored.
  void onPeerMessage(const std::string& peerId, const Message& message) override {
    switch (message.type) {
      case MsgType::CommitMonitor:
        switcher_.onCommitMonitor(peerId, message);
        return;
      case MsgType::ReadInputReq:
        switcher_.onReadInputReq(peerId, message);
        return;
      case MsgType::Committed:
      case MsgType::ReadInputResp:
        (void)pending_.resolve(peerId, message);
        return;
      default:
        return;
    }
  }

  // Copies the settings under stateMutex and switches after releasing it, since a switch may
  // block. Example: local_input 0x11 and peer_inputs {B: 0x0f}; target B gives 0x0f, an empty
  // target gives 0x11, and target C, not in the map, gives 0, which returns without switching.
  void followKeyboard(const std::string& target) override {
    MonitorFollowSettings follow;
    bool writes = false;
    {
      std::lock_guard lock(s_.stateMutex);
      follow = s_.config.monitor_follow;
      writes = s_.config.allow_monitor_writes;
    }
    // A computer with writes turned off never switches for the keyboard,
    // not even through a peer.
    if (!follow.enabled || follow.monitor.empty() || !writes) return;
    uint16_t input = follow.local_input;
    if (!target.empty()) {
      const auto it = follow.peer_inputs.find(target);
      input = it == follow.peer_inputs.end() ? 0 : it->second;
    }
    if (input == 0) return;
    std::string error;
    if (switcher_.switchMonitorInput(follow.monitor, input, error)) {
      const std::string where = target.empty() ? " (this computer)" : " (" + shortPeerId(target) + ")";
      log(LogLevel::Info, "monitor",
          "monitor follows keyboard: " + follow.monitor_name + " -> " + formatInputCode(input) + where);
    } else {
      log(LogLevel::Warn, "monitor", "monitor follows keyboard: not switched: " + error);
    }
  }

  bool switchMonitorInput(const std::string& monitorKey, uint16_t input, std::string& error) override {
    return switcher_.switchMonitorInput(monitorKey, input, error);
  }
  bool revertMonitorInput(std::string& error) override { return switcher_.revertMonitorInput(error); }
  bool waitMonitorSwitchIdle(int64_t timeoutMs) override { return switcher_.waitMonitorSwitchIdle(timeoutMs); }

  // Every callback captures this, so the environment must not outlive this object. For an
  // availability lookup, an unknown peer reads as unknown, and a known peer that has not announced
  // the monitor reads as absent.
  std::unique_ptr<ISwitchEnv> makeSwitchEnv(display::RouteMap routes) override {
    AgentSwitchEnvLinks l;
    l.selfPeerId = s_.selfPeerId;
    l.worker = worker_.get();
    l.switcher = &switcher_;
    l.switchLock = &s_.switchLock;
    l.requestReply = requester();
    l.peerMonitorAvailability = [this](const std::string& peerId, const std::string& key) {
      std::lock_guard lock(s_.stateMutex);
      const auto peer = s_.peerStates.find(peerId);
      if (peer == s_.peerStates.end()) return static_cast<int>(display::PresenceState::unknown);
      const auto monitor = peer->second.monitors.find(key);
      if (monitor == peer->second.monitors.end()) return static_cast<int>(display::PresenceState::absent);
      return static_cast<int>(monitor->second.availability);
    };
    l.isPeerReady = [this](const std::string& peerId) {
      std::lock_guard lock(s_.stateMutex);
      const auto peer = s_.peerStates.find(peerId);
      return peer != s_.peerStates.end() && peer->second.inputReady && peer->second.awake;
    };
    l.writesAllowed = [this] { return writesAllowed(); };
    l.routerStatus = [this] { return agent_.router ? agent_.router->status() : RouterStatus{}; };
    l.offerFocus = [this](const std::string& peerId, const std::string& reason) {
      if (agent_.router) agent_.router->offerFocus(peerId, reason);
    };
    l.returnFocusToLocal = [this](const std::string& reason) {
      if (agent_.router) agent_.router->returnFocusToLocal(reason);
    };
    return std::make_unique<AgentSwitchEnv>(std::move(l), std::move(routes));
  }

 private:
  // Hands over references, not copies, so the worker, the snapshot and the Status announcements
  // all see the same maps and flags under workerMutex.
  static MonitorWorkerSlots workerSlots(AgentCore::Impl& s) {
    return {s.workerThread, s.workerMutex, s.workerWake,   s.workerTasks,
            s.workerStop,   s.workerRescan, {s.localMonitors, s.presence, s.knownInputs, s.switchStatus}};
  }

  // Copies the shared_ptr before the call, which keeps the manager alive for the whole broadcast;
  // with no manager the message is dropped.
  MonitorWorker::Broadcast broadcaster() {
    return [this](Message message) {
      if (const std::shared_ptr<PeerManager> manager = agent_.peers) manager->broadcast(std::move(message));
    };
  }

  bool writesAllowed() {
    std::lock_guard lock(s_.stateMutex);
    return s_.config.allow_monitor_writes;
  }

  // Each request waits in pending_ until onPeerMessage resolves it with a matching reply or until
  // timeoutMs passes; without a peer manager the send is skipped.
  std::function<std::optional<Message>(const std::string&, Message, int64_t)> requester() {
    return [this](const std::string& peerId, Message message, int64_t timeoutMs) {
      return pending_.requestReply(
          [this](const std::string& to, Message m) {
            if (const std::shared_ptr<PeerManager> manager = agent_.peers) (void)manager->send(to, std::move(m));
          },
          peerId, std::move(message), timeoutMs);
    };
  }

  MonitorAgentLinks links() {
    MonitorAgentLinks l;
    l.writesAllowed = [this] { return writesAllowed(); };
    // Returns the first peer, in ascending id order, that reports the monitor as active, with the
    // input it announced, or 0 when it announced none.
    l.findRelayPeer = [this](const std::string& key) -> std::optional<RelayPeer> {
      std::lock_guard lock(s_.stateMutex);
      for (const auto& [peerId, peer] : s_.peerStates) {  // ascending peer id
        const auto monitor = peer.monitors.find(key);
        if (monitor != peer.monitors.end() &&
            monitor->second.availability == static_cast<int32_t>(display::PresenceState::active)) {
          return RelayPeer{peerId, monitor->second.input.value_or(0)};
        }
      }
      return std::nullopt;
    };
    // Collects every peer that announces the monitor in any state other than absent, including
    // unknown.
    l.sharingPeers = [this](const std::string& key) {
      std::vector<std::string> ids;
      std::lock_guard lock(s_.stateMutex);
      for (const auto& [peerId, peer] : s_.peerStates) {  // ascending peer id
        const auto monitor = peer.monitors.find(key);
        if (monitor != peer.monitors.end() &&
            monitor->second.availability != static_cast<int32_t>(display::PresenceState::absent)) {
          ids.push_back(peerId);
        }
      }
      return ids;
    };
    // Scans the manager's peer list without stateMutex, since a PeerManager call may block.
    // Returns an empty name for an unknown peer or when there is no manager.
    l.peerName = [this](const std::string& peerId) {
      if (const std::shared_ptr<PeerManager> manager = agent_.peers) {
        for (const PeerStatus& row : manager->peers()) {
          if (row.peerId == peerId) return row.name;
        }
      }
      return std::string();
    };
    l.send = [this](const std::string& peerId, Message message) {
      if (const std::shared_ptr<PeerManager> manager = agent_.peers) (void)manager->send(peerId, std::move(message));
    };
    l.requestReply = requester();
    // Like requestReply, but pending_ can also stop waiting early when giveUp returns true,
    // checked every pollMs.
    l.requestReplyUntil = [this](const std::string& peerId, Message message, int64_t timeoutMs, int64_t pollMs,
                                 const std::function<bool()>& giveUp) {
      return pending_.requestReply(
          [this](const std::string& to, Message m) {
            if (const std::shared_ptr<PeerManager> manager = agent_.peers) (void)manager->send(to, std::move(m));
          },
          peerId, std::move(message), timeoutMs, pollMs, giveUp);
    };
    return l;
  }

  AgentCore& agent_;
  AgentCore::Impl& s_;
  PendingRequests pending_;
  std::unique_ptr<MonitorWorker> worker_;
  MonitorSwitcher switcher_;
};

std::unique_ptr<AgentMonitors> makeAgentMonitors(AgentCore& agent, AgentCore::Impl& impl) {
  return std::make_unique<AgentMonitorSide>(agent, impl);
}

// impl->monitors is null until start has made the monitor side, so a switch before then is refused
// with kNoMonitorWorker.
bool AgentCore::switchMonitorInput(const std::string& monitorKey, uint16_t input, std::string& error) {
  if (!impl->monitors) {
    error = kNoMonitorWorker;  // before start
    return false;
  }
  return impl->monitors->switchMonitorInput(monitorKey, input, error);
}

bool AgentCore::revertMonitorInput(std::string& error) {
  if (!impl->monitors) {
    error = kNothingToSwitchBack;
    return false;
  }
  return impl->monitors->revertMonitorInput(error);
}

bool AgentCore::waitMonitorSwitchIdle(int64_t timeoutMs) {
  // With no monitor side nothing can be in flight, so this counts as idle and returns true without
  // waiting.
  return !impl->monitors || impl->monitors->waitMonitorSwitchIdle(timeoutMs);
}

}  // namespace zorvane::core
