#include "app/src/program/application.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/program/font_texture.h"
#include "app/src/program/lent_end.h"
#include "app/src/program/main_window_port.h"
#include "app/src/program/message_window.h"
#include "app/src/program/program_window.h"
#include "app/src/program/screenshot.h"
#include "app/src/program/start_error_screen.h"
#include "app/src/program/stop_requests.h"
#include "app/src/program/switches.h"
#include "app/src/program/system_message_box.h"
#include "app/src/program/window_presence.h"
#include "app/src/program/window_scale.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/theme/window_frame.h"
#include "app/src/ui/tray/single_instance.h"
#include "app/src/ui/tray/tray_icon.h"
#include "app/src/ui/tray/tray_rules.h"
#include "imgui.h"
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

// A start that ends without a window of the program's: the user learns why
// on standard error and in the log, which this run may not have opened
// yet, and, when the start was the user's own (not in the background),
// where a start from a menu looks: the system's message box, else a small
// window. Without a display only the first two remain.
void tellNotStarted(const std::string& why, bool background) {
  const std::string text = "Zorvane not started: " + why;
  core::Logger& logger = core::Logger::instance();
  logger.setEcho(true);
  logger.openFile(core::defaultDataDir() / "logs" / "agent.jsonl");
  core::log(core::LogLevel::Error, "agent", text);
  if (background) return;
  if (!showSystemMessageBox(text)) (void)showMessageWindow(text);
}

// The single-instance rule for this start: the exit code when the start
// ends here (the running program answered, or neither answered nor ended),
// nothing when this start runs. A screenshot run always runs.
std::optional<int> keepSingleInstance(ui::SingleInstance& instance, const StartSwitches& switches) {
  if (switches.screenshotPath.has_value() || instance.first) return std::nullopt;
  std::string why;
  switch (instance.awaitTurn(!switches.background, ui::SingleInstance::kTurnLimit, why)) {
    case ui::SingleInstance::Turn::Answered: instance.close(); return 0;
    case ui::SingleInstance::Turn::Stuck: tellNotStarted(why, switches.background); return 1;
    case ui::SingleInstance::Turn::Taken: break;
  }
  return std::nullopt;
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

// The system's scale, and the one the frame is drawn at: lower where the
// minimum size would not fit the screen at the system's.
struct Scales {
  float system = 1.0f;
  float content = 1.0f;
};

// The program's window, hidden until it has its size and place, with its
// OpenGL context current; null when it cannot be made.
GLFWwindow* openWindow(Scales& scales) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(kFirstWidth, kFirstHeight, "Zorvane", nullptr, nullptr);
  if (window == nullptr) return nullptr;
  scales.system = windowScale(window);
  const Screen screen = screenOf(window);
  scales.content = drawingScale(scales.system, screen.area, screen.frame);
  placeWindow(window, screen, scales.content);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return window;
}

// Moved to a monitor of another scale: the faces are baked again for it.
void followScale(GLFWwindow* window, Scales& scales) {
  const float scale = windowScale(window);
  if (scale == scales.system) return;
  scales.system = scale;
  const Screen here = screenOf(window);
  scales.content = drawingScale(scales.system, here.area, here.frame);
  loadScaledFonts(scales.content);
  ui::TextureChange baked;
  baked.whole = true;
  updateFontTexture(*ImGui::GetIO().Fonts, baked);
  const ScreenRect minimum = minimumSize(scales.content);
  glfwSetWindowSizeLimits(window, minimum.width, minimum.height, GLFW_DONT_CARE, GLFW_DONT_CARE);
}

