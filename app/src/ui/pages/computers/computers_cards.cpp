/*
 * Draws the Computers page's cards from an agent snapshot and turns their buttons into agent calls
 * and toasts. keyboardHolder reduces the router state to who drives whom; the local and
 * trusted-computer cards read it to label control, and the trusted card uses it to pick which
 * focus call its switch button makes. The small helpers format a pairing code, a peer name and a
 * dial port so cards share one rule for each. Every card but the pairing request draws into the
 * card scope its caller opened; the pairing request opens its own card and adds the gap after it.
 */
#include "app/src/ui/pages/computers/computers_cards.h"

#include <algorithm>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/actions.h"
#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {

namespace {

// Every row here uses a 120 px label column with wrapping on; only the monospace choice varies.
void row(const char* label, const std::string& value, bool mono = false) { infoRow(label, value, mono, true, 120); }

}  // namespace

KeyboardHolder keyboardHolder(const core::AgentSnapshot& snapshot) {
  KeyboardHolder h;
  // Controlling means the router is in its Remote state; controlled is set only when not
  // controlling and a controller id is present, so the two flags never hold together.
  h.controlling = snapshot.router.state == core::RouterState::Remote;
  h.controlled = !h.controlling && !snapshot.router.controlledBy.empty();
  h.focusPeer = snapshot.router.focusPeer;
  h.controller = snapshot.router.controlledBy;
  return h;
}

std::string groupedPairingCode(const std::string& code) {
  // Example: "123456" becomes "123 456"; "12" stays "12".
  if (code.size() <= 3) return code;
  return code.substr(0, 3) + " " + code.substr(3);
}

std::string pairingPeerName(const core::PeerStatus& peer) {
  return peer.name.empty() ? shortPeerId(peer.peerId) : stripLocalSuffix(peer.name);
}

// Example: a field of 0 dials port 1, and 70000 dials 65535.
unsigned short manualPortToDial(int field) { return static_cast<unsigned short>(std::clamp(field, 1, 65535)); }

void drawPairingRequestCard(core::AgentControl& agent, const core::PeerStatus& peer) {
  const Palette& p = palette();
  // Keyed by peer id so several requests' identical button labels stay apart.
  IdScope scope("pr_" + peer.peerId);
  if (CardScope card("comp_pair_req", 0, 12, ImVec2(18, 16)); card) {
    cardHeader(Laptop, "Pairing request \xC2\xB7 " + pairingPeerName(peer),
               "Confirm only if both screens display the exact same 6-digit code.", p.warning);
    {
      FontScope mono(FontFace::Mono, 28);
      kit::layoutText(groupedPairingCode(peer.pairingCode), p.accent, "code");
    }
    ImGui::Dummy(ImVec2(0, 6));
    // After the local confirmation the buttons give way to a waiting line, so this side cannot
    // answer twice.
    if (peer.localConfirmed) {
      secondaryText("Confirmed on this computer. Waiting for the other computer to confirm.", 12);
    } else {
      // The answer names the code drawn above: one given to a code that has
      // since been replaced counts for nothing.
      if (primaryButton("Codes match", ImVec2(0, 0), false)) agent.confirmPairing(peer.peerId, peer.pairingCode, true);
      ImGui::SameLine(0, 10);
      if (dangerButton("Reject", ImVec2(0, 0))) agent.confirmPairing(peer.peerId, peer.pairingCode, false);
    }
  }
  ImGui::Dummy(ImVec2(0, 12));
}

void drawLocalComputerCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                           double now) {
  const Palette& p = palette();
  const KeyboardHolder holder = keyboardHolder(snapshot);
  cardHeader(platformIconKind(snapshot.platformName), stripLocalSuffix(snapshot.displayName),
             platformLabel(snapshot.platformName) + " \xC2\xB7 This computer", p.accent);
  row("Connection", "Online");
  // With neither flag set this computer drives itself; while it drives a peer it reads as ready
  // for handoff.
  std::string keyboard = "Currently controlling";
  if (holder.controlled) {
    keyboard = "Controlled by " + peerDisplayName(snapshot, holder.controller);
  } else if (holder.controlling) {
    keyboard = "Ready for handoff";
  }
  row("Keyboard & mouse", keyboard);
  row("Peer ID", shortPeerId(snapshot.selfPeerId), true);
  row("Network port", "TCP " + std::to_string(snapshot.port), true);
  const DisplaysModel model = buildDisplaysModel(snapshot);
  // The primary display row appears only when the model's first group is attached to this
  // computer.
  if (!model.empty() && model.front().local != nullptr) row("Primary display", model.front().title);
  spacedSeparator(4);
  // Seeded from the snapshot every frame, so the toggle shows the agent's state; the toast names
  // the state just requested.
  bool open = snapshot.pairingMode;
  if (toggleRow("pm", "Allow pairing (2 min)", "Let another Zorvane computer discover and pair with this one.",
                &open)) {
    agent.setPairingMode(open);
    state.showToast(now, open ? "Pairing window open for 2 minutes" : "Pairing window closed", false);
  }
}

void drawTrustedComputerCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot,
                             const core::PeerStatus& peer, UiState& state, double now) {
  const Palette& p = palette();
  const KeyboardHolder holder = keyboardHolder(snapshot);
  const bool online = peer.state == core::PeerState::Online;
  // True both when this computer drives the peer and when the peer drives this computer.
  const bool holds = holder.holds(peer.peerId);
  const std::string name = peerDisplayName(snapshot, peer.peerId);
  IdScope scope(peer.peerId);
  cardHeader(platformIconKind(peer.platform), name,
             peer.platform.empty() ? "Trusted computer" : platformLabel(peer.platform) + " \xC2\xB7 Trusted computer",
             online ? p.accent : p.textMuted);
  row("Connection", ui::peerStateName(peer.state));
  row("Keyboard & mouse", holds ? "Currently controlling" : "Ready for handoff");
  if (!peer.address.empty()) row("Address", peer.address, true);
  // A negative round trip is treated as unknown and hidden, as is latency for an offline peer.
  if (online && peer.rttMs >= 0) row("Latency", std::to_string(peer.rttMs) + " ms", true);
  if (peer.notTrustedByPeer) {
    // It refuses every connection from here until both users pair again.
    ImGui::Dummy(ImVec2(0, 6));
    {
      FontScope font(FontFace::Semibold, 12);
      kit::layoutText(name + " no longer trusts this computer.", p.warning, "untrusted");
    }
    secondaryText("To pair again, turn on \"Allow pairing\" on both computers and confirm the same code on both.",
                  12);
  }
  ImGui::Dummy(ImVec2(0, 10));
  if (online) {
    const std::string label = holds ? "Return control here" : "Switch to " + name;
    // "Forget" keeps its place on the line: a long name is shortened in the
    // button instead.
    float forget = 0;
    float fit = 0;
    {
      FontScope font(FontFace::Semibold, 12);
      forget = kit::textSize("Forget").x + 24.0f;
    }
    {
      FontScope font(FontFace::Semibold, 13);
      fit = kit::textSize(label).x + 28.0f;
    }
    // Example: "Forget" measuring 40 px reserves 64 px; with 300 px available the switch button
    // gets at most 300 - 8 - 64 = 228 px, and less only when its label fits in fewer.
    const float width = std::min(fit, ImGui::GetContentRegionAvail().x - 8.0f - forget);
    // Held to at least 1 px because a width of 0 would let the button size itself to the whole
    // label.
    if (primaryButton(label.c_str(), ImVec2(std::max(width, 1.0f), 0), false)) {
      // Driving this peer returns focus here; not controlled offers focus to the peer; controlled
      // by this peer hands control back; controlled by another peer still offers focus to this
      // one.
      if (holder.controlling && holder.focusPeer == peer.peerId) {
        agent.returnFocusToLocal();
      } else if (!holder.controlled) {
        agent.offerFocusTo(peer.peerId);
      } else if (holder.controller == peer.peerId) {
        (void)agent.giveControlBack();
      } else {
        agent.offerFocusTo(peer.peerId);
      }
    }
    // SameLine follows only the switch button, so for an offline peer "Forget" starts the line.
    ImGui::SameLine(0, 8);
  }
  if (dangerButton("Forget", ImVec2(0, 0))) {
    agent.forgetPeer(peer.peerId);
    // The toast follows the request at once without waiting for the agent's result.
    state.showToast(now, "Unpaired " + name, false);
  }
}

void drawHandoffCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  cardHeader(Handoff, "Control handoff", "Move your keyboard and mouse between trusted computers.",
             palette().accent);
  row("Current owner", keyboardOwnerName(snapshot));
  row("Emergency return", "Ctrl+Shift+Alt+Esc", true);
  ImGui::Dummy(ImVec2(0, 10));
  // Which computer receives control is left to switchControlAction.
  if (primaryButton("Switch control", ImVec2(0, 34), true)) switchControlAction(agent, snapshot, state, now);
}

void drawConnectByAddressCard(core::AgentControl& agent, UiState& state, double now) {
  cardHeader(Wifi, "Connect by address", "Manually pair or connect if UDP LAN discovery is blocked.",
             palette().accent);
  secondaryText("IP address or hostname", 11.5f);
  ImGui::SetNextItemWidth(-1);
  noteText(state.manualHost);
  // The buffer's own size bounds the edit, so the host stays within state.manualHost.
  const bool hostEdited = ImGui::InputTextWithHint("##host", "192.168.1.20", state.manualHost, sizeof(state.manualHost));
  kit::recordLastItem("##host", state.manualHost, hostEdited);
  ImGui::Dummy(ImVec2(0, 4));
  secondaryText("TCP port", 11.5f);
  ImGui::SetNextItemWidth(120);
  // Step 0 hides the plus and minus buttons; the field may hold any int and is clamped only when
  // dialled.
  const bool portEdited = ImGui::InputInt("##port", &state.manualPort, 0, 100);
  kit::recordLastItem("##port", std::to_string(state.manualPort), portEdited);
  ImGui::SameLine(0, 10);
  if (primaryButton("Connect", ImVec2(0, 0), false)) {
    // An empty host gives an error toast and returns before any dial.
    if (state.manualHost[0] == '\0') {
      state.showToast(now, "Enter an IP address or hostname first", true);
      return;
    }
    const std::string host(state.manualHost);
    agent.addManualPeer(host, manualPortToDial(state.manualPort));
    state.showToast(now, "Connecting to " + host, false);
  }
}

}  // namespace zorvane::ui
