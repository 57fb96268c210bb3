#pragma once
// The Home page's parts: the values it derives from the frame's snapshot,
// the greeting, the records of the stage, the two panels of the overview
// card and the workspace controls.

#include <string>
#include <vector>

#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/pages/home/stage_view.h"
#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"
#include "zorvane/core/agent_snapshot.h"

namespace zorvane::ui {

// What the Home page reads off one frame's snapshot.
struct HomeValues {
  bool anyOnline = false;
  int pairedCount = 0;
  int computerCount = 1;                        // the paired peers and this computer
  int connectedCount = 1;                       // the paired peers Online and this computer
  const core::PeerStatus* primaryPeer = nullptr;  // borrowed from the snapshot
  bool controlling = false;
  bool controlled = false;
  std::string ownName;
  DisplaysModel groups;  // borrows the snapshot's monitor rows
  bool holdsKeyboard(const core::AgentSnapshot& snapshot, const std::string& peerId) const;
};
// The snapshot must outlive the values (the frame).
HomeValues homeValues(const core::AgentSnapshot& snapshot);

// "Good morning", "Good afternoon" or "Good evening" by the local hour.
const char* timeOfDayGreeting();
// The same for an hour 0..23.
const char* greetingForHour(int hour);

// "2 computers · 1 monitor": the computers and display groups (at least one).
std::string overviewSummary(int computerCount, int groupCount);

// The figures of the stage.
StageComputer stageLocal(const core::AgentSnapshot& snapshot, const HomeValues& v);
StageComputer stagePeer(const core::AgentSnapshot& snapshot, const HomeValues& v);  // needs a primary peer
std::vector<StageMonitor> stageMonitors(const core::AgentSnapshot& snapshot, const HomeValues& v);

void drawConnectedComputersPanel(float width, core::AgentControl& agent, const core::AgentSnapshot& snapshot,
                                 const HomeValues& v, UiState& state);
void drawMonitorsPanel(float width, const core::AgentSnapshot& snapshot, const HomeValues& v, UiState& state);

// The three (or two, or one per row) cards under "Workspace controls".
void drawWorkspaceControls(core::AgentControl& agent, const core::AgentSnapshot& snapshot, const HomeValues& v,
                           UiState& state, double now);

}  // namespace zorvane::ui
