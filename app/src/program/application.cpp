#include "app/src/program/application.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/src/program/font_texture.h"
#include "app/src/program/lent_end.h"
#include "app/src/program/main_window_port.h"
#include "app/src/program/screenshot.h"
#include "app/src/program/stop_requests.h"
#include "app/src/program/switches.h"
#include "app/src/program/window_presence.h"
#include "app/src/program/window_scale.h"
#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/theme/window_frame.h"
#include "app/src/ui/tray/single_instance.h"
#include "app/src/ui/tray/tray_icon.h"
#include "app/src/ui/tray/tray_rules.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "zorvane/core/agent_core.h"
#include "zorvane/core/data_dir.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/platform.h"

namespace zorvane::ui {

void glfwErrorCallback(int code, const char* description) {
  std::fprintf(stderr, "GLFW error %d: %s\n", code, description != nullptr ? description : "");
}

}  // namespace zorvane::ui

namespace zorvane::app {
namespace {

constexpr double kVisibleWait = 0.1;
constexpr double kHiddenWait = 0.25;
constexpr int kScreenshotFrame = 4;

float windowScale(GLFWwindow* window) {
  float scale = 1.0f;
  glfwGetWindowContentScale(window, &scale, nullptr);
  return usableScale(scale);
}

// The faces are baked at their sizes times the scale, so text stays sharp
// once the renderer enlarges the frame; laid out, they take their sizes in
// drawing units.
void loadScaledFonts(float scale) {
  ui::loadFonts(scale);
  ImGui::GetIO().FontGlobalScale = 1.0f / scale;
}

// The work area of the monitor the window stands on (by its middle; the
// primary monitor when none holds it) and the frame the window manager put
// around it: where the window is placed and what its scale must fit.
struct Screen {
  ScreenRect area;
  FrameExtents frame;
};

Screen screenOf(GLFWwindow* window) {
  Screen screen;
  glfwGetWindowFrameSize(window, &screen.frame.left, &screen.frame.top, &screen.frame.right, &screen.frame.bottom);
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &width, &height);
  const int middleX = x + width / 2;
  const int middleY = y + height / 2;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  GLFWmonitor* holding = glfwGetPrimaryMonitor();
  for (int i = 0; i < count; ++i) {
    ScreenRect area;
    glfwGetMonitorWorkarea(monitors[i], &area.x, &area.y, &area.width, &area.height);
    if (middleX >= area.x && middleX < area.x + area.width && middleY >= area.y && middleY < area.y + area.height) {
      holding = monitors[i];
      break;
    }
  }
  if (holding != nullptr) {
    glfwGetMonitorWorkarea(holding, &screen.area.x, &screen.area.y, &screen.area.width, &screen.area.height);
  }
  return screen;
}

// The first size fitted to the work area, with the window's frame, and
// centred there; the minimum size follows the scale.
void placeWindow(GLFWwindow* window, const Screen& screen, float scale) {
  const ScreenRect minimum = minimumSize(scale);
  glfwSetWindowSizeLimits(window, minimum.width, minimum.height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  const ScreenRect placed = firstWindowRect(screen.area, screen.frame, scale);
  glfwSetWindowSize(window, placed.width, placed.height);
  if (screen.area.width > 0 && screen.area.height > 0) glfwSetWindowPos(window, placed.x, placed.y);
}

void drawErrorScreen(core::AgentCore& agent, std::string& error, bool& started) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##err", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoCollapse);
  ImGui::TextWrapped("Zorvane could not start its background service:\n\n%s", error.c_str());
  if (ImGui::Button("Retry")) started = agent.start(&error);
  ImGui::End();
}

void captureScreenshot(const std::string& path, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  // A file that cannot be written is not reported: the run ends all the same.
  (void)writeScreenshot(path, width, height, pixels);
}

// The receiver handlers run on the agent's network thread; the launcher
// does the work on a thread of its own (a start may first wait up to 2 s
// for the receiver it replaces), reading the monitor number (an atomic)
// when the announcement arrives.
void installReceiverHandlers(core::AgentCore& agent, ui::UiState& state) {
  ui::UiState* ui = &state;
  agent.setRavOzeradeStateHandler([ui](const std::string& host, bool enable) {
    ui::announceRavOzerade(host, enable, ui->ravOzeradeMonitor.load());
  });
  agent.setAudioStreamStateHandler(
      [](const std::string& host, bool enable) { ui::announceMacAudio(host, enable); });
}

// A start that ends without a window: the user learns why on standard
// error and in the log, which this run has not opened yet.
void tellNotStarted(const std::string& why) {
  core::Logger& logger = core::Logger::instance();
  logger.setEcho(true);
  logger.openFile(core::defaultDataDir() / "logs" / "agent.jsonl");
  core::log(core::LogLevel::Error, "agent", "Zorvane not started: " + why);
}

}  // namespace

