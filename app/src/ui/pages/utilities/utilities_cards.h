#pragma once
// The Utilities page's cards: clipboard, network display, Mac audio, the
// system audio devices and the stream-controller tab. Each body is drawn
// inside its card by the page.

#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawClipboardCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent);
void drawUtilitiesRavOzeradeCard(const Palette& palette, const core::AgentSnapshot& snapshot, UiState& state);
void drawMacAudioCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                      UiState& state, double now);
void drawAudioUnsupportedCard(const Palette& palette);
void drawAudioDeviceCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                         UiState& state, double now, bool output);
// The whole Stream Deck tab: rescan button, then one card per controller.
void drawStreamDeckTab(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                       UiState& state, double now);

// What a key of a controller shows, from the scenes bound to it.
std::string deckKeyLabel(const std::string& sceneName);

}  // namespace zorvane::ui
