// A dialog over the whole window: the page, the sidebar and the top bar behind
// it take no click while it is open; a click outside the card only closes the
// dialog, and the card itself stays usable, inside the window with its
// buttons whole at every size, its body scrolling when the window is short.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/src/ui/modals/modals.h"
#include "app/src/ui/root/root_frame.h"
#include "imgui_internal.h"
#include "tests/support/ui/cut_text.h"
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

// Monitors of this computer that switch their inputs, each shown as a row of
// the workstation dialog.
void addLocalMonitors(core::AgentSnapshot& snapshot, int count) {
  for (int i = 0; i < count; ++i) {
    core::LocalMonitorStatus m;
    m.id = "MON-" + std::to_string(100 + i);
    m.name = "Monitor " + std::to_string(i);
    m.availability = 1;
    m.lastInput = 0x0F;
    snapshot.monitors.push_back(m);
  }
}

// The dialog's part between its header and its buttons, which scrolls.
ImGuiWindow* dialogBody() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    const std::string_view name = window->Name;
    if (window->Active && name.rfind("##modal_card/", 0) == 0 && (window->Flags & ImGuiWindowFlags_ChildWindow) &&
        !(window->Flags & ImGuiWindowFlags_Popup)) {
      return window;
    }
  }
  return nullptr;
}

// The first item of the dialog's card whose path ends with suffix.
const RecordedItem* inCard(const UiHarness& ui, RecordKind kind, std::string_view suffix, std::string_view role) {
  for (const RecordedItem* item : ui.recorded().find(kind, suffix, role)) {
    if (item->path.rfind("##modal_card", 0) == 0) return item;
  }
  return nullptr;
}

std::string text(const ImRect& r) {
  return "(" + std::to_string(r.Min.x) + ", " + std::to_string(r.Min.y) + ")..(" + std::to_string(r.Max.x) + ", " +
         std::to_string(r.Max.y) + ")";
}

// A dialog whose body is taller than the room the window leaves it scrolls
// there; closed from the body's end (Cancel beside Save) and opened again,
// it shows the body's start, not the place it was left at, whichever way it
// is opened again.
TEST(ModalLayer, ADialogOpensAtItsTopAfterBeingScrolled) {
  for (const bool sameDialog : {true, false}) {
    UiHarness ui(ImVec2(1024, 700));
    Window window("monitors_mixed");
    addLocalMonitors(window.agent.state, 40);
    const auto draw = window.draw(ui);
    window.open(ModalWorkstation);
    ui.frame(draw);
    ui.frame(draw);
    ImGuiWindow* body = dialogBody();
    ASSERT_NE(body, nullptr);
    ASSERT_GT(body->ScrollMax.y, 0.0f) << "the body is taller than its room";
    // Scrolled to its end with the wheel over the body.
    ui.mouseMove(body->InnerRect.GetCenter());
    for (int i = 0; i < 200 && body->Scroll.y < body->ScrollMax.y; ++i) {
      ImGui::GetIO().MouseWheel = -5.0f;
      ui.frame(draw);
    }
    ASSERT_GE(body->Scroll.y, body->ScrollMax.y);
    const RecordedItem* firstRow = inCard(ui, RecordKind::HitArea, "##m_in", "");
    ASSERT_NE(firstRow, nullptr);
    EXPECT_FALSE(body->InnerClipRect.Overlaps(ImRect(firstRow->min, firstRow->max))) << "scrolled past the first row";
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
    const std::string where = sameDialog ? "reopened" : "reopened after another dialog";
    body = dialogBody();
    ASSERT_NE(body, nullptr) << where;
    EXPECT_EQ(body->Scroll.y, 0.0f) << where;
    firstRow = inCard(ui, RecordKind::HitArea, "##m_in", "");
    ASSERT_NE(firstRow, nullptr) << where;
    EXPECT_TRUE(body->InnerClipRect.Contains(ImRect(firstRow->min, firstRow->max)))
        << where << ": the first row shows";
    const ImGuiWindow* card = ImGui::FindWindowByName("##modal_card");
    const RecordedItem* title = nullptr;
    for (const RecordedItem& item : ui.recorded().items()) {
      if (item.kind == RecordKind::Text && item.text == "Configure workstation" && item.role == "title" &&
          item.path.rfind("##modal_card", 0) == 0) {
        title = &item;
      }
    }
    ASSERT_NE(title, nullptr) << where;
    EXPECT_GE(title->min.y, card->Pos.y) << where << ": the header shows";
    EXPECT_NE(ui.hit("##m_close"), nullptr) << where;
  }
}

