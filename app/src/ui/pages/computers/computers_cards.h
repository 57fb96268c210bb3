#pragma once
// The Computers page's parts: pairing requests, this computer, one card
// per trusted computer, control handoff and connecting by address. The grid
// cards' bodies are drawn inside the grid card the page opens.

#include <string>

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"
#include "zorvane/core/agent_snapshot.h"

namespace zorvane::ui {

// Who holds the keyboard, as the Home and Computers pages read the router.
struct KeyboardHolder {
  bool controlling = false;  // this computer's keyboard and mouse drive a peer
  bool controlled = false;   // a peer's keyboard and mouse drive this computer
  std::string focusPeer;
  std::string controller;
  bool holds(const std::string& peerId) const {
    return (controlling && focusPeer == peerId) || (controlled && controller == peerId);
  }
};
KeyboardHolder keyboardHolder(const core::AgentSnapshot& snapshot);

// A pairing code as both computers show it: the first three characters, a
// space, the rest ("123 456"); a code of three characters or fewer as it is.
std::string groupedPairingCode(const std::string& code);

// The name a pairing request shows: the peer's name without ".local", or
// the short id when it has none.
std::string pairingPeerName(const core::PeerStatus& peer);

// The port the address form dials: the field's value held to 1..65535.
unsigned short manualPortToDial(int field);

void drawPairingRequestCard(core::AgentControl& agent, const core::PeerStatus& peer);
void drawLocalComputerCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                           double now);
void drawTrustedComputerCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot,
                             const core::PeerStatus& peer, UiState& state, double now);
void drawHandoffCard(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now);
void drawConnectByAddressCard(core::AgentControl& agent, UiState& state, double now);

}  // namespace zorvane::ui
