#include "app/src/ui/model/toast_results.h"

#include <utility>

#include "app/src/ui/model/labels.h"

namespace zorvane::ui {
namespace {

using Kind = ToastAwaits::Kind;

bool switchEnded(core::MonitorSwitchState state) {
  using State = core::MonitorSwitchState;
  return state == State::switched || state == State::switchFailed || state == State::switchedBack ||
         state == State::switchBackFailed;
}

bool switchFailed(core::MonitorSwitchState state) {
  return state == core::MonitorSwitchState::switchFailed || state == core::MonitorSwitchState::switchBackFailed;
}

// The switch's result as a toast: the card's own line, and on failure the
// agent's reason with it.
void showSwitchResult(const core::MonitorSwitchStatus& record, UiState& state, double now) {
  std::string text = switchStatusText(record);
  const bool failed = switchFailed(record.state);
  if (failed && !record.message.empty()) text += " \xE2\x80\x94 " + humanizeInputCodes(record.message);
  state.showToast(now, std::move(text), failed);
}

}  // namespace

ToastAwaits awaitMonitorSwitch(const core::AgentSnapshot& before, const std::string& monitorId) {
  ToastAwaits awaits;
  awaits.kind = Kind::MonitorSwitch;
  awaits.key = monitorId;
  awaits.switchStartedMs = before.monitorSwitch.startedMs;
  return awaits;
}

ToastAwaits awaitScene(const core::AgentSnapshot& before, const std::string& sceneId) {
  ToastAwaits awaits;
  awaits.kind = Kind::Scene;
  awaits.key = sceneId;
  if (before.lastScene) {
    awaits.hadScene = true;
    awaits.sceneOk = before.lastScene->ok;
    awaits.sceneSummary = before.lastScene->summary;
  }
  return awaits;
}

void followToastResults(const core::AgentSnapshot& snapshot, UiState& state, double now) {
  ToastAwaits& awaits = state.toastAwaits;
  // The wait outlives the toast's own time: a monitor that answers after
  // the "Switching to" toast has gone still gets its result told. Only a
  // newer toast, which the user saw after it, ends the wait.
  if (awaits.kind == Kind::Nothing) return;
  if (awaits.kind == Kind::MonitorSwitch) {
    const core::MonitorSwitchStatus& record = snapshot.monitorSwitch;
    // The agent runs one switch at a time: a record of this monitor that
    // started after the one shown when the toast came is this switch.
    if (record.monitorId == awaits.key && record.startedMs != awaits.switchStartedMs && switchEnded(record.state)) {
      showSwitchResult(record, state, now);
    }
    return;
  }
  if (snapshot.sceneRunning) {
    awaits.seenRunning = true;
    return;
  }
  if (!snapshot.lastScene) return;
  const core::SceneResult& result = *snapshot.lastScene;
  const bool changed =
      !awaits.hadScene || result.ok != awaits.sceneOk || result.summary != awaits.sceneSummary;
  // A run too short for any frame to see it running is known by its new
  // result; one that ended as the last did, by having been seen running.
  if (!changed && !awaits.seenRunning) return;
  if (result.summary.empty()) {
    awaits = ToastAwaits{};
    return;
  }
  state.showToast(now, result.summary, !result.ok);
}

}  // namespace zorvane::ui