core::Status captureScreenshot(const std::string& path, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return writeScreenshot(path, width, height, pixels);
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

// What Quit ends before the window goes: the peers learn that this
// computer's receivers stopped, the receivers end, and the agent stops in
// order (links closed, a running scene switched back, child processes
// ended). Run after the loop, or earlier by the session's end, which
// cannot wait for it (lent_end.h); a second run finds nothing left to do.
std::function<void()> orderlyEndOf(core::AgentCore& agent) {
  return [&agent] {
    if (ui::ravOzeradeReceiverStatus().running) (void)agent.setRavOzeradeState(false);
    if (ui::macAudioReceiverStatus().running) (void)agent.setAudioStreamState(false);
    ui::stopRavOzeradeReceiver();
    ui::stopMacAudioReceiver();
    agent.stop();
  };
}

// The notification-area icon: its clicks and menu move the window or end
// the loop (quit), and its requests wake the loop.
std::unique_ptr<ui::TrayIcon> makeTray(GLFWwindow* window, WindowPresence& presence, bool& quit) {
  return ui::makeTrayIcon(ui::TrayCallbacks{
      [&presence] { presence.toggle(); },
      [window, &quit] {
        quit = true;
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        glfwPostEmptyEvent();
      },
      [&presence] { presence.show(); },
      [] { glfwPostEmptyEvent(); },
  });
}

// What the frame loop works on, for the program's whole run.
struct Run {
  const StartSwitches& switches;
  core::AgentCore& agent;
  std::string& error;
  bool& started;
  GLFWwindow* window;
  Scales& scales;
  ui::UiState& state;
  WindowPresence& presence;
  ui::TrayIcon& tray;
  bool& quit;
};

// Until Quit, a close that does not go to the notification area, a stop
// request, or the screenshot taken. The program's exit code: 1 when the
// screenshot could not be written (said on standard error), else 0.
int runFrameLoop(Run& run) {
  GLFWwindow* const window = run.window;
  bool lastDark = run.state.dark;
  int renderedFrames = 0;
  bool fontTextureTaken = false;
  int exitCode = 0;
  for (;;) {
    double wait = run.presence.shown() ? kVisibleWait : kHiddenWait;
    if (glfwWindowShouldClose(window) != 0 && !run.quit) {
      // Closing hides the window to the notification area when the agent
      // runs and the settings ask for it; otherwise it ends the program.
      if (run.started && run.agent.snapshot().config.close_to_tray) {
        glfwSetWindowShouldClose(window, GLFW_FALSE);
        run.presence.hide();
        wait = kHiddenWait;
      } else {
        break;
      }
    }
    if (!run.presence.shown() && !run.tray.showsStatus()) {
      // Hidden with nothing that shows the status: no pass is due until an
      // event comes (a later start's request and a stop request announce
      // themselves with an empty event).
      glfwWaitEvents();
    } else {
      glfwWaitEventsTimeout(wait);
    }

    const core::AgentSnapshot snapshot = run.agent.snapshot();
    run.tray.setStatus(ui::trayStatusText(snapshot), run.presence.onScreen());
    run.tray.pump();
    // SIGTERM or SIGINT, or the session's end: the same end as Quit, before
    // a frame would draw the pages of an agent that may have stopped.
    if (stopRequested()) break;

    if (run.presence.shown()) {
      followScale(window, run.scales);
      beginFrame(run.scales.content, fontTextureTaken);
      {
        const WithheldEnd withheld;
        if (run.started) {
          ui::drawRootFrame(run.agent, snapshot, run.state, glfwGetTime());
        } else if (drawStartErrorScreen(agentNotStartedText(run.error), "Retry")) {
          run.started = run.agent.start(&run.error);
        }
      }
      if (run.state.dark != lastDark) {
        ui::applyTheme(run.state.dark);
        ui::applyWindowFrameTheme(window, run.state.dark);
        lastDark = run.state.dark;
      }
      // A frame that drew characters the atlas lacked is not shown; the
      // next one, drawn at once, shows them.
      int width = 0, height = 0;
      if (!renderFrame(window, width, height)) {
        if (run.quit) break;
        continue;
      }
      if (run.switches.screenshotPath && ++renderedFrames >= kScreenshotFrame && width >= 1 && height >= 1) {
        // Whoever asked for the picture is told when there is none: a
        // script would otherwise take an old file, or nothing, for it.
        if (const core::Status shot = captureScreenshot(*run.switches.screenshotPath, width, height); !shot) {
          std::fprintf(stderr, "Zorvane screenshot: %s\n", shot.error().c_str());
          exitCode = 1;
        }
        run.quit = true;
      }
      glfwSwapBuffers(window);
    }
    if (run.quit) break;
  }
  return exitCode;
}

}  // namespace

int runApplication(int argc, char** argv) {
  const StartSwitches switches = parseSwitches(argc, argv);
  const bool screenshot = switches.screenshotPath.has_value();
  // A screenshot run must render, so it never starts hidden.
  const bool background = switches.background && !screenshot;

  ui::SingleInstance instance;
  if (const std::optional<int> ended = keepSingleInstance(instance, switches)) return *ended;

  // GLFW starts before the agent's threads do: under Wine, a thread that
  // first touches the display driver (the keyboard and mouse hook thread)
  // while glfwInit loads its input DLLs on this one can deadlock on the
  // loader lock. Without GLFW the program ends with 1 either way.
  glfwSetErrorCallback(ui::glfwErrorCallback);
  if (glfwInit() == GLFW_FALSE) return 1;

  // Before the agent starts: from here on SIGTERM and SIGINT end the run in
  // order (one that arrives earlier still ends the program at once).
  watchStopRequests([] { glfwPostEmptyEvent(); });

  core::AgentOptions options;
  // A screenshot beside the running program must not write into that
  // program's log: its agent, which cannot take the port, logs in memory.
  options.logToFile = !screenshot || instance.first;
  core::AgentCore agent(options, platform::makePlatform());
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
  // Hidden, a failed start would run on with nothing to show for it (the
  // notification area's status says nothing of the agent's failure) until
  // someone opened the window: it says why and ends instead. Started by the
  // user, the window shows why, with Retry.
  if (!started && background) {
    tellNotStarted(error, true);
    agent.stop();
    stopWaking();
    glfwTerminate();
    return 1;
  }

  Scales scales;
  GLFWwindow* const window = openWindow(scales);
  if (window == nullptr) {
    stopWaking();
    glfwTerminate();
    return 1;
  }
  if (endedWhileStarting(window)) return 0;

  createDrawingContext(scales.content);
  ui::UiState state;
  state.dark = switches.light ? false : agent.snapshot().config.dark_mode;

  ui::initReceivers();
  installReceiverHandlers(agent, state);
  const std::function<void()> orderlyEnd = orderlyEndOf(agent);
  const LentEnd lent(orderlyEnd);

  ui::applyTheme(state.dark);
  ui::applyWindowIcons(window);
  ui::applyWindowFrameTheme(window, state.dark);
  if (!background) {
    glfwShowWindow(window);
    glfwFocusWindow(window);
  }
  startRenderer(window);
  // After GLFW's backend has put its callbacks on the window.
  watchWindowForStopRequests(window);

  const std::unique_ptr<IMainWindowPort> windowPort = makeMainWindowPort(window);
  WindowPresence presence(*windowPort, !background);
  bool quit = false;
  std::unique_ptr<ui::TrayIcon> tray = makeTray(window, presence, quit);

  Run run{switches, agent, error, started, window, scales, state, presence, *tray, quit};
  const int exitCode = runFrameLoop(run);

  tray.reset();
  orderlyEnd();
  stopWaking();
  stopRenderer();
  glfwDestroyWindow(window);
  glfwTerminate();
  return exitCode;
}

}  // namespace zorvane::app
