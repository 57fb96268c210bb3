// The body of the scene thread: one scene run, from the copy of the scene
// that activateScene made, to the stored result and the cleared
// sceneRunning flag.

#include "zorvane/core/agent_core.h"

#include <chrono>
#include <thread>

#include "core/src/agent/agent_impl.h"
#include "zorvane/core/input_router.h"

namespace zorvane::core {

void AgentCore::runScene(Scene scene) {
  Impl& s = *impl;
  SceneRunner runner;
  runner.audio = s.platform.audio.get();
  // Monitor switching joins the run with the monitor side of the agent.
  runner.txn = nullptr;
  runner.selfId = [&s] { return s.selfPeerId; };
  runner.clipboardEnabled = [&s] { return s.clipboardSync && s.clipboardSync->settings().enabled; };
  runner.setClipboardEnabled = [this, &s](bool enabled) {
    bool images = false;
    if (s.clipboardSync) {
      ClipboardSettings settings = s.clipboardSync->settings();
      settings.enabled = enabled;
      images = settings.images;
      s.clipboardSync->setSettings(settings);
    }
    {
      std::lock_guard lock(s.stateMutex);
      s.config.clipboard_sync = enabled;
      s.config.clipboard_images = images;
    }
    (void)saveConfig(nullptr);
  };
  runner.returnInputHere = [this](const std::string& reason) {
    if (router) router->returnFocusToLocal(reason);
  };
  runner.moveInputTo = [this](const std::string& peerId) {
    if (!router) return false;
    router->offerFocus(peerId, "scene");
    // The peer answers within the router's 1 s offer time-out; a refusal
    // shows as local again, but only after the offer had a moment to go out.
    for (int poll = 1; poll <= 30; ++poll) {
      const RouterStatus status = router->status();
      if (status.state == RouterState::Remote && status.focusPeer == peerId) return true;
      if (status.state == RouterState::Local && poll >= 4) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };

  SceneResult result = runner.run(scene, [&s](const TxnEvent& event) {
    std::lock_guard lock(s.stateMutex);
    s.sceneEvents.push_back(event);
  });
  {
    std::lock_guard lock(s.stateMutex);
    s.lastSceneResult = std::move(result);
  }
  s.sceneRunning.store(false);
}

}  // namespace zorvane::core
