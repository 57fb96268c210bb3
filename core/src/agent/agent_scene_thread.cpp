// The body of the scene thread: one scene run, from the copy of the scene
// that activateScene made, to the stored result and the cleared
// sceneRunning flag.

#include "zorvane/core/agent_core.h"

#include <optional>
#include <string>
#include <vector>

#include "core/src/agent/agent_impl.h"
#include "core/src/agent/scene_routes.h"
#include "core/src/process/thread_name.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {

namespace {

// One of the scene's monitor inputs as it was carried out.
struct MonitorStep {
  SceneMonitorInput input;
  uint16_t fromInput = 0;  // what the monitor showed before; 0: not known
  std::string name;        // as the step's message names the monitor
  std::size_t step = 0;    // its recorded step
  std::string notBack;     // why it was not switched back, when it was not
};

}  // namespace

display::RouteMap AgentCore::sceneRouteMap() {
  Impl& s = *impl;
  display::RouteMap routes;
  std::string selfName;
  {
    std::lock_guard lock(s.stateMutex);
    routes = s.routeMap;
    selfName = s.config.display_name;
  }
  return normalizeRouteComputers(std::move(routes), s.selfPeerId, selfName,
                                 peers ? peers->peers() : std::vector<PeerStatus>{});
}

void AgentCore::runScene(Scene scene) {
  process::nameThisThread("zv-scene");
  Impl& s = *impl;
  const std::unique_ptr<ISwitchEnv> env = s.monitors ? s.monitors->makeSwitchEnv(sceneRouteMap()) : nullptr;
  std::optional<SwitchTxn> txn;
  if (env) {
    txn.emplace(*env);
    txn->settleMs = 1500;
    txn->verifyTimeoutMs = 8000;
    txn->pollMs = 500;
    txn->confirmTimeoutMs = 10000;
  }
  SceneRunner runner;
  runner.audio = s.platform.audio.get();
  runner.txn = txn ? &*txn : nullptr;
  runner.selfId = [&s] { return s.selfPeerId; };
  runner.clipboardEnabled = [&s] { return s.clipboardSync && s.clipboardSync->settings().enabled; };
  runner.setClipboardEnabled = [this, &s](bool enabled) {
    // As the switch in the window does: stored first, or told and left as it was.
    setClipboardSync(enabled, s.clipboardSync && s.clipboardSync->settings().images);
  };
  runner.returnInputHere = [this](const std::string& reason) {
    if (router) router->returnFocusToLocal(reason);
  };
  runner.moveInputTo = [&env](const std::string& peerId) { return env && env->moveInputTo(peerId); };

  // The monitor inputs go first, one after the other, each through the
  // user switch; a refused or failed one does not stop the run.
  std::vector<SceneStep> monitorSteps;
  std::vector<MonitorStep> switched;  // those that succeeded, in order
  bool monitorsOk = true;
  for (const SceneMonitorInput& item : scene.monitor_inputs) {
    std::string name = "display " + item.monitor.substr(0, 8);
    {
      std::lock_guard lock(s.stateMutex);
      s.sceneEvents.push_back(TxnEvent{TxnState::Commit, "Switching " + name + " -> " + formatInputCode(item.input)});
    }
    (void)waitMonitorSwitchIdle(26000);
    std::string text;
    bool ok = false;
    uint16_t fromInput = 0;
    if (switchMonitorInput(item.monitor, item.input, text)) {
      const bool finished = waitMonitorSwitchIdle(26000);
      std::lock_guard lock(s.workerMutex);
      if (!s.switchStatus.monitorName.empty()) name = s.switchStatus.monitorName;
      ok = finished && s.switchStatus.state == MonitorSwitchState::switched;
      text = s.switchStatus.message;
      fromInput = s.switchStatus.fromInput;
    }
    const std::string label = name + " -> " + formatInputCode(item.input);
    monitorSteps.push_back(SceneStep{"monitor", ok, false, text.empty() ? label : label + ": " + text});
    if (ok) {
      switched.push_back(MonitorStep{item, fromInput, name, monitorSteps.size() - 1, {}});
    } else {
      monitorsOk = false;
    }
  }

  SceneResult result = runner.run(scene, [&s](const TxnEvent& event) {
    std::lock_guard lock(s.stateMutex);
    s.sceneEvents.push_back(event);
  });
  // A scene that was not activated says its changes were undone: the
  // monitors it switched first go back too, the last one first, to the
  // input each showed before.
  const bool runnerOk = result.ok;
  if (!runnerOk) {
    for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
      if (it->fromInput == 0) {
        it->notBack = "its input before the scene is not known";
        continue;
      }
      {
        std::lock_guard lock(s.stateMutex);
        s.sceneEvents.push_back(
            TxnEvent{TxnState::Revert, "Switching back " + it->name + " -> " + formatInputCode(it->fromInput)});
      }
      (void)waitMonitorSwitchIdle(26000);
      std::string text;
      if (!switchMonitorInput(it->input.monitor, it->fromInput, text)) {
        it->notBack = text;
        continue;
      }
      const bool finished = waitMonitorSwitchIdle(26000);
      std::lock_guard lock(s.workerMutex);
      // A write the monitor took without showing it ("sent_unconfirmed": it
      // still reports the scene's input over this cable) put nothing back
      // that anyone saw, so the summary does not count it as undone.
      const bool back = finished && s.switchStatus.state == MonitorSwitchState::switched &&
                        s.switchStatus.result != "sent_unconfirmed";
      monitorSteps[it->step].undone = back;
      if (!back) it->notBack = finished ? s.switchStatus.message : "the switch back did not finish in time";
    }
  }
  if (!monitorSteps.empty()) {
    const std::vector<SceneStep> runnerSteps = result.steps;
    result.steps.insert(result.steps.begin(), monitorSteps.begin(), monitorSteps.end());
    if (!monitorsOk) result.ok = false;
    if (!result.ok) {
      // The summary says exactly what was put back: the monitors' switch-back
      // may fail where the runner's own undo did not.
      SceneUndoReport report;
      for (const MonitorStep& m : switched) {
        if (monitorSteps[m.step].undone) {
          report.undone.push_back(m.name + " back on " + formatInputCode(m.fromInput));
        } else {
          report.notUndone.push_back(m.name + " left on " + formatInputCode(m.input.input) +
                                     (m.notBack.empty() ? std::string() : " (" + m.notBack + ")"));
        }
      }
      const SceneUndoReport rest = sceneUndoReport(runnerSteps, result.txn);
      report.undone.insert(report.undone.end(), rest.undone.begin(), rest.undone.end());
      report.notUndone.insert(report.notUndone.end(), rest.notUndone.begin(), rest.notUndone.end());
      result.summary = sceneFailureSummary(scene.name, sceneFailureReason(result.steps), report,
                                           result.txn ? result.txn->message : std::string());
      if (!monitorsOk) result.summary = "A display did not switch. " + result.summary;
      log(LogLevel::Warn, "scene", result.summary);
    }
  }
  {
    std::lock_guard lock(s.stateMutex);
    s.lastSceneResult = std::move(result);
  }
  s.sceneRunning.store(false);
}

}  // namespace zorvane::core
