// The stage at the top of the Home page: which monitors stand and can be
// clicked, the sizes at both widths, where the computers stand on a narrow
// stage, and which figure is drawn with which outline and light.

#include "app/src/ui/pages/home/stage_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/widgets.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

using test::UiHarness;

// Each channel must lie within 0.002 of the other, which is about half of one 8-bit step (1/255 ≈
// 0.0039), so a colour built from 0–255 integers still matches a palette float after rounding.
bool sameColor(const ImVec4& a, const ImVec4& b) {
  auto near = [](float x, float y) { return x - y < 0.002f && y - x < 0.002f; };
  return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z) && near(a.w, b.w);
}
// Builds a colour from 0–255 channels, so rgb(99, 112, 113) gives roughly (0.388, 0.439, 0.443,
// 1.0).
ImVec4 rgb(int r, int g, int b, float a = 1.0f) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a); }
// The horizontal midpoint of a recorded item, compared below against where the stage places a
// figure's base.
float centreX(const RecordedItem& item) { return (item.min.x + item.max.x) * 0.5f; }

// Each monitor gets the id "monN" and the name "Screen N", so a text lookup tells which indices
// were drawn and a click's returned id tells which one was hit.
std::vector<StageMonitor> monitors(int count) {
  std::vector<StageMonitor> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(StageMonitor{"mon" + std::to_string(i), "Screen " + std::to_string(i), "HDMI 1 \xC2\xB7 DDC/CI"});
  }
  return out;
}

// Holds the inputs to drawStageView across frames. In the cases below the third StageComputer
// field is the online flag and the fourth is keyboardOwner, so by default the local computer holds
// the keyboard and the peer does not.
struct Stage {
  StageComputer local{"Desk", "windows", true, true};
  bool withPeer = true;
  StageComputer peer{"Studio", "macos", true, false};
  std::vector<StageMonitor> monitors;
  std::string selected;
  std::string clicked;
  ImVec2 origin;  // where the stage began (the window's content origin)
  // The cursor is read before drawing so that the tests can measure every recorded rectangle from
  // the stage's own top-left corner.
  void draw() {
    origin = ImGui::GetCursorScreenPos();
    const std::string id = drawStageView(local, withPeer ? &peer : nullptr, monitors, selected);
    // Only a non-empty id overwrites the field, so a later frame without a click keeps the earlier
    // result, and an empty field at the end means no frame ever returned an id.
    if (!id.empty()) clicked = id;
  }
};

// The harness window's horizontal padding (the theme's).
constexpr float kPad = 16.0f;

// With 1, 2, 3 and 5 monitors, at most two hit areas are recorded and only those monitors' names
// appear. For example, 5 monitors give hit areas 0 and 1, and clicking "1/##stage_mon" returns
// "mon1".
TEST(StageView, DrawsAtMostTwoMonitorsAndReturnsTheClickedOnesId) {
  struct Case {
    int count;
    int drawn;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{5, 2}}) {
    UiHarness ui;
    Stage stage;
    stage.monitors = monitors(c.count);
    auto draw = [&] { stage.draw(); };
    ui.frame(draw);
    // Counts the recorded hit areas whose path contains the monitor id, which equals the number of
    // monitors standing on the stage.
    EXPECT_EQ(static_cast<int>(ui.recorded().find(RecordKind::HitArea, "##stage_mon").size()), c.drawn) << c.count;
    for (int i = 0; i < c.count; ++i) {
      const bool shown = ui.recorded().text("Screen " + std::to_string(i)) != nullptr;
      EXPECT_EQ(shown, i < c.drawn) << c.count << " monitors, monitor " << i;
    }
    // Badges number the drawn monitors from 1.
    EXPECT_NE(ui.recorded().text(std::to_string(c.drawn)), nullptr);
    // The hit area's path starts with the drawn index, so the last drawn monitor is reached as
    // "<drawn-1>/##stage_mon".
    ASSERT_TRUE(ui.click(std::to_string(c.drawn - 1) + "/##stage_mon", draw));
    EXPECT_EQ(stage.clicked, "mon" + std::to_string(c.drawn - 1));
  }
}

