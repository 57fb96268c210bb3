/*
 * Builds and runs the receiver's video window. open calls setUp, which brings up GLFW, the OpenGL
 * context, Dear ImGui and the NV12 renderer in that order. It sets a ready flag after each step,
 * so the destructor undoes, in reverse, exactly what was made. run is the main-thread loop: it
 * takes a new picture from ReceiverState under its mutex by swapping plane buffers, uploads and
 * draws it, and then sends FrameShown. GLFW input callbacks reach the shared WindowContext through
 * the window's user pointer and pass events to the input-forwarding functions, while WindowWaker
 * lets other threads cut the event wait short.
 */
#include "ravozerade/src/window/display_window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "ravozerade/src/stream/stream_messages.h"
#include "ravozerade/src/window/input_forwarding.h"
#include "ravozerade/src/window/key_scan_port.h"
#include "ravozerade/src/window/monitor_choice.h"
#include "ravozerade/src/window/stats_overlay.h"
#include "zorvane/core/logger.h"

namespace zorvane::ravozerade {
namespace {

constexpr const char* kComponent = "ravozerade";
constexpr float kOverlayFontPixels = 15.0f;

// The overlay's face: Segoe UI where Windows has it, else a face Debian
// installs (fonts-dejavu-core), else Dear ImGui's built-in one.
constexpr const char* kOverlayFonts[] = {
    "C:\\Windows\\Fonts\\segoeui.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// Installed before glfwInit, so failures during initialisation itself are logged too; a null text
// from GLFW becomes an empty string.
void onGlfwError(int code, const char* text) {
  core::log(core::LogLevel::Warn, kComponent,
            "GLFW error " + std::to_string(code) + ": " + (text != nullptr ? text : ""));
}

// setUp sets the user pointer to context_ before it registers any callback, so every callback that
// reaches this finds it set.
WindowContext& contextOf(GLFWwindow* window) {
  return *static_cast<WindowContext*>(glfwGetWindowUserPointer(window));
}

// Gives the key shortcuts access to the window; it holds only a reference, so making one per key
// event costs nothing more than a stack object.
class GlfwWindowOps final : public WindowOps {
 public:
  explicit GlfwWindowOps(WindowContext& context) : context_(context) {}
  void toggleFullscreen() override { ravozerade::toggleFullscreen(context_); }
  void minimise() override { glfwIconifyWindow(context_.window); }
  void requestClose() override { glfwSetWindowShouldClose(context_.window, GLFW_TRUE); }

 private:
  WindowContext& context_;
};

void onCursorPos(GLFWwindow* window, double x, double y) {
  forwardCursorPos(contextOf(window), glfwGetTime(), x, y);
}

// GLFW's button callback carries no position, so the cursor is read here; modifiers are not
// forwarded.
void onMouseButton(GLFWwindow* window, int button, int action, int /*mods*/) {
  double x = 0;
  double y = 0;
  glfwGetCursorPos(window, &x, &y);
  forwardMouseButton(contextOf(window), button, action, x, y);
}

void onScroll(GLFWwindow* window, double xoffset, double yoffset) {
  forwardScroll(contextOf(window), xoffset, yoffset);
}

// The GLFW scan code is turned into the set 1 code the HID mapping expects; an empty result still
// reaches forwardKey, which handles shortcuts before it looks at the scan code.
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
  WindowContext& context = contextOf(window);
  GlfwWindowOps ops(context);
  forwardKey(context, ops, key, windowScanCodeToSet1(scancode), action, mods);
}

// Tries each path in order. is_regular_file takes an error_code, so a bad path is skipped without
// throwing, and a file that fails to load moves on to the next. Only when none loads is the
// built-in font added.
void addOverlayFont(ImGuiIO& io) {
  for (const char* path : kOverlayFonts) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (io.Fonts->AddFontFromFileTTF(path, kOverlayFontPixels) != nullptr) return;
  }
  io.Fonts->AddFontDefault();
}

}  // namespace

// glfwPostEmptyEvent ends glfwWaitEventsTimeout in run; the live flag keeps it from being called
// before setUp has finished or once the destructor has begun.
void WindowWaker::wake() {
  if (live_.load()) glfwPostEmptyEvent();
}

DisplayWindow::DisplayWindow(ReceiverState& state, WindowWaker& waker) : state_(state), waker_(waker) {}

core::Result<std::unique_ptr<DisplayWindow>> DisplayWindow::open(ReceiverState& state,
                                                                 const DisplayWindowSettings& settings,
                                                                 std::function<bool(std::vector<uint8_t>)> sendToMac,
                                                                 WindowWaker& waker) {
  // The constructor is private, so make_unique cannot reach it. When setUp fails, the returned
  // error drops this pointer, and the destructor tears down whatever setUp managed to make.
  std::unique_ptr<DisplayWindow> window(new DisplayWindow(state, waker));
  if (core::Status made = window->setUp(settings, std::move(sendToMac)); !made) {
    core::log(core::LogLevel::Error, kComponent, "display window: " + made.error());
    return core::fail(made.error());
  }
  return window;
}

