/*
 * Draws the Displays page's cards: one per monitor group with its input choice, an empty-state
 * card, the network virtual display card and the route map. Choosing an input takes two steps: a
 * chip click stores a pending monitor id and input code in UiState, and only the confirm button
 * calls the agent, after which the pending choice is cleared. The snapshot's last monitor switch
 * appears under the card of the monitor it names, with an undo link in some finished cases. A
 * started switch's toast waits for its result through awaitMonitorSwitch.
 */
#include "app/src/ui/pages/displays/displays_cards.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/actions.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/model/toast_results.h"
#include "app/src/ui/pages/common/open_dialogs.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {

namespace {

void row(const char* label, const std::string& value, bool mono = false) { infoRow(label, value, mono, true, 120); }

// An empty monitor id with value 0 means no pending choice; the confirmation question shows only
// for a nonzero value.
void clearPendingChoice(UiState& state) {
  state.inputSwitchMonitor.clear();
  state.inputSwitchValue = 0;
}

std::string thisComputerName(const core::AgentSnapshot& snapshot) { return stripLocalSuffix(snapshot.displayName); }

}  // namespace

// Idle yields an empty line; both running states are warning-coloured, both finished states
// success-coloured, and any other state danger-coloured.
SwitchStatusLine switchStatusLine(const core::MonitorSwitchStatus& status, const Palette& palette) {
  using State = core::MonitorSwitchState;
  switch (status.state) {
    case State::idle:
      return {};
    case State::switching:
    case State::switchingBack:
      return {switchStatusText(status), palette.warning};
    case State::switched:
    case State::switchedBack:
      return {switchStatusText(status), palette.success};
    default:
      return {switchStatusText(status), palette.danger};
  }
}

// Codes outside 0..2 are clamped: -1 reads as the first mode and 5 as the last.
std::string ravOzeradeModeText(int resolutionCode) {
  switch (std::clamp(resolutionCode, 0, 2)) {
    case 0:
      return "1920 x 1080 \xC2\xB7 60 Hz";
    case 1:
      return "1920 x 1080 HiDPI \xC2\xB7 60 Hz";
    default:
      return "2560 x 1440 \xC2\xB7 60 Hz";
  }
}

void drawMonitorCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, const DisplayGroup& g,
                     UiState& state, double now, const Palette& p) {
  IdScope scope(g.id);
  const bool writesAllowed = snapshot.monitorWritesAllowed;
  std::string subtitle = "External display";
  // A locally attached group wins over a relayed one for the subtitle.
  if (g.local != nullptr) {
    subtitle = "Connected to " + thisComputerName(snapshot);
  } else if (g.viaPeer) {
    subtitle = "Relayed via " + peerDisplayName(snapshot, g.relayPeerId);
  }
  // Accent only when switching is possible, by direct DDC/CI or through a peer; otherwise warning.
  cardHeader(Display, g.title, subtitle, (g.localDdc || g.viaPeer) ? p.accent : p.warning);
  row("ID", g.shortId, true);
  row("Current input", g.currentInput ? inputName(*g.currentInput) : "Unknown");
  std::string path = "Read-only port";
  if (g.localDdc) {
    path = "Direct DDC/CI";
  } else if (g.viaPeer) {
    path = "Via " + peerDisplayName(snapshot, g.relayPeerId);
  }
  row("Control path", path);
  if (g.local != nullptr) {
    row("Port", connectorLabel(g.local->connector) + " (" + ddcStatusLabel(g.local->availability) + ")");
  }

  if (g.localDdc || g.viaPeer) {
    spacedSeparator(4);
    const std::vector<std::uint16_t> codes = switchableInputs(g);
    // The list can change under a pending choice (the monitor's own list
    // arrives after the common defaults or a peer's): an input the monitor
    // does not have is not offered for confirmation.
    if (state.inputSwitchMonitor == g.id &&
        std::find(codes.begin(), codes.end(), state.inputSwitchValue) == codes.end()) {
      clearPendingChoice(state);
    }
    std::vector<std::string> labels;
    labels.reserve(codes.size());
    for (const std::uint16_t c : codes) labels.push_back(inputName(c));
    int current = -1;
    int pending = -1;
    for (int i = 0; i < static_cast<int>(codes.size()); ++i) {
      const std::uint16_t c = codes[static_cast<std::size_t>(i)];
      // The current input is matched on its low byte only, so codes differing just in the high
      // byte mark the same chip. Example: a current input of 0x0F marks a chip of 0x010F.
      if (g.currentInput && (c & 0xFF) == (*g.currentInput & 0xFF)) current = i;
      // The pending choice is matched on the full code.
      if (state.inputSwitchMonitor == g.id && c == state.inputSwitchValue) pending = i;
    }
    const int clicked = choiceChips("dd_chips", labels, current, pending, 3);
    if (clicked >= 0) {
      const std::uint16_t c = codes[static_cast<std::size_t>(clicked)];
      // Clicking the pending chip again cancels it; clicking another chip replaces it.
      if (state.inputSwitchMonitor == g.id && state.inputSwitchValue == c) {
        clearPendingChoice(state);
      } else {
        state.inputSwitchMonitor = g.id;
        state.inputSwitchValue = c;
      }
    }
    if (state.inputSwitchMonitor == g.id && state.inputSwitchValue != 0) {
      const std::uint16_t v = state.inputSwitchValue;
      ImGui::Dummy(ImVec2(0, 6));
      std::string question = "Switch " + g.title + " to " + inputName(v) + "?";
      if (g.viaPeer) question += " Relayed via " + peerDisplayName(snapshot, g.relayPeerId) + ".";
      ImGui::PushTextWrapPos(0.0f);
      kit::layoutText(question, ImGui::GetStyleColorVec4(ImGuiCol_Text), "question");
      ImGui::PopTextWrapPos();
      ImGui::Dummy(ImVec2(0, 4));
      // Consent is needed only for a direct DDC/CI port while writes are disallowed; relayed
      // switches skip it.
      const bool enableFirst = g.localDdc && !writesAllowed;
      if (primaryButton(enableFirst ? "Enable & Switch" : "Switch input", ImVec2(0, 0), false)) {
        bool allowed = true;
        if (enableFirst) {
          // The config edit is made ready from the snapshot before the flag is set and saved.
          state.ensureConfigEdit(snapshot);
          state.configEdit.allow_monitor_writes = true;
          allowed = saveConfigEdits(agent, state, now);
        }
        // Consent that was not stored switches nothing; the question stays
        // under the save's error toast.
        if (allowed) {
          std::string error;
          if (agent.switchMonitorInput(g.id, v, error)) {
            // The snapshot passed is from before the switch, so the toast waits for a newer switch
            // record instead of reading the last one as its result.
            state.showToastUntilResult(now, "Switching to " + inputName(v), awaitMonitorSwitch(snapshot, g.id));
          } else {
            state.showToast(now, error, true);
          }
          // Cleared after an attempt whether the call succeeded or failed, so the question closes
          // either way.
          clearPendingChoice(state);
        }
      }
      ImGui::SameLine(0, 8);
      if (secondaryButton("Cancel", ImVec2(0, 0), false, 0, false)) clearPendingChoice(state);
    }
  } else {
    spacedSeparator(4);
    secondaryText(
        "This port does not pass DDC/CI commands. Connect a paired computer with DDC/CI support to relay switching.",
        11.5f);
  }

  const core::MonitorSwitchStatus& last = snapshot.monitorSwitch;
  // Only the agent's last switch is shown, under the card whose id it names.
  if (last.state != core::MonitorSwitchState::idle && last.monitorId == g.id) {
    spacedSeparator(4);
    const SwitchStatusLine line = switchStatusLine(last, p);
    dotText(line.text, line.color);
    if (!last.message.empty()) secondaryText(humanizeInputCodes(last.message), 11);
    const bool running = last.state == core::MonitorSwitchState::switching ||
                         last.state == core::MonitorSwitchState::switchingBack;
    // Undo is offered once the switch is no longer running and was not itself a switch back, only
    // on a direct DDC/CI port, and only when a source input was recorded.
    if (!running && last.state != core::MonitorSwitchState::switchedBack && g.localDdc && last.fromInput != 0) {
      const std::string undo = "Undo -> " + inputName(last.fromInput);
      if (linkButton(undo.c_str())) {
        std::string error;
        // Failure becomes an error toast; success changes nothing here, and later snapshots update
        // the status line.
        if (!agent.revertMonitorInput(error)) state.showToast(now, error, true);
      }
    }
  }

  ImGui::Dummy(ImVec2(0, 8));
  if (secondaryButton("Configure workstation", ImVec2(0, 32), true, Sliders, false)) {
    openWorkstationDialog(state, snapshot);
  }
}

