#pragma once
// Pictures of the desktop window's pages for a person to look at: a real
// GLFW window with an OpenGL 3.3 context on a private Xvfb (Mesa's software
// OpenGL), Dear ImGui's GLFW and OpenGL 3 backends, the program's fonts and
// theme; draw() runs inside a window that fills the frame with the theme's
// background, a few frames so hover-free layout settles, and the last frame
// is read back from the GL back buffer.
//
//   test::PageScreenshots shots(1240, 900);
//   if (shots.skipped()) GTEST_SKIP() << shots.reason();
//   ASSERT_TRUE(shots.ready()) << shots.reason();
//   auto image = shots.render([&] { drawHomePage(agent, snapshot, state, 1.0); }, /*dark=*/true);
//   savePng(*image, artifactDir() / "home_dark.png");
//
// One instance per test; it sets DISPLAY for the process while it lives and
// puts the old value back.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/x11/xvfb.h"

struct GLFWwindow;
struct ImGuiContext;

namespace zorvane::test {

class PageScreenshots {
 public:
  PageScreenshots(int width, int height);
  ~PageScreenshots();
  PageScreenshots(const PageScreenshots&) = delete;
  PageScreenshots& operator=(const PageScreenshots&) = delete;

  bool ready() const { return window_ != nullptr; }
  // No Xvfb on this machine: the test reports itself skipped.
  bool skipped() const { return skip_; }
  const std::string& reason() const { return reason_; }

  // Off: draw() runs at the top level without the page window around it,
  // for code that opens its own windows, as the whole window's frame does.
  void setPageWindow(bool on) { pageWindow_ = on; }

  // The frame draw() fills, in the dark or light theme; empty on a GL
  // failure.
  std::optional<Image> render(const std::function<void()>& draw, bool dark);

  // render() for both themes, saved as <artifacts>/<name>_dark.png and
  // _light.png; the two images (dark first), empty when either failed.
  std::optional<std::pair<Image, Image>> saveBoth(const std::string& name, const std::function<void()>& draw);

 private:
  std::unique_ptr<Xvfb> x_;
  bool skip_ = false;
  std::string reason_;
  std::optional<std::string> oldDisplay_;
  bool glfwReady_ = false;
  GLFWwindow* window_ = nullptr;
  ImGuiContext* context_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  int width_;
  int height_;
  bool pageWindow_ = true;
};

}  // namespace zorvane::test
