/*
 * Draws the Computers page: pairing request cards above the grid, then a grid holding this
 * computer, one card per paired peer in snapshot order, the handoff card and the
 * connect-by-address card. next() must run before every grid card so the cursor lands in the right
 * column and row.
 */
#include "app/src/ui/pages/computers_page.h"

#include "app/src/ui/pages/common/page_parts.h"
#include "app/src/ui/pages/computers/computers_cards.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {

void drawComputersPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  pageHeader("WORKSPACE / COMPUTERS", "Computers", "Your trusted computers and their connection status.");
  // Every pending pairing gets its card, paired or not: a paired computer
  // that pairs again shows here and in the grid.
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (!peer.pairingCode.empty()) drawPairingRequestCard(agent, peer);
  }
  const GridLayout layout = gridLayout(ImGui::GetContentRegionAvail().x);
  CardGrid grid(layout.twoColumns, layout.cardWidth);
  // The first call moves nothing but counts this card, so later calls place theirs by position.
  grid.next();
  if (GridCardScope card("comp_local_card", grid.cardWidth()); card) {
    drawLocalComputerCard(agent, snapshot, state, now);
  }
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (!peer.paired) continue;
    grid.next();
    const std::string id = "comp_peer_" + peer.peerId;
    if (GridCardScope card(id.c_str(), grid.cardWidth()); card) {
      drawTrustedComputerCard(agent, snapshot, peer, state, now);
    }
  }
  grid.next();
  if (GridCardScope card("comp_handoff", grid.cardWidth()); card) drawHandoffCard(agent, snapshot, state, now);
  grid.next();
  if (GridCardScope card("comp_manual_ip", grid.cardWidth()); card) drawConnectByAddressCard(agent, state, now);
}

}  // namespace zorvane::ui
