/*
 * Drives one simulated computer for system tests: a virtual X display started in make, a temporary
 * folder with the program's data, config, home, run and device files, and the program started by
 * start with a cleared environment. Tests steer it by looking: shot captures the window, reader_
 * finds text in each picture, and the pointer and key helpers send X input through xdotool,
 * pausing a frame after every step. make must come before start. Settings given before the first
 * start go into the config file that start writes. A step that fails leaves its reason in failure_
 * and often a picture in the artifact folder.
 */
#include "tests/support/system/computer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/src/ui/theme/theme.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// The program's window is 1240 x 800 at the screen's top-left corner (there
// is no window manager to move it).
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 840;
// Areas in window coordinates that limit text searches: the top bar starts where the 224 px
// sidebar ends and takes the remaining 1016 px of the 1240 px window.
constexpr WindowRect kSidebar{0, 0, 224, 800};
constexpr WindowRect kTopBar{224, 0, 1016, 64};

// Long enough for the window to draw a frame between two steps of one
// gesture: it waits up to 0.1 s for events between frames.
constexpr auto kFrame = 200ms;

// Turns a 0..1 float colour into bytes, clamping and then rounding to the nearest value: 0.5 gives
// 128, since 127.5 + 0.5 is truncated.
Rgb rgbOf(const ImVec4& c) {
  auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return {byte(c.x), byte(c.y), byte(c.z)};
}

// Each channel is checked on its own: with tolerance 4, (100,100,100) is near (104,96,100) but not
// near (105,100,100).
bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The file each simulated device is read from, used both in the samples fixture folder and in this
// computer's devices folder.
const char* fileName(Computer::Device device) {
  switch (device) {
    case Computer::Device::Monitors: return "monitors.json";
    case Computer::Device::Audio: return "audio.json";
    case Computer::Device::Clipboard: return "clipboard.json";
    case Computer::Device::Input: return "input.json";
  }
  return "";
}

// The variable through which start gives the program the path of each device file.
const char* variable(Computer::Device device) {
  switch (device) {
    case Computer::Device::Monitors: return "ZV_SIM_MONITORS";
    case Computer::Device::Audio: return "ZV_SIM_AUDIO";
    case Computer::Device::Clipboard: return "ZV_SIM_CLIPBOARD";
    case Computer::Device::Input: return "ZV_SIM_INPUT";
  }
  return "";
}

// User and system time of a running process, from procfs.
double cpuSeconds(pid_t pid) {
  // The process name in stat sits in parentheses and may hold spaces, so fields are counted from
  // after the last ')'. The text after ") " begins at field 3; fields 14 and 15 are user and
  // system time in clock ticks. Example: 250 + 50 ticks at 100 ticks a second give 3.0 s. Text
  // without ')' gives 0.
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Debian's libfaketime (package libfaketime), the variant for programs of
// several threads; empty when it is not installed.
std::string fakeTimeLibrary() {
  // Looks in each entry of /usr/lib for faketime/libfaketimeMT.so.1 and returns the first one
  // found; the error code stops a missing /usr/lib from throwing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
    const std::filesystem::path library = entry.path() / "faketime" / "libfaketimeMT.so.1";
    if (std::filesystem::exists(library, error)) return library.string();
  }
  return {};
}

// Every character other than an ASCII letter or digit becomes '_', so test and computer names can
// form a file name: "Suite/Test 1" becomes "Suite_Test_1".
std::string safeName(std::string text) {
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return text;
}

}  // namespace

// Only stores its arguments; the steps that can fail are done in make.
Computer::Computer(const NamespaceLan& lan, int index, std::string name, ScreenText& reader)
    : lan_(lan), index_(index), name_(std::move(name)), reader_(reader), settings_(json::Value::object()) {}

