#pragma once
// The receiver's window in video mode: one GLFW window with an OpenGL 3.3
// core context on the chosen monitor, the NV12 renderer, the statistics
// overlay (Dear ImGui) and the input callbacks.
//
// Set-up: the monitor from chooseMonitor; a decorated 1280 x 720 window
// "Zorvane Virtual Display" at the monitor's corner plus 40 pixels,
// maximised unless windowed; no vertical-sync wait; the cursor hidden over
// it; then "Showing on monitor <n> of <count> (<w>x<h>)." on standard output.
//
// The render loop waits for events at most 0.05 s at a time. A new picture
// is uploaded and drawn on the first pass after it arrives and then
// acknowledged to the Mac (FrameShown) once the buffers are swapped; without
// one the window is redrawn at most every 0.1 s, for the overlay. The loop
// ends when the window is asked to close (the quit shortcut, the close
// button) or when the Mac ended the stream (quitRequested).
//
// Main thread only, except WindowWaker::wake.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ravozerade/src/program/receiver_state.h"
#include "ravozerade/src/window/nv12_renderer.h"
#include "ravozerade/src/window/window_context.h"
#include "zorvane/core/result.h"

namespace zorvane::ravozerade {

inline constexpr char kWindowTitle[] = "Zorvane Virtual Display";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 720;
inline constexpr int kWindowOffset = 40;
inline constexpr double kEventWait = 0.05;      // seconds
inline constexpr double kIdleRedrawGap = 0.1;  // seconds

// Ends the render loop's event wait early, from any thread (the decoder
// thread after a picture, the network thread on quitRequested). Does nothing
// while no window exists, so it may be called before the window is made and
// after it is gone.
class WindowWaker {
 public:
  void wake();
  void setLive(bool live) { live_.store(live); }

 private:
  std::atomic<bool> live_{false};
};

struct DisplayWindowSettings {
  int monitorIndex = -1;  // 0-based; negative: none given
  bool windowed = false;
};

class DisplayWindow {
 public:
  // GLFW, the window, Dear ImGui and the renderer. Fails when GLFW cannot be
  // initialised or the window or its renderer cannot be made; everything
  // made so far is undone.
  static core::Result<std::unique_ptr<DisplayWindow>> open(ReceiverState& state, const DisplayWindowSettings& settings,
                                                           std::function<bool(std::vector<uint8_t>)> sendToMac,
                                                           WindowWaker& waker);
  // Shuts Dear ImGui down, destroys the window and terminates GLFW.
  ~DisplayWindow();
  DisplayWindow(const DisplayWindow&) = delete;
  DisplayWindow& operator=(const DisplayWindow&) = delete;

  // The render loop, until the window should close or quitRequested is set.
  void run();

 private:
  DisplayWindow(ReceiverState& state, WindowWaker& waker);
  core::Status setUp(const DisplayWindowSettings& settings, std::function<bool(std::vector<uint8_t>)> sendToMac);

  ReceiverState& state_;
  WindowWaker& waker_;
  bool glfwReady_ = false;
  bool imguiReady_ = false;
  bool imguiGlfwReady_ = false;
  bool imguiGlReady_ = false;
  WindowContext context_;
  Nv12Renderer renderer_;
  // The render loop's own planes, exchanged with the state's.
  std::vector<uint8_t> planeY_;
  std::vector<uint8_t> planeUV_;
};

// Borderless over the chosen monitor, or back to a maximised decorated
// window (F11, Ctrl+Alt+Shift+F).
void toggleFullscreen(WindowContext& context);

}  // namespace zorvane::ravozerade
