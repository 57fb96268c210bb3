#pragma once
// Headless Dear ImGui for the desktop window's tests: a context with the
// program's baked fonts and theme, a display size, and frames run without a
// window or OpenGL. Each frame records what the widget kit drew (hit areas,
// texts, colours, with their id paths), and a driver clicks and types
// through Dear ImGui's input state the way a person would.
//
//   UiHarness ui;
//   bool on = false;
//   auto draw = [&] { ui::toggleSwitch("wifi", &on); };
//   ui.frame(draw);
//   ASSERT_TRUE(ui.click("wifi/##sw", draw));   // clicked in the last frame
//   ui.recorded().first(RecordKind::FillRect, "wifi/##sw", "track")->color;
//
// A frame that leaves a kit scope, font, card, Dear ImGui stack or window
// open fails the test (and is recovered so the process goes on) instead of
// tripping Dear ImGui's assertion, which would end the whole test program.

#include <functional>
#include <string>
#include <string_view>

#include "app/src/ui/widgets/recorder.h"
#include "imgui.h"

namespace zorvane::test {

class UiHarness {
 public:
  // contentScale: the faces are baked at their sizes times it and drawn
  // at 1 / it, as the program does at that scale (1.5: 144 dpi); the
  // layout stays in drawing units.
  explicit UiHarness(ImVec2 displaySize = ImVec2(1240, 800), bool dark = true, float contentScale = 1.0f);
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  // Runs one frame: draw() inside a window "##test" that fills the display
  // (the test window's padding is the theme's), then renders. The recorder
  // holds this frame's items afterwards.
  void frame(const std::function<void()>& draw);

  // Off: draw() runs at the top level with no "##test" window around it,
  // for code that opens its own windows, as the whole window's frame does.
  void setTestWindow(bool on) { testWindow_ = on; }

  const ui::UiRecorder& recorded() const { return recorder_; }
  ImDrawData* drawData() const;
  ImGuiContext* context() const { return context_; }
  // The frame time in seconds (advances 1/60 s a frame).
  double now() const { return time_; }
  // Moves the frame time on by seconds before the next frame, as a window
  // whose frames came and went meanwhile would see it.
  void advance(double seconds) { time_ += seconds; }

  // Input for the frames that follow.
  void mouseMove(ImVec2 pos);
  void mouseDown();
  void mouseUp();
  void typeText(std::string_view utf8);

  // Clicks the centre of the hit area whose id path ends with idSuffix:
  // one frame to find it, then hover, press and release frames; the click
  // registers in the release frame, whose items recorded() then holds.
  // False when no such hit area is drawn.
  bool click(std::string_view idSuffix, const std::function<void()>& draw);

  // The first hit area of the last frame whose path ends with idSuffix.
  const ui::RecordedItem* hit(std::string_view idSuffix) const;

 private:
  ImGuiContext* context_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  ui::UiRecorder recorder_;
  double time_ = 0;
  bool testWindow_ = true;
  float scale_ = 1.0f;
};

}  // namespace zorvane::test
