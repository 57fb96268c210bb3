// ZorvaneApp run for real: each test in a network namespace of its own (so
// the agent's port and any beacon stay inside it), on a private Xvfb with
// Mesa's software OpenGL, with a data folder and a runtime folder of its
// own, and beacons off in the settings. Screenshots (the program's own PPM
// and captures of the screen) are left in <build>/tests/artifacts.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/src/program/window_scale.h"
#include "app/src/ui/tray/instance_names.h"
#include "app/src/ui/pages/home/home_panels.h"
#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/theme/theme.h"
#include "tests/support/agent_log.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/process/child_process.h"
#include "tests/support/storage/small_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui/screen_text.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11/settled_picture.h"
#include "tests/support/x11/xvfb.h"
#include "zorvane/core/json.h"

namespace zorvane::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::NetNamespacePair;

constexpr int kWidth = 1240;
constexpr int kHeight = 800;
constexpr std::uint16_t kPort = 47803;  // alone in its namespace

test::Rgb rgbOf(const ImVec4& c) {
  auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return {byte(c.x), byte(c.y), byte(c.z)};
}

bool near(const test::Rgb& a, const test::Rgb& b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text(const test::Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A P6 file as the program writes it; empty when it is not one.
std::optional<test::Image> readPpm(const std::filesystem::path& path, std::string& why) {
  const std::string data = test::readText(path);
  int width = 0, height = 0, maxValue = 0, consumed = 0;
  if (std::sscanf(data.c_str(), "P6\n%d %d\n%d\n%n", &width, &height, &maxValue, &consumed) != 3 || consumed == 0) {
    why = "no P6 header";
    return std::nullopt;
  }
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  if (data.compare(0, header.size(), header) != 0) {
    why = "header is not exactly \"P6\\n<w> <h>\\n255\\n\"";
    return std::nullopt;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  if (data.size() != header.size() + pixels) {
    why = "size " + std::to_string(data.size()) + ", want " + std::to_string(header.size() + pixels);
    return std::nullopt;
  }
  test::Image img;
  img.width = width;
  img.height = height;
  img.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(header.size()), data.end());
  return img;
}

// The bounding box of the long runs of one colour in the top-left corner
// of an image, where the error screen puts its button: a filled button
// among text (glyphs never make long runs, nor does the sidebar's round
// badge, which is narrower).
std::optional<test::WindowRect> findFilledBox(const test::Image& img, const test::Rgb& colour) {
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  for (int y = 0; y < std::min(img.height, 250); ++y) {
    int run = 0;
    for (int x = 0; x < std::min(img.width, 200); ++x) {
      run = near(img.at(x, y), colour, 1) ? run + 1 : 0;
      if (run >= 40) {
        x0 = std::min(x0, x - run + 1), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < 0) return std::nullopt;
  return test::WindowRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The messages of logs/agent.jsonl at a level, in order.
std::vector<std::string> loggedMessages(const std::filesystem::path& dataDir, const std::string& level) {
  std::vector<std::string> found;
  for (const test::AgentLogEntry& entry : test::readAgentLog(dataDir / "logs" / "agent.jsonl")) {
    if (entry.level == level) found.push_back(entry.message);
  }
  return found;
}

// The agent's start lines in the log ("Zorvane agent <id> (<name>) on
// ..."): how many times the program came to run.
int agentStarts(const std::filesystem::path& dataDir) {
  int starts = 0;
  for (const test::AgentLogEntry& entry : test::readAgentLog(dataDir / "logs" / "agent.jsonl")) {
    if (entry.level == "info" && entry.message.rfind("Zorvane agent ", 0) == 0) ++starts;
  }
  return starts;
}

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    bool skip = false;
    net_ = NetNamespacePair::create(reason, skip);
    if (!net_ && skip) GTEST_SKIP() << "no network namespace for the program: " << reason;
    ASSERT_TRUE(net_) << "cannot build the namespace: " << reason;
    x_ = test::Xvfb::start(1600, 900, reason, skip);
    if (!x_ && skip) GTEST_SKIP() << reason;
    ASSERT_TRUE(x_) << reason;
    std::filesystem::create_directories(runtimeDir());
    std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all);
    writeSettings(true, kPort);
  }

  // The program's window, once it exists and is shown (60 s each).
  ::testing::AssertionResult shownWindow(test::ChildProcess& app, unsigned long& window) {
    window = x_->findWindow("Zorvane", 60s);
    if (window == 0) return ::testing::AssertionFailure() << "no window; the program wrote:\n" << app.fullTranscript();
    if (!test::waitFor([&] { return x_->isViewable(window); }, 60s)) {
      return ::testing::AssertionFailure() << "the window is never shown";
    }
    return ::testing::AssertionSuccess();
  }

  std::filesystem::path dataDir() const { return dir_.path() / "local" / "Zorvane"; }
  std::filesystem::path runtimeDir() const { return dir_.path() / "run"; }

  void writeSettings(bool dark, std::uint16_t port, bool closeToTray = true) {
    std::filesystem::create_directories(dataDir());
    json::Value config = json::Value::object();
    config.set("format", "zorvane-config/1");
    config.set("display_name", "Test Desk");
    config.set("port", static_cast<int64_t>(port));
    config.set("udp_beacon", false);
    config.set("dark_mode", dark);
    config.set("close_to_tray", closeToTray);
    test::writeText(dataDir() / "config.json", config.dump(true));
  }

  std::optional<bool> storedDarkMode() const {
    json::ParseError error;
    const std::optional<json::Value> config = json::parse(test::readText(dataDir() / "config.json"), &error);
    if (!config) return std::nullopt;
    const json::Value* dark = config->find("dark_mode");
    if (dark == nullptr || dark->kind() != json::ValueKind::Bool) return std::nullopt;
    return dark->boolValue();
  }

  // environment: assignments that replace the test's own; preload: a
  // library preloaded after those the software renderer needs.
  bool start(test::ChildProcess& child, const std::vector<std::string>& args,
             const std::vector<std::string>& environment = {}, const std::string& preload = {}) {
    std::vector<std::string> all = net_->execArgs(0);
    all.push_back("/usr/bin/env");
    all.push_back(x_->displayAssignment());
    bool preloaded = preload.empty();
    for (std::string e : test::softwareGlEnvironment()) {
      if (!preloaded && e.rfind("LD_PRELOAD=", 0) == 0) {
        e += " " + preload;
        preloaded = true;
      }
      all.push_back(e);
    }
    if (!preloaded) all.push_back("LD_PRELOAD=" + preload);
    all.push_back("LOCALAPPDATA=" + (dir_.path() / "local").string());
    all.push_back("XDG_RUNTIME_DIR=" + runtimeDir().string());
    // Last, so they replace those above.
    for (const std::string& e : environment) all.push_back(e);
    all.push_back(ZV_APP_PATH);
    all.insert(all.end(), args.begin(), args.end());
    return child.start(NetNamespacePair::ipProgram(), all);
  }

  // Runs the program to its end; its exit code.
  std::optional<int> run(const std::vector<std::string>& args, std::string* transcript = nullptr,
                         const std::vector<std::string>& environment = {}) {
    test::ChildProcess child;
    if (!start(child, args, environment)) return std::nullopt;
    const std::optional<int> code = child.wait(90s);
    if (transcript != nullptr) *transcript = child.fullTranscript();
    return code;
  }

  // The screenshot run's image, checked for size; saved as a PNG for review.
  std::optional<test::Image> screenshot(const std::vector<std::string>& extra, const std::string& name,
                                        const std::vector<std::string>& environment = {}) {
    const std::filesystem::path ppm = dir_.path() / (name + ".ppm");
    std::vector<std::string> args = extra;
    args.push_back("--screenshot");
    args.push_back(ppm.string());
    std::string transcript;
    const std::optional<int> code = run(args, &transcript, environment);
    EXPECT_EQ(code, 0) << transcript;
    std::string why;
    std::optional<test::Image> img = readPpm(ppm, why);
    EXPECT_TRUE(img) << ppm << ": " << why << "\n" << transcript;
    if (!img) return std::nullopt;
    EXPECT_EQ(img->width, kWidth);
    EXPECT_EQ(img->height, kHeight);
    const auto png = test::artifactDir() / ("program_" + name + ".png");
    EXPECT_TRUE(test::savePng(*img, png));
    std::printf("screenshot: %s\n", png.c_str());
    return img;
  }

  // The agent's port inside the namespace: whether something listens on it.
  bool portListens(std::uint16_t port) {
    bool connected = false;
    net_->startInside(0, [&](bool entered) {
          if (!entered) return;
          const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_port = htons(port);
          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
          ::close(fd);
        })
        .join();
    return connected;
  }

  // Takes the port inside the namespace (every address); -1 on failure.
  int holdPort(std::uint16_t port) {
    int held = -1;
    net_->startInside(0, [&](bool entered) {
          if (!entered) return;
          const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_port = htons(port);
          address.sin_addr.s_addr = htonl(INADDR_ANY);
          if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0) {
            held = fd;
          } else {
            ::close(fd);
          }
        })
        .join();
    return held;
  }

  bool socketPresent() const {
    const std::filesystem::path folder = runtimeDir() / ui::instance_names::kRuntimeFolder;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".sock") return true;
    }
    return false;
  }

  // A screen of another size or resolution for the test, with X resources
  // (e.g. Xft.dpi) set before any program starts.
  void useScreen(int width, int height, int dpi, const std::string& resources) {
    x_.reset();
    std::string reason;
    bool skip = false;
    x_ = test::Xvfb::start(width, height, reason, skip, dpi);
    ASSERT_TRUE(x_) << reason;
    if (!resources.empty()) {
      ASSERT_TRUE(x_->setResources(resources));
    }
  }

  // A click at (x, y) of the window, in its pixels, as a person makes it.
  void clickAt(unsigned long window, int x, int y) {
    const std::string id = std::to_string(window);
    x_->xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(300ms);
    x_->xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(300ms);
    x_->xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(300ms);
  }

  test::TempDir dir_;
  std::unique_ptr<NetNamespacePair> net_;
  std::unique_ptr<test::Xvfb> x_;
};