// An empty monitor list still draws one clickable placeholder, but the click yields an empty id,
// so stage.clicked keeps its initial empty value.
TEST(StageView, WithoutMonitorsAPlaceholderStandsThatAClickNeverReturns) {
  UiHarness ui;
  Stage stage;
  // The placeholder's caption is built from the local computer's name, which the text check below
  // spells out.
  stage.local.name = "Desk";
  auto draw = [&] { stage.draw(); };
  ui.frame(draw);
  ASSERT_EQ(ui.recorded().find(RecordKind::HitArea, "##stage_mon").size(), 1u);
  EXPECT_NE(ui.recorded().text("Primary Display"), nullptr);
  EXPECT_NE(ui.recorded().text("Connected to Desk \xC2\xB7 Active"), nullptr);
  ASSERT_TRUE(ui.click("0/##stage_mon", draw));
  EXPECT_TRUE(ui.hit("0/##stage_mon")->clicked) << "the click registered";
  EXPECT_EQ(stage.clicked, "");
}

// Display widths of 792 and 791 leave 760 and 759 pixels inside the 16-pixel padding. At 760 and
// above each monitor is 222×150, and at 759 and below it is 178×136.
TEST(StageView, MonitorsShrinkBelow760AndTheComputersKeepClearOfTheEdges) {
  struct Case {
    float displayWidth;
    float monitorW, monitorH;
  };
  for (const Case c : {Case{1240, 222, 150}, Case{792, 222, 150}, Case{791, 178, 136}, Case{420, 178, 136}}) {
    UiHarness ui(ImVec2(c.displayWidth, 600));
    Stage stage;
    // A macOS local computer is drawn as a desktop, so its outline can be found under
    // "local/##desktop" next to the peer's.
    stage.local.platform = "macos";
    stage.monitors = monitors(2);
    ui.frame([&] { stage.draw(); });
    // The content width between the two paddings, for example 1240 − 32 = 1208.
    const float width = c.displayWidth - 2 * kPad;
    ASSERT_FLOAT_EQ(stage.origin.x, kPad);
    const RecordedItem* mon = ui.hit("0/##stage_mon");
    ASSERT_NE(mon, nullptr);
    EXPECT_FLOAT_EQ(mon->max.x - mon->min.x, c.monitorW) << c.displayWidth;
    EXPECT_FLOAT_EQ(mon->max.y - mon->min.y, c.monitorH) << c.displayWidth;
    // The bottom edge sits 192 below the stage origin for both monitor sizes, so the 150- and
    // 136-pixel-tall monitors share one floor line.
    EXPECT_FLOAT_EQ(mon->max.y, stage.origin.y + 190 + 2) << "monitors stand on the floor";
    // Both figures are compact desktops here: their outline is 84 wide around base x.
    const RecordedItem* local = ui.recorded().first(RecordKind::StrokeRect, "local/##desktop", "outline");
    const RecordedItem* peer = ui.recorded().first(RecordKind::StrokeRect, "peer/##desktop", "outline");
    ASSERT_NE(local, nullptr);
    ASSERT_NE(peer, nullptr);
    // Two monitors plus a 22-pixel gap. At 1240 the row is 466 wide and starts at left = 16 + 604
    // − 233 = 387, so local sits at max(333, 72) = 333 and peer at min(917, 1160) = 917. At 420
    // the row starts at 21, so the clamps win, giving local at 72 and peer at 340.
    const float rowWidth = 2 * c.monitorW + 22;
    const float left = kPad + 0.5f * width - 0.5f * rowWidth;
    EXPECT_FLOAT_EQ(centreX(*local), std::max(left - 54, kPad + 56)) << c.displayWidth;
    EXPECT_FLOAT_EQ(centreX(*peer), std::min(left + rowWidth + 64, kPad + width - 64)) << c.displayWidth;
    // Whatever the row width, the clamps keep the local figure's centre at least 56 pixels from
    // the left edge and the peer's at least 64 from the right edge.
    EXPECT_GE(centreX(*local) - kPad, 56.0f);
    EXPECT_GE(kPad + width - centreX(*peer), 64.0f);
  }
}

