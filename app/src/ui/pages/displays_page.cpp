/*
 * Draws the Displays page each frame: a header with a refresh button and a line naming the monitor
 * backend and whether DDC/CI writes are allowed, then a grid of cards. The grid holds one card per
 * display group, an empty-state card only when there are no groups, and always the network display
 * card and the route map card last. Refresh only asks the agent to rescan and shows a toast; new
 * monitors appear in a later frame's snapshot.
 */
#include "app/src/ui/pages/displays_page.h"

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/pages/common/page_parts.h"
#include "app/src/ui/pages/displays/displays_cards.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {

void drawDisplaysPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  const Palette& p = palette();
  pageHeader("WORKSPACE / DISPLAYS", "Displays", "Manage physical monitors, inputs, and virtual displays.");
  if (secondaryButton("Refresh displays", ImVec2(0, 32), true, Refresh, false)) {
    agent.refreshMonitors();
    state.showToast(now, "Scanning connected displays...", false);
  }
  ImGui::SameLine(0, 12);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
  secondaryText("Backend: " + snapshot.monitorBackend + " \xC2\xB7 DDC/CI writes: " +
                    (snapshot.monitorWritesAllowed ? "Enabled" : "Read-only"),
                11.5f);
  ImGui::Dummy(ImVec2(0, 12));

  // The model points into the frame's snapshot and dies with the frame.
  const DisplaysModel groups = buildDisplaysModel(snapshot);
  const GridLayout layout = gridLayout(ImGui::GetContentRegionAvail().x);
  CardGrid grid(layout.twoColumns, layout.cardWidth);
  for (const DisplayGroup& g : groups) {
    grid.next();
    // The group id makes each card's ImGui id unique, so widgets in two cards never collide.
    const std::string id = "disp_card_" + g.id;
    if (GridCardScope card(id.c_str(), grid.cardWidth()); card) drawMonitorCard(agent, snapshot, g, state, now, p);
  }
  if (groups.empty()) {
    grid.next();
    if (GridCardScope card("disp_none", grid.cardWidth()); card) drawNoDisplaysCard(snapshot, p);
  }
  // Each grid.next() call moves to the grid's next cell before its card opens.
  grid.next();
  if (GridCardScope card("disp_ravozerade", grid.cardWidth()); card) drawRavOzeradeCard(snapshot, state, p);
  grid.next();
  if (GridCardScope card("disp_routes", grid.cardWidth()); card) drawRouteMapCard(snapshot, p);
}

}  // namespace zorvane::ui
