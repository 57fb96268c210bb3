/*
 * Draws the Home page once per frame from an agent snapshot. drawHomePage builds HomeValues once
 * and hands it to each section in turn, top to bottom: header, pairing prompt, overview title,
 * overview card, workspace controls, quick scenes and the connection card. The sections keep no
 * state of their own. Clicks either write to UiState (the current page, the selected monitor,
 * toasts) or call an agent action, and the result shows in later frames' snapshots.
 */
#include "app/src/ui/pages/home_page.h"

#include <algorithm>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/actions.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/model/toast_results.h"
#include "app/src/ui/pages/common/open_dialogs.h"
#include "app/src/ui/pages/computers/computers_cards.h"
#include "app/src/ui/pages/home/home_panels.h"
#include "app/src/ui/pages/home/stage_view.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {

namespace {

// Measures under the same face and size the label is later drawn with, so widths that are computed
// ahead for right-aligned badges and fixed-size buttons match what is drawn.
float textWidth(FontFace face, float size, const std::string& text) {
  FontScope font(face, size);
  return kit::textSize(text).x;
}

void drawHeader(const HomeValues& v) {
  const Palette& p = palette();
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  sectionLabel("YOUR WORKSPACE", p.accent);
  ImGui::Dummy(ImVec2(0, 2));
  {
    FontScope font(FontFace::Bold, 25);
    kit::layoutText(timeOfDayGreeting(), ImGui::GetStyleColorVec4(ImGuiCol_Text), "greeting");
  }
  ImGui::Dummy(ImVec2(0, 1));
  secondaryText(v.anyOnline ? "Your workstation is connected and ready."
                            : "Ready on your local network. Pair another computer to extend your workspace.",
                12.5f);
  ImGui::EndGroup();
  // Taken right after EndGroup, before the badge is placed, so it is the bottom of the text block
  // alone.
  const float bottom = ImGui::GetItemRectMax().y;
  if (avail > 520) {
    const std::string label = v.anyOnline ? "WORKSPACE ONLINE" : "LOCAL READY";
    // The pill is the label's width plus 34 px of padding, pinned to the right edge 20 px below
    // the top; at 520 px or less it is left out.
    const float w = textWidth(FontFace::Bold, 10.5f, label) + 34;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + avail - w, origin.y + 20));
    pillBadge(label, v.anyOnline ? p.accent : p.success);
  }
  // Placing the badge moved the cursor, so layout resumes 10 px under the text block rather than
  // after the badge.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom + 10));
}

void drawPairingPrompt(const core::AgentSnapshot& snapshot, UiState& state) {
  // Only the first waiting request: the Computers page lists them all.
  const auto it = std::find_if(snapshot.peers.begin(), snapshot.peers.end(),
                               [](const core::PeerStatus& peer) { return !peer.pairingCode.empty(); });
  // Nothing is drawn, not even the spacer, when no peer has a pairing code.
  if (it == snapshot.peers.end()) return;
  const Palette& p = palette();
  if (CardScope card("home_pair", 0, 12, ImVec2(18, 14)); card) {
    cardHeader(Laptop, "Pairing request from " + pairingPeerName(*it),
               "Confirm only if both screens show the same 6-digit code.", p.warning);
    {
      FontScope mono(FontFace::Mono, 22);
      kit::layoutText(groupedPairingCode(it->pairingCode), p.accent, "code");
    }
    ImGui::SameLine(0, 18);
    // Only switches to the Computers page; the code is confirmed there.
    if (primaryButton("Review & Confirm", ImVec2(0, 0), false)) state.page = PageComputers;
  }
  ImGui::Dummy(ImVec2(0, 12));
}

void drawOverviewTitle(const HomeValues& v) {
  const float lineStart = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  {
    FontScope font(FontFace::Bold, 13.5f);
    kit::layoutText("Workstation overview", ImGui::GetStyleColorVec4(ImGuiCol_Text), "title");
  }
  ImGui::SameLine();
  FontScope font(FontFace::Regular, 11.5f);
  const std::string summary = overviewSummary(v.computerCount, static_cast<int>(v.groups.size()));
  const float width = kit::textSize(summary).x;
  // Right-aligns the summary, but keeps it at least 12 px after the title. For example, with avail
  // 600, a line start of 0 and a 150 px summary it sits at x 450, unless the title already reaches
  // past 438.
  ImGui::SetCursorPosX(std::max(lineStart + avail - width, ImGui::GetCursorPosX() + 12));
  kit::layoutText(summary, palette().textMuted, "summary");
}

void drawOwnerRow(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  const std::string label = "Controlling: " + keyboardOwnerName(snapshot);
  const float first = textWidth(FontFace::Semibold, 13, "Switch control") + 48;
  const float second = textWidth(FontFace::Semibold, 13, "Configure workstation") + 48;
  const float avail = ImGui::GetContentRegionAvail().x;
  // The two buttons keep their room: a long name is shortened in the chip.
  const float chip = std::min(textWidth(FontFace::Semibold, 13, label) + 42, avail - (10 + first + 10 + second));
  const float needed = chip + 10 + first + 10 + second;
  // Leftover width is split on both sides, so the row is centred.
  if (avail > needed) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - needed) * 0.5f);
  if (chipButton("##owner_chip", Keyboard, label, true, chip)) state.page = PageInput;
  ImGui::SameLine(0, 10);
  if (secondaryButton("Switch control", ImVec2(first, 34), true, Handoff, false)) {
    switchControlAction(agent, snapshot, state, now);
  }
  ImGui::SameLine(0, 10);
  if (secondaryButton("Configure workstation", ImVec2(second, 34), true, Sliders, false)) {
    openWorkstationDialog(state, snapshot);
  }
}

void drawOverviewCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, const HomeValues& v,
                      UiState& state, double now) {
  CardScope card("home_overview", 0, 13, ImVec2(18, 18));
  if (!card) return;
  const StageComputer local = stageLocal(snapshot, v);
  StageComputer peer;
  if (v.primaryPeer != nullptr) peer = stagePeer(snapshot, v);
  const std::string clicked = drawStageView(local, v.primaryPeer != nullptr ? &peer : nullptr,
                                            stageMonitors(snapshot, v), state.selectedMonitor);
  // A clicked monitor becomes the selection and opens the workstation dialog in the same frame.
  if (!clicked.empty()) {
    state.selectedMonitor = clicked;
    openWorkstationDialog(state, snapshot);
  }
  ImGui::Dummy(ImVec2(0, 12));
  drawOwnerRow(agent, snapshot, state, now);
  ImGui::Dummy(ImVec2(0, 14));
  const float avail = ImGui::GetContentRegionAvail().x;
  // From 580 px the two panels sit side by side, each half the width less the 14 px gap (800 gives
  // 393 each); below that they stack at full width.
  if (avail >= 580) {
    const float width = (avail - 14) / 2;
    drawConnectedComputersPanel(width, agent, snapshot, v, state);
    ImGui::SameLine(0, 14);
    drawMonitorsPanel(width, snapshot, v, state);
  } else {
    drawConnectedComputersPanel(avail, agent, snapshot, v, state);
    ImGui::Dummy(ImVec2(0, 10));
    drawMonitorsPanel(avail, snapshot, v, state);
  }
}

void drawQuickScenes(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  // With no scenes, neither the card nor its leading spacer is drawn.
  if (snapshot.scenes.empty()) return;
  ImGui::Dummy(ImVec2(0, 16));
  CardScope card("home_scenes", 0, 12, ImVec2(18, 14));
  if (!card) return;
  cardHeader(Layers, "Quick Scenes", snapshot.sceneRunning ? "Running scene..." : "One-click workspace transitions",
             palette().accent);
  // The screen x of the card's right content edge, taken once before any button moves the cursor.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const core::Scene& scene : snapshot.scenes) {
    // Buttons that no longer fit on the line start the next one.
    float width = 0;
    {
      FontScope font(FontFace::Semibold, 13);
      width = kit::textSize(scene.name).x + 28;
    }
    // The first button never wraps. Each later one is first placed on the same line, then moved to
    // a new line if its end would pass the right edge.
    if (!first) {
      ImGui::SameLine(0, 8);
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    first = false;
    // Scoped by scene id, so two scenes with the same name still get distinct button ids.
    IdScope scope(scene.id);
    ImGui::BeginDisabled(snapshot.sceneRunning);
    const bool clicked = secondaryButton(scene.name.c_str(), ImVec2(0, 32), false, 0, false);
    ImGui::EndDisabled();
    if (clicked) {
      // When activateScene refuses, the toast says another scene is running; when it accepts, the
      // toast lasts until awaitScene sees the result.
      if (agent.activateScene(scene.id)) {
        state.showToastUntilResult(now, "Running " + scene.name, awaitScene(snapshot, scene.id));
      } else {
        state.showToast(now, "Another scene is running", false);
      }
    }
  }
  if (snapshot.lastScene) {
    ImGui::Dummy(ImVec2(0, 4));
    // A failure's reason comes at the end of the summary: it wraps inside
    // the card rather than running past its edge.
    WrapScope wrap;
    secondaryText(snapshot.lastScene->summary, 11.5f);
  }
}

}  // namespace

void drawHomePage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  state.ensureConfigEdit(snapshot);
  const HomeValues v = homeValues(snapshot);
  drawHeader(v);
  drawPairingPrompt(snapshot, state);
  drawOverviewTitle(v);
  ImGui::Dummy(ImVec2(0, 6));
  drawOverviewCard(agent, snapshot, v, state, now);
  drawWorkspaceControls(agent, snapshot, v, state, now);
  drawQuickScenes(agent, snapshot, state, now);

  ImGui::Dummy(ImVec2(0, 16));
  const Palette& p = palette();
  // Any computer online gives "Stable"; paired computers but none online gives "Waiting for peer"
  // in the warning colour; otherwise "Local ready".
  std::string status = "Local ready";
  if (v.anyOnline) {
    status = "Stable";
  } else if (v.pairedCount > 0) {
    status = "Waiting for peer";
  }
  // The second argument is true when a computer is online or the snapshot has a nonzero port.
  connectionCard(v.computerCount, v.anyOnline || snapshot.port != 0, status,
                 (!v.anyOnline && v.pairedCount > 0) ? p.warning : p.success);
}

}  // namespace zorvane::ui
