#pragma once
// The modal layer: the open dialog of UiState::modal over a scrim, and the
// openers that prepare a dialog's fields from the current snapshot.

#include <string>

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawModals(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                double now);

// "Configure workstation": the current input of every display that has one,
// and the automatic handoff setting.
void openWorkstationModal(UiState& state, const core::AgentSnapshot& snapshot);
// "Configure network display": whether the receiver runs, the resolution in
// the list's order and, when none is typed, the first paired computer's
// address.
void openRavOzeradeModal(UiState& state, const core::AgentSnapshot& snapshot);

// A modal card's header: title, close button, subtitle and separator.
void modalHeader(UiState& state, const char* title, const char* subtitle);

// The network-display choices: the resolution code of a list index and back
// (the codes are in another order than the list).
int ravOzeradeResolutionCode(int listIndex);
int ravOzeradeResolutionIndex(int code);
// The host the receiver is started for: the typed one, or the first paired
// computer's address without port.
std::string ravOzeradeTargetHost(const UiState& state, const core::AgentSnapshot& snapshot);

}  // namespace zorvane::ui
