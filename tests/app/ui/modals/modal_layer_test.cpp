// A dialog over the whole window: the page, the sidebar and the top bar behind
// it take no click while it is open; a click outside the card only closes the
// dialog, and the card itself stays usable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/ui/modals/modals.h"
#include "app/src/ui/root/root_frame.h"
#include "imgui_internal.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/root_window.h"
#include "tests/support/ui/snapshot_fixture.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

using test::UiHarness;

struct Window : test::RootWindow {
  using RootWindow::RootWindow;
  void open(int modal) {
    const core::AgentSnapshot snapshot = agent.snapshot();
    if (modal == ModalWorkstation) openWorkstationModal(state, snapshot);
    if (modal == ModalNetworkDisplay) openRavOzeradeModal(state, snapshot);
    state.modal = modal;
  }
};

// The card's rectangle on screen, once it has been drawn.
bool insideCard(ImVec2 point) {
  const ImGuiWindow* card = ImGui::FindWindowByName("##modal_card");
  if (card == nullptr || !card->WasActive) return false;
  return point.x >= card->Pos.x && point.x < card->Pos.x + card->Size.x && point.y >= card->Pos.y &&
         point.y < card->Pos.y + card->Size.y;
}

TEST(ModalLayer, ClicksOnThePageAndTheSidebarBehindADialogChangeNothing) {
  // Sidebar entries, the top bar's buttons and controls of the Home page
  // (the owner chip and the switch button under the card, the computer
  // rows and the connection panel below it).
  const char* targets[] = {"##nav_disp", "##nav_set",    "##tb_theme",   "##tb_bell",  "##owner_chip",
                           "Switch control", "##comp_local", "##tb_user",  "##mon_row"};
  int behind = 0;
  for (int modal : {ModalWorkstation, ModalNetworkDisplay, ModalAllowMonitorSwitching}) {
    for (const char* target : targets) {
      UiHarness ui;
      Window window("monitors_mixed");
      const auto draw = window.draw(ui);
      ui.frame(draw);
      const RecordedItem* hit = ui.hit(target);
      ASSERT_NE(hit, nullptr) << target;
      const ImVec2 point((hit->min.x + hit->max.x) * 0.5f, (hit->min.y + hit->max.y) * 0.5f);

      window.open(modal);
      window.agent.clearCalls();
      const int pageBefore = window.state.page;
      const bool darkBefore = window.state.dark;
      const std::string selectedBefore = window.state.selectedMonitor;
      ui.frame(draw);  // the card sizes itself to its content in its first frame
      ui.frame(draw);
      // A point the card covers is a click on the card (its own buttons
      // answer it), not on the page.
      if (insideCard(point)) continue;
      ++behind;
      ui.mouseMove(point);
      ui.frame(draw);
      ui.mouseDown();
      ui.frame(draw);
      ui.mouseUp();
      ui.frame(draw);
      ui.frame(draw);

      const std::string where = std::string(target) + " under modal " + std::to_string(modal);
      EXPECT_EQ(window.state.page, pageBefore) << where;
      EXPECT_EQ(window.state.dark, darkBefore) << where;
      EXPECT_EQ(window.state.selectedMonitor, selectedBefore) << where;
      EXPECT_TRUE(window.state.toastText.empty()) << where << ": " << window.state.toastText;
      EXPECT_TRUE(window.agent.actions().empty()) << where << ": " << window.agent.actions().front();
      // A click outside the card is a click on the scrim: it closes the
      // dialog without saving.
      EXPECT_EQ(window.state.modal, ModalNone) << where;
    }
  }
  EXPECT_GE(behind, 20) << "most targets lie outside the card";
}

TEST(ModalLayer, TheCardStaysUsableOverThePage) {
  UiHarness ui;
  Window window("monitors_mixed");
  const auto draw = window.draw(ui);
  window.open(ModalWorkstation);
  ui.frame(draw);
  ASSERT_TRUE(ui.click("m_auto/t/##sw", draw));
  EXPECT_EQ(window.state.modal, ModalWorkstation);
  EXPECT_FALSE(window.state.workstationAutoHandoff);
  ASSERT_TRUE(ui.click("Cancel", draw));
  EXPECT_EQ(window.state.modal, ModalNone);
  // Closed, the page takes clicks again.
  ASSERT_TRUE(ui.click("##nav_disp", draw));
  EXPECT_EQ(window.state.page, PageDisplays);
  // Opened again after the page had the focus, the card is still on top.
  window.open(ModalAllowMonitorSwitching);
  ui.frame(draw);
  ASSERT_TRUE(ui.click("Cancel", draw));
  EXPECT_EQ(window.state.modal, ModalNone);
  EXPECT_EQ(window.state.page, PageDisplays);
}

}  // namespace
}  // namespace zorvane::ui