TEST_F(ProgramRun, ScreenshotHasTheWindowsSizeAndThePaletteColours) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool dark;
  };
  const Case cases[] = {
      {"dark", {}, true},
      {"light", {"--light"}, false},
      // A hidden start would never render: the screenshot makes it visible.
      {"background", {"--background"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<test::Image> img = screenshot(c.args, c.name);
    if (!img) continue;
    const ui::Palette palette = ui::makePalette(c.dark);
    // The content area below the top bar, clear of the dark theme's glow.
    const test::Rgb content = img->at(720, 80);
    EXPECT_TRUE(near(content, rgbOf(palette.bg))) << "content " << text(content) << " want " << text(rgbOf(palette.bg));
    // The sidebar between its navigation and its status card.
    const test::Rgb sidebar = img->at(5, 600);
    EXPECT_TRUE(near(sidebar, rgbOf(palette.sidebar)))
        << "sidebar " << text(sidebar) << " want " << text(rgbOf(palette.sidebar));
    // "--light" changes the theme of this run only.
    EXPECT_EQ(storedDarkMode(), std::optional<bool>(true));
  }
}

TEST_F(ProgramRun, StoredLightThemeIsUsedUnlessTheSettingsSayDark) {
  writeSettings(false, kPort);
  const std::optional<test::Image> img = screenshot({}, "stored_light");
  ASSERT_TRUE(img);
  EXPECT_TRUE(near(img->at(720, 80), rgbOf(ui::makePalette(false).bg))) << text(img->at(720, 80));
  EXPECT_EQ(storedDarkMode(), std::optional<bool>(false));
}

// A picture that cannot be written is no success: whoever asked for it
// learns which file and why, and the exit code says it failed.
TEST_F(ProgramRun, ScreenshotThatCannotBeWrittenSaysWhyAndEndsWithOne) {
  test::writeText(dir_.path() / "file", "a regular file");
  std::filesystem::create_directories(dir_.path() / "folder");
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"missing folder", (dir_.path() / "no-such-folder" / "a.ppm").string(), "No such file or directory"},
      {"a folder", (dir_.path() / "folder").string(), "Is a directory"},
      {"under a regular file", (dir_.path() / "file" / "a.ppm").string(), "Not a directory"},
      {"empty path", "", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string transcript;
    EXPECT_EQ(run({"--screenshot", c.path}, &transcript), 1) << transcript;
    const std::string line = "Zorvane screenshot: could not write " + c.path + ": " + c.reason + "\n";
    EXPECT_NE(transcript.find(line), std::string::npos) << "no line " << line << "in\n" << transcript;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "no-such-folder"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "folder"));
  EXPECT_EQ(test::readText(dir_.path() / "file"), "a regular file");
}

