// The operations the user interface (and a stream-controller key) calls.

#include "zorvane/core/agent_core.h"

#include "core/src/agent/agent_impl.h"
#include "core/src/agent/agent_tags.h"
#include "core/src/agent/agent_text.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {

using namespace agent_tags;

namespace {

// Passed to setPairingMode as the number of seconds pairing stays open.
constexpr uint64_t kPairingWindowSeconds = 120;

}  // namespace

// configSaveMutex is held through copy, save and apply, so two config changes cannot interleave;
// the copy is made under stateMutex but saved without it. An entry already in the list is not
// saved again, yet it is still dialled below; a failed save tells the user and dials nothing.
void AgentCore::addManualPeer(const std::string& host, unsigned short port) {
  if (!peers) return;
  const std::string entry = host + ":" + std::to_string(port);
  std::lock_guard saving(impl->configSaveMutex);
  std::optional<Config> changed;
  {
    std::lock_guard lock(impl->stateMutex);
    const std::vector<std::string>& manual = impl->config.manual_peers;
    if (std::find(manual.begin(), manual.end(), entry) == manual.end()) {
      changed = impl->config;
      changed->manual_peers.push_back(entry);
    }
  }
  if (changed) {
    if (const Status saved = saveConfig(*changed); !saved) {
      impl->tell("The computer at " + entry + " was not added: " + saved.error() + ".", true);
      return;
    }
    std::lock_guard lock(impl->stateMutex);
    // Only the peer list is written back into the live config, not the whole copy.
    impl->config.manual_peers = changed->manual_peers;
  }
  peers->addDialTarget(host, port, true);
}

void AgentCore::setPairingMode(bool open) {
  if (peers) peers->setPairingMode(open, kPairingWindowSeconds);
}

void AgentCore::confirmPairing(const std::string& peerId, const std::string& code, bool accept) {
  if (peers) peers->confirmPairing(peerId, code, accept);
}

void AgentCore::forgetPeer(const std::string& peerId) {
  if (peers) peers->forgetPeer(peerId);
}

void AgentCore::returnFocusToLocal() {
  if (router) router->returnFocusToLocal("app");
}

void AgentCore::offerFocusTo(const std::string& peerId) {
  if (router) router->offerFocus(peerId, "app");
}

// False when there is no router or the router does not give control back.
bool AgentCore::giveControlBack() {
  return router && router->giveControlBack("returned from this computer");
}

bool AgentCore::activateScene(const std::string& sceneId) {
  Impl& s = *impl;
  // A scene run needs the agent's parts; outside a run of the agent there is
  // nothing to run it with (and nothing would join its thread).
  if (!s.running.load()) return false;
  std::optional<Scene> scene;
  {
    std::lock_guard lock(s.stateMutex);
    if (s.profiles) {
      if (const Scene* found = s.profiles->find(sceneId)) scene = *found;
    }
  }
  if (!scene) return false;
  bool expected = false;
  // Only the call that flips sceneRunning from false to true goes on; any other call while it is
  // set returns false.
  if (!s.sceneRunning.compare_exchange_strong(expected, true)) return false;
  // stop() clears `running` before it takes the thread under this lock, so a
  // run either starts before that and is joined by stop(), or not at all.
  std::lock_guard threadLock(s.sceneThreadMutex);
  // Checked again under sceneThreadMutex: a stop that began since the first check makes this
  // return false after clearing sceneRunning, so no thread starts that stop() would miss.
  if (!s.running.load()) {
    s.sceneRunning.store(false);
    return false;
  }
  // A thread from an earlier run is joined before the handle is reused, because assigning to a
  // joinable std::thread would call std::terminate.
  if (s.sceneThread.joinable()) s.sceneThread.join();
  {
    std::lock_guard lock(s.stateMutex);
    // Cleared before the thread starts, so the snapshot shows only this run's events.
    s.sceneEvents.clear();
  }
  // The scene is a copy taken under stateMutex, so the run does not depend on the store staying
  // unchanged.
  s.sceneThread = std::thread([this, copy = std::move(*scene)]() mutable { runScene(std::move(copy)); });
  return true;
}

