/*
 * Draws the Utilities card bodies for clipboard, network display, Mac audio, audio devices, and
 * one card per stream controller. Each body reads the snapshot, sends the agent a request only
 * when the user acts, and reports the outcome through toasts on UiState. A key's scene is the
 * first scene whose stream_deck_key parses to that index. Binding a key first saves unbound copies
 * of the other scenes on it, so the key ends up pointing to one scene. Starting the Mac audio
 * stream tells the agent about the stream before the receiver starts, and stopping it does the
 * same before the receiver stops.
 */
#include "app/src/ui/pages/utilities/utilities_cards.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/modals/modals.h"
#include "app/src/ui/pages/utilities/page_controls.h"
#include "app/src/ui/pages/utilities/scenes.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {
namespace {

// The x offset where the value column of every info row starts.
constexpr float kValueX = 120.0f;
constexpr const char* kDot = " \xC2\xB7 ";

void row(const char* label, const std::string& value) { infoRow(label, value, false, true, kValueX); }

const core::PeerStatus* firstPairedPeer(const core::AgentSnapshot& snapshot) {
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (peer.paired) return &peer;
  }
  return nullptr;
}

// The first scene bound to key index, or null.
const core::Scene* sceneOnKey(const std::vector<core::Scene>& scenes, int index) {
  for (const core::Scene& scene : scenes) {
    if (parseDeckKey(scene.stream_deck_key) == index) return &scene;
  }
  return nullptr;
}

// Saves copies of every scene bound to index, except keepId, unbound.
// False with the reason in error when one of them could not be saved.
bool unbindKey(core::AgentControl& agent, const std::vector<core::Scene>& scenes, int index, const std::string* keepId,
               std::string& error) {
  for (const core::Scene& scene : scenes) {
    if (parseDeckKey(scene.stream_deck_key) != index) continue;
    if (keepId != nullptr && scene.id == *keepId) continue;
    core::Scene copy = scene;
    copy.stream_deck_key.clear();
    if (!agent.saveScene(copy, error)) return false;
  }
  return true;
}

void drawDeckCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                  const core::StreamDeckDeviceStatus& deck, UiState& state, double now) {
  // Two four-digit hex ids take 9 characters plus the terminator. snprintf cuts anything longer to
  // fit the buffer.
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X:%04X", static_cast<unsigned>(deck.info.vendorId),
                static_cast<unsigned>(deck.info.productId));
  cardHeader(IconKind::Deck, deck.model.name, std::string(ids) + kDot + deck.status, palette.accent);

  const int columns = deck.model.columns;
  const int rows = deck.model.rows;
  // A model with no layout has zero keys, so the grid draws nothing and no binding combo appears.
  const int keys = columns > 0 && rows > 0 ? columns * rows : 0;
  // A single selection in UiState is shared by every controller card, and this clamp keeps it
  // within this controller's keys.
  if (keys > 0) state.selectedDeckKey = std::clamp(state.selectedDeckKey, 0, keys - 1);

  const float avail = ImGui::GetContentRegionAvail().x;
  // The gaps of 8 px are taken out and the rest is split between columns, up to 120 px each. With
  // 500 px and 5 columns this gives (500 - 32) / 5 = 93.6.
  const float width = columns > 0 ? std::min((avail - 8.0f * static_cast<float>(columns - 1)) / static_cast<float>(columns), 120.0f)
                                  : 64.0f;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int index = r * columns + c;
      if (c > 0) ImGui::SameLine(0, 8);
      // Keys beyond the reported states count as not pressed.
      const bool pressed = index < static_cast<int>(deck.keyStates.size()) && deck.keyStates[static_cast<std::size_t>(index)];
      const bool selected = index == state.selectedDeckKey;
      const core::Scene* bound = sceneOnKey(snapshot.scenes, index);
      ImVec4 fill = palette.control, text = palette.text, hover = palette.controlHover;
      // Colours follow a precedence of pressed, then selected, then bound to a scene, then plain.
      if (pressed) {
        fill = palette.warning;
        text = palette.onAccent;
        hover = selected ? palette.accentHover : palette.controlHover;
      } else if (selected) {
        fill = palette.accent;
        text = palette.onAccent;
        hover = palette.accentHover;
      } else if (bound != nullptr) {
        fill = palette.accentSoft;
      }
      // The label shows the 1-based key number and, on a second line, the bound scene's shortened
      // name.
      std::string label = std::to_string(index + 1);
      if (bound != nullptr) {
        label += '\n';
        label += deckKeyLabel(bound->name);
      }
      // Hidden ids are unique within one card. The per-controller IdScope separates controllers
      // that share a model.
      std::string id = "##dk";
      id += std::to_string(index);
      if (colouredButton(label, id.c_str(), ImVec2(width, 52), fill, hover, text)) state.selectedDeckKey = index;
    }
  }

  // Without keys or scenes there is nothing to bind, so no combo is drawn.
  if (keys <= 0 || snapshot.scenes.empty()) return;
  spacedSeparator(6);
  const int selectedKey = state.selectedDeckKey;
  secondaryText("Key " + std::to_string(selectedKey + 1) + " runs scene:", 11.5f);
  const core::Scene* bound = sceneOnKey(snapshot.scenes, selectedKey);
  if (!beginRecordedCombo("##bind_sc", bound != nullptr ? bound->name : "None (unbound)", 260)) return;
  std::string error;
  // The unbind only runs on the click, because && stops at the item's result. Choosing None
  // unbinds every scene on this key.
  if (recordedComboItem("None (unbound)", bound == nullptr, 0) &&
      !unbindKey(agent, snapshot.scenes, selectedKey, nullptr, error)) {
    state.showToast(now, "Not saved: " + error, true);
  }
  int item = 1;
  for (const core::Scene& scene : snapshot.scenes) {
    const bool isBound = bound != nullptr && scene.id == bound->id;
    // Choosing the scene that is already bound does nothing.
    if (recordedComboItem(scene.name, isBound, item++) && !isBound) {
      core::Scene copy = scene;
      copy.stream_deck_key = deckBinding(selectedKey);
      // Other scenes are unbound first, and the copy with the binding is saved only if that
      // succeeds. Either failure leaves its reason in error.
      if (unbindKey(agent, snapshot.scenes, selectedKey, &scene.id, error) && agent.saveScene(copy, error)) {
        state.showToast(now, "Bound Key " + std::to_string(selectedKey + 1) + " to " + scene.name, false);
      } else {
        state.showToast(now, "Not saved: " + error, true);
      }
    }
  }
  // This line is reached only when the combo opened, because of the early return above.
  endRecordedCombo();
}

}  // namespace

