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

// A dialog taller than the window scrolls; closed from its bottom (Cancel
// beside Save) and opened again, it shows its header, not the place it was
// left at, whichever way it is opened again.
TEST(ModalLayer, ADialogOpensAtItsTopAfterBeingScrolled) {
  for (const bool sameDialog : {true, false}) {
    UiHarness ui(ImVec2(1024, 700));
    Window window("monitors_mixed");
    for (int i = 0; i < 40; ++i) {
      core::LocalMonitorStatus m;
      m.id = "MON-" + std::to_string(100 + i);
      m.name = "Monitor " + std::to_string(i);
      m.availability = 1;
      m.lastInput = 0x0F;
      window.agent.state.monitors.push_back(m);
    }
    const auto draw = window.draw(ui);
    window.open(ModalWorkstation);
    ui.frame(draw);
    ui.frame(draw);
    const ImGuiWindow* card = ImGui::FindWindowByName("##modal_card");
    ASSERT_NE(card, nullptr);
    ASSERT_GT(card->ScrollMax.y, 0.0f) << "the dialog is taller than the window";
    // Scrolled to its end with the wheel over the card.
    ui.mouseMove(ImVec2(card->Pos.x + card->Size.x * 0.5f, card->Pos.y + card->Size.y * 0.5f));
    for (int i = 0; i < 200 && card->Scroll.y < card->ScrollMax.y; ++i) {
      ImGui::GetIO().MouseWheel = -5.0f;
      ui.frame(draw);
    }
    ASSERT_GE(card->Scroll.y, card->ScrollMax.y);
    ASSERT_TRUE(ui.click("Cancel", draw));
    ASSERT_EQ(window.state.modal, ModalNone);
    ui.frame(draw);

    if (!sameDialog) {
      // Another dialog in between, opened and closed.
      window.open(ModalNetworkDisplay);
      ui.frame(draw);
      ASSERT_TRUE(ui.click("Cancel", draw));
      ui.frame(draw);
    }
    window.open(ModalWorkstation);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(card->Scroll.y, 0.0f) << (sameDialog ? "reopened" : "reopened after another dialog");
    const RecordedItem* title = nullptr;
    for (const RecordedItem& item : ui.recorded().items()) {
      if (item.kind == RecordKind::Text && item.text == "Configure workstation" && item.role == "title" &&
          item.path.rfind("##modal_card", 0) == 0) {
        title = &item;
      }
    }
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->min.y, card->Pos.y) << "the header shows";
    EXPECT_NE(ui.hit("##m_close"), nullptr);
  }
}

}  // namespace
}  // namespace zorvane::ui