bool AgentCore::saveScene(const Scene& scene, std::string& error) {
  Impl& s = *impl;
  {
    std::lock_guard lock(s.stateMutex);
    if (!s.profiles) return false;
    // A scene that could not be saved is not kept: the store stays as it was.
    std::vector<Scene> before = s.profiles->scenes;
    // An upsert failure returns false with whatever upsert wrote into error, before any save.
    if (!s.profiles->upsert(scene, &error)) return false;
    if (!s.profiles->save(&error)) {
      s.profiles->scenes = std::move(before);
      log(LogLevel::Error, "scenes", "scene " + scene.name + " not saved: " + error);
      return false;
    }
  }
  // Called after stateMutex is released, because rebuildStreamDeckBindings takes stateMutex itself
  // and one thread cannot lock a std::mutex twice.
  if (s.streamDecks) rebuildStreamDeckBindings();
  return true;
}

bool AgentCore::deleteScene(const std::string& sceneId) {
  Impl& s = *impl;
  std::string error;
  std::string name;
  {
    std::lock_guard lock(s.stateMutex);
    if (!s.profiles) return false;
    std::vector<Scene> before = s.profiles->scenes;
    if (const Scene* scene = s.profiles->find(sceneId)) name = scene->name;
    // An unknown id returns false with nothing told. error stays empty unless the save fails, and
    // in that case the scene list is put back.
    if (!s.profiles->remove(sceneId)) return false;
    if (!s.profiles->save(&error)) s.profiles->scenes = std::move(before);
  }
  if (!error.empty()) {
    // The window asks for no result here: it is told this way.
    log(LogLevel::Error, "scenes", "scene " + name + " not deleted: " + error);
    s.tell("The scene " + name + " was not deleted: " + error + ".", true);
    return false;
  }
  if (s.streamDecks) rebuildStreamDeckBindings();
  return true;
}

void AgentCore::setRavOzeradeStateHandler(ReceiverHandler handler) {
  std::lock_guard lock(impl->stateMutex);
  // Replaces any earlier handler, under stateMutex like the other shared state.
  impl->ravOzeradeHandler = std::move(handler);
}

void AgentCore::setAudioStreamStateHandler(ReceiverHandler handler) {
  std::lock_guard lock(impl->stateMutex);
  impl->audioStreamHandler = std::move(handler);
}

void AgentCore::sendToOnlinePeers(const Message& message) {
  if (!peers) return;
  for (const PeerStatus& row : peers->peers()) {
    // Peers in any other state are skipped, and the send results are ignored.
    if (row.state == PeerState::Online) (void)peers->send(row.peerId, message);
  }
}

bool AgentCore::setRavOzeradeState(bool active) {
  // Returns the state before this call. The message goes out even when the state did not change,
  // carrying 1 or 0 under kTagActive.
  const bool previous = impl->ravOzeradeActive.exchange(active);
  Message message(MsgType::RavOzeradeState);
  message.setU64(kTagActive, active ? 1 : 0);
  sendToOnlinePeers(message);
  return previous;
}

bool AgentCore::setAudioStreamState(bool active) {
  const bool previous = impl->audioStreamActive.exchange(active);
  Message message(MsgType::AudioStreamState);
  message.setU64(kTagActive, active ? 1 : 0);
  sendToOnlinePeers(message);
  return previous;
}

void AgentCore::refreshMonitors() {
  {
    std::lock_guard lock(impl->workerMutex);
    // Set under workerMutex and notified after that mutex is released, so a waiter that checks the
    // flag under it cannot miss the request.
    impl->workerRescan = true;
  }
  impl->workerWake.notify_all();
}

void AgentCore::rescanStreamDecks() {
  if (!impl->streamDecks) return;
  impl->streamDecks->rescan();
  // A controller opened by this rescan is polled from now on.
  asio::post(impl->io, [this] {
    if (impl->running.load()) armDeckTimer();
  });
}

bool AgentCore::setDefaultAudioDevice(const AudioDevice& device, bool output, std::string& error) {
  if (!impl->platform.audio) {
    error = "no audio backend";
    return false;
  }
  // Only the device id reaches the backend.
  return impl->platform.audio->setDefaultDevice(device.id, output, error);
}

