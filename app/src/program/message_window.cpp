/*
 * Opens a hidden GLFW window, sizes it by its content scale and centres it on its monitor's work
 * area, then shows it and draws the start-error screen until its button is pressed or the window
 * is closed. The helpers of program_window.h run in the order they need: the context made current,
 * the drawing context, the renderer, the frames, then the renderer stopped before the window and
 * GLFW end.
 */
#include "app/src/program/message_window.h"

#include <GLFW/glfw3.h>

#include <algorithm>

#include "app/src/program/program_window.h"
#include "app/src/program/start_error_screen.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/theme/window_frame.h"
#include "imgui.h"

namespace zorvane::app {
namespace {

// In drawing units: room for the text on a few lines, and the button.
constexpr int kWidth = 560;
constexpr int kHeight = 240;
// Seconds each wait for events may last, so at least four frames a second are drawn even with no
// input.
constexpr double kWait = 0.25;

}  // namespace

bool showMessageWindow(const std::string& text) {
  // GLFW's error callback is not installed: without a display, standard
  // error and the log already hold the text.
  if (glfwInit() == GLFW_FALSE) return false;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  // The window stays hidden until it is sized and placed.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "Zorvane", nullptr, nullptr);
  if (window == nullptr) {
    glfwTerminate();
    return false;
  }
  const float scale = windowScale(window);
  const Screen screen = screenOf(window);
  const int width = static_cast<int>(static_cast<float>(kWidth) * scale);
  const int height = static_cast<int>(static_cast<float>(kHeight) * scale);
  glfwSetWindowSize(window, width, height);
  // An empty work area (no monitor found) leaves the window where the system put it; std::max
  // keeps a window larger than the area at its left or top edge.
  if (screen.area.width > 0 && screen.area.height > 0) {
    glfwSetWindowPos(window, screen.area.x + std::max(0, (screen.area.width - width) / 2),
                     screen.area.y + std::max(0, (screen.area.height - height) / 2));
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  createDrawingContext(scale);
  ui::applyTheme(true);
  ui::applyWindowIcons(window);
  ui::applyWindowFrameTheme(window, true);
  glfwShowWindow(window);
  glfwFocusWindow(window);
  startRenderer(window);

  // False until the first beginFrame hands the atlas's own texels to the renderer's texture.
  bool fontTextureTaken = false;
  bool pressed = false;
  while (!pressed && glfwWindowShouldClose(window) == 0) {
    glfwWaitEventsTimeout(kWait);
    beginFrame(scale, fontTextureTaken);
    pressed = drawStartErrorScreen(text, "OK");
    int framebufferWidth = 0, framebufferHeight = 0;
    // A frame that added glyphs is not swapped; the empty event it posted ends the next wait at
    // once.
    if (renderFrame(window, framebufferWidth, framebufferHeight)) glfwSwapBuffers(window);
  }

  stopRenderer();
  glfwDestroyWindow(window);
  glfwTerminate();
  return true;
}

}  // namespace zorvane::app