core::Status DisplayWindow::setUp(const DisplayWindowSettings& settings,
                                  std::function<bool(std::vector<uint8_t>)> sendToMac) {
  glfwSetErrorCallback(onGlfwError);
  if (glfwInit() != GLFW_TRUE) return core::fail("cannot initialise GLFW");
  // Set as soon as glfwInit succeeds, so every later failure still ends in glfwTerminate; the
  // other ready flags follow the same pattern.
  glfwReady_ = true;
  // Context hints must come before glfwCreateWindow; they ask for the 3.3 core profile that
  // matches the ImGui backend's "#version 330 core" below.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);

  int monitorCount = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&monitorCount);
  const std::optional<MonitorChoice> choice = chooseMonitor(settings.monitorIndex, monitorCount);
  GLFWmonitor* monitor = nullptr;
  if (choice) monitor = choice->primary ? glfwGetPrimaryMonitor() : monitors[choice->listIndex];
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (monitor != nullptr && mode != nullptr) {
    glfwGetMonitorPos(monitor, &context_.monitorX, &context_.monitorY);
    context_.monitorWidth = mode->width;
    context_.monitorHeight = mode->height;
  } else {
    // No monitor to take a mode from: the window and its borderless form
    // keep the window's own size at the desktop's origin.
    context_.monitorWidth = kWindowWidth;
    context_.monitorHeight = kWindowHeight;
  }

  glfwWindowHint(GLFW_DECORATED, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(kWindowWidth, kWindowHeight, kWindowTitle, nullptr, nullptr);
  if (window == nullptr) return core::fail("cannot create the window");
  context_.window = window;
  glfwSetWindowPos(window, context_.monitorX + kWindowOffset, context_.monitorY + kWindowOffset);
  // Maximising only sizes the decorated window; borderless full screen comes only from
  // toggleFullscreen.
  if (!settings.windowed) glfwMaximizeWindow(window);
  glfwMakeContextCurrent(window);
  // Must follow glfwMakeContextCurrent, because the swap interval applies to the current context;
  // 0 lets glfwSwapBuffers return without waiting for vertical sync.
  glfwSwapInterval(0);
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);

  // The lookups need the context made current just above.
  core::Result<GlFunctions> functions = loadGlFunctions(glfwGetProcAddress);
  if (!functions) return core::fail(functions.error());

  // choice holds a value here, because monitor was set only from it.
  if (monitor != nullptr && mode != nullptr) {
    std::printf("Showing on monitor %d of %d (%dx%d).\n", choice->number, monitorCount, mode->width, mode->height);
  } else {
    std::printf("Showing on no monitor: none is reported (%dx%d).\n", kWindowWidth, kWindowHeight);
  }
  std::fflush(stdout);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  imguiReady_ = true;
  ImGuiIO& io = ImGui::GetIO();
  // No ini file, so ImGui neither reads nor writes its settings on disk.
  io.IniFilename = nullptr;
  addOverlayFont(io);
  // The overlay takes no input: the window's own callbacks stay the only ones.
  if (!ImGui_ImplGlfw_InitForOpenGL(window, false)) return core::fail("cannot start the overlay's window backend");
  imguiGlfwReady_ = true;
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return core::fail("cannot start the overlay's OpenGL backend");
  imguiGlReady_ = true;

  // The renderer needs the loaded GL table, so it comes after loadGlFunctions; on failure the
  // renderer's own status is returned.
  if (core::Status made = initNv12Renderer(renderer_, *functions); !made) return made;

  context_.sendToMac = std::move(sendToMac);
  // The user pointer goes in before the callbacks, so contextOf never sees it unset.
  glfwSetWindowUserPointer(window, &context_);
  glfwSetCursorPosCallback(window, onCursorPos);
  glfwSetMouseButtonCallback(window, onMouseButton);
  glfwSetScrollCallback(window, onScroll);
  glfwSetKeyCallback(window, onKey);
  // Comes last, so wake posts events only once the whole window is ready.
  waker_.setLive(true);
  return core::success();
}

