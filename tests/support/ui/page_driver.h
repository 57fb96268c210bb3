#pragma once
// Drives one page of the desktop window headless: the scripted agent, the
// window's UI state and the harness, with each frame drawing the page from
// a fresh snapshot of the agent, as the program's frame loop does.
//
//   PageDriver page(drawInputPage);
//   page.agent.state = loadSnapshotFixture("paired_offline");
//   ASSERT_TRUE(page.click("src/t/##sw"));
//   ASSERT_TRUE(page.choose("hk_emer/##key", "F9"));   // a combo and one of its options
//   EXPECT_EQ(page.agent.count("updateConfig"), 2);

#include <string>
#include <string_view>

#include "app/src/ui/state/ui_state.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/ui_harness.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::test {

class PageDriver {
 public:
  using PageFn = void (*)(core::AgentControl&, const core::AgentSnapshot&, ui::UiState&, double);

  explicit PageDriver(PageFn page, ImVec2 displaySize = ImVec2(1240, 800), bool dark = true);

  FakeAgent agent;
  ui::UiState state;
  UiHarness ui;

  // One frame of the page.
  void frame();
  // Frames with the pointer away from everything.
  void idle(int frames);
  // Clicks the hit area whose id path ends with idSuffix (see UiHarness).
  bool click(std::string_view idSuffix);
  // Opens the combo whose id path ends with comboSuffix and picks the
  // option showing optionText; false when either is not drawn.
  bool choose(std::string_view comboSuffix, std::string_view optionText);
  // Opens the combo (its options are recorded in the frame after).
  bool open(std::string_view comboSuffix);
  // Picks the option showing optionText in the open combo.
  bool pick(std::string_view optionText);

  const ui::UiRecorder& recorded() const { return ui.recorded(); }
  const ui::RecordedItem* hit(std::string_view idSuffix) const { return ui.hit(idSuffix); }
  // Whether some text item of the last frame reads exactly text.
  bool shows(std::string_view text) const { return ui.recorded().text(text) != nullptr; }

 private:
  PageFn page_;
};

}  // namespace zorvane::test
