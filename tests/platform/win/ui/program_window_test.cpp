// ZorvaneApp.exe run for real by the test, with a data folder of its own
// (LOCALAPPDATA), beacons off and its peer port chosen by the system, and
// driven as Windows and the user drive it: its window minimised and brought
// back by a later start, the notification-area icon and the activation
// message; the end of the session (WM_QUERYENDSESSION and WM_ENDSESSION to
// every top-level window of the program, as Windows and the Restart Manager
// send them) and a close from outside (WM_CLOSE to every top-level window,
// as the Restart Manager and taskkill send it). Its agent's log says whether
// it ended as Quit ends it.

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/src/ui/tray/instance_names.h"
#include "app/src/ui/tray/tray_rules.h"
#include "core/src/process/child_process.h"
#include "tests/platform/win/support/win_temp_dir.h"
#include "tests/support/case_name.h"
#include "tests/support/wait_for.h"

namespace zorvane::app {
namespace {

using namespace std::chrono_literals;
using core::process::IChildProcess;
using ui::kMouseLeftUp;
using ui::kMouseRightUp;
using ui::kTrayCallbackMessage;
using ui::kTrayShowMessage;

// Wine starts the program in a few seconds, a loaded machine in tens.
constexpr auto kStartLimit = 90s;
constexpr auto kChangeLimit = 30s;
constexpr UINT kSendLimitMs = 60000;

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::wstring className(HWND hwnd) {
  wchar_t name[256] = {};
  const int n = GetClassNameW(hwnd, name, 256);
  return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring title(HWND hwnd) {
  wchar_t text[256] = {};
  const int n = GetWindowTextW(hwnd, text, 256);
  return std::wstring(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Every top-level window of a process, hidden ones included, in the order
// Windows lists them: the windows the session's end reaches.
std::vector<HWND> topLevelWindowsOf(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->process) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Suspends every thread of a process, as a debugger does; false when none
// could be.
bool suspendProcess(DWORD process) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int suspended = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more != FALSE; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) ++suspended;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return suspended > 0;
}

// Restores LOCALAPPDATA as it was.
class LocalAppData {
 public:
  explicit LocalAppData(const std::filesystem::path& value) {
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size > 0) {
      std::wstring saved(size, L'\0');
      saved.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", saved.data(), size));
      saved_ = saved;
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", value.c_str());
  }
  ~LocalAppData() { SetEnvironmentVariableW(L"LOCALAPPDATA", saved_ ? saved_->c_str() : nullptr); }
  LocalAppData(const LocalAppData&) = delete;
  LocalAppData& operator=(const LocalAppData&) = delete;

 private:
  std::optional<std::wstring> saved_;
};

class WinProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dataDir());
    // Port 0: the system picks a free one, so runs beside other programs
    // on this machine never meet.
    std::ofstream(dataDir() / "config.json") << R"({"format": "zorvane-config/1", "display_name": "Wine Desk",)"
                                             << R"( "port": 0, "udp_beacon": false, "close_to_tray": true})";
  }

  void TearDown() override {
    if (app_) {
      app_->terminate();
      (void)app_->wait(60s);
    }
  }

  std::filesystem::path dataDir() const { return dir_ / "Zorvane"; }
  std::string agentLog() const { return readText(dataDir() / "logs" / "agent.jsonl"); }
  bool agentStopped() const { return agentLog().find("agent stopped") != std::string::npos; }

  std::unique_ptr<IChildProcess> launch(std::vector<std::string> arguments = {}) {
    const LocalAppData local(dir_.path());
    core::process::SpawnRequest request;
    request.program = ZV_APP_PATH;
    request.arguments = std::move(arguments);
    request.pipes = false;
    core::Result<std::unique_ptr<IChildProcess>> child = core::process::spawnChild(request);
    EXPECT_TRUE(child) << child.error();
    return child ? std::move(*child) : nullptr;
  }

  // The agent's start lines in the log: how many times the program came to
  // run.
  int agentStarts() const {
    const std::string log = agentLog();
    int starts = 0;
    for (std::size_t at = log.find("Zorvane agent "); at != std::string::npos; at = log.find("Zorvane agent ", at + 1)) {
      ++starts;
    }
    return starts;
  }

