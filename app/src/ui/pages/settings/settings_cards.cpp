/*
 * Draws the Settings page's cards for the General, Diagnostics and Logs tabs, along with the text
 * helpers behind the log view and the peer rows. Cards that change a setting write into
 * state.configEdit, the edit copy of the config, and then call saveConfigEdits to store it,
 * showing a toast only where a message matters; the open-at-login switch goes to the agent
 * directly instead. The updates card reads one UpdateManager status per frame and picks its
 * labels, colours and main button from it. The logs tab asks the logger for its recent entries
 * every frame, turns them into coloured lines through logLines and formatLogTime, and draws them
 * in a scrolling child window.
 */
#include "app/src/ui/pages/settings/settings_cards.h"

#include <algorithm>
#include <ctime>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/actions.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/modals/modals.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/updates/update_manager.h"
#include "app/src/ui/updates/update_source.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/third_party_notices.h"

namespace zorvane::ui {
namespace {

// The value column handed to infoRow by every row these cards draw.
constexpr float kValueColumn = 120.0f;

void row(const char* label, const std::string& value, bool mono) { infoRow(label, value, mono, true, kValueColumn); }

void gap(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// Turns an UpdateManager state into the Status row's text; any value not listed here reads "Ready
// to check".
const char* updateStateLabel(int state) {
  switch (state) {
    case Checking: return "Checking...";
    case UpToDate: return "Up to date";
    case UpdateAvailable: return "Update available";
    case Downloading: return "Downloading update...";
    case ReadyToInstall: return "Ready to install";
    case CheckFailed: return "Check failed";
    default: return "Ready to check";
  }
}

// Text that wraps at the card's inner edge, in one colour.
void wrappedText(const std::string& text, const ImVec4& color, const char* role) {
  ImGui::PushTextWrapPos(0.0f);
  kit::layoutText(text, color, role);
  ImGui::PopTextWrapPos();
}

}  // namespace

// The button flips state.dark and the edit copy's dark_mode together, so the theme on screen and
// the saved config agree. If the save fails, only state.dark is flipped back here.
void drawAppearanceCard(core::AgentControl& agent, UiState& state, double now) {
  const Palette& p = palette();
  cardHeader(IconKind::Theme, "Appearance", "Choose the appearance that works best for your workspace.", p.accent);
  row("Current theme", state.dark ? "Dark" : "Light", false);
  gap(10);
  if (secondaryButton(state.dark ? "Switch to light theme" : "Switch to dark theme", ImVec2(0, 34), true,
                      IconKind::Theme, false)) {
    state.dark = !state.dark;
    state.configEdit.dark_mode = state.dark;
    // The theme a failed save did not store is not kept on screen either.
    if (!saveConfigEdits(agent, state, now)) state.dark = !state.dark;
  }
}

// The counts come ready-made from the caller. The General tab passes the paired peers plus this
// computer, and at least one monitor. This card only shows them and opens the workstation modal.
void drawWorkstationCard(const core::AgentSnapshot& snapshot, UiState& state, int trustedComputers, int monitors) {
  const Palette& p = palette();
  cardHeader(IconKind::Display, "Workstation", "Review monitor inputs and handoff behavior.", p.accent);
  row("Trusted computers", std::to_string(trustedComputers), false);
  row("Connected monitors", std::to_string(monitors), false);
  gap(10);
  if (primaryButton("Configure workstation", ImVec2(0, 34), false)) openWorkstationModal(state, snapshot);
}

void drawConnectionHealthCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                              double now) {
  const Palette& p = palette();
  cardHeader(IconKind::Wifi, "Connection health", "All devices communicate directly on your local network.",
             p.accent);
  // One online peer is enough for the "Connected" and "Stable" wording. With none, the rows read
  // "Listening" and "Ready".
  const bool online = anyPeerOnline(snapshot);
  row("Local network", online ? "Connected" : "Listening", false);
  row("Connection", online ? "Stable" : "Ready", false);
  spacedSeparator(4);
  // toggleRow writes straight into the edit copy's udp_beacon, and the copy is saved only when it
  // reports a change.
  if (toggleRow("udp_disc", "Find computers automatically", "UDP 47804 local network discovery.",
                &state.configEdit.udp_beacon)) {
    (void)saveConfigEdits(agent, state, now);
  }
}

void drawSystemSafetyCard(core::AgentControl& agent, UiState& state, double now) {
  const Palette& p = palette();
  core::Config& edit = state.configEdit;
  cardHeader(IconKind::Gear, "System & safety", "Startup behavior, computer identity, and DDC/CI permissions.",
             p.accent);
  if (toggleRow("tray_cl", "Keep running in system tray when closed", nullptr, &edit.close_to_tray)) {
    (void)saveConfigEdits(agent, state, now);
  }
  if (agent.canOpenAtLogin()) {
    // Read from the agent every frame rather than from the config, so after a failed
    // setOpenAtLogin the next frame shows whatever the agent reports.
    bool openAtLogin = agent.isOpenAtLoginEnabled();
    if (toggleRow("autostart", "Open at login", "Start Zorvane in the background.", &openAtLogin)) {
      std::string error;
      if (agent.setOpenAtLogin(openAtLogin, error)) {
        state.showToast(now, openAtLogin ? "Will open at login" : "Removed from login items", false);
      } else {
        state.showToast(now, "Autostart failed: " + error, true);
      }
    }
  }
  // A local copy, so switching on leaves the edit copy untouched until the consent dialog accepts.
  // Switching off writes false and saves at once.
  bool monitorWrites = edit.allow_monitor_writes;
  if (toggleRow("ddc_wr", "Allow DDC/CI monitor switching", "Send input-select commands to connected displays.",
                &monitorWrites)) {
    if (monitorWrites) {
      // Only the consent dialog turns monitor writes on.
      state.modal = ModalAllowMonitorSwitching;
    } else {
      edit.allow_monitor_writes = false;
      (void)saveConfigEdits(agent, state, now);
    }
  }

  spacedSeparator(4);
  secondaryText("Computer display name", 11.5f);
  ImGui::SetNextItemWidth(-1.0f);
  noteText(state.displayNameEdit);
  // sizeof gives the full capacity of the fixed char buffer, terminator included, so typing stops
  // at the buffer's end.
  const bool nameEdited = ImGui::InputText("##pref_name", state.displayNameEdit, sizeof(state.displayNameEdit));
  kit::recordLastItem("##pref_name", state.displayNameEdit, nameEdited);
  // The name is saved once, when the field is left after an edit, not on every keystroke. An
  // emptied field is never stored, and the config keeps its previous name.
  if (ImGui::IsItemDeactivatedAfterEdit() && state.displayNameEdit[0] != '\0') {
    edit.display_name = state.displayNameEdit;
    // A failed save keeps its error toast, which a success toast must not cover.
    if (saveConfigEdits(agent, state, now)) state.showToast(now, "Computer name saved", false);
  }

  secondaryText("TCP port (applies on restart)", 11.5f);
  ImGui::SetNextItemWidth(120.0f);
  int port = edit.port;
  // The edit copy follows the typing (kept within 16 bits); the allowed
  // range is applied when the field is left.
  const bool portEdited = ImGui::InputInt("##pref_port", &port, 0, 100);
  // For example, typing 70000 leaves 65535 in the edit copy.
  if (portEdited) edit.port = static_cast<std::uint16_t>(std::clamp(port, 0, 65535));
  kit::recordLastItem("##pref_port", std::to_string(edit.port), portEdited);
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    // This clamp decides what is stored. A typed 80 becomes 1024, while 8080 stays as it is.
    edit.port = static_cast<std::uint16_t>(std::clamp<int>(edit.port, 1024, 65535));
    if (saveConfigEdits(agent, state, now)) state.showToast(now, "Port saved. Restart Zorvane to apply.", false);
  }
}

