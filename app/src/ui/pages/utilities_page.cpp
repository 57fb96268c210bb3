/*
 * Draws one frame of the Utilities page: the header, a four-tab bar tied to state.page, and that
 * tab's cards. The Stream Deck tab draws its own cards and returns. Every other tab places its
 * cards through one CardFlow, which lays them out one per row or two side by side by width. Each
 * card first gets its place from the flow, then is drawn as a width card whose body runs only when
 * it opened. The flow is then told where the card ended. finish leaves the cursor below everything
 * placed.
 */
#include "app/src/ui/pages/utilities_page.h"

#include <vector>

#include "app/src/ui/pages/utilities/page_controls.h"
#include "app/src/ui/pages/utilities/scenes.h"
#include "app/src/ui/pages/utilities/utilities_cards.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {
namespace {

// Any page that is not Audio, Scenes or Stream Deck, Overview included, selects tab 0.
int selectedTab(int page) {
  switch (page) {
    case PageUtilitiesAudio: return 1;
    case PageUtilitiesScenes: return 2;
    case PageUtilitiesStreamDeck: return 3;
    default: return 0;
  }
}

}  // namespace

void drawUtilitiesPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  initReceivers();
  const Palette& p = palette();
  pageHeader("WORKSPACE / UTILITIES", "Utilities", "Tools that make your workspace feel connected.");
  const int clicked = tabBar("util_tabs", {"Overview & Clipboard", "Audio", "Scenes", "Stream Deck"},
                             selectedTab(state.page));
  // Tab i becomes PageUtilitiesOverview + i, so the page values must follow one another in tab
  // order to round-trip with selectedTab.
  if (clicked >= 0) state.page = PageUtilitiesOverview + clicked;

  if (state.page == PageUtilitiesStreamDeck) {
    drawStreamDeckTab(p, snapshot, agent, state, now);
    return;
  }

  CardFlow flow;
  // endWidthCard and ended run even when the card did not open, so the begin and end calls stay
  // paired and the flow still advances.
  auto card = [&](const char* id, bool besidePrevious, auto&& body) {
    flow.next(besidePrevious);
    if (beginWidthCard(id, flow.cardWidth())) body();
    endWidthCard();
    flow.ended();
  };

  if (state.page == PageUtilitiesScenes) {
    card("ut_sc_list", false, [&] { drawSavedScenesCard(p, snapshot, agent, state, now); });
    card("ut_sc_new", true, [&] { drawSceneEditorCard(p, state, snapshot, now, agent); });
  } else if (state.page == PageUtilitiesAudio) {
    // Cards at odd positions sit beside the previous one. With the Mac audio card present, the
    // order is LAN, then Output beside it, then Input on a new row. Without it, Output and Input
    // share a row.
    int k = 0;
    auto next = [&](const char* id, auto&& body) {
      card(id, k % 2 == 1, body);
      ++k;
    };
    if (macAudioReceiverStatus().executablePresent) {
      next("ut_aud_lan", [&] { drawMacAudioCard(p, snapshot, agent, state, now); });
    }
    if (!snapshot.audioCanSwitch) {
      next("ut_aud_unsup", [&] { drawAudioUnsupportedCard(p); });
    } else {
      next("ut_aud_out", [&] { drawAudioDeviceCard(p, snapshot, agent, state, now, true); });
      next("ut_aud_in", [&] { drawAudioDeviceCard(p, snapshot, agent, state, now, false); });
    }
  } else {
    card("ut_clip", false, [&] { drawClipboardCard(p, snapshot, agent); });
    card("ut_nd", true, [&] { drawUtilitiesRavOzeradeCard(p, snapshot, state); });
  }
  flow.finish();
}

}  // namespace zorvane::ui
