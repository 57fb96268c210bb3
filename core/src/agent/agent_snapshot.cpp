// The status snapshot: one copy of everything the user interface shows,
// taken lock by lock, each held only for the copy.

#include "zorvane/core/agent_core.h"

#include "core/src/agent/agent_impl.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {
namespace {

// How old the audio device list may get before the snapshot asks the audio
// worker for a new one (the window looks ten times a second).
constexpr int64_t kAudioListMaxAgeMs = 1000;

}  // namespace

// Each part is copied under its own lock, one at a time, so the parts can come from slightly
// different moments. workerMutex and stateMutex are each taken twice, and the calls into peers,
// router, backends and stream decks hold none of the agent's locks.
AgentSnapshot AgentCore::snapshot() const {
  Impl& s = *impl;
  AgentSnapshot snap;
  snap.selfPeerId = s.selfPeerId;
  snap.platformName = s.platform.name;
  snap.dataDir = pathToUtf8(s.dataDir);

  if (peers) {
    snap.port = peers->listenPort();
    snap.pairingMode = peers->pairingModeActive();
    snap.peers = peers->peers();
  }
  if (router) snap.router = router->status();

  if (s.platform.injector) {
    snap.permissions = s.platform.injector->permissions();
    snap.injectorBackend = s.platform.injector->backendName();
  }
  // The capture backend overrides only the capture permission, and the note only when its own note
  // is non-empty; everything else stays as the injector reported it.
  if (s.platform.capture) {
    const InputPermissions capture = s.platform.capture->permissions();
    snap.permissions.capturePermission = capture.capturePermission;
    if (!capture.note.empty()) snap.permissions.note = capture.note;
    snap.captureBackend = s.platform.capture->backendName();
  }

  if (s.clipboardSync) {
    snap.clipboardSettings = s.clipboardSync->settings();
    snap.clipboardStats = s.clipboardSync->stats();
  }
  snap.clipboardBackend = s.platform.clipboard ? s.platform.clipboard->backendName() : "none";

  if (s.platform.audio) {
    // Returns the cached list at once; when it is 1000 ms old or more, a refresh is only
    // requested, so the new list shows on a later snapshot.
    AudioWorker::Devices audio = s.audioWorker.devices(kAudioListMaxAgeMs);
    snap.audioCanSwitch = audio.canSwitch;
    snap.audioDevices = std::move(audio.devices);
  }

  if (s.platform.monitor) {
    snap.monitorBackend = s.platform.monitor->backendName();
    snap.monitorLimitations = s.platform.monitor->knownLimitations();
  }

  {
    std::lock_guard lock(s.workerMutex);
    // One row per monitor with a presence tracker. A monitor missing from localMonitors keeps the
    // default name, connector and builtIn, and one missing from knownInputs keeps an empty input
    // list.
    for (const auto& [key, tracker] : s.presence) {
      LocalMonitorStatus monitor;
      monitor.id = key;
      if (const auto record = s.localMonitors.find(key); record != s.localMonitors.end()) {
        monitor.name = record->second.displayName;
        monitor.connector = display::connectorTypeName(record->second.connector);
        monitor.builtIn = record->second.builtIn;
      }
      // The presence state's numeric value, the same number monitorAvailability reports for this
      // computer.
      monitor.availability = static_cast<int32_t>(tracker.state);
      monitor.lastInput = tracker.lastInput;
      monitor.flapping = tracker.isFlapping();
      if (const auto known = s.knownInputs.find(key); known != s.knownInputs.end()) monitor.inputs = known->second;
      snap.monitors.push_back(std::move(monitor));
    }
  }
  {
    std::lock_guard lock(s.workerMutex);
    snap.monitorSwitch = s.switchStatus;
  }

  {
    std::lock_guard lock(s.stateMutex);
    if (s.profiles) snap.scenes = s.profiles->scenes;
  }
  // Runs between the two stateMutex sections, without any agent lock held.
  if (s.streamDecks) snap.streamDecks = s.streamDecks->devices();

  {
    std::lock_guard lock(s.stateMutex);
    snap.displayName = s.config.display_name;
    snap.monitorWritesAllowed = s.config.allow_monitor_writes;
    snap.config = s.config;
    snap.remotePeers = s.peerStates;
    snap.routes = s.routeMap.entries;
    snap.lastScene = s.lastSceneResult;
    snap.sceneEvents = s.sceneEvents;
    snap.startNotices = s.startNotices;
    snap.notices.assign(s.notices.begin(), s.notices.end());
  }
  // Read atomically, outside any lock.
  snap.sceneRunning = s.sceneRunning.load();
  return snap;
}

}  // namespace zorvane::core