bool AgentCore::isOpenAtLoginEnabled() {
  // False when the platform gives no autostart query.
  return impl->platform.autostartEnabled && impl->platform.autostartEnabled();
}

bool AgentCore::canOpenAtLogin() { return static_cast<bool>(impl->platform.setAutostart); }

bool AgentCore::setOpenAtLogin(bool enable, std::string& error) {
  if (!impl->platform.setAutostart) {
    error = "not supported on this system";
    return false;
  }
  if (!impl->platform.setAutostart(enable, error)) return false;
  log(LogLevel::Info, "agent", enable ? "open at login enabled" : "open at login disabled");
  return true;
}

void AgentCore::setClipboardSync(bool enabled, bool images) {
  Impl& s = *impl;
  std::lock_guard saving(s.configSaveMutex);
  Config changed;
  {
    std::lock_guard lock(s.stateMutex);
    changed = s.config;
  }
  changed.clipboard_sync = enabled;
  changed.clipboard_images = images;
  // Saved before the live config changes, so a failed save leaves the live config and clipboard
  // settings unchanged.
  if (const Status saved = saveConfig(changed); !saved) {
    // The switch gives no result to the window: it is told this way.
    s.tell("Clipboard sharing was not changed: " + saved.error() + ".", true);
    return;
  }
  {
    std::lock_guard lock(s.stateMutex);
    s.config.clipboard_sync = enabled;
    s.config.clipboard_images = images;
  }
  if (s.clipboardSync) {
    // The other clipboard settings, such as maxBytes, stay as they are.
    ClipboardSettings settings = s.clipboardSync->settings();
    settings.enabled = enabled;
    settings.images = images;
    s.clipboardSync->setSettings(settings);
  }
}

bool AgentCore::updateConfig(const Config& newConfig, std::string& error) {
  Impl& s = *impl;
  std::lock_guard saving(s.configSaveMutex);
  // Settings take effect only once they are stored.
  if (const Status saved = saveConfig(newConfig); !saved) {
    error = saved.error();
    return false;
  }
  {
    std::lock_guard lock(s.stateMutex);
    s.config = newConfig;
  }
  // Router and clipboard get the new values only after stateMutex is released.
  if (router) router->updateConfig(newConfig);
  if (s.clipboardSync) {
    ClipboardSettings settings = s.clipboardSync->settings();
    settings.enabled = newConfig.clipboard_sync;
    settings.images = newConfig.clipboard_images;
    settings.maxBytes = newConfig.clipboard_max_bytes;
    s.clipboardSync->setSettings(settings);
  }
  return true;
}

void AgentCore::rebuildStreamDeckBindings() {
  Impl& s = *impl;
  std::vector<StreamDeckBinding> bindings;
  {
    std::lock_guard lock(s.stateMutex);
    if (s.profiles) {
      for (const Scene& scene : s.profiles->scenes) {
        // Scenes whose key text is not a valid deck key are left out without notice.
        if (std::optional<StreamDeckBinding> binding = agent::parseDeckKey(scene.stream_deck_key, scene.id)) {
          bindings.push_back(std::move(*binding));
        }
      }
    }
  }
  // The list is built in full before it is handed over, outside stateMutex.
  if (s.streamDecks) s.streamDecks->setBindings(std::move(bindings));
}

void AgentCore::onStreamDeckAction(const std::string& action) {
  // The text after "scene:" is the scene id. activateScene's result is dropped, so a press while a
  // scene runs or the agent is stopped does nothing; any action text not matched here is ignored.
  if (action.size() >= 6 && action.compare(0, 6, "scene:") == 0) {
    (void)activateScene(action.substr(6));
  } else if (action == "focus:next") {
    if (router) router->cycleFocus(+1);
  } else if (action == "focus:prev") {
    if (router) router->cycleFocus(-1);
  } else if (action == "focus:local") {
    if (router) router->returnFocusToLocal("stream controller");
  }
}

}  // namespace zorvane::core