// Names of up to 12 bytes are shown whole. "Gaming Station" has 14 bytes and becomes "Gaming
// Stat...". Byte 11 always exists here because the name is longer than 12.
std::string deckKeyLabel(const std::string& sceneName) {
  if (sceneName.size() <= 12) return sceneName;
  // 11 bytes, less any character the cut would split.
  std::size_t cut = 11;
  while (cut > 0 && (static_cast<unsigned char>(sceneName[cut]) & 0xC0) == 0x80) --cut;
  return sceneName.substr(0, cut) + "...";
}

void drawClipboardCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent) {
  const core::ClipboardSettings& settings = snapshot.clipboardSettings;
  const core::ClipboardStats& stats = snapshot.clipboardStats;
  cardHeader(IconKind::Clipboard, "Clipboard synchronization", "Copy on one computer and paste on the other.",
             palette.accent);
  row("Status", settings.enabled ? "Active" : "Paused");
  row("Last sync", stats.lastEvent.empty() ? "Ready" : clipboardEventText(snapshot));
  row("Session", std::to_string(stats.sent) + " sent" + kDot + std::to_string(stats.received) + " received");
  row("Max size", sizeLimitText(settings.maxBytes));
  spacedSeparator(4);

  bool enabled = settings.enabled;
  if (toggleRow("ut_clip_en", "Share clipboard content", "Password-manager private items are never sent.", &enabled)) {
    // Turning sharing on or off resends the current image setting unchanged.
    agent.setClipboardSync(enabled, settings.images);
  }
  bool images = settings.images;
  // This uses the local enabled, so a switch flipped this frame locks or unlocks the image row in
  // the same frame.
  const bool locked = !enabled;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  if (locked) ImGui::BeginDisabled();
  const bool flipped = toggleRow("ut_clip_im", "Include images", "", &images);
  if (locked) {
    ImGui::EndDisabled();
    // The dimmed area spans the whole row to the card's edge, not just the switch.
    dimRegion(min, ImVec2(min.x + ImGui::GetContentRegionAvail().x, ImGui::GetItemRectMax().y));
  }
  // A flip on the locked row is ignored.
  if (flipped && !locked) agent.setClipboardSync(enabled, images);
}

void drawUtilitiesRavOzeradeCard(const Palette& palette, const core::AgentSnapshot& snapshot, UiState& state) {
  cardHeader(IconKind::NetworkDisplay, "Network Virtual Display",
             "Use a computer as an extended display across your local network.", palette.accent);
  const ReceiverStatus receiver = ravOzeradeReceiverStatus();
  row("Status", receiver.running ? "Active" : "Inactive");
  const core::PeerStatus* peer = firstPairedPeer(snapshot);
  // With no paired peer, the Host row shows "Mac".
  row("Host", peer != nullptr ? peerDisplayName(snapshot, peer->peerId) : "Mac");
  row("Receiver", stripLocalSuffix(snapshot.displayName));
  ImGui::Dummy(ImVec2(0, 10));
  if (primaryButton("Configure display", ImVec2(0, 34), true)) openRavOzeradeModal(state, snapshot);
}

void drawMacAudioCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                      UiState& state, double now) {
  cardHeader(IconKind::Speaker, "Mac -> PC audio stream", "Play Mac sound through your PC headphones over LAN.",
             palette.accent);
  const ReceiverStatus receiver = macAudioReceiverStatus();
  row("Status", receiver.running ? "Streaming" : "Inactive");
  if (receiver.running && !receiver.status.empty()) row("Stream", receiver.status);
  spacedSeparator(4);
  // The switch starts from whether the receiver is running. Nothing happens unless the user flips
  // it this frame.
  bool on = receiver.running;
  if (!toggleRow("aud_lan_sw", "Stream Mac audio to PC headset",
                 "Works standalone even when Network Virtual Display is off.", &on)) {
    return;
  }
  if (on) {
    // The host set on the display modal is preferred, then the first paired peer that has an
    // address. The host may still be empty.
    std::string host = state.ravOzeradeHost;
    if (host.empty()) {
      for (const core::PeerStatus& peer : snapshot.peers) {
        if (peer.paired && !peer.address.empty()) {
          host = formatPeerAddress(peer.address);
          break;
        }
      }
    }
    // The peers hear of the stream before the receiver starts, whatever
    // the start gives.
    (void)agent.setAudioStreamState(true);
    std::string error;
    if (startMacAudioReceiver(host, error)) {
      state.showToast(now, "Playing Mac audio on PC headset", false);
    } else {
      state.showToast(now, error, true);
    }
  } else {
    (void)agent.setAudioStreamState(false);
    stopMacAudioReceiver();
    state.showToast(now, "Mac audio stream stopped", false);
  }
}

void drawAudioUnsupportedCard(const Palette& palette) {
  cardHeader(IconKind::Speaker, "System audio devices", "Audio device switching is not supported on this platform.",
             palette.textMuted);
}

void drawAudioDeviceCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                         UiState& state, double now, bool output) {
  // The scope keeps the ids of the output and input cards apart, since the devices are drawn under
  // the same labels.
  IdScope scope(output ? 1 : 0);
  cardHeader(IconKind::Speaker, output ? "Output devices" : "Input devices",
             output ? "Choose default speaker or headset." : "Choose default microphone.", palette.accent);
  bool any = false;
  for (const core::AudioDevice& device : snapshot.audioDevices) {
    if (device.output != output) continue;
    any = true;
    IdScope item(device.id);
    // The device's name ends at the card's edge, whole in its tooltip.
    const float room =
        ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemInnerSpacing.x;
    const std::string shown = ellipsize(device.name, room);
    const std::string label = shown + "##radio";
    noteText(shown);
    const bool clicked = ImGui::RadioButton(label.c_str(), device.isDefault);
    // The test recorder gets the full name even when the shown text is shortened.
    recordLastItem("##radio", device.name, device.isDefault);
    // A length difference means the name was shortened, so only then does the tooltip appear.
    if (shown.size() != device.name.size() && ImGui::IsItemHovered()) kit::tooltip(device.name);
    // Clicking the current default makes no request.
    if (!clicked || device.isDefault) continue;
    std::string error;
    if (agent.setDefaultAudioDevice(device, output, error)) {
      state.showToast(now, "Default: " + device.name, false);
    } else {
      state.showToast(now, "Failed: " + error, true);
    }
  }
  if (!any) secondaryText("No devices found.", 11.5f);
}

void drawStreamDeckTab(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                       UiState& state, double now) {
  if (secondaryButton("Rescan USB controllers", ImVec2(0, 32), true, IconKind::Refresh, false)) {
    agent.rescanStreamDecks();
    state.showToast(now, "Scanning USB HID controllers...", false);
  }
  ImGui::Dummy(ImVec2(0, 10));
  if (snapshot.streamDecks.empty()) {
    CardScope card("ut_nodeck", 0, 12, ImVec2(18, 16));
    if (card) {
      cardHeader(IconKind::Deck, "No USB controller connected",
                 "Connect an Elgato Stream Deck or AJAZZ AKP03E to trigger scenes from hardware keys.",
                 palette.textMuted);
    }
    return;
  }
  for (const core::StreamDeckDeviceStatus& deck : snapshot.streamDecks) {
    // Scoping by device path gives each controller's card and keys their own ids.
    IdScope scope(deck.info.path);
    CardScope card("ut_deck_card", 0, 12, ImVec2(18, 16));
    if (card) drawDeckCard(palette, snapshot, agent, deck, state, now);
  }
}

}  // namespace zorvane::ui