int runApplication(int argc, char** argv) {
  const StartSwitches switches = parseSwitches(argc, argv);
  const bool screenshot = switches.screenshotPath.has_value();
  // A screenshot run must render, so it never starts hidden.
  const bool background = switches.background && !screenshot;

  ui::SingleInstance instance;
  if (!screenshot && !instance.first) {
    std::string why;
    switch (instance.awaitTurn(!switches.background, ui::SingleInstance::kTurnLimit, why)) {
      case ui::SingleInstance::Turn::Answered: instance.close(); return 0;
      case ui::SingleInstance::Turn::Stuck: tellNotStarted(why); return 1;
      case ui::SingleInstance::Turn::Taken: break;
    }
  }

  // GLFW starts before the agent's threads do: under Wine, a thread that
  // first touches the display driver (the keyboard and mouse hook thread)
  // while glfwInit loads its input DLLs on this one can deadlock on the
  // loader lock. Without GLFW the program ends with 1 either way.
  glfwSetErrorCallback(ui::glfwErrorCallback);
  if (glfwInit() == GLFW_FALSE) return 1;

  // Before the agent starts: from here on SIGTERM and SIGINT end the run in
  // order (one that arrives earlier still ends the program at once).
  watchStopRequests([] { glfwPostEmptyEvent(); });

  core::AgentCore agent(core::AgentOptions{}, platform::makePlatform());
  std::string error;
  bool started = agent.start(&error);

  // A stop asked for while the program starts ends it before its next
  // costly step: making the window, baking the faces and the first frames
  // each take a second or more on a slow machine, and peers would meanwhile
  // still see this computer online.
  const auto endedWhileStarting = [&agent](GLFWwindow* made) {
    if (!stopRequested()) return false;
    agent.stop();
    stopWaking();
    if (made != nullptr) glfwDestroyWindow(made);
    glfwTerminate();
    return true;
  };
  if (endedWhileStarting(nullptr)) return 0;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  // Hidden until it has its size and place; shown below unless in the
  // background.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(kFirstWidth, kFirstHeight, "Zorvane", nullptr, nullptr);
  if (window == nullptr) {
    stopWaking();
    glfwTerminate();
    return 1;
  }
  // The system's scale, and the one the frame is drawn at: lower where the
  // minimum size would not fit the screen at the system's.
  float systemScale = windowScale(window);
  const Screen screen = screenOf(window);
  float contentScale = drawingScale(systemScale, screen.area, screen.frame);
  placeWindow(window, screen, contentScale);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  if (endedWhileStarting(window)) return 0;

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // no ini file is read or written

  // The font atlas's texture stays within what this context takes.
  ui::setMaxTextureSize(maxTextureSize());
  loadScaledFonts(contentScale);

  ui::UiState state;
  state.dark = switches.light ? false : agent.snapshot().config.dark_mode;

  ui::initReceivers();
  installReceiverHandlers(agent, state);

  // What Quit ends before the window goes: the peers learn that this
  // computer's receivers stopped, the receivers end, and the agent stops in
  // order (links closed, a running scene switched back, child processes
  // ended). Run after the loop, or earlier by the session's end, which
  // cannot wait for it (lent_end.h); a second run finds nothing left to do.
  const std::function<void()> orderlyEnd = [&agent] {
    if (ui::ravOzeradeReceiverStatus().running) (void)agent.setRavOzeradeState(false);
    if (ui::macAudioReceiverStatus().running) (void)agent.setAudioStreamState(false);
    ui::stopRavOzeradeReceiver();
    ui::stopMacAudioReceiver();
    agent.stop();
  };
  const LentEnd lent(orderlyEnd);

  ui::applyTheme(state.dark);
  ui::applyWindowIcons(window);
  ui::applyWindowFrameTheme(window, state.dark);

  if (!background) {
    glfwShowWindow(window);
    glfwFocusWindow(window);
  }

  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  // After GLFW's backend has put its callbacks on the window.
  watchWindowForStopRequests(window);

  const std::unique_ptr<IMainWindowPort> windowPort = makeMainWindowPort(window);
  WindowPresence presence(*windowPort, !background);
  bool quit = false;
  std::unique_ptr<ui::TrayIcon> tray = ui::makeTrayIcon(ui::TrayCallbacks{
      [&] { presence.toggle(); },
      [&] {
        quit = true;
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        glfwPostEmptyEvent();
      },
      [&] { presence.show(); },
      [] { glfwPostEmptyEvent(); },
  });

  bool lastDark = state.dark;
  int renderedFrames = 0;
  bool fontTextureTaken = false;
  for (;;) {
    double wait = presence.shown() ? kVisibleWait : kHiddenWait;
    if (glfwWindowShouldClose(window) != 0 && !quit) {
      // Closing hides the window to the notification area when the agent
      // runs and the settings ask for it; otherwise it ends the program.
      if (started && agent.snapshot().config.close_to_tray) {
        glfwSetWindowShouldClose(window, GLFW_FALSE);
        presence.hide();
        wait = kHiddenWait;
      } else {
        break;
      }
    }
    if (!presence.shown() && !tray->showsStatus()) {
      // Hidden with nothing that shows the status: no pass is due until an
      // event comes (a later start's request and a stop request announce
      // themselves with an empty event).
      glfwWaitEvents();
    } else {
      glfwWaitEventsTimeout(wait);
    }

    const core::AgentSnapshot snapshot = agent.snapshot();
    tray->setStatus(ui::trayStatusText(snapshot), presence.onScreen());
    tray->pump();
    // SIGTERM or SIGINT, or the session's end: the same end as Quit, before
    // a frame would draw the pages of an agent that may have stopped.
    if (stopRequested()) break;

    if (presence.shown()) {
      // Moved to a monitor of another scale: the faces are baked again for it.
      if (const float scale = windowScale(window); scale != systemScale) {
        systemScale = scale;
        const Screen here = screenOf(window);
        contentScale = drawingScale(systemScale, here.area, here.frame);
        loadScaledFonts(contentScale);
        ui::TextureChange baked;
        baked.whole = true;
        updateFontTexture(*ImGui::GetIO().Fonts, baked);
        const ScreenRect minimum = minimumSize(contentScale);
        glfwSetWindowSizeLimits(window, minimum.width, minimum.height, GLFW_DONT_CARE, GLFW_DONT_CARE);
      }
      ImGui_ImplOpenGL3_NewFrame();
      if (!fontTextureTaken) {
        // The renderer made its texture from an RGBA copy of the atlas on
        // its first frame: it takes the atlas's own texels instead, and the
        // copy is dropped.
        updateFontTexture(*ImGui::GetIO().Fonts, {});
        fontTextureTaken = true;
      }
      ImGui_ImplGlfw_NewFrame();
      toDrawingUnits(ImGui::GetIO(), contentScale);
      ImGui::NewFrame();
      {
        const WithheldEnd withheld;
        if (started) {
          ui::drawRootFrame(agent, snapshot, state, glfwGetTime());
        } else {
          drawErrorScreen(agent, error, started);
        }
      }
      if (state.dark != lastDark) {
        ui::applyTheme(state.dark);
        ui::applyWindowFrameTheme(window, state.dark);
        lastDark = state.dark;
      }
      ImGui::Render();
      // The frame drew characters the atlas lacked (a name in another
      // script): their glyphs join the atlas between frames, and this
      // frame is not shown; the next one, drawn at once, shows them.
      if (const ui::TextureChange change = ui::refreshGlyphs(); change.any()) {
        updateFontTexture(*ImGui::GetIO().Fonts, change);
        glfwPostEmptyEvent();
        if (quit) break;
        continue;
      }
      int width = 0, height = 0;
      glfwGetFramebufferSize(window, &width, &height);
      glViewport(0, 0, width, height);
      const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
      glClearColor(bg.x, bg.y, bg.z, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (screenshot && ++renderedFrames >= kScreenshotFrame && width >= 1 && height >= 1) {
        captureScreenshot(*switches.screenshotPath, width, height);
        quit = true;
      }
      glfwSwapBuffers(window);
    }
    if (quit) break;
  }

  tray.reset();
  orderlyEnd();

  stopWaking();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace zorvane::app