void drawUpdatesCard(UpdateManager& manager, UiState& state, double now) {
  const Palette& p = palette();
  const UpdateStatus s = manager.status();
  // Busy covers checking and downloading; it disables the check button and changes its caption.
  const bool busy = s.state == Checking || s.state == Downloading;
  const bool highlight = s.state == UpdateAvailable || s.state == ReadyToInstall;
  cardHeader(IconKind::Refresh, "Software updates", "Check for new versions of Zorvane.",
             highlight ? p.accent : p.textMuted);
  row("Installed version", s.currentVersion, false);
  row("Distribution", s.storeInstall ? "Microsoft Store" : "Direct release", false);
  // Once an update is available or ready and the latest version is known, the row shows "v" plus
  // that version instead of the state label.
  row("Status",
      highlight && !s.latestVersion.empty() ? "v" + s.latestVersion + " available" : updateStateLabel(s.state),
      false);
  if (!s.message.empty()) {
    gap(3);
    wrappedText(s.message, s.state == CheckFailed ? p.danger : highlight ? p.accent : p.textMuted, "message");
  }
  if (s.state == Downloading) {
    gap(6);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The fill never drops below 5%, so the bar shows from the first frame. For example, progress
    // 0 on a 300-wide card fills 15.
    const float fill = width * std::clamp(s.progress, 0.05f, 1.0f);
    kit::fillRect(at, ImVec2(at.x + width, at.y + 8), p.inset, 4, "progress", "track");
    kit::fillRect(at, ImVec2(at.x + fill, at.y + 8), p.accent, 4, "progress", "fill");
    // Takes the bar's room in the layout: 10 high, for an 8-high bar.
    ImGui::Dummy(ImVec2(width, 10));
  }
  if (highlight && !s.releaseNotes.empty()) {
    gap(4);
    FontScope font(FontFace::Regular, 11.5f);
    wrappedText(s.releaseNotes, p.textMuted, "notes");
  }
  gap(10);
  ImGui::BeginDisabled(busy);
  const bool check = secondaryButton(busy ? "Checking..." : "Check for updates", ImVec2(0, 34), true,
                                     IconKind::Refresh, false);
  ImGui::EndDisabled();
  // The check starts only when not busy, so a click cannot begin a second check while one runs.
  if (check && !busy) manager.checkForUpdates();
  if (highlight) {
    ImGui::SameLine(0, 10);
    // Store installs come first, then a downloaded installer, then a direct download when an asset
    // URL exists, and otherwise the release page.
    const char* caption = s.storeInstall                 ? "Update in Microsoft Store"
                          : s.state == ReadyToInstall    ? "Launch installer"
                          : !s.assetUrl.empty()          ? "Download & Install"
                                                         : "Open release page";
    if (primaryButton(caption, ImVec2(0, 34), true)) {
      manager.installOrOpenUpdate();
      // s is the status from the start of the frame, so this toast follows the same choice as the
      // caption, made before installOrOpenUpdate acted.
      state.showToast(now,
                      s.storeInstall          ? "Opening Zorvane in Microsoft Store..."
                      : s.assetUrl.empty() && s.state != ReadyToInstall ? "Opening the release page..."
                                              : "Starting update...",
                      false);
    }
  } else if (s.storeInstall) {
    ImGui::SameLine(0, 10);
    if (linkButton("Open in Microsoft Store")) manager.installOrOpenUpdate();
  }
}