// Runs in the reverse order of setUp: the ImGui backends before their context, the renderer while
// its GL context still exists, and glfwTerminate last. Clearing the waker first stops other
// threads from posting events during teardown.
DisplayWindow::~DisplayWindow() {
  waker_.setLive(false);
  if (imguiGlReady_) ImGui_ImplOpenGL3_Shutdown();
  if (imguiGlfwReady_) ImGui_ImplGlfw_Shutdown();
  if (imguiReady_) ImGui::DestroyContext();
  if (context_.window != nullptr) {
    destroyNv12Renderer(renderer_);
    glfwDestroyWindow(context_.window);
  }
  if (glfwReady_) glfwTerminate();
}

void DisplayWindow::run() {
  GLFWwindow* window = context_.window;
  double lastDrawing = 0;
  if (glfwWindowShouldClose(window)) return;
  for (;;) {
    // quitRequested is checked both before and after the wait, so a quit that arrives during the
    // wait ends the loop without another draw.
    if (state_.quitRequested.load()) return;
    glfwWaitEventsTimeout(kEventWait);
    if (state_.quitRequested.load()) return;

    int framebufferWidth = 0;
    int framebufferHeight = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    // The framebuffer size is in pixels, for glViewport; the window size is in screen coordinates,
    // the units cursor positions arrive in, and the two can differ on high-density displays.
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    glfwGetWindowSize(window, &windowWidth, &windowHeight);

    bool taken = false;
    uint32_t width = 0, height = 0, stride = 0, frameId = 0;
    int64_t timestampUs = 0;
    {
      // Only the swap happens under the lock: the vectors exchange buffers without copying, and
      // the state is left holding the previous planes.
      std::lock_guard lock(state_.mutex);
      if (state_.newFrame) {
        planeY_.swap(state_.planeY);
        planeUV_.swap(state_.planeUV);
        width = state_.frameWidth;
        height = state_.frameHeight;
        stride = state_.frameStride;
        frameId = state_.frameId;
        timestampUs = state_.frameTimestampUs;
        // Cleared so the same picture is not taken again on the next pass.
        state_.newFrame = false;
        taken = true;
      }
    }

    bool shown = false;
    double now = 0;
    if (taken) {
      // A picture whose planes do not hold what its sizes say is dropped
      // (never read past) and not acknowledged.
      const Nv12Picture picture{width, height, stride, planeY_, planeUV_};
      shown = isUploadable(picture);
      if (shown) (void)uploadNv12Picture(renderer_, picture);
      now = glfwGetTime();
    } else {
      now = glfwGetTime();
    }
    // With kEventWait 0.05 and kIdleRedrawGap 0.1, an idle window that gets no events draws on
    // every second pass: after 0.05 s it waits again, and after 0.10 s it draws.
    if (shown || now - lastDrawing >= kIdleRedrawGap) {
      lastDrawing = now;
      // The view covers the whole window in window coordinates, and the input functions normalise
      // cursor positions against it; max keeps it at least 1 by 1 when the window reports a zero
      // size.
      context_.viewX = 0;
      context_.viewY = 0;
      context_.viewWidth = std::max(windowWidth, 1);
      context_.viewHeight = std::max(windowHeight, 1);

      const GlFunctions& gl = renderer_.gl;
      gl.Viewport(0, 0, framebufferWidth, framebufferHeight);
      gl.ClearColor(0, 0, 0, 1);
      gl.Clear(gl::kColorBufferBit);
      drawNv12Picture(renderer_);
      if (context_.showStats) drawStatsOverlay(state_);
      glfwSwapBuffers(window);
      // Sent only after glfwSwapBuffers and only for a picture that was uploaded, so idle redraws
      // and dropped pictures acknowledge nothing.
      if (shown && context_.sendToMac) {
        context_.sendToMac(encodeFrameShown(FrameShown{frameId, static_cast<uint64_t>(timestampUs)}));
      }
    }
    if (glfwWindowShouldClose(window)) return;
  }
}

void toggleFullscreen(WindowContext& context) {
  context.decorated = !context.decorated;
  glfwSetWindowAttrib(context.window, GLFW_DECORATED, context.decorated ? GLFW_TRUE : GLFW_FALSE);
  // Back to decorated: the size is reset to 1280 x 720 at the offset corner before maximising, so
  // leaving the maximised state later lands on that size.
  if (context.decorated) {
    glfwSetWindowPos(context.window, context.monitorX + kWindowOffset, context.monitorY + kWindowOffset);
    glfwSetWindowSize(context.window, kWindowWidth, kWindowHeight);
    glfwMaximizeWindow(context.window);
  } else {
    // Borderless: the window first leaves the maximised state, then covers the monitor area
    // recorded in setUp, or the fallback size when no monitor was found.
    glfwRestoreWindow(context.window);
    glfwSetWindowPos(context.window, context.monitorX, context.monitorY);
    glfwSetWindowSize(context.window, context.monitorWidth, context.monitorHeight);
  }
}

}  // namespace zorvane::ravozerade
