// The headless harness's driver: what later page tests rely on to act like
// a person on the window.

#include "tests/support/ui/ui_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui_internal.h"

namespace zorvane::ui {
namespace {

TEST(UiHarness, TypesIntoATextFieldThroughDearImGuisInput) {
  test::UiHarness ui;
  UiState state;
  ImGuiID field = 0;
  ImVec2 min;
  // The lambda records the field's id and top-left corner on every frame, so the pointer can be
  // aimed 10 and 5 pixels inside the field.
  auto draw = [&] {
    ImGui::InputText("##host", state.manualHost, sizeof(state.manualHost));
    field = ImGui::GetItemID();
    min = ImGui::GetItemRectMin();
  };
  ui.frame(draw);
  ui.mouseMove(ImVec2(min.x + 10, min.y + 5));
  ui.frame(draw);
  ui.mouseDown();
  ui.frame(draw);
  ui.mouseUp();
  ui.frame(draw);
  // Four frames make one click: the first learns the field's rectangle, and one more frame follows
  // each of the move, the press and the release. The field is the active item only once that last
  // frame has run.
  ASSERT_EQ(ImGui::GetActiveID(), field) << "the click focused the field";
  // The typed text carries non-ASCII bytes, and the field must hold them byte for byte once the
  // next frame has run.
  ui.typeText("192.168.1.20 \xC3\xA9");
  ui.frame(draw);
  EXPECT_STREQ(state.manualHost, "192.168.1.20 \xC3\xA9");
}

TEST(UiHarness, FindsWidgetsByTheirIdPathAndReportsWhatIsMissing) {
  test::UiHarness ui;
  auto draw = [] {
    IdScope page("computers");
    IdScope row(3);
    dangerButton("Forget", ImVec2(0, 0));
  };
  // Each IdScope adds one segment to the recorded path, under the harness's own "##test" root.
  ui.frame(draw);
  const RecordedItem* forget = ui.hit("computers/3/Forget");
  ASSERT_NE(forget, nullptr);
  EXPECT_EQ(forget->path, "##test/computers/3/Forget");
  EXPECT_EQ(ui.hit("3/Forget"), forget) << "any tail of the path at a '/' finds it";
  EXPECT_EQ(ui.hit("orget"), nullptr) << "but not a part of a name";
  // click returns false when no drawn item matches, and row 4 was never drawn.
  EXPECT_FALSE(ui.click("computers/4/Forget", draw));
}

TEST(UiHarness, FramesAdvanceTheClockAndStayIndependentOfEachOther) {
  test::UiHarness first;
  const double t0 = first.now();
  first.frame([] { primaryButton("One", ImVec2(0, 0), false); });
  // Even a single frame moves the harness clock forward.
  EXPECT_GT(first.now(), t0);
  {
    // This harness lives inside the first one's lifetime, and the first still draws correctly
    // after it is destroyed.
    test::UiHarness second(ImVec2(640, 480), false);
    second.frame([] { primaryButton("Two", ImVec2(-1, 0), false); });
    // A width of -1 stretches the button to the window, 32 short of its width, so a 640-wide
    // window gives 608.
    EXPECT_FLOAT_EQ(second.hit("Two")->max.x - second.hit("Two")->min.x, 640 - 32);
  }
  first.frame([] { primaryButton("One", ImVec2(-1, 0), false); });
  // The first harness keeps its own default width of 1240 after the second is gone, so its button
  // is 1208 wide.
  EXPECT_FLOAT_EQ(first.hit("One")->max.x - first.hit("One")->min.x, 1240 - 32);
}

// Each harness is a window that has drawn nothing yet: a character an
// earlier one's texts used is not in its fonts until its own texts use it.
TEST(UiHarness, EachHarnessStartsWithoutTheCharactersAnEarlierOneDrew) {
  const auto draw = [] {
    const char* zhe = "\xD0\x96";
    noteText(zhe);
    ImGui::TextUnformatted(zhe);
  };
  {
    test::UiHarness first;
    // The glyph is checked only after a second frame with the same text.
    first.frame(draw);
    first.frame(draw);
    ASSERT_NE(fonts().regular->FindGlyphNoFallback(0x0416), nullptr);
  }
  test::UiHarness second;
  // An empty frame sets up the new harness before its fonts are queried.
  second.frame([] {});
  EXPECT_EQ(fonts().regular->FindGlyphNoFallback(0x0416), nullptr) << "left from the first";
  second.frame(draw);
  second.frame(draw);
  EXPECT_NE(fonts().regular->FindGlyphNoFallback(0x0416), nullptr) << "drawn again, it joins again";
}

}  // namespace
}  // namespace zorvane::ui
