/*
 * Derives the Home page's values from one frame's snapshot and draws the page's panels from them.
 * homeValues runs first, and its HomeValues, which holds pointers into the snapshot, feeds the
 * stage records (stageLocal, stagePeer, stageMonitors), the connected-computers and monitors
 * panels, and the workspace controls. A click either calls the agent (focus handoff, returning
 * focus, giving control back, the clipboard switch) or changes the UiState page or selected
 * monitor. Nothing here keeps state between frames.
 */
#include "app/src/ui/pages/home/home_panels.h"

#include <ctime>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/actions.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/pages/common/open_dialogs.h"
#include "app/src/ui/pages/common/page_parts.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {

namespace {

constexpr const char* kDot = " \xC2\xB7 ";

void boldTitle(const std::string& text, float size) {
  FontScope font(FontFace::Bold, size);
  kit::layoutText(text, ImGui::GetStyleColorVec4(ImGuiCol_Text), "title");
}

// The panel fill is the theme background at 36% opacity in dark mode and 45% in light mode.
ImVec4 panelBackground(const Palette& p) { return withAlpha(p.bg, p.dark ? 0.36f : 0.45f); }

}  // namespace

bool HomeValues::holdsKeyboard(const core::AgentSnapshot& snapshot, const std::string& peerId) const {
  // A peer holds the keyboard when this computer routes input remotely with focus on that peer, or
  // when that peer controls this computer; with neither flag set, no peer holds it.
  return (controlling && snapshot.router.focusPeer == peerId) || (controlled && snapshot.router.controlledBy == peerId);
}

HomeValues homeValues(const core::AgentSnapshot& snapshot) {
  HomeValues v;
  v.anyOnline = anyPeerOnline(snapshot);
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (!peer.paired) continue;
    ++v.pairedCount;
    // connectedCount starts at 1 for this computer, so two Online paired peers give 3.
    if (peer.state == core::PeerState::Online) ++v.connectedCount;
    // The first Online paired peer, else the first paired peer.
    if (v.primaryPeer == nullptr ||
        (v.primaryPeer->state != core::PeerState::Online && peer.state == core::PeerState::Online)) {
      // A later Online peer replaces an offline pick but never an earlier Online one: paired peers
      // offline A, Online B, Online C give B.
      v.primaryPeer = &peer;
    }
  }
  // Adds this computer, so the count is at least 1 even with no paired peers.
  v.computerCount = v.pairedCount + 1;
  v.controlling = snapshot.router.state == core::RouterState::Remote;
  // Controlled only when not controlling, so the two flags are never both true.
  v.controlled = !v.controlling && !snapshot.router.controlledBy.empty();
  v.ownName = stripLocalSuffix(snapshot.displayName);
  // The groups point into the snapshot's monitor rows, so they are valid only for this frame.
  v.groups = buildDisplaysModel(snapshot);
  return v;
}

