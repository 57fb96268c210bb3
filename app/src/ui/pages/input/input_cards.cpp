/*
 * Draws the Input page's cards and the hotkey helpers they share. A core::Hotkey is a modifier
 * bitmask and a key usage. kModifiers fixes the bit order for both the text and the checkbox row,
 * and kKeyNames gives the names and the order of the key list. Screen edges map stored edge
 * strings to combo indexes through kEdgeChoices, where index 0 means no binding. Follow keyboard
 * filters the snapshot's monitors down to candidates, and it clears the per-computer inputs
 * whenever the chosen monitor changes.
 */
#include "app/src/ui/pages/input/input_cards.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/actions.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/pages/common/page_parts.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui_internal.h"
#include "zorvane/core/key_map.h"

namespace zorvane::ui {

namespace {

// The declared size of 51 must match the entry count; keyName returns the name of the first
// matching usage.
constexpr std::array<HotkeyKeyName, 51> kKeyNames = {{
    {0x4F, "Right"}, {0x50, "Left"}, {0x52, "Up"},  {0x51, "Down"}, {0x29, "Esc"}, {0x2B, "Tab"}, {0x2C, "Space"},
    {0x35, "`"},     {0x3A, "F1"},   {0x3B, "F2"},  {0x3C, "F3"},   {0x3D, "F4"},  {0x3E, "F5"},  {0x3F, "F6"},
    {0x40, "F7"},    {0x41, "F8"},   {0x42, "F9"},  {0x43, "F10"},  {0x44, "F11"}, {0x45, "F12"}, {0x1E, "1"},
    {0x1F, "2"},     {0x20, "3"},    {0x21, "4"},   {0x22, "5"},    {0x04, "A"},   {0x05, "B"},   {0x06, "C"},
    {0x07, "D"},     {0x08, "E"},    {0x09, "F"},   {0x0A, "G"},    {0x0B, "H"},   {0x0C, "I"},   {0x0D, "J"},
    {0x0E, "K"},     {0x0F, "L"},    {0x10, "M"},   {0x11, "N"},    {0x12, "O"},   {0x13, "P"},   {0x14, "Q"},
    {0x15, "R"},     {0x16, "S"},    {0x17, "T"},   {0x18, "U"},    {0x19, "V"},   {0x1A, "W"},   {0x1B, "X"},
    {0x1C, "Y"},     {0x1D, "Z"},
}};

struct Modifier {
  const char* name;
  std::uint8_t bit;
};
// Bits 1, 2, 4 and 8, listed in the order hotkeyText writes them and hotkeyEditor lays out its
// boxes.
constexpr Modifier kModifiers[] = {{"Ctrl", 1}, {"Shift", 2}, {"Alt", 4}, {"Cmd", 8}};

// The modifier keys a user holds; other bits of the mask are no key.
int modifierCount(std::uint8_t mask) { return std::popcount(static_cast<unsigned>(mask & 0x0F)); }

// A linear search that returns nullptr for a usage not in the table; callers then fall back to
// "Key <n>" or "Key".
const char* keyName(std::uint16_t usage) {
  for (const HotkeyKeyName& row : kKeyNames) {
    if (row.usage == usage) return row.name;
  }
  return nullptr;
}

// Index 0, "Off", is never stored: a peer set to Off has no EdgeBinding at all.
constexpr const char* kEdgeChoices[] = {"Off", "left", "right", "top", "bottom"};

int edgeIndex(const std::string& edge) {
  // Starts at 1, so a stored "Off" or an unknown string gives -1, and the caller treats the peer
  // as unbound.
  for (int i = 1; i < 5; ++i) {
    if (edge == kEdgeChoices[i]) return i;
  }
  return -1;
}

void rows(std::initializer_list<std::pair<const char*, std::string>> entries) {
  for (const auto& [label, value] : entries) infoRow(label, value, false, true, 120);
}

}  // namespace

std::span<const HotkeyKeyName> hotkeyKeyNames() { return kKeyNames; }

// Only the four listed bits are read. A mask of 5 with usage 0x04 gives "Ctrl+Alt+A".
std::string hotkeyText(const core::Hotkey& hotkey) {
  std::string text;
  for (const Modifier& m : kModifiers) {
    if (hotkey.modifiers & m.bit) text += std::string(m.name) + "+";
  }
  if (const char* name = keyName(hotkey.usage)) {
    text += name;
  } else {
    text += "Key " + std::to_string(hotkey.usage);
  }
  return text;
}

bool hotkeyEditor(const char* id, const char* label, core::Hotkey& hotkey, int minModifiers) {
  IdScope scope(id);
  infoRow(label, hotkeyText(hotkey), true, true, 120);
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    const Modifier& m = kModifiers[i];
    if (i > 0) ImGui::SameLine(0, 8.0f);
    bool on = (hotkey.modifiers & m.bit) != 0;
    // A box that would take the chord below its minimum stays ticked.
    const bool locked = on && modifierCount(hotkey.modifiers) - 1 < minModifiers;
    ImGui::BeginDisabled(locked);
    const bool clicked = recordedCheckbox(m.name, &on);
    ImGui::EndDisabled();
    if (clicked && !locked) {
      hotkey.modifiers = on ? static_cast<std::uint8_t>(hotkey.modifiers | m.bit)
                            : static_cast<std::uint8_t>(hotkey.modifiers & ~m.bit);
      changed = true;
    }
  }
  ImGui::SameLine(0, 8.0f);
  ImGui::SetNextItemWidth(88.0f);
  const char* current = keyName(hotkey.usage);
  // A usage that is not in the list previews as "Key".
  if (beginRecordedCombo("##key", current != nullptr ? current : "Key")) {
    for (int i = 0; i < static_cast<int>(kKeyNames.size()); ++i) {
      const HotkeyKeyName& row = kKeyNames[static_cast<std::size_t>(i)];
      if (comboOption(i, row.name, row.usage == hotkey.usage)) {
        hotkey.usage = row.usage;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  if (minModifiers > 0) secondaryText("Needs at least " + std::to_string(minModifiers) + " modifier keys.", 11);
  return changed;
}

std::string followInputLabel(std::uint16_t input) { return input == 0 ? "Don't switch" : inputName(input); }

void followInputPicker(const char* id, const std::string& name, std::uint16_t& input,
                       const core::LocalMonitorStatus& chosen, bool& changed) {
  IdScope scope(id);
  secondaryText("Input for " + name, 11.5f);
  ImGui::SetNextItemWidth(-1);
  if (beginRecordedCombo("##in", followInputLabel(input))) {
    if (comboOption(0, "Don't switch", input == 0)) {
      input = 0;
      changed = true;
    }
    for (std::size_t i = 0; i < chosen.inputs.size(); ++i) {
      const std::uint16_t code = chosen.inputs[i].value;
      // Options after "Don't switch" take indexes from 1. Only the low byte of the two codes is
      // compared to mark the current one, so a stored 0x0112 marks an input whose code is 0x12.
      if (comboOption(static_cast<int>(i) + 1, inputName(code), (code & 0xFF) == (input & 0xFF))) {
        input = code;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
}

double storedPointerSpeed(float fromSlider, double previous) {
  // A typed value (Ctrl+click) is taken as typed by the slider; the
  // controlled computer multiplies pointer motion by it, so it is held to
  // the range here, and text that is no number leaves the setting alone.
  if (std::isnan(fromSlider)) return previous;
  return static_cast<double>(std::clamp(fromSlider, kPointerSpeedMin, kPointerSpeedMax));
}

void drawInputOverviewCard(const Palette& palette, core::AgentControl& agent, const core::AgentSnapshot& snapshot,
                           UiState& state, double now) {
  cardHeader(Keyboard, "Keyboard & Mouse", "One set of input devices for your entire workspace.", palette.accent);
  const core::InputPermissions& perms = snapshot.permissions;
  rows({
      {"Current owner", keyboardOwnerName(snapshot)},
      {"Automatic handoff", state.configEdit.input_source ? "Enabled" : "Disabled"},
      {"OS capture permission", core::permissionStateName(static_cast<int>(perms.capturePermission))},
      {"OS inject permission", core::permissionStateName(static_cast<int>(perms.injectPermission))},
  });
  auto fine = [](core::PermissionState s) {
    return s == core::PermissionState::Granted || s == core::PermissionState::NotNeeded;
  };
  // The permission note is shown only when one of the two permissions is neither granted nor not
  // needed, and the note is not empty.
  if ((!fine(perms.capturePermission) || !fine(perms.injectPermission)) && !perms.note.empty()) {
    secondaryText(perms.note, 11.5f);
  }
  ImGui::Dummy(ImVec2(0, 10));
  if (primaryButton("Switch control", ImVec2(0, 34), true)) switchControlAction(agent, snapshot, state, now);
}

void drawAutomaticHandoffCard(const Palette& palette, core::Config& edit, bool& changed) {
  cardHeader(Sliders, "Automatic handoff", "Move your cursor across screens to switch computers automatically.",
             palette.accent);
  if (toggleRow("src", "Enable automatic handoff", "Share this keyboard and mouse with paired computers.",
                &edit.input_source)) {
    changed = true;
  }
  spacedSeparator(4);
  if (toggleRow("remap", "Swap Ctrl and Cmd", "Natural shortcuts when controlling macOS from Windows.",
                &edit.remap_ctrl_to_cmd)) {
    changed = true;
  }
  spacedSeparator(4);
  secondaryText("Pointer speed on remote computers", 11.5f);
  ImGui::SetNextItemWidth(-1);
  // The slider edits a float copy; storedPointerSpeed decides what reaches the double setting.
  float speed = static_cast<float>(edit.pointer_speed);
  const bool moved = ImGui::SliderFloat("##speed", &speed, kPointerSpeedMin, kPointerSpeedMax, "%.2fx", 0);
  kit::recordLastItem("##speed", "##speed", moved);
  if (moved) {
    const double stored = storedPointerSpeed(speed, edit.pointer_speed);
    // Compared with the old value, so a result equal to it (for example, pushing past 3.0 when it
    // is already 3.0) does not count as a change.
    if (stored != edit.pointer_speed) {
      edit.pointer_speed = stored;
      changed = true;
    }
  }
}

void drawScreenEdgesCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::Config& edit,
                         bool& changed) {
  cardHeader(Display, "Screen edges", "Push your pointer past a monitor edge to hand off control.", palette.accent);
  bool anyPaired = false;
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (!peer.paired) continue;
    anyPaired = true;
    // 0 (Off) unless the peer has a binding with a known edge; among several, the last valid one
    // wins.
    int index = 0;
    for (const core::EdgeBinding& b : edit.edges) {
      if (b.peer != peer.peerId) continue;
      const int i = edgeIndex(b.edge);
      if (i > 0) index = i;
    }
    IdScope scope(peer.peerId);
    ImGui::AlignTextToFramePadding();
    // The name ends before the combo, 130 from the card's left edge, whose
    // padding is 18: a longer one would run under it.
    constexpr float kComboX = 130.0f - 18.0f;
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The screen x where SameLine(kComboX) will put the combo, rebuilt from the window position,
    // its scroll and the group and column offsets, so the name can be shortened to the room before
    // it.
    const float comboLeft =
        window->Pos.x - window->Scroll.x + kComboX + window->DC.GroupOffset.x + window->DC.ColumnsOffset.x;
    const float room = comboLeft - ImGui::GetCursorScreenPos().x - ImGui::GetStyle().ItemSpacing.x;
    const std::string name = peerDisplayName(snapshot, peer.peerId);
    const std::string shown = ellipsize(name, room);
    kit::layoutText(shown, ImGui::GetStyleColorVec4(ImGuiCol_Text), "label");
    // The full name shows as a tooltip only when the shown name was shortened.
    if (shown != name && ImGui::IsItemHovered()) kit::tooltip(name);
    ImGui::SameLine(kComboX);
    ImGui::SetNextItemWidth(-1);
    int chosen = index;
    if (beginRecordedCombo("##edge", kEdgeChoices[index])) {
      for (int i = 0; i < 5; ++i) {
        if (comboOption(i, kEdgeChoices[i], i == index)) chosen = i;
      }
      ImGui::EndCombo();
    }
    if (chosen != index) {
      // Every binding for this peer is removed before at most one is added, so duplicates collapse
      // and Off leaves none.
      std::erase_if(edit.edges, [&](const core::EdgeBinding& b) { return b.peer == peer.peerId; });
      if (chosen > 0) edit.edges.push_back(core::EdgeBinding{kEdgeChoices[chosen], peer.peerId});
      changed = true;
    }
  }
  if (!anyPaired) secondaryText("Pair a computer on the Computers page to configure screen edges.", 11.5f);
}

void drawShortcutsCard(const Palette& palette, core::Config& edit, bool& changed) {
  cardHeader(Keyboard, "Keyboard shortcuts", "Global hotkeys for instant computer handoff.", palette.accent);
  if (hotkeyEditor("hk_next", "Next computer", edit.hotkey_next)) changed = true;
  spacedSeparator(4);
  if (hotkeyEditor("hk_prev", "Previous computer", edit.hotkey_prev)) changed = true;
  spacedSeparator(4);
  if (hotkeyEditor("hk_emer", "Emergency return", edit.hotkey_emergency, kEmergencyMinModifiers)) changed = true;
  ImGui::Dummy(ImVec2(0, 4));
  if (linkButton("Reset shortcuts to defaults")) {
    // A default-constructed Config supplies the defaults; only the three hotkeys are reset.
    const core::Config defaults;
    edit.hotkey_next = defaults.hotkey_next;
    edit.hotkey_prev = defaults.hotkey_prev;
    edit.hotkey_emergency = defaults.hotkey_emergency;
    changed = true;
  }
}

void drawFollowKeyboardCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::Config& edit,
                            bool& changed) {
  core::MonitorFollowSettings& f = edit.monitor_follow;
  cardHeader(Display, "Follow keyboard", "Automatically switch a shared monitor's input when control moves.",
             palette.accent);
  std::vector<const core::LocalMonitorStatus*> candidates;
  for (const core::LocalMonitorStatus& m : snapshot.monitors) {
    // A candidate is a monitor that is not built in, has availability 1 and offers more than one
    // input.
    if (!m.builtIn && m.availability == 1 && m.inputs.size() > 1) candidates.push_back(&m);
  }
  // The Settings message takes precedence over the no-monitor message, and neither case draws the
  // toggle.
  if (!snapshot.monitorWritesAllowed) {
    secondaryText("Enable monitor DDC/CI switching in Settings to use Follow keyboard.", 11.5f);
    return;
  }
  if (candidates.empty()) {
    secondaryText("No local DDC/CI-writable multi-input monitor detected on this computer.", 11.5f);
    return;
  }
  if (toggleRow("mf_en", "Switch display with keyboard & mouse", nullptr, &f.enabled)) changed = true;
  const core::LocalMonitorStatus* chosen = nullptr;
  for (const core::LocalMonitorStatus* c : candidates) {
    // Stays null when the stored monitor is not among the candidates; the combo then shows its
    // placeholder, and no input pickers are drawn.
    if (c->id == f.monitor) chosen = c;
  }
  std::vector<MonitorNaming> naming;
  for (const core::LocalMonitorStatus* c : candidates) naming.push_back(MonitorNaming{c->id, c->name});
  const std::map<std::string, std::string> titles = monitorTitles(naming);
  secondaryText("Monitor", 11.5f);
  ImGui::SetNextItemWidth(-1);
  // Monitors whose titles share a long start keep the end that tells them apart.
  std::vector<std::string> shownTitles;
  for (const core::LocalMonitorStatus* c : candidates) shownTitles.push_back(titles.at(c->id));
  // One end offset per title, in candidate order; chosenEnd hands the selected title's offset to
  // the combo preview.
  const std::vector<std::size_t> titleEnds = distinguishingEnds(shownTitles);
  std::size_t chosenEnd = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i] == chosen) chosenEnd = titleEnds[i];
  }
  if (beginRecordedCombo("##mf_mon", chosen != nullptr ? titles.at(chosen->id) : "Choose a display...", chosenEnd)) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const core::LocalMonitorStatus* c = candidates[i];
      if (comboOption(static_cast<int>(i), shownTitles[i], c == chosen, titleEnds[i])) {
        // A new monitor starts with "Don't switch" everywhere: the old
        // monitor's input codes mean nothing on another one.
        f.monitor = c->id;
        f.monitor_name = c->name;
        f.local_input = 0;
        f.peer_inputs.clear();
        chosen = c;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  if (chosen == nullptr) return;
  followInputPicker("local", stripLocalSuffix(snapshot.displayName), f.local_input, *chosen, changed);
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (!peer.paired) continue;
    auto it = f.peer_inputs.find(peer.peerId);
    // A peer with no entry reads as 0, "Don't switch".
    std::uint16_t value = it != f.peer_inputs.end() ? it->second : 0;
    bool pickerChanged = false;
    followInputPicker(peer.peerId.c_str(), peerDisplayName(snapshot, peer.peerId), value, *chosen, pickerChanged);
    if (!pickerChanged) continue;
    // "Don't switch" is the missing entry, never a stored 0.
    if (value != 0) {
      f.peer_inputs[peer.peerId] = value;
    } else {
      f.peer_inputs.erase(peer.peerId);
    }
    changed = true;
  }
}

}  // namespace zorvane::ui