// Starts the display first and returns null when Xvfb::start gives none, leaving reason and skip
// as that call set them. It then creates the folders and writes each device's sample fixture into
// devices/, so every device exists until a test removes one.
std::unique_ptr<Computer> Computer::make(const NamespaceLan& lan, int index, const std::string& name,
                                         ScreenText& reader, std::string& reason, bool& skip) {
  std::unique_ptr<Computer> pc(new Computer(lan, index, name, reader));
  pc->x_ = Xvfb::start(kScreenWidth, kScreenHeight, reason, skip);
  if (!pc->x_) return nullptr;
  for (const char* folder : {"data/Zorvane", "config", "home", "devices"}) {
    std::filesystem::create_directories(pc->dir_.path() / folder);
  }
  const std::filesystem::path samples =
      std::filesystem::path(ZV_SOURCE_DIR) / "tests" / "platform" / "sim" / "fixtures" / "samples";
  for (Device device : {Device::Monitors, Device::Audio, Device::Clipboard, Device::Input}) {
    pc->setDevice(device, readText(samples / fileName(device)));
  }
  std::filesystem::create_directories(pc->dir_.path() / "run");
  // owner_all sets the folder's permissions to exactly read, write and search for the owner, the
  // access the XDG base directory rules require of XDG_RUNTIME_DIR.
  std::filesystem::permissions(pc->dir_.path() / "run", std::filesystem::perms::owner_all);
  return pc;
}