// Uses the window's own update manager held in state.updates.
void drawUpdatesCard(UiState& state, double now) { drawUpdatesCard(*state.updates, state, now); }

void drawAboutCard(UiState& state) {
  const Palette& p = palette();
  cardHeader(IconKind::Devices, "About Zorvane", "One Workspace. Multiple Computers.", p.accent);
  row("Version", "0.0.1", false);
  row("Website", productWebsite(), false);
  row("Privacy", "100% local LAN \u00b7 No cloud \u00b7 No telemetry", false);
  gap(6);
  if (linkButton(state.showNotices ? "Hide open-source notices" : "View open-source notices")) {
    state.showNotices = !state.showNotices;
  }
  if (state.showNotices) {
    gap(6);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 8));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, p.inset);
    if (ImGui::BeginChild("##notices", ImVec2(0, 200), true, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
      FontScope font(FontFace::Mono, 11);
      wrappedText(core::thirdPartyNotices(), ImGui::GetStyleColorVec4(ImGuiCol_Text), "notices");
    }
    // EndChild runs whatever BeginChild returned, as ImGui requires, and the style pushes are
    // popped after it in matching counts.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
  }
}

void drawSystemDiagnosticsCard(const core::AgentSnapshot& snapshot) {
  const Palette& p = palette();
  cardHeader(IconKind::Gear, "Local workstation", "Active backends and runtime identifiers.", p.accent);
  // The name loses its local suffix and is followed by the platform label in brackets.
  row("Computer", stripLocalSuffix(snapshot.displayName) + " (" + platformLabel(snapshot.platformName) + ")", false);
  row("Peer ID", shortPeerId(snapshot.selfPeerId), true);
  row("Network",
      "TCP " + std::to_string(snapshot.port) + " \u00b7 UDP " + (snapshot.config.udp_beacon ? "on" : "off"), true);
  row("Input", snapshot.captureBackend + " / " + snapshot.injectorBackend, true);
  row("Monitors", snapshot.monitorBackend + (snapshot.monitorWritesAllowed ? " (writes on)" : " (read-only)"), true);
  row("Clipboard", snapshot.clipboardBackend, true);
  row("Focus",
      std::string(core::routerStateName(snapshot.router.state)) + " (epoch " + std::to_string(snapshot.router.epoch) +
          ")",
      true);
  spacedSeparator(4);
  secondaryText("Data folder: " + snapshot.dataDir, 11);
}

std::string lastFrameText(std::int64_t lastActivityMs, std::int64_t nowMs) {
  // For example, a last activity at 1000 with now at 1250 gives "250 ms ago".
  if (lastActivityMs == 0 || lastActivityMs > nowMs) return "never";
  return std::to_string(nowMs - lastActivityMs) + " ms ago";
}

