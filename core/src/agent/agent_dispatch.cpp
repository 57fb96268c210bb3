// What the agent does with the messages of paired peers, what it announces
// to them, and the callbacks it gives the peer link, InputRouter and
// discovery.

#include "zorvane/core/agent_core.h"

#include <algorithm>

#include "core/src/agent/agent_impl.h"
#include "core/src/agent/agent_monitors.h"
#include "core/src/agent/agent_tags.h"
#include "core/src/agent/agent_text.h"
#include "core/src/text/peer_name.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_status.h"
#include "zorvane/display/monitor_enums.h"

namespace zorvane::core {

using namespace agent_tags;

namespace {

// Message tags of the messages the agent owns.
constexpr std::size_t kMaxInputListBytes = 64;
// What one peer's announcements may fill: a computer has a handful of
// monitors, and an identity key is 16 hex digits. A peer that announces
// more (a fault, or a flood) would otherwise grow the agent, every snapshot
// and every frame of the window without end.
constexpr std::size_t kMaxMonitorsPerPeer = 64;
constexpr std::size_t kMaxMonitorIdBytes = 64;
constexpr int32_t kAbsent = static_cast<int32_t>(display::PresenceState::absent);

// A peer keeps announcing every monitor it has seen during its run, those
// that went away as absent, so over a long connection (a laptop docked at
// one desk after another) they fill its table. In a full table a monitor
// that is there takes the place of one that went away. False when nothing
// gave way.
bool makeRoomFor(RemotePeerState& peer) {
  const auto gone = std::find_if(peer.monitors.begin(), peer.monitors.end(),
                                 [](const auto& entry) { return entry.second.availability == kAbsent; });
  if (gone == peer.monitors.end()) return false;
  peer.monitorNames.erase(gone->first);
  peer.monitorInputs.erase(gone->first);
  peer.monitors.erase(gone);
  return true;
}

void storeAnnouncement(RemotePeerState& peer, const std::string& id, int32_t availability,
                       std::optional<uint16_t> input, std::string name, const Message& message) {
  RemoteMonitorState& monitor = peer.monitors[id];
  monitor.availability = availability;
  monitor.input = input;
  if (!name.empty()) peer.monitorNames[id] = std::move(name);
  if (const std::vector<uint8_t>* list = message.getBytes(kTagInputList);
      list != nullptr && list->size() % 2 == 0 && list->size() <= kMaxInputListBytes) {
    std::vector<uint16_t> inputs;
    for (std::size_t i = 0; i < list->size(); i += 2) {
      inputs.push_back(static_cast<uint16_t>(((*list)[i] << 8) | (*list)[i + 1]));
    }
    peer.monitorInputs[id] = std::move(inputs);
  }
}

}  // namespace

void AgentCore::onPeerMessage(const std::string& peerId, const Message& message) {
  Impl& s = *impl;
  switch (message.type) {
    case MsgType::Status: {
      std::lock_guard lock(s.stateMutex);
      RemotePeerState& peer = s.peerStates[peerId];
      peer.inputReady = message.getBool(kTagInputReady).value_or(false);
      peer.awake = message.getBool(kTagAwake).value_or(true);
      if (std::optional<std::string> platform = message.getString(kTagPlatform)) peer.platform = std::move(*platform);
      return;
    }
    case MsgType::WillSleep: {
      std::lock_guard lock(s.stateMutex);
      s.peerStates[peerId].awake = false;
      return;
    }
    case MsgType::ClipOffer:
    case MsgType::ClipChunk:
      if (s.clipboardSync) s.clipboardSync->onMessage(peerId, message);
      return;
    case MsgType::CommitMonitor:
    case MsgType::Committed:
    case MsgType::ReadInputReq:
    case MsgType::ReadInputResp:
      if (s.monitors) s.monitors->onPeerMessage(peerId, message);
      return;
    case MsgType::AvailabilityDelta:
      onAvailabilityDelta(peerId, message);
      return;
    case MsgType::AudioSelect:
      // The change may take seconds (a child process on Windows); the
      // network thread also carries every heartbeat, so it only hands the
      // request on. Nothing is answered or logged.
      if (s.platform.audio) s.audioWorker.select(message.getString(kTagAudioDevice).value_or(std::string()));
      return;
    case MsgType::RavOzeradeState:
      onReceiverState(peerId, message, true);
      return;
    case MsgType::AudioStreamState:
      onReceiverState(peerId, message, false);
      return;
    default:
      if (router) router->onMessage(peerId, message);
      return;
  }
}

void AgentCore::onAvailabilityDelta(const std::string& peerId, const Message& message) {
  Impl& s = *impl;
  const std::string id = message.getString(kTagMonitorId).value_or(std::string());
  std::optional<uint16_t> input;
  if (message.findField(kTagInput) != nullptr) {
    input = static_cast<uint16_t>(message.getU64(kTagInput).value_or(0));
  }
  uint64_t availability = message.getU64(kTagAvailability).value_or(0);
  if (availability > 4) availability = 0;
  std::string name = cleanPeerName(message.getString(kTagName).value_or(std::string()));

  std::string dropped;  // what went past the limit, logged once per connection outside the lock
  {
    std::lock_guard lock(s.stateMutex);
    RemotePeerState& peer = s.peerStates[peerId];
    std::string over;
    const bool full = !peer.monitors.contains(id) && peer.monitors.size() >= kMaxMonitorsPerPeer;
    if (id.size() > kMaxMonitorIdBytes) {
      over = "a monitor id of " + std::to_string(id.size()) + " bytes";
    } else if (full && static_cast<int32_t>(availability) == kAbsent) {
      // An absent newcomer needs no room: a monitor never announced counts
      // as absent already.
    } else if (full && !makeRoomFor(peer)) {
      // Nothing gave way: every monitor it has is there, or a flood took
      // their room.
      over = "more than " + std::to_string(kMaxMonitorsPerPeer) + " monitors";
    } else {
      storeAnnouncement(peer, id, static_cast<int32_t>(availability), input, std::move(name), message);
    }
    if (!over.empty() && s.announcementLimitLogged.insert(peerId).second) dropped = std::move(over);
  }
  if (!dropped.empty()) {
    log(LogLevel::Warn, "monitor",
        "Ignoring monitor announcements of " + shortPeerId(peerId) + " beyond its limit: it announced " + dropped +
            " (logged once)");
  }
}

void AgentCore::onReceiverState(const std::string& peerId, const Message& message, bool ravOzerade) {
  Impl& s = *impl;
  const bool active = message.getBool(kTagActive).value_or(false);
  ReceiverHandler handler;
  {
    std::lock_guard lock(s.stateMutex);
    RemotePeerState& peer = s.peerStates[peerId];
    (ravOzerade ? peer.ravOzeradeActive : peer.audioStreamActive) = active;
    handler = ravOzerade ? s.ravOzeradeHandler : s.audioStreamHandler;
  }
  if (!handler || !peers) return;
  std::string host;
  for (const PeerStatus& row : peers->peers()) {
    if (row.peerId == peerId && !row.address.empty()) {
      host = agent::receiverHost(row.address);
      break;
    }
  }
  handler(host, active);
}

void AgentCore::sendStatus(const std::string& peerId) {
  Impl& s = *impl;
  if (!peers) return;
  Message status(MsgType::Status);
  status.setU64(kTagInputReady, router && router->inputReady() ? 1 : 0);
  status.setU64(kTagAwake, 1);
  status.setString(kTagPlatform, s.platform.name);
  (void)peers->send(peerId, std::move(status));

  // PeerManager::send only queues, so the announcements go out under the
  // worker mutex, which keeps the set consistent with one moment.
  std::lock_guard lock(s.workerMutex);
  for (const auto& [key, tracker] : s.presence) {
    Message delta(MsgType::AvailabilityDelta);
    delta.setString(kTagMonitorId, key);
    delta.setU64(kTagAvailability, static_cast<uint64_t>(tracker.state));
    if (tracker.lastInput) delta.setU64(kTagInput, *tracker.lastInput);
    if (const auto record = s.localMonitors.find(key);
        record != s.localMonitors.end() && !record->second.displayName.empty()) {
      delta.setString(kTagName, record->second.displayName);
    }
    if (const auto known = s.knownInputs.find(key); known != s.knownInputs.end() && !known->second.empty()) {
      std::vector<uint8_t> bytes;
      for (const KnownInput& entry : known->second) {
        bytes.push_back(static_cast<uint8_t>(entry.value >> 8));
        bytes.push_back(static_cast<uint8_t>(entry.value & 0xFF));
      }
      delta.setBytes(kTagInputList, bytes);
    }
    (void)peers->send(peerId, std::move(delta));
  }
}

void AgentCore::onPeerConnected(const std::string& peerId) {
  Impl& s = *impl;
  sendStatus(peerId);
  if (s.clipboardSync) s.clipboardSync->onPeerConnected(peerId);
  if (!peers) return;
  if (s.ravOzeradeActive.load()) {
    (void)peers->send(peerId, std::move(Message(MsgType::RavOzeradeState).setU64(kTagActive, 1)));
  }
  if (s.audioStreamActive.load()) {
    (void)peers->send(peerId, std::move(Message(MsgType::AudioStreamState).setU64(kTagActive, 1)));
  }
}

void AgentCore::onPeerDisconnected(const std::string& peerId) {
  Impl& s = *impl;
  if (router) router->onPeerDisconnected(peerId);
  if (s.clipboardSync) s.clipboardSync->onPeerDisconnected(peerId);
  std::lock_guard lock(s.stateMutex);
  s.peerStates.erase(peerId);
  s.announcementLimitLogged.erase(peerId);
}

void AgentCore::onPairingRequest(const std::string& peerId, const std::string& code) {
  log(LogLevel::Info, "pairing",
      "confirm code " + code + " for " + shortPeerId(peerId) + " in the Zorvane app on BOTH computers");
}

void AgentCore::onRouterStatus(const RouterStatus& status) {
  Impl& s = *impl;
  if (status.state == RouterState::Remote && s.clipboardSync) s.clipboardSync->pushTo(status.focusPeer);
  if (status.state == RouterState::Offering) return;
  const std::string target = status.state == RouterState::Remote ? status.focusPeer : std::string();
  {
    std::lock_guard lock(s.focusMutex);
    if (target == s.lastFocusTarget) return;
    s.lastFocusTarget = target;
  }
  // Focus only passes through this computer on its way to another peer.
  if (target.empty() && status.reason == "switching to another peer") return;
  asio::post(s.io, [this, target] {
    if (impl->monitors) impl->monitors->followKeyboard(target);
  });
}

void AgentCore::onDiscoveredPeer(const Candidate& candidate) {
  Impl& s = *impl;
  if (!peers) return;
  const bool paired = s.peerStore && s.peerStore->findById(candidate.id) != nullptr;
  if (paired || peers->pairingModeActive()) peers->addBeaconTarget(candidate.id, candidate.address, candidate.port);
}

}  // namespace zorvane::core