const char* greetingForHour(int hour) {
  // Boundaries: hour 11 gives morning, 12 and 17 give afternoon, 18 gives evening; negative hours
  // fall to morning and hours above 23 fall to evening.
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

const char* timeOfDayGreeting() {
  const std::time_t now = std::time(nullptr);
  // The C library's shared result is read at once, on the UI thread, the
  // only reader of the local time in the program.
  const std::tm* local = std::localtime(&now);
  // If localtime fails, hour 12 is used, which gives "Good afternoon".
  return greetingForHour(local != nullptr ? local->tm_hour : 12);
}

std::string overviewSummary(int computerCount, int groupCount) {
  // Zero groups still count as one monitor: (1, 0) reads "1 computer" and "1 monitor", while (3,
  // 2) reads "3 computers" and "2 monitors".
  const int monitors = groupCount < 1 ? 1 : groupCount;
  return std::to_string(computerCount) + (computerCount == 1 ? " computer" : " computers") + kDot +
         std::to_string(monitors) + (monitors == 1 ? " monitor" : " monitors");
}

StageComputer stageLocal(const core::AgentSnapshot& snapshot, const HomeValues& v) {
  // This computer is always online, and it holds the keyboard only when it is neither controlling
  // a peer nor being controlled.
  return StageComputer{v.ownName, snapshot.platformName, true, !v.controlling && !v.controlled};
}

StageComputer stagePeer(const core::AgentSnapshot& snapshot, const HomeValues& v) {
  // Requires a non-null primaryPeer, that is, at least one paired peer.
  const core::PeerStatus& peer = *v.primaryPeer;
  // An empty platform becomes "macos", which the stage draws as the compact desktop.
  return StageComputer{peerDisplayName(snapshot, peer.peerId), peer.platform.empty() ? "macos" : peer.platform,
                       peer.state == core::PeerState::Online, v.holdsKeyboard(snapshot, peer.peerId)};
}

std::vector<StageMonitor> stageMonitors(const core::AgentSnapshot& snapshot, const HomeValues& v) {
  std::vector<StageMonitor> out;
  for (const DisplayGroup& g : v.groups) {
    std::string detail;
    // The detail prefers the current input's name, then the local connector label, then a generic
    // label; the branch below appends how the monitor is reached.
    if (g.currentInput) {
      detail = inputName(*g.currentInput);
    } else if (g.local != nullptr) {
      detail = connectorLabel(g.local->connector);
    } else {
      detail = "External display";
    }
    if (g.localDdc) {
      detail += kDot + std::string("DDC/CI");
    } else if (g.viaPeer) {
      detail += kDot + std::string("via ") + peerDisplayName(snapshot, g.relayPeerId);
    } else {
      detail += kDot + std::string("Read-only");
    }
    out.push_back(StageMonitor{g.id, g.title, detail, g.titleTagSize});
  }
  return out;
}

void drawConnectedComputersPanel(float width, core::AgentControl& agent, const core::AgentSnapshot& snapshot,
                                 const HomeValues& v, UiState& state) {
  const Palette& p = palette();
  PanelScope panel("##ov_comps", width, ImVec2(14, 14), 10, panelBackground(p), p.border);
  // The title counts what it names: the computers connected now (an
  // offline peer is listed below it all the same).
  boldTitle("Connected computers (" + std::to_string(v.connectedCount) + ")", 12.5f);
  ImGui::Dummy(ImVec2(0, 6));

  // The default status applies when input stays here; while controlling a peer, this computer is
  // shown as ready to take focus back.
  std::string localStatus = "Currently controlling keyboard and mouse";
  if (v.controlled) {
    localStatus = "Controlled by " + peerDisplayName(snapshot, snapshot.router.controlledBy);
  } else if (v.controlling) {
    localStatus = "Ready for handoff";
  }
  // The local tile is highlighted only when it holds the keyboard itself. A click takes focus back
  // while controlling a peer; otherwise it opens the Computers page.
  if (listTile("##comp_local", platformIconKind(snapshot.platformName), v.ownName,
               platformLabel(snapshot.platformName) + kDot + localStatus, "Online", p.success,
               !v.controlling && !v.controlled)) {
    if (v.controlling) {
      agent.returnFocusToLocal();
    } else {
      state.page = PageComputers;
    }
  }
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (!peer.paired) continue;
    ImGui::Dummy(ImVec2(0, 4));
    // A per-peer ID scope keeps the repeated "##comp_peer" id unique.
    IdScope scope(peer.peerId);
    const bool online = peer.state == core::PeerState::Online;
    const bool holds = v.holdsKeyboard(snapshot, peer.peerId);
    // Precedence: holding the keyboard beats being online, which beats the offline default.
    std::string status = "Offline \xE2\x80\x94 reconnecting";
    if (holds) {
      status = "Currently controlling keyboard and mouse";
    } else if (online) {
      status = "Ready for handoff";
    }
    const std::string platform = peer.platform.empty() ? "Trusted computer" : platformLabel(peer.platform);
    if (listTile("##comp_peer", platformIconKind(peer.platform), peerDisplayName(snapshot, peer.peerId),
                 platform + kDot + status, online ? "Online" : ui::peerStateName(peer.state), peerStateColor(peer.state),
                 holds)) {
      // An offline peer opens the Computers page, the peer controlling this computer is given
      // control back, and any other online peer is offered focus.
      if (!online) {
        state.page = PageComputers;
      } else if (v.controlled && snapshot.router.controlledBy == peer.peerId) {
        (void)agent.giveControlBack();
      } else {
        agent.offerFocusTo(peer.peerId);
      }
    }
  }
  // The pairing prompt appears only when no peer is paired.
  if (v.pairedCount == 0) {
    ImGui::Dummy(ImVec2(0, 4));
    if (listTile("##comp_add", Laptop, "Pair another computer", "Turn on Allow pairing on both PC and Mac", "Set up",
                 p.warning, false)) {
      state.page = PageComputers;
    }
  }
}

void drawMonitorsPanel(float width, const core::AgentSnapshot& snapshot, const HomeValues& v, UiState& state) {
  const Palette& p = palette();
  PanelScope panel("##ov_mons", width, ImVec2(14, 14), 10, panelBackground(p), p.border);
  boldTitle("Monitors (" + std::to_string(v.groups.size()) + ")", 12.5f);
  ImGui::Dummy(ImVec2(0, 6));
  bool first = true;
  for (const DisplayGroup& g : v.groups) {
    if (!first) ImGui::Dummy(ImVec2(0, 4));
    first = false;
    IdScope scope(g.id);
    // The owner is this computer for a local group and the relaying peer for a relayed one;
    // anything else reads "Peer".
    std::string owner = "Peer";
    if (g.local != nullptr) {
      owner = v.ownName;
    } else if (g.viaPeer) {
      owner = peerDisplayName(snapshot, g.relayPeerId);
    }
    std::string subtitle = owner;
    if (g.currentInput) subtitle += kDot + inputName(*g.currentInput);
    if (g.localDdc) {
      subtitle += kDot + std::string("DDC/CI");
    } else if (g.viaPeer) {
      subtitle += kDot + std::string("Relayed");
    }
    // Green marks a monitor that can be switched (local DDC/CI or relayed), amber one that cannot.
    // A click records the selection and opens the Displays page.
    if (listTile("##mon_row", Display, g.title, subtitle, "", (g.localDdc || g.viaPeer) ? p.success : p.warning,
                 g.id == state.selectedMonitor)) {
      state.selectedMonitor = g.id;
      state.page = PageDisplays;
    }
  }
  // The && short-circuits, so the empty-state tile is drawn only when there are no groups.
  if (v.groups.empty() && listTile("##mon_empty", Display, "No external monitors detected",
                                   "Click to inspect display backend & virtual displays", "", p.textMuted, false)) {
    state.page = PageDisplays;
  }
}