// The selected monitor is outlined in the accent colour at thickness 2.0, and an unselected one in
// grey at 1.5. Hovering an unselected monitor gives it the accent at 0.72 alpha without changing
// its thickness, and hovering the selected one leaves its outline unchanged.
TEST(StageView, TheSelectedMonitorKeepsTheAccentOutlineAlsoWhenHovered) {
  UiHarness ui;
  Stage stage;
  stage.monitors = monitors(2);
  stage.selected = "mon1";
  auto draw = [&] { stage.draw(); };
  ui.frame(draw);
  auto outlineOf = [&](const char* path) { return ui.recorded().first(RecordKind::StrokeRect, path, "outline"); };
  ASSERT_NE(outlineOf("1/##stage_mon"), nullptr);
  EXPECT_TRUE(sameColor(outlineOf("1/##stage_mon")->color, palette().accent));
  // For stroke items, the recorded text carries the line thickness formatted with one decimal.
  EXPECT_EQ(outlineOf("1/##stage_mon")->text, "2.0");
  EXPECT_TRUE(sameColor(outlineOf("0/##stage_mon")->color, rgb(99, 112, 113)));
  EXPECT_EQ(outlineOf("0/##stage_mon")->text, "1.5");

  // Hover each in turn.
  for (const char* path : {"0/##stage_mon", "1/##stage_mon"}) {
    const RecordedItem* hit = ui.hit(path);
    ui.mouseMove(ImVec2(centreX(*hit), (hit->min.y + hit->max.y) * 0.5f));
    ui.frame(draw);
  }
  EXPECT_TRUE(sameColor(outlineOf("1/##stage_mon")->color, palette().accent)) << "selected beats hovered";
  EXPECT_EQ(outlineOf("1/##stage_mon")->text, "2.0");
  const RecordedItem* hit = ui.hit("0/##stage_mon");
  ui.mouseMove(ImVec2(centreX(*hit), (hit->min.y + hit->max.y) * 0.5f));
  ui.frame(draw);
  EXPECT_TRUE(sameColor(outlineOf("0/##stage_mon")->color, withAlpha(palette().accent, 0.72f)));
  EXPECT_EQ(outlineOf("0/##stage_mon")->text, "1.5");

  // Clearing the id and drawing again shows that the highlight comes from the selected string
  // itself, not from state kept since the earlier frames.
  stage.selected.clear();
  ui.frame(draw);
  EXPECT_FALSE(sameColor(outlineOf("1/##stage_mon")->color, palette().accent)) << "an empty id selects nothing";
}