// Every dialog at the smallest window (and the workstation dialog with six
// monitors at the first size, and made smallest while open), at each
// content scale the program draws at: the card stands inside the window;
// its buttons and their labels lie whole inside the card, where it shows
// them, before and after its body is scrolled to its end; a body taller
// than the room left to it shows its scroll bar (and one that fits shows
// none); no glyph is cut at the side.
TEST(ModalLayer, ButtonsStayWholeInsideTheCardAtEverySizeAndScale) {
  const ImVec2 smallest(920, 620);
  const ImVec2 first(1240, 800);
  const struct {
    const char* name;
    int modal;
    int extraMonitors;
    ImVec2 display;
    ImVec2 openedAt;  // the window's size while the dialog opened
    int overflows;    // 1: the body must scroll, 0: must not, -1: either, as it fits
    const char* primary;
  } cases[] = {
      {"workstation, six monitors", ModalWorkstation, 4, smallest, smallest, 1, "Save changes"},
      {"workstation, six monitors, first size", ModalWorkstation, 4, first, first, 0, "Save changes"},
      {"workstation, six monitors, made smallest", ModalWorkstation, 4, smallest, first, 1, "Save changes"},
      {"workstation, two monitors", ModalWorkstation, 0, smallest, smallest, 0, "Save changes"},
      {"workstation, forty monitors", ModalWorkstation, 38, smallest, smallest, 1, "Save changes"},
      {"network display", ModalNetworkDisplay, 0, smallest, smallest, -1, "Save changes"},
      {"allow monitor switching", ModalAllowMonitorSwitching, 0, smallest, smallest, 0, "Allow"},
  };
  for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
    for (const bool dark : {true, false}) {
      UiHarness ui(smallest, dark, scale);
      for (const auto& c : cases) {
        const std::string where = std::string(c.name) + " at " + std::to_string(int(c.display.x)) + "x" +
                                  std::to_string(int(c.display.y)) + " scale " + std::to_string(scale) +
                                  (dark ? " dark" : " light");
        ImGui::GetIO().DisplaySize = c.openedAt;
        Window window("monitors_mixed");
        addLocalMonitors(window.agent.state, c.extraMonitors);
        window.state.dark = dark;
        const auto draw = window.draw(ui);
        window.open(c.modal);
        for (int i = 0; i < 3; ++i) ui.frame(draw);
        // A window given a new size: the frame drawn at it is checked.
        ImGui::GetIO().DisplaySize = c.display;
        ui.frame(draw);
        const ImGuiWindow* card = ImGui::FindWindowByName("##modal_card");
        ASSERT_NE(card, nullptr) << where;
        const ImRect cardRect = card->Rect();
        const ImRect shown = card->InnerClipRect;  // where the card shows what it holds
        EXPECT_GE(cardRect.Min.x, 0.0f) << where << ": card " << text(cardRect);
        EXPECT_GE(cardRect.Min.y, 0.0f) << where << ": card " << text(cardRect);
        EXPECT_LE(cardRect.Max.x, c.display.x) << where << ": card " << text(cardRect);
        EXPECT_LE(cardRect.Max.y, c.display.y) << where << ": card " << text(cardRect);

        std::vector<std::string> seen;
        const auto checkButtons = [&](const char* view) {
          for (const char* button : {"Cancel", c.primary}) {
            const RecordedItem* hit = inCard(ui, RecordKind::HitArea, button, "");
            const RecordedItem* label = inCard(ui, RecordKind::Text, button, "label");
            ASSERT_NE(hit, nullptr) << where << " " << view << ": " << button;
            ASSERT_NE(label, nullptr) << where << " " << view << ": " << button;
            for (const RecordedItem* item : {hit, label}) {
              const ImRect r(item->min, item->max);
              EXPECT_TRUE(shown.Contains(r)) << where << " " << view << ": " << button << " " << text(r)
                                             << " outside the card's shown part " << text(shown);
              EXPECT_TRUE(ImRect(ImVec2(0, 0), c.display).Contains(r)) << where << " " << view << ": " << button;
            }
            seen.push_back(std::string(button) + " " + text(ImRect(hit->min, hit->max)));
          }
          for (const test::CutGlyph& cut : test::cutGlyphs(*ui.drawData(), *ImGui::GetIO().Fonts)) {
            ADD_FAILURE() << where << " " << view << ": glyph cut at x " << cut.min.x << ".." << cut.max.x << " in "
                          << cut.list;
          }
        };
        checkButtons("at its top");
        if (HasFatalFailure()) return;
        ImGuiWindow* body = dialogBody();
        ASSERT_NE(body, nullptr) << where << ": no scrolling body";
        const bool overflowing = body->ContentSize.y > body->InnerRect.GetHeight() + 0.5f;
        if (c.overflows >= 0) {
          EXPECT_EQ(overflowing, c.overflows == 1) << where;
        }
        EXPECT_EQ(body->ScrollbarY, overflowing) << where << ": content " << body->ContentSize.y << " in "
                                                 << body->InnerRect.GetHeight();
        EXPECT_EQ(body->ScrollMax.y > 0.0f, overflowing) << where;

        // Scrolled to its end with the wheel over the body: the buttons
        // stay where they were.
        ui.mouseMove(body->InnerRect.GetCenter());
        for (int i = 0; i < 200 && body->Scroll.y < body->ScrollMax.y; ++i) {
          ImGui::GetIO().MouseWheel = -5.0f;
          ui.frame(draw);
        }
        EXPECT_GE(body->Scroll.y, body->ScrollMax.y) << where;
        ui.frame(draw);
        const std::vector<std::string> atTop = std::move(seen);
        seen.clear();
        checkButtons("scrolled to its end");
        if (HasFatalFailure()) return;
        EXPECT_EQ(seen, atTop) << where;
        // The body's last control is now in view, and Cancel still works.
        const char* last = c.modal == ModalWorkstation      ? "m_auto/t/##sw"
                           : c.modal == ModalNetworkDisplay ? "nd_m_en/t/##sw"
                                                            : nullptr;
        if (last != nullptr) {
          const RecordedItem* lastHit = inCard(ui, RecordKind::HitArea, last, "");
          ASSERT_NE(lastHit, nullptr) << where << ": " << last;
          EXPECT_TRUE(body->InnerClipRect.Contains(ImRect(lastHit->min, lastHit->max)))
              << where << ": " << last << " " << text(ImRect(lastHit->min, lastHit->max)) << " outside "
              << text(body->InnerClipRect);
        }
        ui.mouseMove(ImVec2(0, 0));
        ASSERT_TRUE(ui.click("Cancel", draw)) << where;
        EXPECT_EQ(window.state.modal, ModalNone) << where;
        ui.frame(draw);
      }
    }
  }
}

}  // namespace
}  // namespace zorvane::ui