void drawWorkspaceControls(core::AgentControl& agent, const core::AgentSnapshot& snapshot, const HomeValues& v,
                           UiState& state, double now) {
  const Palette& p = palette();
  ImGui::Dummy(ImVec2(0, 18));
  boldTitle("Workspace controls", 13.5f);
  ImGui::Dummy(ImVec2(0, 8));
  const float avail = ImGui::GetContentRegionAvail().x;
  // Available width 800 gives 3 columns, 600 gives 2, and 400 gives 1.
  const int columns = avail >= 760 ? 3 : (avail >= 480 ? 2 : 1);
  // The gaps of 14 px are taken out first: 800 px across 3 columns gives (800 - 28) / 3 ≈ 257.3 px
  // per card.
  const float cardWidth = (avail - static_cast<float>(columns - 1) * 14.0f) / static_cast<float>(columns);
  const ImVec2 size(cardWidth, 148);
  // Called each frame before the receiver status is read.
  initReceivers();
  const ReceiverStatus receiver = ravOzeradeReceiverStatus();

  ImGui::BeginGroup();
  if (FixedCardScope card("wc_kbd", size); card) {
    cardHeader(Keyboard, "Keyboard & Mouse", "", p.accent);
    secondaryLine("Current owner: " + keyboardOwnerName(snapshot), 11.5f);
    secondaryText(std::string("Automatic handoff: ") + (snapshot.config.input_source ? "Enabled" : "Paused"), 11.5f);
    ImGui::SetCursorPosY(98);
    if (primaryButton("Switch control", ImVec2(0, 34), true)) switchControlAction(agent, snapshot, state, now);
    ImGui::SameLine();
    // The status dot sits 36 px in from the card's right edge, level with the button.
    ImGui::SetCursorPos(ImVec2(cardWidth - 36, 107));
    statusDot(snapshot.config.input_source ? p.success : p.textMuted, true, 3.5f);
  }
  ImGui::EndGroup();
  // The second card stays on the first row whenever there are at least 2 columns.
  if (columns >= 2) {
    ImGui::SameLine(0, 14);
  } else {
    ImGui::Dummy(ImVec2(0, 12));
  }

  ImGui::BeginGroup();
  if (FixedCardScope card("wc_nd", size); card) {
    cardHeader(NetworkDisplay, "Network Virtual Display", "", p.accent);
    const std::string host = v.primaryPeer != nullptr ? peerDisplayName(snapshot, v.primaryPeer->peerId) : "Mac";
    secondaryText(std::string("Status: ") + (receiver.running ? "Active" : "Inactive"), 11.5f);
    secondaryLine("Host: " + host + kDot + "Receiver: " + v.ownName, 11.5f);
    ImGui::SetCursorPosY(98);
    if (secondaryButton("Configure display", ImVec2(0, 34), false, 0, true)) openNetworkDisplayDialog(state, snapshot);
  }
  ImGui::EndGroup();
  // Only with 3 columns does the clipboard card share the row; with 2 it wraps below the first
  // two.
  if (columns == 3) {
    ImGui::SameLine(0, 14);
  } else {
    ImGui::Dummy(ImVec2(0, 12));
  }

  ImGui::BeginGroup();
  if (FixedCardScope card("wc_clip", size); card) {
    cardHeader(Clipboard, "Clipboard synchronization", "", p.accent);
    secondaryText(std::string("Status: ") + (snapshot.clipboardSettings.enabled ? "Active" : "Paused"), 11.5f);
    const std::string& lastEvent = snapshot.clipboardStats.lastEvent;
    secondaryLine("Last sync: " + (lastEvent.empty() ? std::string("Ready") : clipboardEventText(snapshot)),
                  11.5f);
    ImGui::SetCursorPosY(104);
    secondaryText("Share copied content", 11.5f);
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(cardWidth - 54, 102));
    // A copy: the switch shows the agent's flag again from the next frame.
    bool enabled = snapshot.clipboardSettings.enabled;
    if (toggleSwitch("home_clip_sw", &enabled)) {
      // Passes the images setting unchanged, so only text sharing follows the switch.
      agent.setClipboardSync(enabled, snapshot.clipboardSettings.images);
      state.showToast(now, enabled ? "Clipboard synchronization enabled" : "Clipboard synchronization paused", false);
    }
  }
  ImGui::EndGroup();
}

}  // namespace zorvane::ui
