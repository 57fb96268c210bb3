/*
 * Carries out the two actions the pages share against the agent and reports each outcome as a
 * toast on the UI state. switchControlAction decides from the snapshot it is given, while
 * saveConfigEdits reads the agent's current settings itself so that its merge uses what is stored
 * now rather than what an older frame showed.
 */
#include "app/src/ui/model/actions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/src/ui/model/labels.h"

namespace zorvane::ui {

void switchControlAction(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                         double now) {
  const core::RouterStatus& router = snapshot.router;
  const bool remote = router.state == core::RouterState::Remote;
  // Being local with a controller set means another computer drives this one, so the action hands
  // control back instead of cycling, and the toast follows the agent's answer.
  if (!remote && !router.controlledBy.empty()) {
    if (agent.giveControlBack()) {
      state.showToast(now, "Returned control to " + peerDisplayName(snapshot, router.controlledBy), false);
    } else {
      state.showToast(now, "Could not return control", true);
    }
    return;
  }
  std::vector<std::string> online;
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (peer.paired && peer.state == core::PeerState::Online) online.push_back(peer.peerId);
  }
  if (online.empty()) {
    state.showToast(now, "No online paired computer to switch to \xE2\x80\x94 open Computers to pair", true);
    return;
  }
  std::string next;
  // Outside remote control, the cycle always starts at the first online paired peer in snapshot
  // order.
  if (!remote) {
    next = online.front();
  } else {
    // When remote, the next target is the peer after focusPeer. If focusPeer is last, or no longer
    // online, next stays empty and control comes home. Example: online {A, B} with focus on B
    // leaves next empty, so focus returns to this computer.
    auto at = std::find(online.begin(), online.end(), router.focusPeer);
    if (at != online.end() && at + 1 != online.end()) next = *(at + 1);
  }
  if (next.empty()) {
    agent.returnFocusToLocal();
    state.showToast(now, "Control switched to " + stripLocalSuffix(snapshot.displayName), false);
    return;
  }
  agent.offerFocusTo(next);
  state.showToast(now, "Control switched to " + peerDisplayName(snapshot, next), false);
}

bool saveConfigEdits(core::AgentControl& agent, UiState& state, double now) {
  // The window edits none of these; other actions (the clipboard toggle,
  // adding a computer by address) change them straight in the agent.
  const core::Config current = agent.snapshot().config;
  core::Config& edit = state.configEdit;
  edit.clipboard_sync = current.clipboard_sync;
  edit.clipboard_images = current.clipboard_images;
  edit.clipboard_max_bytes = current.clipboard_max_bytes;
  edit.manual_peers = current.manual_peers;
  edit.route_map = current.route_map;
  edit.profiles = current.profiles;
  std::string error;
  if (agent.updateConfig(edit, error)) return true;
  state.showToast(now, "Could not save: " + error, true);
  // A fresh snapshot is read after the failed update, so the edit copy matches what the agent
  // holds at that moment.
  state.resetConfigEdit(agent.snapshot().config);
  return false;
}

}  // namespace zorvane::ui