// A disk that fills up part-way through the picture: the picture that was
// there stays whole, and nothing else is left.
TEST_F(ProgramRun, ScreenshotOntoADiskThatFillsUpLeavesTheOldPicture) {
  test::SmallDisk disk;
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  const std::filesystem::path old = disk.path() / "old.ppm";
  const std::filesystem::path fresh = disk.path() / "new.ppm";
  test::writeText(old, "P6\n1 1\n255\nabc");
  std::vector<std::filesystem::path> before;
  for (const auto& entry : std::filesystem::directory_iterator(disk.path())) before.push_back(entry.path());
  std::sort(before.begin(), before.end());
  for (const std::filesystem::path& path : {old, fresh}) {
    SCOPED_TRACE(path.filename().string());
    std::string transcript;
    EXPECT_EQ(run({"--screenshot", path.string()}, &transcript), 1) << transcript;
    const std::string line = "Zorvane screenshot: could not write " + path.string() + ": No space left on device\n";
    EXPECT_NE(transcript.find(line), std::string::npos) << "no line " << line << "in\n" << transcript;
  }
  const std::string left = test::readText(old);
  EXPECT_TRUE(left == "P6\n1 1\n255\nabc") << "the old picture is now " << left.size() << " bytes";
  std::vector<std::filesystem::path> after;
  for (const auto& entry : std::filesystem::directory_iterator(disk.path())) after.push_back(entry.path());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before) << "no new picture and no temporary file";
}

