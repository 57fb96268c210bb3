#pragma once
// The Settings page's cards and its helpers. Only drawSettingsPage calls the
// cards; the helpers are here so that tests can check them on their own.

#include <cstdint>
#include <string>
#include <vector>

#include "app/src/ui/state/ui_state.h"
#include "imgui.h"
#include "zorvane/core/agent_control.h"
#include "zorvane/core/logger.h"

namespace zorvane::ui {

class UpdateManager;

// General tab (page 8).
void drawAppearanceCard(core::AgentControl& agent, UiState& state, double now);
void drawWorkstationCard(const core::AgentSnapshot& snapshot, UiState& state, int trustedComputers, int monitors);
void drawConnectionHealthCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                              double now);
void drawSystemSafetyCard(core::AgentControl& agent, UiState& state, double now);
// With the window's update manager (UiState::updates), or another one.
void drawUpdatesCard(UiState& state, double now);
void drawUpdatesCard(UpdateManager& manager, UiState& state, double now);
void drawAboutCard(UiState& state);

// Diagnostics tab (page 9).
void drawSystemDiagnosticsCard(const core::AgentSnapshot& snapshot);
void drawPeerDiagnosticsCard(const core::AgentSnapshot& snapshot, const core::PeerStatus& peer);

// Logs tab (page 10).
void drawLogsTab(UiState& state);

// The local time of day of a Unix time in milliseconds, "%H:%M:%S".
std::string formatLogTime(std::int64_t unixMs);

// One line of the log view: its text and its colour.
struct LogLine {
  std::string text;
  ImVec4 color;
};
// The entries as the view shows them: time, component and message joined by
// two blanks; only lines that contain filter (exact bytes) when it is not
// empty; errors in danger, warnings in warning, the rest muted.
std::vector<LogLine> logLines(const std::vector<core::LogEntry>& entries, const std::string& filter);

// The text of the "Last frame" row: how long ago the peer's last activity
// was, or "never" when there was none or it lies in the future.
std::string lastFrameText(std::int64_t lastActivityMs, std::int64_t nowMs);

}  // namespace zorvane::ui
