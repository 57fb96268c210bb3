#pragma once
// The Input page's cards and their parts: the overview, automatic handoff,
// screen edges, keyboard shortcuts and the monitor that follows the
// keyboard. Each card body is drawn inside the grid card the page opens and
// edits the settings edit copy in place, setting changed when it did; the
// page saves the whole copy once at the end of a frame with a change.

#include <cstdint>
#include <span>
#include <string>

#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "zorvane/core/agent_control.h"
#include "zorvane/core/agent_snapshot.h"
#include "zorvane/core/config.h"

namespace zorvane::ui {

struct HotkeyKeyName {
  std::uint16_t usage = 0;  // USB HID usage, keyboard page
  const char* name = "";
};

// The keys a hotkey can use, in the order the key list shows them.
std::span<const HotkeyKeyName> hotkeyKeyNames();

// "Ctrl+Shift+Alt+Cmd+" (the set bits, in this order) and the key's name,
// or "Key <usage in decimal>" for a usage not in the list.
std::string hotkeyText(const core::Hotkey& hotkey);

// The fewest modifiers an emergency hotkey may have; the settings reader
// replaces one with fewer by the default.
inline constexpr int kEmergencyMinModifiers = 3;

// One hotkey row: its text, the four modifier boxes and the key list.
// minModifiers > 0 keeps at least that many bits of the mask set: a ticked
// box whose removal would go below it cannot be unticked. True when the
// hotkey changed.
bool hotkeyEditor(const char* id, const char* label, core::Hotkey& hotkey, int minModifiers = 0);

// "Don't switch" for 0, else the input's name.
std::string followInputLabel(std::uint16_t input);

// One "Input for <name>" row of the Follow keyboard card, offering the
// chosen monitor's inputs.
void followInputPicker(const char* id, const std::string& name, std::uint16_t& input,
                       const core::LocalMonitorStatus& chosen, bool& changed);

// The pointer speed range of the slider; what is stored stays inside it.
inline constexpr float kPointerSpeedMin = 0.25f;
inline constexpr float kPointerSpeedMax = 3.0f;
// The value to store for what the slider gave: inside the range, and the
// previous value for a value that is no number.
double storedPointerSpeed(float fromSlider, double previous);

void drawInputOverviewCard(const Palette& palette, core::AgentControl& agent, const core::AgentSnapshot& snapshot,
                           UiState& state, double now);
void drawAutomaticHandoffCard(const Palette& palette, core::Config& edit, bool& changed);
void drawScreenEdgesCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::Config& edit,
                         bool& changed);
void drawShortcutsCard(const Palette& palette, core::Config& edit, bool& changed);
void drawFollowKeyboardCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::Config& edit,
                            bool& changed);

}  // namespace zorvane::ui