void drawPeerDiagnosticsCard(const core::AgentSnapshot& snapshot, const core::PeerStatus& peer) {
  cardHeader(platformIconKind(peer.platform), peerDisplayName(snapshot, peer.peerId), ui::peerStateName(peer.state),
             ui::peerStateColor(peer.state));
  row("Address", peer.address.empty() ? "-" : peer.address, true);
  // A negative round-trip time means none is known, and the row shows "-".
  row("Latency", peer.rttMs < 0 ? "-" : std::to_string(peer.rttMs) + " ms", true);
  row("Last frame", lastFrameText(peer.lastActivity, core::unixTimeMs()), true);
  // The Ready row appears only when the snapshot holds remote details for this peer id.
  const auto remote = snapshot.remotePeers.find(peer.peerId);
  if (remote != snapshot.remotePeers.end()) {
    row("Ready",
        std::string(remote->second.inputReady ? "Yes" : "No") + " \u00b7 " +
            countOf(remote->second.monitors.size(), "monitor", "monitors"),
        false);
  }
}

std::string formatLogTime(std::int64_t unixMs) {
  // The integer division drops the milliseconds, so 999 ms past a second still shows that second.
  const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  // The UI thread is the only caller, so localtime's shared buffer is safe.
  const std::tm* local = std::localtime(&seconds);
  // Either failure, localtime or strftime, yields an empty time, and the log line then begins with
  // its two blanks.
  if (local == nullptr) return {};
  char buffer[32] = {};
  if (std::strftime(buffer, sizeof(buffer), "%H:%M:%S", local) == 0) return {};
  return buffer;
}

std::vector<LogLine> logLines(const std::vector<core::LogEntry>& entries, const std::string& filter) {
  const Palette& p = palette();
  std::vector<LogLine> lines;
  // Sized for the case where the filter drops nothing.
  lines.reserve(entries.size());
  for (const core::LogEntry& entry : entries) {
    std::string text = formatLogTime(entry.tMs) + "  " + entry.component + "  " + entry.message;
    // The filter is tested against the whole joined text, so it can match the time or the
    // component as well as the message.
    if (!filter.empty() && text.find(filter) == std::string::npos) continue;
    const ImVec4 color = entry.level == core::LogLevel::Error  ? p.danger
                         : entry.level == core::LogLevel::Warn ? p.warning
                                                               : p.textMuted;
    lines.push_back(LogLine{std::move(text), color});
  }
  return lines;
}

void drawLogsTab(UiState& state) {
  const Palette& p = palette();
  if (beginCard("set_logs_card", 0, 12.0f, ImVec2(18.0f, 16.0f))) {
    // Leaves 130 for the Follow switch and its label, but the field is never narrower than 180.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 130.0f, 180.0f));
    const float lineTop = ImGui::GetCursorScreenPos().y;
    noteText(state.logFilter);
    const bool filterEdited = ImGui::InputTextWithHint("##lf", "Filter logs...", state.logFilter,
                                                       sizeof(state.logFilter));
    kit::recordLastItem("##lf", state.logFilter, filterEdited);
    // The switch and its label stand centred on the filter field's line.
    const float middle = lineTop + ImGui::GetFrameHeight() * 0.5f;
    ImGui::SameLine(0, 12);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, middle - 10.0f));
    toggleSwitch("as", &state.logFollow);
    ImGui::SameLine(0, 6);
    const ImVec2 labelSize = kit::textSize("Follow");
    const ImVec2 labelPos(ImGui::GetCursorScreenPos().x, middle - labelSize.y * 0.5f);
    kit::text(labelPos, ImGui::GetStyleColorVec4(ImGuiCol_Text), "Follow", "##follow", "follow");
    // Reserves the label's size in the layout, so the gap below starts under it.
    ImGui::Dummy(labelSize);
    gap(8);

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, p.inset);
    if (ImGui::BeginChild("##log_scroll", ImVec2(0, 400), true, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
      pushMonoFont(11.5f);
      // A child window keeps its own wrap position: without one here a long
      // line (a file's path, a long name) ran past the card, its end unread.
      WrapScope wrap;
      // The lines are rebuilt every frame from the logger's recent 800 entries, with the current
      // filter applied.
      for (const LogLine& line : logLines(core::Logger::instance().recent(800), state.logFilter)) {
        kit::layoutText(line.text, line.color, "line");
      }
      popFont();
      // Runs after the lines are drawn, so the cursor sits at their end and the view stays
      // scrolled to the newest line.
      if (state.logFollow) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
  }
  // endCard runs whatever beginCard returned, so every begin is paired.
  endCard();
}

}  // namespace zorvane::ui
