#pragma once
// Everything the window, the tray tooltip and the toasts show of the agent,
// copied in one call (AgentCore::snapshot) so the user interface never
// reaches into the agent's parts. Fields of parts that do not exist (before
// start, or missing from the platform bundle) keep their defaults.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/agent_types.h"
#include "zorvane/core/audio.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/config.h"
#include "zorvane/core/input_events.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/peer_status.h"
#include "zorvane/core/scene.h"
#include "zorvane/core/scene_runner.h"
#include "zorvane/core/streamdeck.h"
#include "zorvane/core/switch_txn.h"
#include "zorvane/display/route_map.h"

namespace zorvane::core {

struct AgentSnapshot {
  std::string selfPeerId;
  std::string displayName;
  std::string platformName;
  std::string dataDir;  // narrow text
  uint16_t port = 0;    // the peer link's listening port; 0 before start
  bool pairingMode = false;
  std::vector<PeerStatus> peers;
  std::map<std::string, RemotePeerState> remotePeers;
  RouterStatus router;
  InputPermissions permissions{PermissionState::NotNeeded, PermissionState::NotNeeded, {}};
  std::string captureBackend;
  std::string injectorBackend;
  ClipboardSettings clipboardSettings;
  ClipboardStats clipboardStats;
  std::string clipboardBackend;  // "none" when the bundle has no clipboard
  std::vector<AudioDevice> audioDevices;  // as last listed off the calling thread
  bool audioCanSwitch = false;
  std::vector<LocalMonitorStatus> monitors;
  MonitorSwitchStatus monitorSwitch;
  std::string monitorBackend;
  std::vector<std::string> monitorLimitations;
  bool monitorWritesAllowed = false;
  std::vector<Scene> scenes;
  bool sceneRunning = false;
  std::optional<SceneResult> lastScene;
  std::vector<TxnEvent> sceneEvents;
  std::vector<StreamDeckDeviceStatus> streamDecks;
  std::vector<display::RouteEntry> routes;
  Config config;
  // What the last start had to tell the user: a stored file it could not use
  // (damaged or unreadable), what it started with instead and where the
  // damaged file's copy was kept. Empty when all was well.
  std::vector<std::string> startNotices;
  // What the agent told the user since then, oldest first: the last few
  // (kKeptAgentNotices) of them.
  std::vector<AgentNotice> notices;
};

inline constexpr std::size_t kKeptAgentNotices = 8;

}  // namespace zorvane::core
