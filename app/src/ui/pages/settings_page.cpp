/*
 * Draws the Settings page: a tab bar whose choice is stored as the page number, then the General,
 * Diagnostics or Logs tab for that page. The General tab lays out its six cards in pairs through
 * SettingsRows, calling drawn after each card and beside or below before the next. The Diagnostics
 * tab puts the local workstation card first and one card per peer after it.
 */
#include "app/src/ui/pages/settings_page.h"

#include <algorithm>
#include <string>

#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/pages/common/page_parts.h"
#include "app/src/ui/pages/settings/settings_cards.h"
#include "app/src/ui/pages/settings/settings_layout.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {
namespace {

void drawGeneralTab(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  state.ensureConfigEdit(snapshot);
  // Counts only peers marked paired. The workstation card adds one for this computer, so two
  // paired peers show 3 trusted computers.
  const int paired = static_cast<int>(
      std::count_if(snapshot.peers.begin(), snapshot.peers.end(), [](const core::PeerStatus& p) { return p.paired; }));
  // The card shows at least one monitor even when the displays model is empty.
  const int monitors = std::max(1, static_cast<int>(buildDisplaysModel(snapshot).size()));

  SettingsRows rows(ImGui::GetContentRegionAvail().x);
  const float width = rows.cardWidth();
  // The second card of a pair goes beside the first in two columns and below it in one.
  auto second = [&rows] { rows.layout().twoColumns ? rows.beside() : rows.below(); };

  if (GridCardScope card("set_appearance", width); card) drawAppearanceCard(agent, state, now);
  rows.drawn();
  second();
  if (GridCardScope card("set_workstation", width); card) drawWorkstationCard(snapshot, state, paired + 1, monitors);
  rows.drawn();
  rows.below();
  if (GridCardScope card("set_health", width); card) drawConnectionHealthCard(agent, snapshot, state, now);
  rows.drawn();
  second();
  if (GridCardScope card("set_general", width); card) drawSystemSafetyCard(agent, state, now);
  rows.drawn();
  rows.below();
  if (GridCardScope card("set_updates", width); card) drawUpdatesCard(state, now);
  rows.drawn();
  second();
  if (GridCardScope card("set_about", width); card) drawAboutCard(state);
  rows.drawn();
}

void drawDiagnosticsTab(const core::AgentSnapshot& snapshot) {
  SettingsRows rows(ImGui::GetContentRegionAvail().x);
  if (GridCardScope card("dg_sys", rows.cardWidth()); card) drawSystemDiagnosticsCard(snapshot);
  rows.drawn();
  int number = 1;
  for (const core::PeerStatus& peer : snapshot.peers) {
    // Two columns: odd peers share a row with the card before them.
    if (rows.layout().twoColumns && number % 2 == 1) {
      rows.beside();
    } else {
      rows.below();
    }
    const std::string id = "dg_peer_" + peer.peerId;
    if (GridCardScope card(id.c_str(), rows.cardWidth()); card) drawPeerDiagnosticsCard(snapshot, peer);
    rows.drawn();
    ++number;
  }
}

}  // namespace

void drawSettingsPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  pageHeader("WORKSPACE / SETTINGS", "Settings", "Personalize your Zorvane workspace.");
  // Any page other than diagnostics or logs selects the General tab.
  const int selected = state.page == PageSettingsDiagnostics ? 1 : state.page == PageSettingsLogs ? 2 : 0;
  const int clicked = tabBar("set_tabs", {"General", "Diagnostics", "Logs"}, selected);
  // A negative result means no tab was clicked. Otherwise the index is added to
  // PageSettingsGeneral, so index 2 gives PageSettingsGeneral + 2.
  if (clicked >= 0) state.page = PageSettingsGeneral + clicked;

  switch (state.page) {
    case PageSettingsDiagnostics:
      drawDiagnosticsTab(snapshot);
      break;
    case PageSettingsLogs:
      drawLogsTab(state);
      break;
    // Any other page, the general one included, draws the General tab.
    default:
      drawGeneralTab(agent, snapshot, state, now);
      break;
  }
}

}  // namespace zorvane::ui