  // Starts the program and waits for its window to show and its agent to
  // run. The test is skipped when Wine cannot give the window its OpenGL
  // context (the program then ends with 1 before any window shows); the
  // caller returns when it is skipped or failed.
  void startShown() {
    app_ = launch();
    ASSERT_TRUE(app_);
    cameToRun(1);
  }

  // The same for the program app_ runs, whose agent's start is the
  // starts-th in the log.
  void cameToRun(int starts) {
    const DWORD process = static_cast<DWORD>(app_->id());
    const bool found = test::waitFor(
        [&] {
          main_ = nullptr;
          tray_ = nullptr;
          for (HWND hwnd : topLevelWindowsOf(process)) {
            if (className(hwnd) == ui::instance_names::kTrayWindowClass) tray_ = hwnd;
            if (title(hwnd) == L"Zorvane" && className(hwnd) != ui::instance_names::kTrayWindowClass) main_ = hwnd;
          }
          return (main_ != nullptr && tray_ != nullptr && IsWindowVisible(main_)) || !app_->alive();
        },
        kStartLimit, 50ms);
    if (!app_->alive()) {
      const std::optional<core::process::ExitStatus> status = app_->wait(0ms);
      // A later start ending with 1 gave up beside the running program; the
      // first one's window showed that Wine has OpenGL 3.
      if (status && status->code == 1 && starts == 1) {
        GTEST_SKIP() << "Wine could not open the program's window with OpenGL 3 (it ended with 1)";
      }
      FAIL() << "the program ended at its start with " << (status ? status->code : -1);
    }
    ASSERT_TRUE(found) << "no shown window \"Zorvane\" and notification-area window within the limit";
    ASSERT_TRUE(test::waitFor([&] { return agentStarts() >= starts; }, kStartLimit, 50ms))
        << "the agent did not start:\n"
        << agentLog();
    EXPECT_EQ(agentStarts(), starts);
  }

  bool minimise() {
    // As the title bar's button does it.
    SendMessageTimeoutW(main_, WM_SYSCOMMAND, SC_MINIMIZE, 0, SMTO_NORMAL, kSendLimitMs, nullptr);
    return test::waitFor([&] { return IsIconic(main_) != FALSE; }, kChangeLimit, 20ms);
  }

  // A left click on the notification-area icon, as the shell reports it.
  void clickIcon() {
    SendMessageTimeoutW(tray_, kTrayCallbackMessage, 1, kMouseLeftUp, SMTO_NORMAL, kSendLimitMs, nullptr);
  }

  bool onScreen() { return IsWindowVisible(main_) != FALSE && IsIconic(main_) == FALSE; }

  // A right click on the icon, as the shell reports it: the menu opens and
  // runs its own loop in the program until it closes. Posted, since the
  // icon's window answers only then. True once the menu shows.
  bool openIconMenu() {
    PostMessageW(tray_, kTrayCallbackMessage, 1, kMouseRightUp);
    return test::waitFor([&] { return !menuWindows().empty(); }, kChangeLimit, 20ms);
  }

  // The program's shown menu windows (the system's class "#32768").
  std::vector<HWND> menuWindows() {
    std::vector<HWND> menus;
    for (HWND hwnd : topLevelWindowsOf(static_cast<DWORD>(app_->id()))) {
      if (className(hwnd) == L"#32768" && IsWindowVisible(hwnd) != FALSE) menus.push_back(hwnd);
    }
    return menus;
  }

  // Sends message to every top-level window of the program, one after the
  // other as Windows does; the answers.
  std::vector<LRESULT> sendToEveryWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    std::vector<LRESULT> answers;
    for (HWND hwnd : topLevelWindowsOf(static_cast<DWORD>(app_->id()))) {
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, kSendLimitMs, &answer) != 0) {
        answers.push_back(static_cast<LRESULT>(answer));
      } else {
        ADD_FAILURE() << "window " << hwnd << " did not answer message " << message;
      }
    }
    return answers;
  }

  test::WinTempDir dir_;
  std::unique_ptr<IChildProcess> app_;
  HWND main_ = nullptr;
  HWND tray_ = nullptr;
};

