#include "app/src/ui/pages/input_page.h"

#include "app/src/ui/model/actions.h"
#include "app/src/ui/pages/common/page_parts.h"
#include "app/src/ui/pages/input/input_cards.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {

void drawInputPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  pageHeader("WORKSPACE / INPUT", "Input", "Control how your keyboard and mouse move between computers.");
  state.ensureConfigEdit(snapshot);
  bool changed = false;
  const Palette& p = palette();
  const GridLayout layout = gridLayout(ImGui::GetContentRegionAvail().x);
  CardGrid grid(layout.twoColumns, layout.cardWidth);
  core::Config& edit = state.configEdit;

  grid.next();
  if (GridCardScope card("in_overview", grid.cardWidth()); card) drawInputOverviewCard(p, agent, snapshot, state, now);
  grid.next();
  if (GridCardScope card("in_sharing", grid.cardWidth()); card) drawAutomaticHandoffCard(p, edit, changed);
  grid.next();
  if (GridCardScope card("in_edges", grid.cardWidth()); card) drawScreenEdgesCard(p, snapshot, edit, changed);
  grid.next();
  if (GridCardScope card("in_hotkeys", grid.cardWidth()); card) drawShortcutsCard(p, edit, changed);
  grid.next();
  if (GridCardScope card("in_follow", grid.cardWidth()); card) drawFollowKeyboardCard(p, snapshot, edit, changed);

  // One save of the whole copy per frame with a change; a failure puts the
  // copy back to what is stored, so the cards show that from the next frame.
  if (changed) (void)saveConfigEdits(agent, state, now);
}

}  // namespace zorvane::ui
