#pragma once
// AgentCore's private state, shared by the agent's source files: start and
// stop (agent_core.cpp), peer message dispatch (agent_dispatch.cpp), the
// snapshot (agent_snapshot.cpp), the user-interface operations
// (agent_ui_ops.cpp) and the monitor side (agent_monitors.h).
//
// Locks: stateMutex, focusMutex and workerMutex are never held two at a
// time, and none is held while another component's callback, a
// PeerManager call that may block, or a monitor call runs. configSaveMutex
// is taken before stateMutex, only around a change of the settings.
//
// Members are destroyed in reverse order: controllers before the read-only
// view they point to; the threads are joined by AgentCore::stop first.

#include "zorvane/core/asio.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/src/agent/agent_monitors.h"
#include "core/src/agent/audio_worker.h"
#include "core/src/agent/clipboard_worker.h"
#include "core/src/clipboard/clipboard_keep.h"
#include "zorvane/core/agent_core.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/config.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/discovery.h"
#include "zorvane/core/message.h"
#include "zorvane/core/peer_store.h"
#include "zorvane/core/scene.h"
#include "zorvane/core/scene_runner.h"
#include "zorvane/core/streamdeck.h"
#include "zorvane/core/switch_txn.h"
#include "zorvane/display/monitor_controller.h"
#include "zorvane/display/monitor_info.h"
#include "zorvane/display/presence_tracker.h"
#include "zorvane/display/read_only_backend.h"
#include "zorvane/display/route_map.h"

namespace zorvane::core {


struct AgentCore::Impl {
  Impl(AgentOptions agentOptions, Platform bundle)
      : options(std::move(agentOptions)), platform(std::move(bundle)) {}

  AgentOptions options;
  Platform platform;
  Config config;  // stateMutex after start
  std::filesystem::path dataDir;
  std::filesystem::path configPath;
  std::filesystem::path routeMapPath;
  std::unique_ptr<PeerStore> peerStore;  // PeerManager uses it on the network thread
  Keypair identity{};
  std::string selfPeerId;

  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workGuard;
  std::thread ioThread;
  std::unique_ptr<asio::steady_timer> focusTimer;
  std::unique_ptr<asio::steady_timer> statusTimer;
  std::unique_ptr<asio::steady_timer> deckTimer;
  // Network thread only. Polling with no controller open reads nothing, and
  // an idle agent would otherwise wake twenty times a second for it.
  bool deckTimerArmed = false;

  std::unique_ptr<IDiscovery> discovery;
  std::unique_ptr<ClipboardKeepFile> clipboardKeep;  // the clipboard thread's
  std::unique_ptr<ClipboardSync> clipboardSync;
  // Polls clipboardSync; destroyed (joined) before it.
  ClipboardWorker clipboardWorker;
  std::unique_ptr<StreamDeckManager> streamDecks;
  std::unique_ptr<ProfileStore> profiles;  // every call under stateMutex

  std::unique_ptr<display::ReadOnlyBackend> readOnlyBackend;
  std::unique_ptr<display::MonitorController> readController;
  std::unique_ptr<display::MonitorController> writeController;

  std::thread workerThread;
  std::mutex workerMutex;
  std::condition_variable workerWake;
  std::deque<std::function<void()>> workerTasks;
  bool workerStop = false;
  bool workerRescan = false;
  std::map<std::string, display::MonitorInfo> localMonitors;
  std::map<std::string, display::PresenceTracker> presence;
  std::map<std::string, std::vector<KnownInput>> knownInputs;
  MonitorSwitchStatus switchStatus;

  std::mutex stateMutex;
  std::mutex focusMutex;
  std::string lastFocusTarget;  // focusMutex
  std::map<std::string, RemotePeerState> peerStates;  // stateMutex
  // Peers whose announcements went past their limit, logged once each
  // (until the peer disconnects).
  std::set<std::string> announcementLimitLogged;  // stateMutex
  display::RouteMap routeMap;                          // stateMutex after start
  std::optional<SceneResult> lastSceneResult;          // stateMutex
  std::vector<TxnEvent> sceneEvents;                   // stateMutex
  std::vector<std::string> startNotices;               // stateMutex after start
  std::deque<AgentNotice> notices;                     // stateMutex; the last kKeptAgentNotices
  uint64_t noticesTold = 0;                            // stateMutex
  // config.json was there but could not be read, and could not be moved
  // aside at start: no save replaces it until it can be (stateMutex).
  bool configToMoveAside = false;
  // One change of the settings at a time, from the copy that is saved to the
  // live settings once it is (the window's and a scene's): held around
  // stateMutex, never inside it.
  std::mutex configSaveMutex;

  // Shows text in the window (as an error, or as good news); takes
  // stateMutex, so it is never called with that lock held. The caller logs.
  void tell(std::string text, bool error) {
    std::lock_guard lock(stateMutex);
    notices.push_back(AgentNotice{++noticesTold, std::move(text), error});
    while (notices.size() > kKeptAgentNotices) notices.pop_front();
  }
  std::atomic<bool> sceneRunning{false};
  // A scene can be started on the network thread (a stream-controller key)
  // while stop() runs on another: the thread is set and taken under this lock.
  std::mutex sceneThreadMutex;
  std::thread sceneThread;  // sceneThreadMutex

  // Joined outside the lock: a scene can take seconds, and activateScene only
  // needs the lock to see that the agent has stopped.
  void joinSceneThread() {
    std::thread scene;
    {
      std::lock_guard lock(sceneThreadMutex);
      scene = std::move(sceneThread);
    }
    if (scene.joinable()) scene.join();
  }
  std::atomic<bool> switchLock{false};
  std::atomic<bool> ravOzeradeActive{false};
  std::atomic<bool> audioStreamActive{false};
  ReceiverHandler ravOzeradeHandler;   // stateMutex
  ReceiverHandler audioStreamHandler;  // stateMutex

  std::atomic<bool> running{false};

  // Not among the members above: peers' AudioSelect and the snapshot's audio
  // device list run here, off the network and UI threads.
  AudioWorker audioWorker{platform.audio.get()};
  // The monitor side (worker, switching, relay, follow); empty without a
  // monitor backend.
  std::unique_ptr<AgentMonitors> monitors;
};

}  // namespace zorvane::core
