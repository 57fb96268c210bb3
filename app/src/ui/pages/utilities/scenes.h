#pragma once
// Scenes on the Utilities page: the saved list (run, delete, starter scenes,
// last result), the editor that builds a scene for the agent to store, the
// scene id made from a name, and the stream-controller binding text
// "deck:<serial>:<key>" ("*" for any controller; keys count from 0).

#include <string>
#include <string_view>

#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

// The key index of a binding text, or -1 when it is not one.
int parseDeckKey(std::string_view binding);
// Lower-case ASCII letters and digits of the name, other runs as one '-',
// none at the end; "scene" when nothing is left.
std::string sceneIdFromName(std::string_view name);
// The binding text the page writes: any controller, that key index.
std::string deckBinding(int keyIndex);

// Saves a scene for this computer and one for the first paired peer, bound
// to keys 1 and 2, and shows one toast.
void createStarterScenes(const core::AgentSnapshot& snapshot, core::AgentControl& agent, UiState& state, double now);

// The bodies of the cards "ut_sc_list" and "ut_sc_new".
void drawSavedScenesCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                         UiState& state, double now);
void drawSceneEditorCard(const Palette& palette, UiState& state, const core::AgentSnapshot& snapshot, double now,
                         core::AgentControl& agent);

}  // namespace zorvane::ui