void drawNoDisplaysCard(const core::AgentSnapshot& snapshot, const Palette& p) {
  cardHeader(Display, "No external displays detected",
             "Attach an external monitor or pair a computer with DDC/CI displays.", p.textMuted);
  row("Backend", snapshot.monitorBackend);
  row("Write safety", snapshot.monitorWritesAllowed ? "Allowed" : "Protected");
}

void drawRavOzeradeCard(const core::AgentSnapshot& snapshot, UiState& state, const Palette& p) {
  const ReceiverStatus status = ravOzeradeReceiverStatus();
  cardHeader(NetworkDisplay, "Network Virtual Display", "Extend a computer over the local network.", p.accent);
  // Falls back to "Mac" with no paired peer; otherwise the first paired peer in snapshot order.
  std::string host = "Mac";
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (peer.paired) {
      host = peerDisplayName(snapshot, peer.peerId);
      break;
    }
  }
  row("Status", status.running ? "Active" : "Inactive");
  row("Host -> receiver", host + " -> " + thisComputerName(snapshot));
  // The mode comes from the UI state's chosen resolution, not from the snapshot.
  row("Mode", ravOzeradeModeText(state.ravOzeradeResolution));
  // The stream text shows only while the receiver runs and has something to say.
  if (status.running && !status.status.empty()) row("Stream", status.status);
  ImGui::Dummy(ImVec2(0, 10));
  if (primaryButton("Configure display", ImVec2(0, 34), true)) openNetworkDisplayDialog(state, snapshot);
}

void drawRouteMapCard(const core::AgentSnapshot& snapshot, const Palette& p) {
  cardHeader(Apps, "Route map & diagnostics", "Optional multi-computer monitor cabling rules.", p.textMuted);
  std::vector<std::string> keys;
  for (const display::RouteEntry& entry : snapshot.routes) keys.push_back(entry.monitor_key);
  // The map is built from these same keys, so each lookup below names a key that was passed in.
  const std::map<std::string, std::string> shortKeys = distinctShortIds(keys);
  for (const display::RouteEntry& entry : snapshot.routes) {
    // The monitor's name is preferred; its shortened key stands in when the name is empty.
    std::string text = entry.monitor_name.empty() ? shortKeys.at(entry.monitor_key) : entry.monitor_name;
    if (entry.input) text += " (" + inputName(*entry.input) + ")";
    // Keys of one model differ at their end: shortened in the middle, 66
    // keys sharing a long start still read apart.
    infoRow(entry.computer.c_str(), text, false, true, 120, true);
  }
  // Explains the empty map instead of leaving the card bare.
  if (snapshot.routes.empty()) {
    secondaryText(
        "No custom route map loaded. Direct DDC/CI switching, Follow keyboard, and Scenes work automatically.",
        11.5f);
  }
  // Limitations get their own separated block, only when there are any.
  if (!snapshot.monitorLimitations.empty()) {
    spacedSeparator(4);
    for (const std::string& text : snapshot.monitorLimitations) secondaryText(text, 11);
  }
}

}  // namespace zorvane::ui
