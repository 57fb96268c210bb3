#pragma once
// Toasts about something still under way (a monitor switch, a scene), and
// their replacement by the result once the agent's snapshot shows it. A
// toast says what was asked; the result, shown in a card moments later,
// would otherwise contradict it for the rest of the toast's time.

#include <string>

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_snapshot.h"

namespace zorvane::ui {

// What a toast waits for after the agent took a switch of monitorId, given
// the snapshot of the frame the switch was asked in (its last switch record
// is not this switch's result).
ToastAwaits awaitMonitorSwitch(const core::AgentSnapshot& before, const std::string& monitorId);
// The same for a scene the agent started.
ToastAwaits awaitScene(const core::AgentSnapshot& before, const std::string& sceneId);

// Once per frame, before the toast is drawn: when the toast waits for a
// result and the snapshot shows it, the result becomes the toast (an error
// toast when it failed), for a toast's full time, also when the waiting
// toast's time has run out meanwhile. A toast shown since ends the wait.
void followToastResults(const core::AgentSnapshot& snapshot, UiState& state, double now);

}  // namespace zorvane::ui