// Prints the program's CPU time, sends SIGTERM, and sends SIGKILL if it has not ended within 5 s,
// then waits again so the process is collected. After a failed test it copies the agent log and
// the program output to the artifact folder; copy errors land in ec and are ignored.
Computer::~Computer() {
  if (program_ && running()) {
    std::printf("%s: the program used %.1f s of CPU\n", name_.c_str(), cpuSeconds(program_->pid()));
    program_->signal(SIGTERM);
    if (!program_->wait(5s) && running()) program_->signal(SIGKILL);
    program_->wait(5s);
  }
  // A failed test keeps what the computer logged beside its pictures.
  if (::testing::Test::HasFailure()) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string stem =
        safeName((test != nullptr ? std::string(test->test_suite_name()) + "_" + test->name() : "system") + "_" + name_);
    std::error_code ec;
    std::filesystem::copy_file(dataDir() / "logs" / "agent.jsonl", artifactDir() / (stem + "_agent.jsonl"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::copy_file(dir_.path() / "program-output.txt", artifactDir() / (stem + "_output.txt"),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
}

std::filesystem::path Computer::dataDir() const { return dir_.path() / "data" / "Zorvane"; }
std::filesystem::path Computer::devicesDir() const { return dir_.path() / "devices"; }
std::filesystem::path Computer::devicePath(Device device) const { return devicesDir() / fileName(device); }
std::string Computer::agentLog() const { return readText(dataDir() / "logs" / "agent.jsonl"); }
std::string Computer::programOutput() const { return readText(dir_.path() / "program-output.txt"); }

void Computer::setSetting(const std::string& key, json::Value value) { settings_.set(key, std::move(value)); }

void Computer::setDevice(Device device, const std::string& fixtureText) { writeText(devicePath(device), fixtureText); }

void Computer::removeDevice(Device device) { std::filesystem::remove(devicePath(device)); }

// Appends each line, ending it with a newline, to the feed file beside the input device file.
// start deletes an old feed, so waiting for the file is waiting for the running program to create
// it; if it never appears, the call fails after kOutcomeWait with a reason in failure_. The result
// is whether the write and flush succeeded.
bool Computer::play(const std::vector<std::string>& lines) {
  const std::filesystem::path feed = devicePath(Device::Input).string() + ".feed";
  if (!waitFor([&] { return std::filesystem::exists(feed); }, kOutcomeWait)) {
    failure_ = name_ + ": the keyboard and mouse feed " + feed.string() + " did not appear";
    return false;
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::ofstream out(feed, std::ios::app | std::ios::binary);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Treats the journal beside the input device file as one JSON object per line and returns each
// line's "event" in order. Lines that do not parse or have no event are skipped, and a last line
// without a newline is never read.
std::vector<std::string> Computer::injected() const {
  std::vector<std::string> events;
  const std::string journal = readText(devicePath(Device::Input).string() + ".journal");
  std::size_t start = 0;
  for (std::size_t end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
    json::ParseError error;
    const std::optional<json::Value> line = json::parse(std::string_view(journal).substr(start, end - start), &error);
    const json::Value* event = line ? line->find("event") : nullptr;
    if (event != nullptr) events.push_back(event->asString(""));
  }
  return events;
}

void Computer::copyText(const std::string& text) {
  // Written whole beside it and renamed over it, so the program never reads
  // half a file.
  json::Value content = json::Value::object();
  // The file holds an object whose "text" member is what clipboardText reads back.
  content.set("text", text);
  const std::filesystem::path path = devicePath(Device::Clipboard);
  writeText(path.string() + ".new", content.dump(true));
  std::filesystem::rename(path.string() + ".new", path);
}

// start preloads libfaketime only when clock.txt exists, so the clock must be set before start for
// the program to see it; the text is the offset libfaketime reads from the timestamp file.
void Computer::setClock(const std::string& offset) {
  // Whole or not at all: the program may read it at any moment.
  const std::filesystem::path path = dir_.path() / "clock.txt";
  writeText(path.string() + ".new", offset + "\n");
  std::filesystem::rename(path.string() + ".new", path);
}

// Nothing when the file does not parse or its "text" member is missing or not a string.
std::optional<std::string> Computer::clipboardText() const {
  json::ParseError error;
  const std::optional<json::Value> content = json::parse(readText(devicePath(Device::Clipboard)), &error);
  const json::Value* text = content ? content->find("text") : nullptr;
  if (text == nullptr || text->kind() != json::ValueKind::String) return std::nullopt;
  return text->stringValue();
}

void Computer::writeConfig() {
  // The program rewrites the file with every setting it changes; the suite
  // writes it only before the first start, as a person's first run would
  // find it.
  const std::filesystem::path path = dataDir() / "config.json";
  // An existing file is left as it is, so settings set after the first start never reach it here.
  if (std::filesystem::exists(path)) return;
  json::Value config = json::Value::object();
  config.set("format", "zorvane-config/1");
  config.set("display_name", name_);
  config.set("dark_mode", true);
  config.set("udp_beacon", true);
  // Settings from setSetting are set last, so they override the four defaults above when a key is
  // the same.
  for (const auto& [key, value] : settings_.asObject()) config.set(key, value);
  writeText(path, config.dump(true));
}

// Clears failure_, writes the config on the first run, builds the command line and starts the
// program. It then waits up to timeout for the window and for the sidebar's Settings entry. If
// either never appears, the output so far goes into failure_ and the program is left running; the
// destructor stops it.
bool Computer::start(std::chrono::milliseconds timeout) {
  failure_.clear();
  writeConfig();
  // A run that was killed leaves its feed behind; the new run's feed then
  // says by its appearance that the program reads it.
  std::filesystem::remove(devicePath(Device::Input).string() + ".feed");
  // lan_'s exec arguments for this computer's index come first, and they run the rest of argv.
  std::vector<std::string> argv = lan_.execArgs(index_);
  // env -i starts from an empty environment, so only the NAME=value entries that follow it reach
  // the program.
  argv.insert(argv.end(), {"/usr/bin/env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", x_->displayAssignment(),
                           "HOME=" + (dir_.path() / "home").string(),
                           "XDG_DATA_HOME=" + (dir_.path() / "data").string(),
                           "XDG_CONFIG_HOME=" + (dir_.path() / "config").string(),
                           "XDG_RUNTIME_DIR=" + (dir_.path() / "run").string()});
  for (Device device : {Device::Monitors, Device::Audio, Device::Clipboard, Device::Input}) {
    // A device removed with removeDevice gets no variable at all.
    if (std::filesystem::exists(devicePath(device))) {
      argv.push_back(std::string(variable(device)) + "=" + devicePath(device).string());
    }
  }
  // A sanitizer build's own settings reach the program as they reach this test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& e : softwareGlEnvironment()) argv.push_back(e);
  const std::filesystem::path clock = dir_.path() / "clock.txt";
  if (std::filesystem::exists(clock)) {
    const std::string library = fakeTimeLibrary();
    if (library.empty()) {
      failure_ = name_ + ": its clock is set, and libfaketime is not installed (scripts/deps, the test packages)";
      return false;
    }
    // After what the software renderer preloads, never in its place: in an
    // AddressSanitizer build that list starts with the sanitizer's runtime,
    // which must come first among the preloaded libraries or the program
    // refuses to start.
    const auto preload = std::find_if(argv.begin(), argv.end(),
                                      [](const std::string& e) { return e.rfind("LD_PRELOAD=", 0) == 0; });
    // LD_PRELOAD holds a space-separated list, so the library is added after the entries already
    // there.
    if (preload != argv.end()) {
      *preload += " " + library;
    } else {
      argv.push_back("LD_PRELOAD=" + library);
    }
    // Read again at most once a second; the steady clock and the file
    // times the simulated clipboard dates copies by are left real.
    argv.insert(argv.end(), {"FAKETIME_TIMESTAMP_FILE=" + clock.string(), "FAKETIME_CACHE_DURATION=1",
                             "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1"});
  }
  // The program path comes last, after all of env's NAME=value entries.
  argv.push_back(ZV_APP_PATH);
  program_ = std::make_unique<ChildProcess>();
  // The program's output goes to program-output.txt, which programOutput and the destructor read.
  if (!program_->startWithOutputTo(NetNamespacePair::ipProgram(), argv, (dir_.path() / "program-output.txt").string())) {
    failure_ = "cannot start " + std::string(ZV_APP_PATH);
    return false;
  }
  // 0 means that no window was found within timeout.
  window_ = x_->findWindow("Zorvane", timeout);
  if (window_ == 0) {
    failure_ = name_ + ": no window appeared; program output:\n" + programOutput();
    return false;
  }
  // The first page is drawn: its sidebar shows the Settings entry.
  if (!waitForText("Settings", std::nullopt, timeout, kSidebar)) {
    failure_ = name_ + ": the window never showed its pages; program output:\n" + programOutput();
    if (auto image = shot()) keep(*image, "no_pages");
    return false;
  }
  return true;
}

// A pid of 0 or less means nothing was started; the zero wait lets a finished child be collected
// before ended() is asked.
bool Computer::running() {
  if (!program_ || program_->pid() <= 0) return false;
  (void)program_->wait(0ms);
  return !program_->ended();
}

void Computer::signal(int signo) {
  if (program_) program_->signal(signo);
}

// Nothing before any start; otherwise whatever exit code ChildProcess reports after waiting up to
// timeout.
std::optional<int> Computer::waitForEnd(std::chrono::milliseconds timeout) {
  if (!program_) return std::nullopt;
  (void)program_->wait(timeout);
  return program_->exitCode();
}

// Scans every numeric /proc entry and keeps those whose parent is the program and whose state is
// not 'Z' (zombie). State and parent are read after the last ')' for the same reason as in
// cpuSeconds, and any entry that cannot be read that way is skipped.
std::vector<pid_t> Computer::programChildren() const {
  std::vector<pid_t> children;
  if (!program_ || program_->pid() <= 0) return children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold spaces.
    const std::string stat = readText(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent == program_->pid() && state != 'Z') children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Nothing until start has found the window.
std::optional<Image> Computer::shot() {
  if (window_ == 0) return std::nullopt;
  return x_->captureWindow(window_);
}

// Names the picture suite_test_computer_label.png, made file-safe by safeName, and prints the path
// only when saving worked.
void Computer::keep(const Image& image, const std::string& label) const {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string testName = test != nullptr ? std::string(test->test_suite_name()) + "_" + test->name() : "system";
  const auto path = artifactDir() / (safeName(testName + "_" + name_ + "_" + label) + ".png");
  if (savePng(image, path)) std::printf("picture: %s\n", path.c_str());
}

std::optional<Image> Computer::keepShot(const std::string& label) {
  std::optional<Image> image = shot();
  if (image) keep(*image, label);
  return image;
}

// Takes a new picture every 150 ms until test accepts one or timeout passes. lastSeenAt_ is the
// time taken just before the accepted picture was captured, so it is never later than the moment
// the state was seen.
bool Computer::waitForPicture(const std::function<bool(const Image&)>& test, std::chrono::milliseconds timeout) {
  return waitFor(
      [&] {
        const auto taken = std::chrono::steady_clock::now();
        const std::optional<Image> image = shot();
        if (!image || !test(*image)) return false;
        lastSeenAt_ = taken;
        return true;
      },
      timeout, 150ms);
}

// Returns the first match reader_ reports. On timeout the reason goes into failure_, and one more
// picture is kept, labelled missing_ followed by the text.
std::optional<FoundText> Computer::waitForText(const std::string& text, std::optional<TextStyle> style,
                                               std::chrono::milliseconds timeout, std::optional<WindowRect> within) {
  std::optional<FoundText> found;
  waitForPicture(
      [&](const Image& image) {
        const std::vector<FoundText> all = reader_.find(image, text, style, within);
        if (!all.empty()) found = all.front();
        return found.has_value();
      },
      timeout);
  if (!found) {
    failure_ = name_ + ": \"" + text + "\" is not shown";
    if (auto image = shot()) keep(*image, "missing_" + text);
  }
  return found;
}

// Works like waitForText but asks reader_'s findStart instead of find, and never limits the search
// to an area.
std::optional<FoundText> Computer::waitForTextStart(const std::string& text, std::optional<TextStyle> style,
                                                    std::chrono::milliseconds timeout) {
  std::optional<FoundText> found;
  waitForPicture(
      [&](const Image& image) {
        const std::vector<FoundText> all = reader_.findStart(image, text, style);
        if (!all.empty()) found = all.front();
        return found.has_value();
      },
      timeout);
  if (!found) {
    failure_ = name_ + ": no text starting \"" + text + "\" is shown";
    if (auto image = shot()) keep(*image, "missing_" + text);
  }
  return found;
}

// True on the first picture in which no match is left; on timeout it sets no failure_ and keeps no
// picture.
bool Computer::waitUntilGone(const std::string& text, std::optional<TextStyle> style, std::chrono::milliseconds timeout,
                             std::optional<WindowRect> within) {
  return waitForPicture([&](const Image& image) { return reader_.find(image, text, style, within).empty(); },
                        timeout);
}

// A single look with no waiting; false also while there is no window.
bool Computer::shows(const std::string& text, std::optional<TextStyle> style, std::optional<WindowRect> within) {
  const std::optional<Image> image = shot();
  return image && !reader_.find(*image, text, style, within).empty();
}

// Coordinates are relative to the window through --window; the pause gives the window a frame to
// draw before the next step.
void Computer::moveTo(int x, int y) {
  x_->xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(kFrame);
}

// Button down and button up are sent apart, with a frame between them, so the window draws the
// press before the release arrives.
void Computer::click(int x, int y) {
  moveTo(x, y);
  x_->xdotool({"mousedown", "1"});
  std::this_thread::sleep_for(kFrame);
  x_->xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(kFrame);
}

bool Computer::clickText(const std::string& text, std::optional<TextStyle> style, std::chrono::milliseconds timeout,
                         std::optional<WindowRect> within) {
  const std::optional<FoundText> found = waitForText(text, style, timeout, within);
  if (!found) return false;
  click(found->centreX(), found->centreY());
  return true;
}

// Skips matches drawn on the dark palette's card colour, within 4 per channel, so a plain label on
// a card is passed over and text on a control's own background is clicked. The dark palette
// matches dark_mode true in writeConfig.
bool Computer::clickControl(const std::string& text, std::optional<TextStyle> style,
                            std::chrono::milliseconds timeout) {
  const Rgb card = rgbOf(ui::makePalette(true).card);
  std::optional<FoundText> control;
  waitForPicture(
      [&](const Image& image) {
        for (const FoundText& found : reader_.find(image, text, style)) {
          if (!near(found.background, card, 4)) {
            control = found;
            return true;
          }
        }
        return false;
      },
      timeout);
  if (!control) {
    failure_ = name_ + ": no control \"" + text + "\" is shown";
    if (auto image = shot()) keep(*image, "missing_" + text);
    return false;
  }
  click(control->centreX(), control->centreY());
  return true;
}

bool Computer::choose(const std::string& label, const std::string& option) {
  // A form's label is drawn 11.5 px regular, its box right below it.
  const std::optional<FoundText> caption = waitForText(label, TextStyle{ui::FontFace::Regular, 11.5f}, kOutcomeWait);
  if (!caption) return false;
  // The box is clicked 40 px in from the caption's left edge and 16 px below its bottom: a caption
  // at y 300 that is 14 px high gives y 330.
  const int boxX = caption->box.x + 40, boxY = caption->box.y + caption->box.height + 16;
  click(boxX, boxY);
  std::optional<FoundText> item;
  waitForPicture(
      [&](const Image& image) {
        for (const FoundText& found : reader_.find(image, option, kField)) {
          if (found.box.y <= boxY + 4 && found.box.y + found.box.height >= boxY - 4) continue;  // the box itself
          // Any match whose height comes within 4 px of the click row is skipped; of the rest, the
          // one nearest the box vertically wins. With the box at y 330, an item at 356 beats one
          // at 382.
          if (!item || std::abs(found.box.y - boxY) < std::abs(item->box.y - boxY)) item = found;
        }
        return item.has_value();
      },
      kOutcomeWait);
  if (!item) {
    failure_ = name_ + ": the list under \"" + label + "\" shows no \"" + option + "\"";
    if (auto image = shot()) keep(*image, "missing_" + option);
    return false;
  }
  click(item->centreX(), item->centreY());
  return true;
}

bool Computer::openPage(const std::string& page) {
  // The entry of the open page is drawn semibold, the others regular.
  if (!clickText(page, std::nullopt, kOutcomeWait, kSidebar)) return false;
  // The top bar names the page that is open.
  if (!waitForText(page, TextStyle{ui::FontFace::Bold, 20}, kOutcomeWait, kTopBar)) {
    failure_ = name_ + ": the " + page + " page did not open";
    return false;
  }
  return true;
}

namespace {

// The track of a row's switch: to the right of the row's label, on the
// label's rows, the pixels of one of the switch's colours that lie in
// horizontal runs of 12 to 36 pixels (the track is 36 wide; anti-aliased
// text makes no such runs, a button's fill makes longer ones), all within
// one 40 px wide column (the switch), the column with the most of them.
struct Track {
  // Number of matching pixels gathered into the track.
  int pixels = 0;
  // x1 and y1 start below x0 and y0, so an empty track has no extent.
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// Scans from the label's right edge to the picture's right edge, on rows from 10 px above the
// label to 14 px below it. Each run then seeds a candidate that gathers every run starting no more
// than 20 px left of the seed and ending no more than 40 px right of the seed's start. The
// candidate with the most pixels whose width stays under 40 wins.
Track trackRight(const Image& image, const WindowRect& label, const Rgb& colour) {
  struct Run {
    int y, x0, x1;
  };
  std::vector<Run> runs;
  for (int y = std::max(0, label.y - 10); y < std::min(image.height, label.y + label.height + 14); ++y) {
    int run = 0;
    // x goes one past the last column, so a run that touches the right edge is still closed and
    // measured.
    for (int x = label.x + label.width; x <= image.width; ++x) {
      if (x < image.width && near(image.at(x, y), colour, 3)) {
        ++run;
        continue;
      }
      // Example: 30 matching pixels followed by a non-matching one at x 530 are recorded as
      // 500..529; a run of 8 or of 50 is dropped.
      if (run >= 12 && run <= 36) runs.push_back(Run{y, x - run, x - 1});
      run = 0;
    }
  }
  Track best;
  for (const Run& seed : runs) {
    Track t;
    t.x0 = seed.x0, t.y0 = seed.y, t.x1 = seed.x1, t.y1 = seed.y;
    for (const Run& r : runs) {
      if (r.x0 < seed.x0 - 20 || r.x1 > seed.x0 + 40) continue;
      t.pixels += r.x1 - r.x0 + 1;
      t.x0 = std::min(t.x0, r.x0), t.x1 = std::max(t.x1, r.x1);
      t.y0 = std::min(t.y0, r.y), t.y1 = std::max(t.y1, r.y);
    }
    if (t.pixels > best.pixels && t.x1 - t.x0 < 40) best = t;
  }
  return best;
}

}  // namespace

// Compares how many pixels of the off colour and of the accent colour form a track beside the
// first row that has the label; the switch is on when the accent has more. Nothing when there is
// no window, no such label, or neither colour reaches 150 pixels.
std::optional<bool> Computer::switchState(const std::string& label) {
  const std::optional<Image> image = shot();
  if (!image) return std::nullopt;
  const std::vector<FoundText> rows = reader_.find(*image, label, kSwitchLabel);
  if (rows.empty()) return std::nullopt;
  const ui::Palette palette = ui::makePalette(true);
  const Track off = trackRight(*image, rows.front().box, rgbOf(palette.toggleOff));
  const Track on = trackRight(*image, rows.front().box, rgbOf(palette.accent));
  // A 36 x 20 track less its knob and rounded ends: a few hundred pixels.
  if (std::max(off.pixels, on.pixels) < 150) return std::nullopt;
  return on.pixels > off.pixels;
}

// Puts the pointer over the page area, 500 px right of the sidebar, so the wheel scrolls the page,
// then sends one wheel click per notch: X button 5 scrolls down for a positive count and button 4
// scrolls up.
void Computer::scroll(int notches) {
  moveTo(kSidebar.width + 500, 500);
  for (int i = 0; i < std::abs(notches); ++i) {
    x_->xdotool({"click", notches > 0 ? "5" : "4"});
    std::this_thread::sleep_for(kFrame);
  }
}

bool Computer::setSwitch(const std::string& label, bool on) {
  // The page may move under the pointer (a card that arrives above the
  // row): each try finds the switch again, scrolling down to it when it
  // lies below the window's bottom, and the page goes back up after.
  int scrolled = 0;
  // Scrolls back on every return path, two notches more than the number it went down.
  struct ScrollBack {
    Computer& pc;
    int& notches;
    ~ScrollBack() {
      if (notches > 0) pc.scroll(-notches - 2);
    }
  } back{*this, scrolled};
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::optional<bool> state = switchState(label);
    // At most 12 notches down over all attempts together, since scrolled is never reset.
    while (!state && scrolled < 12) {
      scroll(1);
      ++scrolled;
      state = switchState(label);
    }
    if (!state) {
      failure_ = name_ + ": no switch \"" + label + "\" is shown";
      if (auto image = shot()) keep(*image, "missing_" + label);
      return false;
    }
    if (*state == on) return true;
    const std::optional<Image> image = shot();
    const std::vector<FoundText> rows = image ? reader_.find(*image, label, kSwitchLabel) : std::vector<FoundText>{};
    if (rows.empty()) continue;
    const ui::Palette palette = ui::makePalette(true);
    // The track is looked for in the colour of the current state, since that is the colour drawn
    // now.
    const Track track = trackRight(*image, rows.front().box, rgbOf(*state ? palette.accent : palette.toggleOff));
    if (track.pixels == 0) continue;
    // Clicks the middle of the track's bounding box.
    click((track.x0 + track.x1) / 2, (track.y0 + track.y1) / 2);
    // Checks every 100 ms. If the state has not changed, the loop finds the switch again and tries
    // once more, up to 4 attempts in all.
    if (waitFor([&] { return switchState(label) == std::optional<bool>(on); }, kOutcomeWait, 100ms)) return true;
  }
  failure_ = name_ + ": the switch \"" + label + "\" did not turn " + (on ? "on" : "off");
  if (auto after = shot()) keep(*after, "switch_" + label);
  return false;
}

// Each key is pressed and released before the next one is pressed, so keys in the list are never
// held down together.
void Computer::pressKeys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    x_->xdotool({"keydown", key});
    std::this_thread::sleep_for(kFrame);
    x_->xdotool({"keyup", key});
    std::this_thread::sleep_for(kFrame);
  }
}

// xdotool waits 120 ms between characters, and one more frame passes after the last one.
void Computer::typeText(const std::string& text) {
  x_->xdotool({"type", "--delay", "120", text});
  std::this_thread::sleep_for(kFrame);
}

}  // namespace zorvane::test