TEST_F(ProgramRun, ASecondStartShowsTheFirstAndEnds) {
  test::ChildProcess first;
  ASSERT_TRUE(start(first, {"--background"}));
  const unsigned long window = x_->findWindow("Zorvane", 60s);
  ASSERT_NE(window, 0u) << first.fullTranscript();
  ASSERT_TRUE(test::waitFor([&] { return socketPresent(); }, 60s)) << first.fullTranscript();
  ASSERT_TRUE(test::waitFor([&] { return portListens(kPort); }, 60s)) << "the agent did not start";
  EXPECT_FALSE(x_->isViewable(window)) << "--background starts hidden";

  // With --background a second start shows nothing.
  auto began = Clock::now();
  EXPECT_EQ(run({"--background"}), 0);
  std::printf("second start with --background ended after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count()));
  std::this_thread::sleep_for(1500ms);  // several passes of the hidden loop
  EXPECT_FALSE(x_->isViewable(window));

  // A screenshot run beside it works, and leaves its channel and its log
  // alone: no start of a second agent there, and none of the errors of one
  // that cannot take the port.
  const std::string logBefore = test::readText(dataDir() / "logs" / "agent.jsonl");
  EXPECT_TRUE(screenshot({}, "beside_running"));
  EXPECT_EQ(test::readText(dataDir() / "logs" / "agent.jsonl").substr(0, logBefore.size()), logBefore);
  EXPECT_EQ(loggedMessages(dataDir(), "error"), std::vector<std::string>{});
  EXPECT_EQ(agentStarts(dataDir()), 1);

  began = Clock::now();
  EXPECT_EQ(run({}), 0);
  std::printf("second start ended after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count()));
  EXPECT_TRUE(test::waitFor([&] { return x_->isViewable(window); }, 30s, 20ms)) << "the first did not show";
  std::printf("first visible %lld ms after the second start\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count()));
  EXPECT_TRUE(first.wait(0ms) == std::nullopt) << "the first keeps running";

  first.signal(SIGTERM);
  first.wait(30s);
}

TEST_F(ProgramRun, PortTakenShowsTheErrorScreenAndRetryStartsTheAgent) {
  int held = holdPort(kPort);
  ASSERT_GE(held, 0) << "cannot take the port in the namespace";

  // The error screen in a screenshot: the wrapped text and the Retry button.
  const std::optional<test::Image> errorShot = screenshot({}, "agent_error");
  ASSERT_TRUE(errorShot);
  const test::Rgb button = rgbOf(ui::makePalette(true).control);
  EXPECT_TRUE(findFilledBox(*errorShot, button)) << "no Retry button on the error screen";

  test::ChildProcess app;
  ASSERT_TRUE(start(app, {}));
  unsigned long window = 0;
  ASSERT_TRUE(shownWindow(app, window));

  auto clickRetry = [&](const std::string& name) -> bool {
    std::optional<test::WindowRect> box;
    // Wait for the frames to be drawn, then find the button on the screen.
    test::waitFor(
        [&] {
          const std::optional<test::Image> shot = x_->captureWindow(window);
          if (!shot) return false;
          box = findFilledBox(*shot, button);
          if (box) test::savePng(*shot, test::artifactDir() / ("program_" + name + ".png"));
          return box.has_value();
        },
        60s, 200ms);
    if (!box) return false;
    const std::string id = std::to_string(window);
    const std::string x = std::to_string(box->x + box->width / 2), y = std::to_string(box->y + box->height / 2);
    x_->xdotool({"mousemove", "--window", id, x, y});
    std::this_thread::sleep_for(400ms);
    x_->xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(400ms);
    x_->xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(400ms);
    x_->xdotool({"mousemove", "--window", id, "5", "790"});  // off the button, so its colour is its own again
    return true;
  };

  // Still taken: Retry fails again and the error screen stays.
  const auto failedStarts = [&] {
    const std::vector<std::string> errors = loggedMessages(dataDir(), "error");
    return std::count_if(errors.begin(), errors.end(),
                         [](const std::string& m) { return m.rfind("cannot listen on port", 0) == 0; });
  };
  const auto failedBefore = failedStarts();
  ASSERT_TRUE(clickRetry("agent_error_window")) << "no Retry button on the screen";
  EXPECT_TRUE(test::waitFor([&] { return failedStarts() > failedBefore; }, 30s, 100ms)) << "Retry did not try again";
  std::this_thread::sleep_for(1s);
  const std::optional<test::Image> still = x_->captureWindow(window);
  ASSERT_TRUE(still);
  EXPECT_TRUE(findFilledBox(*still, button)) << "the error screen went away while the port was taken";

  // Freed: Retry starts the agent, which then listens on the port.
  ::close(held);
  held = -1;
  ASSERT_TRUE(clickRetry("agent_error_retry"));
  EXPECT_TRUE(test::waitFor([&] { return portListens(kPort); }, 30s, 100ms)) << "Retry did not start the agent";
  EXPECT_TRUE(test::waitFor(
      [&] {
        const std::optional<test::Image> shot = x_->captureWindow(window);
        return shot && !findFilledBox(*shot, button);
      },
      30s, 200ms))
      << "the error screen stayed after the agent started";
  if (const std::optional<test::Image> after = x_->captureWindow(window)) {
    test::savePng(*after, test::artifactDir() / "program_agent_started.png");
  }

  app.signal(SIGTERM);
  app.wait(30s);
}

// The program's own child processes, from procfs.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = test::readText(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    int ppid = 0;
    char state = 0;
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z') children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

bool gone(pid_t pid) {
  const std::string stat = test::readText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// The end as Quit gives it, also when the signal comes while the program is
// still starting (right after its window exists): links and port closed,
// the channel gone, the agent's last line written, exit code 0. How long it
// took is printed; a slow machine may take seconds to make the window or
// draw a frame, so only the order and the outcome are judged.
TEST_F(ProgramRun, SigtermAndSigintEndTheProgramAsQuitDoes) {
  struct Case {
    const char* name;
    int signo;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, {}},
      {"SIGINT", SIGINT, {}},
      {"SIGTERM while hidden", SIGTERM, {"--background"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dataDir() / "logs" / "agent.jsonl");
    test::ChildProcess app;
    ASSERT_TRUE(start(app, c.args));
    ASSERT_NE(x_->findWindow("Zorvane", 60s), 0u) << app.fullTranscript();
    ASSERT_TRUE(test::waitFor([&] { return socketPresent() && portListens(kPort); }, 60s)) << app.fullTranscript();
    const std::vector<pid_t> children = childrenOf(app.pid());

    const std::int64_t sentAtMs = test::logClockMs();
    app.signal(c.signo);
    // The orderly end, as a peer or the next start sees it.
    const bool wound = test::waitFor(
        [&] {
          return !socketPresent() && !portListens(kPort) &&
                 test::readText(dataDir() / "logs" / "agent.jsonl").find("agent stopped") != std::string::npos;
        },
        test::kOutcomeWait);
    EXPECT_TRUE(wound) << "not wound down as Quit does\n" << app.fullTranscript();
    const std::optional<int> code = app.wait(test::kOutcomeWait);
    EXPECT_EQ(code, std::optional<int>(0)) << "not ended as Quit ends it\n" << app.fullTranscript();
    if (!code) {
      app.signal(SIGKILL);
      app.wait(10s);
    }
    // The agent's last line is its stop: nothing ran on after it.
    const std::vector<std::string> lines = loggedMessages(dataDir(), "info");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "agent stopped");
    if (const auto stopped = test::findLogged(test::readAgentLog(dataDir() / "logs" / "agent.jsonl"), "agent stopped")) {
      std::printf("%s: agent stopped %lld ms after the signal\n", c.name,
                  static_cast<long long>(stopped->tMs - sentAtMs));
    }
    EXPECT_FALSE(socketPresent());
    EXPECT_FALSE(portListens(kPort));
    for (pid_t child : children) {
      EXPECT_TRUE(test::waitFor([&] { return gone(child); }, test::kOutcomeWait)) << "child " << child << " still runs";
    }
    // The settings are as they were.
    EXPECT_EQ(storedDarkMode(), std::optional<bool>(true));
  }
}

// The program's own start over stored files it cannot use: settings of a
// later format stop it on the error screen, logged, the file untouched;
// damaged pairings and scenes of a later format do not stop it, and both
// are copied aside and logged.
TEST_F(ProgramRun, StoredFilesItCannotUseAreToldAndKept) {
  const test::Rgb button = rgbOf(ui::makePalette(true).control);
  const std::filesystem::path config = dataDir() / "config.json";
  const std::string laterSettings = R"({"format": "zorvane-config/2", "display_name": "Test Desk", "port": 47803})";
  test::writeText(config, laterSettings);
  const std::optional<test::Image> stopped = screenshot({}, "later_settings");
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(findFilledBox(*stopped, button)) << "no error screen";
  const std::string why = "config has a format this version of Zorvane cannot read: \"zorvane-config/2\" (" +
                          config.string() +
                          "). Use the version of Zorvane that wrote it, or remove the file to start with the "
                          "default settings.";
  EXPECT_EQ(loggedMessages(dataDir(), "error"), std::vector<std::string>{"agent not started: " + why});
  EXPECT_EQ(test::readText(config), laterSettings);

  writeSettings(true, kPort);
  const std::string damagedPeers = R"({"format": "zorvane-peers/1", "peers": [)";
  const std::string laterScenes = R"({"format": "zorvane-profiles/2", "scenes": [{"id": "a", "name": "A"}]})";
  test::writeText(dataDir() / "peers.json", damagedPeers);
  test::writeText(dataDir() / "profiles.json", laterScenes);
  const std::optional<test::Image> started = screenshot({}, "damaged_stores");
  ASSERT_TRUE(started);
  EXPECT_FALSE(findFilledBox(*started, button)) << "the agent did not start";
  const std::filesystem::path peersCopy = dataDir() / "peers.json.corrupt";
  const std::filesystem::path scenesCopy = dataDir() / "profiles.json.corrupt";
  const std::vector<std::string> warned = loggedMessages(dataDir(), "warn");
  const std::vector<std::string> expected = {
      "peers.json is corrupt: unexpected end at line 1, column 41 (" + (dataDir() / "peers.json").string() +
          "): Zorvane started with no paired computers. The file was copied to " + peersCopy.string() + ".",
      "profiles file has a format this version of Zorvane cannot read: \"zorvane-profiles/2\" (" +
          (dataDir() / "profiles.json").string() + "): Zorvane started with no scenes. The file was copied to " +
          scenesCopy.string() + ".",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(warned.begin(), warned.end(), line), warned.end()) << "no warn line: " << line;
  }
  EXPECT_EQ(test::readText(peersCopy), damagedPeers);
  EXPECT_EQ(test::readText(scenesCopy), laterScenes);
}

// A data folder that cannot be used stops the start with the system's
// reason: the window shows it (with Retry) to a user who started the
// program; started hidden, the program says it on standard error, and in
// the log when the log can be written, and ends with 1 instead of running on
// with nothing to show for it.
TEST_F(ProgramRun, ADataFolderThatCannotBeUsedSaysWhyAndAHiddenStartEnds) {
  const std::filesystem::path blocked = dir_.path() / "blocked";
  test::writeText(blocked, "a file where the data folders' folder should be");
  const std::vector<std::string> blockedEnv = {"LOCALAPPDATA=" + blocked.string()};
  const std::string notStored =
      "could not store identity key in " + (blocked / "Zorvane" / "identity.key").string() + ": Not a directory";

  const std::optional<test::Image> shot = screenshot({}, "data_folder_blocked", blockedEnv);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(findFilledBox(*shot, rgbOf(ui::makePalette(true).control))) << "no Retry button";
  test::ScreenText reader;
  EXPECT_FALSE(reader.find(*shot, notStored).empty()) << "the window does not say: " << notStored;

  const std::filesystem::path key = dataDir() / "identity.key";
  std::filesystem::create_directories(key / "inside");
  const std::string unreadable = "identity key unreadable (protector file-0600): " + key.string() +
                                 ": Is a directory. To start with a new identity, stop Zorvane, remove identity.key "
                                 "and start Zorvane again; every paired computer must then pair again.";
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string why;
    bool logged;
  };
  const Case cases[] = {
      {"data folder under a regular file", blockedEnv, notStored, false},
      {"a folder in place of identity.key", {}, unreadable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string transcript;
    EXPECT_EQ(run({"--background"}, &transcript, c.environment), std::optional<int>(1)) << transcript;
    const std::string line = "[error] agent: Zorvane not started: " + c.why + "\n";
    EXPECT_NE(transcript.find(line), std::string::npos) << "no line " << line << "in\n" << transcript;
    if (c.logged) {
      EXPECT_EQ(loggedMessages(dataDir(), "error"),
                (std::vector<std::string>{"agent not started: " + c.why, "Zorvane not started: " + c.why}));
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(key / "inside"));
  EXPECT_EQ(test::readText(blocked), "a file where the data folders' folder should be");
}

TEST_F(ProgramRun, ClosingTheWindowHidesItToTheTrayOnlyWhenTheAgentRunsAndTheSettingsSaySo) {
  struct Case {
    const char* name;
    bool closeToTray;
    bool portTaken;
    bool keepsRunning;
  };
  const Case cases[] = {
      {"close to tray", true, false, true},
      {"close_to_tray off ends the program", false, false, false},
      {"agent not started: closing ends the program", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings(true, kPort, c.closeToTray);
    const int held = c.portTaken ? holdPort(kPort) : -1;
    if (c.portTaken) {
      ASSERT_GE(held, 0);
    }
    test::ChildProcess app;
    ASSERT_TRUE(start(app, {}));
    unsigned long window = 0;
    ASSERT_TRUE(shownWindow(app, window));
    if (!c.portTaken) {
      ASSERT_TRUE(test::waitFor([&] { return portListens(kPort); }, 60s));
    }
    ASSERT_TRUE(x_->requestClose(window));
    if (c.keepsRunning) {
      EXPECT_TRUE(test::waitFor([&] { return !x_->isViewable(window); }, 30s, 20ms)) << "the window stayed";
      EXPECT_EQ(app.wait(1500ms), std::nullopt) << "the program ended";
      EXPECT_TRUE(portListens(kPort)) << "the agent stopped";
      // Hidden in the tray: a second start brings it back.
      EXPECT_EQ(run({}), 0);
      EXPECT_TRUE(test::waitFor([&] { return x_->isViewable(window); }, 30s, 20ms)) << "not shown again";
      app.signal(SIGTERM);
      app.wait(30s);
    } else {
      EXPECT_EQ(app.wait(60s), std::optional<int>(0)) << app.fullTranscript();
    }
    if (held >= 0) ::close(held);
  }
}

// What the local sockets of a process's network namespace say of those in
// folder (/proc/<pid>/net/unix): whether one listens there, and how many
// connections to it are queued or taken.
struct SocketUse {
  bool listening = false;
  int connections = 0;
};

SocketUse socketUse(pid_t pid, const std::filesystem::path& folder) {
  SocketUse use;
  std::istringstream lines(test::readText("/proc/" + std::to_string(pid) + "/net/unix"));
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    char path[512] = {};
    unsigned long flags = 0;
    unsigned state = 0;
    // "Num: RefCount Protocol Flags Type St Inode Path"
    if (std::sscanf(line.c_str(), "%*s %*s %*s %lx %*s %x %*s %511s", &flags, &state, path) != 3) continue;
    if (std::string(path).rfind(folder.string() + "/", 0) != 0) continue;
    if ((flags & 0x10000) != 0) {
      use.listening = true;  // __SO_ACCEPTCON
    } else if (state == 2 || state == 3) {
      ++use.connections;  // SS_CONNECTING: queued, SS_CONNECTED: taken
    }
  }
  return use;
}

// A start that must come to run: its agent's start logged (the starts-th),
// its own window made (and shown, unless it started in the background), its
// channel listening, and the process still running after all that.
::testing::AssertionResult cameToRun(test::Xvfb& x, test::ChildProcess& app, const std::filesystem::path& dataDir,
                                     const std::filesystem::path& channel, int starts, bool shown) {
  if (!test::waitFor([&] { return agentStarts(dataDir) >= starts || app.wait(0ms).has_value(); }, 60s) ||
      agentStarts(dataDir) != starts) {
    return ::testing::AssertionFailure() << "the agent's start is not logged (" << agentStarts(dataDir) << " of "
                                         << starts << "); the program wrote:\n"
                                         << app.fullTranscript();
  }
  const unsigned long window = x.findWindow("Zorvane", 60s, app.pid());
  if (window == 0) return ::testing::AssertionFailure() << "no window of its own:\n" << app.fullTranscript();
  if (shown && !test::waitFor([&] { return x.isViewable(window); }, 60s)) {
    return ::testing::AssertionFailure() << "its window is never shown";
  }
  if (!test::waitFor([&] { return socketUse(app.pid(), channel).listening; }, 60s)) {
    return ::testing::AssertionFailure() << "its channel does not listen";
  }
  if (app.wait(0ms).has_value()) return ::testing::AssertionFailure() << "it ended:\n" << app.fullTranscript();
  return ::testing::AssertionSuccess();
}

// The user's case: the running program is killed (a crash ends it as
// SIGKILL does) and started again at once, or is stopped, started again and
// only then killed. Until the system has closed the killed program's files
// its lock is held and its socket still takes requests, and a stopped
// program takes them without answering; every start must come to run all
// the same.
TEST_F(ProgramRun, AStartRightAfterTheRunningProgramWasKilledRuns) {
  struct Case {
    const char* name;
    bool stoppedFirst;
    std::vector<std::string> args;
    int times;
  };
  const Case cases[] = {
      {"killed, then started at once", false, {}, 10},
      {"stopped, started, then killed", true, {}, 3},
      {"stopped, started in the background, then killed", true, {"--background"}, 2},
  };
  const std::filesystem::path channel = runtimeDir() / ui::instance_names::kRuntimeFolder;
  auto running = std::make_unique<test::ChildProcess>();
  ASSERT_TRUE(start(*running, {}));
  int starts = 1;
  ASSERT_TRUE(cameToRun(*x_, *running, dataDir(), channel, starts, true));
  for (const Case& c : cases) {
    for (int i = 1; i <= c.times; ++i) {
      SCOPED_TRACE(std::string(c.name) + ", time " + std::to_string(i));
      auto next = std::make_unique<test::ChildProcess>();
      if (c.stoppedFirst) {
        running->signal(SIGSTOP);
        ASSERT_TRUE(start(*next, c.args));
        // Killed only once the start's request waits in the stopped
        // program's queue.
        EXPECT_TRUE(test::waitFor([&] { return socketUse(running->pid(), channel).connections > 0; }, 60s))
            << "the start never asked the stopped program";
        running->signal(SIGKILL);
      } else {
        running->signal(SIGKILL);
        ASSERT_TRUE(start(*next, c.args));
      }
      EXPECT_EQ(running->wait(30s), std::nullopt);
      EXPECT_EQ(running->endSignal(), SIGKILL);
      ++starts;
      ASSERT_TRUE(cameToRun(*x_, *next, dataDir(), channel, starts, c.args.empty()));
      running = std::move(next);
    }
  }
  running->signal(SIGTERM);
  EXPECT_EQ(running->wait(60s), std::optional<int>(0));
}

// A start beside a program that neither answers nor ends (stopped here)
// gives up once its limit has passed and says why: on standard error and in
// the log, and, unless it started in the background or has no display, in
// a window of its own for a user who started it from a menu; it ends with 1
// once that window is closed. The stopped program, continued, runs on and
// answers the next start.
TEST_F(ProgramRun, AStartBesideAStoppedProgramSaysWhyItDidNotStart) {
  const std::filesystem::path channel = runtimeDir() / ui::instance_names::kRuntimeFolder;
  test::ChildProcess app;
  ASSERT_TRUE(start(app, {}));
  ASSERT_TRUE(cameToRun(*x_, app, dataDir(), channel, 1, true));
  app.signal(SIGSTOP);
  const std::string why = "Zorvane not started: the Zorvane already running with data in " + dataDir().string() +
                          " neither answered nor ended within 15 s; end it, then start Zorvane again";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    bool window;
  };
  const Case cases[] = {
      {"a start", {}, {}, true},
      {"a start in the background", {"--background"}, {}, false},
      {"a start without a display", {}, {"DISPLAY="}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ChildProcess later;
    ASSERT_TRUE(start(later, c.args, c.environment));
    if (c.window) {
      // The limit passes first.
      const unsigned long window = x_->findWindow("Zorvane", 90s, later.pid());
      ASSERT_NE(window, 0u) << "no window tells why; the start wrote:\n" << later.fullTranscript();
      ASSERT_TRUE(test::waitFor([&] { return x_->isViewable(window); }, 60s)) << "the window is never shown";
      test::ScreenText reader;
      std::optional<test::Image> shot;
      EXPECT_TRUE(test::waitFor(
          [&] {
            shot = x_->captureWindow(window);
            return shot && !reader.find(*shot, "Zorvane not started: the Zorvane already running").empty();
          },
          60s, 250ms))
          << "the window does not show why";
      if (shot) test::savePng(*shot, test::artifactDir() / "program_not_started_window.png");
      EXPECT_EQ(later.wait(0ms), std::nullopt) << "it ended before the window was closed";
      ASSERT_TRUE(x_->requestClose(window));
    }
    EXPECT_EQ(later.wait(90s), std::optional<int>(1)) << later.fullTranscript();
    const std::string transcript = later.fullTranscript();
    EXPECT_NE(transcript.find("[error] agent: " + why + "\n"), std::string::npos) << transcript;
    const std::vector<std::string> errors = loggedMessages(dataDir(), "error");
    EXPECT_NE(std::find(errors.begin(), errors.end(), why), errors.end()) << "not in the log";
  }
  EXPECT_EQ(agentStarts(dataDir()), 1);

  app.signal(SIGCONT);
  EXPECT_EQ(run({}), std::optional<int>(0));
  EXPECT_EQ(agentStarts(dataDir()), 1);
  EXPECT_EQ(app.wait(0ms), std::nullopt) << "the continued program ended";
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(60s), std::optional<int>(0));
}

// XDG_RUNTIME_DIR naming a folder that is not there: the rule holds all the
// same, in the user's folder under /tmp, so a second start shows the first
// and ends, and nothing says the rule is not enforced.
TEST_F(ProgramRun, WithTheRuntimeFolderMissingASecondStartShowsTheFirst) {
  const std::filesystem::path tmpChannel =
      std::filesystem::path("/tmp") / (ui::instance_names::kTmpFolderPrefix + std::to_string(::getuid()));
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(tmpChannel, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
    GTEST_SKIP() << tmpChannel << " is not a folder, so the program would refuse it";
  }
  const std::vector<std::string> missing = {"XDG_RUNTIME_DIR=" + (dir_.path() / "missing").string()};
  test::ChildProcess first;
  ASSERT_TRUE(start(first, {"--background"}, missing));
  const unsigned long window = x_->findWindow("Zorvane", 60s, first.pid());
  ASSERT_NE(window, 0u) << first.fullTranscript();
  ASSERT_TRUE(test::waitFor([&] { return portListens(kPort); }, 60s)) << "the agent did not start";
  ASSERT_TRUE(test::waitFor([&] { return socketUse(first.pid(), tmpChannel).listening; }, 60s))
      << "no channel under /tmp:\n" << first.fullTranscript();
  EXPECT_FALSE(x_->isViewable(window));

  test::ChildProcess second;
  ASSERT_TRUE(start(second, {}, missing));
  EXPECT_EQ(second.wait(90s), std::optional<int>(0)) << second.fullTranscript();
  EXPECT_TRUE(test::waitFor([&] { return x_->isViewable(window); }, 30s, 20ms)) << "the first did not show";
  EXPECT_EQ(first.wait(0ms), std::nullopt) << "the first keeps running";
  EXPECT_EQ(agentStarts(dataDir()), 1);
  for (const std::string& line : loggedMessages(dataDir(), "warn")) {
    EXPECT_EQ(line.find("single instance not enforced"), std::string::npos) << line;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(60s), std::optional<int>(0));
}

}  // namespace
}  // namespace zorvane::app