// Each case fixes the peer and expects a figure path, a platform mark, an outline colour and a
// light colour. An offline or absent peer drops the desktop's outline alpha from 0.55 to 0.25 and
// greys its light. The tower cases expect the same green light whether the online flag is true or
// false, until the peer holds the keyboard.
TEST(StageView, FiguresFollowPlatformOnlineStateAndKeyboardOwner) {
  struct Case {
    const char* name;
    bool withPeer;
    StageComputer peer;
    const char* figure;  // path of the peer's figure
    int mark;
    ImVec4 outline;
    ImVec4 light;
  };
  // The expected accent and success colours are taken from the dark palette, which the harness
  // draw must match for these comparisons to hold.
  const Palette p = makePalette(true);
  const Case cases[] = {
      {"online mac", true, {"Studio", "macos", true, false}, "peer/##desktop", Apple, rgb(184, 194, 196, 0.55f),
       p.success},
      {"offline mac", true, {"Studio", "macos", false, false}, "peer/##desktop", Apple, rgb(184, 194, 196, 0.25f),
       rgb(112, 122, 120)},
      {"mac with the keyboard", true, {"Studio", "macos", true, true}, "peer/##desktop", Apple, p.accent, p.success},
      {"windows peer", true, {"Tower", "windows", false, false}, "peer/##tower", Windows, rgb(101, 112, 116),
       rgb(140, 207, 117, 0.7f)},
      {"windows peer with the keyboard", true, {"Tower", "windows", true, true}, "peer/##tower", Windows, p.accent,
       p.accent},
      // A tower without the Windows logo: only Windows computers wear it.
      {"linux peer is a tower", true, {"Box", "linux", true, false}, "peer/##tower", -1, rgb(101, 112, 116),
       rgb(140, 207, 117, 0.7f)},
      {"empty platform is a tower here", true, {"Box", "", true, false}, "peer/##tower", -1, rgb(101, 112, 116),
       rgb(140, 207, 117, 0.7f)},
      {"no peer: grey desktop", false, {}, "peer/##desktop", Apple, rgb(184, 194, 196, 0.25f), rgb(112, 122, 120)},
  };
  for (const Case& c : cases) {
    UiHarness ui;
    Stage stage;
    stage.withPeer = c.withPeer;
    stage.peer = c.peer;
    // The local computer gives up the keyboard, so the accent outline in the keyboard cases can
    // only come from the peer.
    stage.local.keyboardOwner = false;
    ui.frame([&] { stage.draw(); });
    const RecordedItem* outline = ui.recorded().first(RecordKind::StrokeRect, c.figure, "outline");
    ASSERT_NE(outline, nullptr) << c.name;
    EXPECT_TRUE(sameColor(outline->color, c.outline)) << c.name;
    const RecordedItem* light = ui.recorded().first(RecordKind::FillCircle, c.figure, "light");
    ASSERT_NE(light, nullptr) << c.name;
    EXPECT_TRUE(sameColor(light->color, c.light)) << c.name;
    // The icon item records the icon's enum value as text, so it is compared with std::to_string
    // of Apple or Windows. A case value of −1 expects no mark at all.
    const RecordedItem* mark = ui.recorded().first(RecordKind::Icon, c.figure, "mark");
    if (c.mark < 0) {
      EXPECT_EQ(mark, nullptr) << c.name;
    } else {
      ASSERT_NE(mark, nullptr) << c.name;
      EXPECT_EQ(mark->text, std::to_string(c.mark)) << c.name;
    }
    // Exactly one figure, either a desktop or a tower, is recorded on the peer's side for every
    // case, including the one with no peer.
    EXPECT_EQ(ui.recorded().find(RecordKind::StrokeRect, "peer/##desktop").size() +
                  ui.recorded().find(RecordKind::StrokeRect, "peer/##tower").size(),
              1u)
        << c.name << ": one figure at the right";
  }
}

// While the local computer holds the keyboard, its tower outline is drawn in the accent colour at
// 1.8 thickness; otherwise it is drawn in another colour at 1.5.
TEST(StageView, TheLocalComputerCarriesTheAccentWhileItHoldsTheKeyboard) {
  for (const bool owner : {true, false}) {
    UiHarness ui;
    Stage stage;
    stage.local = StageComputer{"Desk", "windows", true, owner};
    ui.frame([&] { stage.draw(); });
    const RecordedItem* outline = ui.recorded().first(RecordKind::StrokeRect, "local/##tower", "outline");
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(sameColor(outline->color, palette().accent), owner);
    EXPECT_EQ(outline->text, owner ? "1.8" : "1.5");
  }
}

// At a 700-pixel display the stage is in its compact size, so the monitor is 178 wide. The name is
// expected to end in "..." and to fit within 178 − 10 − 18 = 150 pixels.
TEST(StageView, ReservesItsHeightAndLongNamesAreShortenedOnTheScreen) {
  UiHarness ui(ImVec2(700, 600));
  Stage stage;
  stage.monitors = {StageMonitor{"m", "An extraordinarily long monitor name that cannot fit", "DisplayPort 1"}};
  float after = 0;
  ui.frame([&] {
    stage.draw();
    after = ImGui::GetCursorScreenPos().y;
  });
  // The stage reserves a fixed 216-pixel height, and the cursor then moves by that height plus the
  // style's vertical item spacing.
  EXPECT_FLOAT_EQ(after, stage.origin.y + 216 + ImGui::GetStyle().ItemSpacing.y);
  const auto names = ui.recorded().find(RecordKind::Text, "0/##stage_mon", "name");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0]->text.substr(names[0]->text.size() - 3), "...");
  EXPECT_LE(names[0]->max.x - names[0]->min.x, 178 - 10 - 18);
}

}  // namespace
}  // namespace zorvane::ui