TEST_F(WinProgram, AMinimisedWindowIsBroughtBackByALaterStartTheIconAndTheActivationMessage) {
  startShown();
  if (IsSkipped() || HasFatalFailure()) return;
  struct Way {
    const char* name;
    std::function<void()> bringBack;
  };
  const Way ways[] = {
      {"a later start",
       [&] {
         std::unique_ptr<IChildProcess> second = launch();
         ASSERT_TRUE(second);
         const std::optional<core::process::ExitStatus> status = second->wait(kStartLimit);
         ASSERT_TRUE(status) << "the second start did not end";
         EXPECT_EQ(status->code, 0);
       }},
      // The icon's first click on a minimised window used to hide it.
      {"a click on the icon",
       [&] { clickIcon(); }},
      {"the activation message", [&] { PostMessageW(tray_, kTrayShowMessage, 0, 0); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(test::caseName(way.name));
    if (!minimise()) GTEST_SKIP() << "Wine did not minimise the window (IsIconic stays 0)";
    way.bringBack();
    EXPECT_TRUE(test::waitFor([&] { return onScreen(); }, kChangeLimit, 20ms))
        << "IsIconic " << IsIconic(main_) << ", IsWindowVisible " << IsWindowVisible(main_);
    // Brought forward too; Wine keeps no foreground lock, so this holds
    // there with or without the right a later start hands over.
    EXPECT_EQ(GetForegroundWindow(), main_);
  }

  // On the screen, the icon's click hides it, and the next brings it back.
  clickIcon();
  EXPECT_TRUE(test::waitFor([&] { return IsWindowVisible(main_) == FALSE; }, kChangeLimit, 20ms));
  clickIcon();
  EXPECT_TRUE(test::waitFor([&] { return onScreen(); }, kChangeLimit, 20ms));
  EXPECT_TRUE(app_->alive());
}

// The user's case: the running program is ended from outside
// (TerminateProcess, as a crash or the task manager ends it) and started
// again at once, or is suspended, started again and only then ended. Until
// Windows has closed the ended program's handles its mutex is held, and a
// suspended program's window takes no message; every start must come to
// run all the same: its own window shown and its agent's start logged.
TEST_F(WinProgram, AStartRightAfterTheRunningProgramWasEndedRuns) {
  startShown();
  if (IsSkipped() || HasFatalFailure()) return;
  struct Case {
    const char* name;
    bool suspendedFirst;
    int times;
  };
  const Case cases[] = {{"ended, then started at once", false, 3}, {"suspended, started, then ended", true, 2}};
  int starts = 1;
  for (const Case& c : cases) {
    for (int i = 1; i <= c.times; ++i) {
      SCOPED_TRACE(test::caseName((std::string(c.name) + ", time " + std::to_string(i)).c_str()));
      std::unique_ptr<IChildProcess> ended = std::move(app_);
      if (c.suspendedFirst) {
        if (!suspendProcess(static_cast<DWORD>(ended->id()))) GTEST_SKIP() << "Wine suspended no thread";
        app_ = launch();
        // Time for the start to reach its request, so that it waits on the
        // suspended program rather than finding it gone.
        Sleep(1000);
        ended->terminate();
      } else {
        ended->terminate();
        app_ = launch();
      }
      ASSERT_TRUE(app_);
      EXPECT_TRUE(ended->wait(kStartLimit)) << "the ended program is still there";
      cameToRun(++starts);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(WinProgram, TheSessionsEndEndsTheProgramAsQuitDoesBeforeItAnswers) {
  struct Case {
    const char* name;
    LPARAM why;
    bool hidden;  // closed to the notification area first
  };
  const Case cases[] = {
      {"shut down", 0, false},
      {"log off while hidden", static_cast<LPARAM>(ENDSESSION_LOGOFF), true},
      // An installer that replaces the program's files.
      {"the Restart Manager's close", static_cast<LPARAM>(ENDSESSION_CLOSEAPP), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::caseName(c.name));
    std::filesystem::remove(dataDir() / "logs" / "agent.jsonl");
    startShown();
    if (IsSkipped() || HasFatalFailure()) return;
    if (c.hidden) {
      clickIcon();
      ASSERT_TRUE(test::waitFor([&] { return IsWindowVisible(main_) == FALSE; }, kChangeLimit, 20ms));
    }
    for (LRESULT answer : sendToEveryWindow(WM_QUERYENDSESSION, 0, c.why)) {
      EXPECT_NE(answer, 0) << "a window refused the end of the session";
    }
    EXPECT_TRUE(app_->alive()) << "the session may still be cancelled: nothing ends yet";
    EXPECT_FALSE(agentStopped());
    const auto sent = std::chrono::steady_clock::now();
    sendToEveryWindow(WM_ENDSESSION, TRUE, c.why);
    const auto answered = std::chrono::steady_clock::now();
    // Windows may end the process as soon as the last window has answered:
    // by then the end is complete.
    EXPECT_TRUE(agentStopped()) << "the windows answered before the agent stopped:\n" << agentLog();
    const std::optional<core::process::ExitStatus> status = app_->wait(kStartLimit);
    // Figures for the notes (Windows gives about 5 s before it asks the
    // user); not judged here.
    std::printf("%s: WM_ENDSESSION answered after %lld ms, the program ended after %lld ms\n", c.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answered - sent).count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
                        .count()));
    ASSERT_TRUE(status) << "the program goes on after the end of the session";
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(status->abnormal);
    app_.reset();
  }
}

// The icon's menu left open (the user walked away from it) when the session
// ends or a close comes from outside: the menu closes and the program ends
// as Quit ends it, instead of waiting for someone to dismiss the menu.
TEST_F(WinProgram, TheIconsOpenMenuHoldsNeitherTheSessionsEndNorACloseFromOutside) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"the end of the session",
       [&] {
         sendToEveryWindow(WM_QUERYENDSESSION, 0, 0);
         sendToEveryWindow(WM_ENDSESSION, TRUE, 0);
       }},
      // To the program's own windows: what the menu's window does with a
      // close is the system's affair.
      {"a close from outside",
       [&] {
         PostMessageW(main_, WM_CLOSE, 0, 0);
         PostMessageW(tray_, WM_CLOSE, 0, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::caseName(c.name));
    std::filesystem::remove(dataDir() / "logs" / "agent.jsonl");
    startShown();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!openIconMenu()) GTEST_SKIP() << "Wine showed no window of the icon's menu (class #32768)";
    c.end();
    const std::optional<core::process::ExitStatus> status = app_->wait(kStartLimit);
    ASSERT_TRUE(status) << "the program waits for its menu to be dismissed (menu still shown: "
                        << !menuWindows().empty() << ")";
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(status->abnormal);
    EXPECT_TRUE(agentStopped()) << agentLog();
    app_.reset();
  }
}

TEST_F(WinProgram, ACancelledEndGoesOnAndACloseFromOutsideEndsTheProgramAsQuitDoes) {
  startShown();
  if (IsSkipped() || HasFatalFailure()) return;
  // Another program refused: Windows tells every window the session goes on.
  sendToEveryWindow(WM_QUERYENDSESSION, 0, 0);
  sendToEveryWindow(WM_ENDSESSION, FALSE, 0);
  // Still running and answering: the icon's click hides the window.
  clickIcon();
  EXPECT_TRUE(test::waitFor([&] { return IsWindowVisible(main_) == FALSE; }, kChangeLimit, 20ms));
  EXPECT_TRUE(app_->alive());
  EXPECT_FALSE(agentStopped());

  // The Restart Manager's or taskkill's close: posted to every top-level
  // window, the hidden ones included.
  for (HWND hwnd : topLevelWindowsOf(static_cast<DWORD>(app_->id()))) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  const std::optional<core::process::ExitStatus> status = app_->wait(kStartLimit);
  ASSERT_TRUE(status) << "the program goes on after a close from outside";
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(agentStopped()) << agentLog();
}

}  // namespace
}  // namespace zorvane::app