namespace zorvane::app {
namespace {

// Where the top bar's theme button is drawn, in drawing units, for a window
// that many units wide: its right edge is the top bar's padding from the
// window's right edge.
ImVec2 themeButtonCentre(float windowWidth) {
  const ui::RootLayout layout = ui::rootLayout(windowWidth);
  return ImVec2(layout.sidebar + layout.content - layout.padding - 17.0f, 18.0f + 17.0f);
}

TEST_F(ProgramRun, OnA1024By700ScreenTheWindowFitsAndItsTopBarCanBeUsed) {
  useScreen(1024, 700, 0, "");
  test::ChildProcess app;
  ASSERT_TRUE(start(app, {}));
  unsigned long window = 0;
  ASSERT_TRUE(shownWindow(app, window));
  ASSERT_TRUE(test::waitFor([&] { return portListens(kPort); }, 60s));
  const std::optional<test::WindowRect> rect = x_->windowRect(window);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->width, 1024);
  EXPECT_EQ(rect->height, 700);
  EXPECT_GE(rect->x, 0);
  EXPECT_GE(rect->y, 0);
  EXPECT_LE(rect->x + rect->width, 1024);
  EXPECT_LE(rect->y + rect->height, 700);

  // The theme button at the right end of the top bar is on the screen and
  // takes a click: the window turns light.
  const ImVec2 button = themeButtonCentre(static_cast<float>(rect->width));
  const ui::Palette dark = ui::makePalette(true);
  const ui::Palette light = ui::makePalette(false);
  ASSERT_TRUE(test::waitFor(
      [&] {
        const std::optional<test::Image> shot = x_->captureWindow(window);
        return shot && near(shot->at(static_cast<int>(button.x) - 13, static_cast<int>(button.y)),
                            rgbOf(dark.control), 4);
      },
      60s, 200ms))
      << "the theme button is not drawn where the layout puts it";
  if (const std::optional<test::Image> shot = x_->captureWindow(window)) {
    test::savePng(*shot, test::artifactDir() / "program_1024x700_dark.png");
  }
  clickAt(window, static_cast<int>(button.x), static_cast<int>(button.y));
  std::optional<test::Image> after;
  EXPECT_TRUE(test::waitFor(
      [&] {
        after = x_->captureWindow(window);
        return after && near(after->at(5, 600), rgbOf(light.sidebar));
      },
      30s, 200ms))
      << "the click did not reach the theme button";
  if (after) test::savePng(*after, test::artifactDir() / "program_1024x700_light.png");
  EXPECT_EQ(storedDarkMode(), std::optional<bool>(false));
  app.signal(SIGTERM);
  app.wait(30s);
}

// On a screen whose text scale is not 1 (Xft.dpi, which GLFW reads under X11
// as desktops set it; the server's own -dpi alone changes nothing for it),
// the whole window is drawn at that scale: the first size grows or shrinks
// with it, the frame fills the window, and a click lands on what is drawn
// under it.
TEST_F(ProgramRun, AtAnotherContentScaleTheWholeWindowIsDrawnAndClicksLandWhereDrawn) {
  struct Case {
    const char* name;
    int width, height, dpi;
    const char* resources;
    float scale;
  };
  const Case cases[] = {
      {"dpi 144, Xft.dpi 144", 1920, 1200, 144, "Xft.dpi:\t144\n", 1.5f},
      // 150 % would put the minimum size's 930 rows on 900: drawn a little
      // smaller, the window fits the screen.
      {"dpi 144, Xft.dpi 144 on 1600 x 900", 1600, 900, 144, "Xft.dpi:\t144\n", 900.0f / 620.0f},
      {"dpi 72, Xft.dpi 72", 1600, 900, 72, "Xft.dpi:\t72\n", 0.75f},
      {"dpi 144 alone", 1600, 900, 144, "", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useScreen(c.width, c.height, c.dpi, c.resources);
    writeSettings(true, kPort);
    test::ChildProcess app;
    ASSERT_TRUE(start(app, {}));
    unsigned long window = 0;
    ASSERT_TRUE(shownWindow(app, window));
    ASSERT_TRUE(test::waitFor([&] { return portListens(kPort); }, 60s));
    const std::optional<test::WindowRect> rect = x_->windowRect(window);
    ASSERT_TRUE(rect);
    const ScreenRect want = firstWindowRect(ScreenRect{0, 0, c.width, c.height}, FrameExtents{}, c.scale);
    EXPECT_EQ(rect->width, want.width);
    EXPECT_EQ(rect->height, want.height);
    EXPECT_GE(rect->x, 0);
    EXPECT_GE(rect->y, 0);
    EXPECT_LE(rect->x + rect->width, c.width);
    EXPECT_LE(rect->y + rect->height, c.height);

    const float units = static_cast<float>(rect->width) / c.scale;  // the window's width in drawing units
    const ui::RootLayout layout = ui::rootLayout(units);
    const ImVec2 button = themeButtonCentre(units);
    auto px = [&](float unit) { return static_cast<int>(unit * c.scale); };
    const ui::Palette dark = ui::makePalette(true);
    const ui::Palette light = ui::makePalette(false);
    std::optional<test::Image> shot;
    ASSERT_TRUE(test::waitFor(
        [&] {
          shot = x_->captureWindow(window);
          return shot && near(shot->at(px(button.x - 13), px(button.y)), rgbOf(dark.control), 4);
        },
        60s, 200ms))
        << "the theme button is not drawn where the layout puts it at this scale";
    const std::string picture =
        "program_scale_" + std::to_string(c.dpi) + "_" + std::to_string(static_cast<int>(c.scale * 100));
    test::savePng(*shot, test::artifactDir() / (picture + "_dark.png"));
    // Drawn to the window's edges: the sidebar down to the bottom row, the
    // top bar's line up to its padding from the right edge.
    const int sideX = px(5.0f);
    const int sideY = rect->height - px(20.0f);  // above the rounded corner
    EXPECT_TRUE(near(shot->at(sideX, sideY), rgbOf(dark.sidebar))) << text(shot->at(sideX, sideY));
    const int lineY = px(70.0f);
    bool line = false;
    // A 1-unit line: at a scale below 1 it is a blend of its colour and the
    // background's, so it is found as a row that is not the background.
    const test::Rgb bg = rgbOf(dark.bg);
    for (int y = lineY - 1; y <= lineY + 1; ++y) {
      const test::Rgb at = shot->at(px(layout.sidebar + layout.content - layout.padding - 4), y);
      line = line || std::abs((at.r + at.g + at.b) - (bg.r + bg.g + bg.b)) >= 24;
    }
    EXPECT_TRUE(line) << "the top bar's line does not reach the right side";

    clickAt(window, px(button.x), px(button.y));
    std::optional<test::Image> after;
    EXPECT_TRUE(test::waitFor(
        [&] {
          after = x_->captureWindow(window);
          return after && near(after->at(sideX, sideY), rgbOf(light.sidebar));
        },
        30s, 200ms))
        << "the click did not reach the theme button";
    if (after) test::savePng(*after, test::artifactDir() / (picture + "_light.png"));
    app.signal(SIGTERM);
    app.wait(30s);
  }
}

// Moved between a monitor of 150 % and one of 100 %, and back, twice: the
// window bakes its faces again at each move, and each time draws the same
// picture as it did at that scale before (nothing cut, missing or drawn
// from the glyphs of another bake), and at 100 % the sidebar's entries
// read whole in the program's own faces.
TEST_F(ProgramRun, MovedBetween150And100PercentEveryTextIsDrawnWholeEachTime) {
  useScreen(1920, 1200, 96, "");
  writeSettings(true, kPort);
  const std::filesystem::path scaleFile = dir_.path() / "content-scale";
  const auto setScale = [&](const char* scale) { test::writeText(scaleFile, scale); };
  setScale("1.5");
  test::ChildProcess app;
  ASSERT_TRUE(start(app, {}, {"ZV_TEST_CONTENT_SCALE_FILE=" + scaleFile.string()},
                    test::contentScaleModulePath()));
  unsigned long window = 0;
  ASSERT_TRUE(shownWindow(app, window));
  ASSERT_TRUE(test::waitFor([&] { return portListens(kPort); }, 60s));

  // The picture once it has stayed the same for two seconds, is drawn and
  // differs from `unlike` (the picture before the move). Drawn anew ten
  // times a second, a window on a busy machine still draws a few frames in
  // that time: the first frames after a start or a move lay the page out
  // before its scroll bar shows.
  const auto settled = [&](const std::optional<test::Image>& unlike) {
    return test::waitForSettledPicture(*x_, window, unlike, 90s);
  };
  test::ScreenText reader;
  const char* const kEntries[] = {"Displays", "Computers", "Input", "Utilities"};
  const auto entriesRead = [&](const test::Image& shot) {
    std::vector<std::string> unread;
    for (const char* entry : kEntries) {
      if (reader.find(shot, entry, test::TextStyle{ui::FontFace::Regular, 14}).empty()) unread.push_back(entry);
    }
    return unread;
  };

  // Home greets by the hour: a greeting that changed between two pictures
  // is no fault of the move.
  const std::string greeted = ui::timeOfDayGreeting();
  const auto drawnOtherwise = [&](const test::Image& again, const test::Image& before, const std::string& name) {
    if (again.rgb == before.rgb) return false;
    test::savePng(again, test::artifactDir() / (name + ".png"));
    test::savePng(before, test::artifactDir() / (name + "_before.png"));
    return true;
  };

  const std::optional<test::Image> at150 = settled(std::nullopt);
  ASSERT_TRUE(at150) << "the window never settled at 150 %";
  test::savePng(*at150, test::artifactDir() / "program_moved_150.png");
  setScale("1");
  const std::optional<test::Image> at100 = settled(at150);
  ASSERT_TRUE(at100) << "the window was not drawn again at 100 %";
  test::savePng(*at100, test::artifactDir() / "program_moved_100.png");
  EXPECT_EQ(entriesRead(*at100), std::vector<std::string>{}) << "sidebar entries not read whole at 100 %";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("move " + std::to_string(round) + " back");
    setScale("1.5");
    const std::optional<test::Image> again150 = settled(at100);
    ASSERT_TRUE(again150);
    const std::string again = "_again_" + std::to_string(round);
    if (drawnOtherwise(*again150, *at150, "program_moved_150" + again)) {
      if (ui::timeOfDayGreeting() != greeted) GTEST_SKIP() << "the hour's greeting changed while the window moved";
      ADD_FAILURE() << "at 150 % again the window is drawn otherwise than at first";
    }
    setScale("1");
    const std::optional<test::Image> again100 = settled(again150);
    ASSERT_TRUE(again100);
    if (drawnOtherwise(*again100, *at100, "program_moved_100" + again)) {
      if (ui::timeOfDayGreeting() != greeted) GTEST_SKIP() << "the hour's greeting changed while the window moved";
      ADD_FAILURE() << "at 100 % again the window is drawn otherwise than at first";
    }
    EXPECT_EQ(entriesRead(*again100), std::vector<std::string>{});
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace zorvane::app
