// The window's first size and place on the screen, and the frame laid out in
// drawing units at the window's content scale.
#include "app/src/program/window_scale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace zorvane::app {
namespace {

TEST(WindowScale, FirstSizeFitsTheWorkAreaAndKeepsTheMinimum) {
  const struct {
    const char* name;
    ScreenRect area;
    FrameExtents frame;
    float scale;
    ScreenRect want;
  } cases[] = {
      {"roomy screen", {0, 0, 1600, 900}, {}, 1.0f, {180, 50, 1240, 800}},
      {"1024 x 700", {0, 0, 1024, 700}, {}, 1.0f, {0, 0, 1024, 700}},
      {"a panel and a frame", {0, 32, 1024, 736}, {4, 28, 4, 4}, 1.0f, {4, 60, 1016, 704}},
      {"second monitor", {1920, 0, 1280, 1024}, {}, 1.0f, {1940, 112, 1240, 800}},
      {"smaller than the minimum", {0, 0, 800, 600}, {}, 1.0f, {0, 0, 920, 620}},
      {"150 %", {0, 0, 1920, 1040}, {}, 1.5f, {30, 0, 1860, 1040}},
      {"150 % on a small screen", {0, 0, 1280, 800}, {}, 1.5f, {0, 0, 1380, 930}},
      {"75 %", {0, 0, 1600, 900}, {}, 0.75f, {335, 150, 930, 600}},
      {"no work area", {0, 0, 0, 0}, {}, 1.0f, {0, 0, 1240, 800}},
      {"a scale of 0 counts as 1", {0, 0, 1024, 700}, {}, 0.0f, {0, 0, 1024, 700}},
  };
  for (const auto& c : cases) {
    const ScreenRect got = firstWindowRect(c.area, c.frame, c.scale);
    EXPECT_EQ(got.x, c.want.x) << c.name;
    EXPECT_EQ(got.y, c.want.y) << c.name;
    EXPECT_EQ(got.width, c.want.width) << c.name;
    EXPECT_EQ(got.height, c.want.height) << c.name;
  }
  EXPECT_EQ(minimumSize(1.0f).width, 920);
  EXPECT_EQ(minimumSize(1.0f).height, 620);
  EXPECT_EQ(minimumSize(2.0f).width, 1840);
  EXPECT_EQ(minimumSize(-1.0f).height, 620);
  EXPECT_EQ(usableScale(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

// A system scale at which the minimum size would not fit the screen is
// lowered until it does, so the window is placed wholly on the screen.
TEST(WindowScale, TheDrawingScaleKeepsTheWindowOnTheScreen) {
  const struct {
    const char* name;
    float system;
    ScreenRect area;
    FrameExtents frame;
    float want;
  } cases[] = {
      {"150 % with room", 1.5f, {0, 0, 1920, 1200}, {}, 1.5f},
      {"150 % on 1600 x 900", 1.5f, {0, 0, 1600, 900}, {}, 900.0f / 620.0f},
      {"150 % on 1024 x 700", 1.5f, {0, 0, 1024, 700}, {}, 1024.0f / 920.0f},
      {"200 % with a panel and a frame", 2.0f, {0, 32, 1920, 1048}, {4, 28, 4, 4}, (1048.0f - 32.0f) / 620.0f},
      {"100 % on a screen below the minimum", 1.0f, {0, 0, 800, 600}, {}, 1.0f},
      {"150 % on a screen below the minimum", 1.5f, {0, 0, 800, 600}, {}, 1.0f},
      {"75 %", 0.75f, {0, 0, 1600, 900}, {}, 0.75f},
      {"no work area", 1.5f, {0, 0, 0, 0}, {}, 1.5f},
      {"a scale of 0 counts as 1", 0.0f, {0, 0, 1024, 700}, {}, 1.0f},
  };
  for (const auto& c : cases) {
    const float got = drawingScale(c.system, c.area, c.frame);
    EXPECT_FLOAT_EQ(got, c.want) << c.name;
    if (c.area.width < kMinWidth || c.area.width == 0) continue;
    // At that scale the window opens inside the work area.
    const ScreenRect placed = firstWindowRect(c.area, c.frame, got);
    EXPECT_GE(placed.x - c.frame.left, c.area.x) << c.name;
    EXPECT_GE(placed.y - c.frame.top, c.area.y) << c.name;
    EXPECT_LE(placed.x + placed.width + c.frame.right, c.area.x + c.area.width) << c.name;
    EXPECT_LE(placed.y + placed.height + c.frame.bottom, c.area.y + c.area.height) << c.name;
    EXPECT_GE(placed.width, minimumSize(got).width) << c.name;
    EXPECT_GE(placed.height, minimumSize(got).height) << c.name;
  }
}

TEST(WindowScale, TheFrameIsLaidOutInDrawingUnits) {
  const struct {
    float scale;
    ImVec2 display;  // window pixels as the backend reports them
    ImVec2 mouse;
    ImVec2 wantDisplay;
    ImVec2 wantMouse;
  } cases[] = {
      {1.0f, {1240, 800}, {620, 400}, {1240, 800}, {620, 400}},
      {1.5f, {1860, 1200}, {930, 600}, {1240, 800}, {620, 400}},
      {0.75f, {930, 600}, {465, 300}, {1240, 800}, {620, 400}},
      {0.0f, {1024, 700}, {10, 20}, {1024, 700}, {10, 20}},
  };
  for (const auto& c : cases) {
    ImGuiIO io;
    io.DisplaySize = c.display;
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.MousePos = c.mouse;
    toDrawingUnits(io, c.scale);
    EXPECT_FLOAT_EQ(io.DisplaySize.x, c.wantDisplay.x) << c.scale;
    EXPECT_FLOAT_EQ(io.DisplaySize.y, c.wantDisplay.y) << c.scale;
    EXPECT_FLOAT_EQ(io.MousePos.x, c.wantMouse.x) << c.scale;
    EXPECT_FLOAT_EQ(io.MousePos.y, c.wantMouse.y) << c.scale;
    // The whole framebuffer is drawn: units times the scale give its pixels.
    EXPECT_FLOAT_EQ(io.DisplaySize.x * io.DisplayFramebufferScale.x, c.display.x) << c.scale;
    EXPECT_FLOAT_EQ(io.DisplaySize.y * io.DisplayFramebufferScale.y, c.display.y) << c.scale;
  }
  // A pointer outside the window stays marked as such.
  ImGuiIO io;
  io.DisplaySize = ImVec2(1860, 1200);
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  toDrawingUnits(io, 1.5f);
  EXPECT_EQ(io.MousePos.x, -FLT_MAX);
}

}  // namespace
}  // namespace zorvane::app
