#pragma once
// The Displays page's cards: one per physical monitor (its input, the path
// over which it is switched, the input chips with their confirmation, the
// last switch with its undo), the empty state, the network virtual display
// and the route map with the backend's limitations. Each body is drawn
// inside the grid card the page opens.

#include <string>

#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "zorvane/core/agent_control.h"
#include "zorvane/core/agent_snapshot.h"

namespace zorvane::ui {

// The status line of the last user switch and its colour; empty text for
// state 0 (nothing recorded).
struct SwitchStatusLine {
  std::string text;
  ImVec4 color{};
};
SwitchStatusLine switchStatusLine(const core::MonitorSwitchStatus& status, const Palette& palette);

// "1920 x 1080 · 60 Hz" and the two others by the resolution code, held to 0..2.
std::string ravOzeradeModeText(int resolutionCode);

void drawMonitorCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, const DisplayGroup& group,
                     UiState& state, double now, const Palette& palette);
void drawNoDisplaysCard(const core::AgentSnapshot& snapshot, const Palette& palette);
void drawRavOzeradeCard(const core::AgentSnapshot& snapshot, UiState& state, const Palette& palette);
void drawRouteMapCard(const core::AgentSnapshot& snapshot, const Palette& palette);

}  // namespace zorvane::ui
