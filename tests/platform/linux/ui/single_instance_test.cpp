// The Linux single-instance guard and the notification-area stand-in that
// serves its channel, in this process: the lock, the "show" request, the
// owner-only runtime folder, a stale socket file, and the stand-in's
// tooltip, menu and clicks.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/src/ui/tray/single_instance.h"
#include "app/src/ui/tray/tray_icon.h"
#include "platform/linux/ui/instance_channel.h"
#include "platform/linux/ui/tray_icon.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::ui {
namespace {

using namespace std::chrono_literals;

// A data folder and a runtime folder of the test's own, named in the
// environment for the test's duration.
class InstanceEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = dir_ / "run";
    std::filesystem::create_directory(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    env_.set("LOCALAPPDATA", (dir_ / "data").c_str());
    env_.set("XDG_RUNTIME_DIR", runtime_.c_str());
  }
  std::filesystem::path zorvaneRuntime() const { return runtime_ / "zorvane"; }

  test::TempDir dir_;
  std::filesystem::path runtime_;
  test::ScopedEnvironment env_;
};

struct Calls {
  int toggle = 0, quit = 0, show = 0;
  TrayCallbacks callbacks() {
    return {[this] { ++toggle; }, [this] { ++quit; }, [this] { ++show; }, {}};
  }
};

TEST_F(InstanceEnvironment, FirstHoldsTheLockAndASecondStartShowsIt) {
  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls calls;
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
  auto* standIn = dynamic_cast<StandInTrayIcon*>(tray.get());
  ASSERT_NE(standIn, nullptr);
  EXPECT_TRUE(standIn->listening());

  // The runtime folder is the user's alone.
  struct stat info {};
  ASSERT_EQ(::lstat(zorvaneRuntime().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  {
    SingleInstance second;
    EXPECT_FALSE(second.first);
    activateRunningInstance();
  }
  EXPECT_TRUE(test::waitFor(
      [&] {
        tray->pump();
        return calls.show == 1;
      },
      test::kOutcomeWait));
  EXPECT_EQ(calls.toggle, 0);
  EXPECT_EQ(calls.quit, 0);

  // Two more starts, two more shows.
  activateRunningInstance();
  activateRunningInstance();
  EXPECT_TRUE(test::waitFor(
      [&] {
        tray->pump();
        return calls.show == 3;
      },
      test::kOutcomeWait));
}

// A hidden program's loop sleeps without a time-out, so a request must
// announce itself without anybody pumping: the wake comes first, the show
// at the next pump.
TEST_F(InstanceEnvironment, ARequestWakesTheLoopWithoutAPump) {
  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls calls;
  std::atomic<int> wakes{0};
  TrayCallbacks callbacks = calls.callbacks();
  callbacks.onWake = [&] { ++wakes; };
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(std::move(callbacks));
  EXPECT_FALSE(tray->showsStatus()) << "nothing on Linux shows the status while hidden";

  activateRunningInstance();
  EXPECT_TRUE(test::waitFor([&] { return wakes.load() == 1; }, test::kOutcomeWait));
  EXPECT_EQ(calls.show, 0) << "shows run on the loop's thread, in its pump";
  tray->pump();
  EXPECT_EQ(calls.show, 1);
  tray->pump();
  EXPECT_EQ(calls.show, 1) << "a request shows once";

  // A connection that says nothing wakes nobody, and is dropped in time.
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths);
  const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, paths->socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  char byte = 0;
  EXPECT_TRUE(test::waitFor([&] { return ::recv(silent, &byte, 1, MSG_DONTWAIT) == 0; }, test::kOutcomeWait))
      << "the silent connection is closed after its limit";
  ::close(silent);
  EXPECT_EQ(wakes.load(), 1);
}

TEST_F(InstanceEnvironment, TheLockEndsWithItsHolder) {
  {
    SingleInstance first;
    ASSERT_TRUE(first.first);
  }
  SingleInstance next;
  EXPECT_TRUE(next.first);
  SingleInstance early;
  early.close();  // a second instance lets go before it returns
  EXPECT_FALSE(early.first);
  SingleInstance afterClose;
  EXPECT_FALSE(afterClose.first);  // next still holds it
}

// The names of the lock files in the runtime folder.
std::vector<std::string> lockFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Lock files do not pile up: the holder's goes when it ends, and a start
// removes those left by runs that were killed (with their socket files),
// but never one a running program holds.
TEST_F(InstanceEnvironment, LockFilesGoWithTheirHolderAndStaleOnesAtTheNextStart) {
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths) << paths.error();
  {
    SingleInstance first;
    ASSERT_TRUE(first.first);
    EXPECT_TRUE(std::filesystem::exists(paths->lock));
    Calls calls;
    std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
    EXPECT_TRUE(std::filesystem::exists(paths->socket));
  }
  EXPECT_TRUE(lockFiles(zorvaneRuntime()).empty());
  EXPECT_FALSE(std::filesystem::exists(paths->socket));

  // Left by killed runs of three other data folders, one of which runs
  // again (in a child process that holds its lock).
  for (const char* key : {"00000000000000a1", "00000000000000b2", "00000000000000c3"}) {
    test::writeText(zorvaneRuntime() / ("app-" + std::string(key) + ".lock"), "");
    test::writeText(zorvaneRuntime() / ("app-" + std::string(key) + ".sock"), "");
  }
  test::writeText(zorvaneRuntime() / "notes.lock.txt", "not ours");
  int ready[2];
  int quit[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(quit), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open((zorvaneRuntime() / "app-00000000000000c3.lock").c_str(), O_RDWR);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    char byte = locked ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(quit[0], &byte, 1);
    ::_exit(0);
  }
  char locked = 0;
  ASSERT_EQ(::read(ready[0], &locked, 1), 1);
  ASSERT_EQ(locked, 1);
  {
    SingleInstance start;
    ASSERT_TRUE(start.first);
    EXPECT_EQ(lockFiles(zorvaneRuntime()),
              (std::vector<std::string>{"app-00000000000000c3.lock", paths->lock.filename().string()}));
    EXPECT_FALSE(std::filesystem::exists(zorvaneRuntime() / "app-00000000000000a1.sock"));
    EXPECT_TRUE(std::filesystem::exists(zorvaneRuntime() / "app-00000000000000c3.sock"));
    EXPECT_TRUE(std::filesystem::exists(zorvaneRuntime() / "notes.lock.txt"));
  }
  const char byte = 0;
  (void)!::write(quit[1], &byte, 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  for (int fd : {ready[0], ready[1], quit[0], quit[1]}) ::close(fd);
  SingleInstance later;
  ASSERT_TRUE(later.first);
  EXPECT_EQ(lockFiles(zorvaneRuntime()), std::vector<std::string>{paths->lock.filename().string()});
}

// Programs taking one folder's lock while others end and starts clear stale
// locks at the same moment: never two holders at once, and nobody is told
// a program runs when none does.
TEST(InstanceLockThreads, TakingReleasingAndClearingAtOnceNeverGivesTwoHolders) {
  test::TempDir dir;
  const std::filesystem::path lock = dir / "app-00000000000000d4.lock";
  std::atomic<int> holders{0};
  std::atomic<int> twoAtOnce{0};
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        bool busy = false;
        const int fd = instance::takeLock(lock, busy);
        if (fd < 0) {
          EXPECT_TRUE(busy) << "the lock file could not be opened";
          continue;
        }
        if (holders.fetch_add(1) != 0) ++twoAtOnce;
        ++taken;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        holders.fetch_sub(1);
        instance::releaseLock(fd, lock);
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) (void)instance::removeStaleLocks(dir.path());
  });
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until && taken.load() < 2000) std::this_thread::sleep_for(10ms);
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(twoAtOnce.load(), 0);
  EXPECT_GT(taken.load(), 20);
  EXPECT_FALSE(std::filesystem::exists(lock)) << "the last holder removed it";
}

TEST_F(InstanceEnvironment, EachDataFolderHasItsOwnInstance) {
  SingleInstance one;
  ASSERT_TRUE(one.first);
  env_.set("LOCALAPPDATA", (dir_ / "other").c_str());
  SingleInstance two;
  EXPECT_TRUE(two.first);
  // The same folder written differently is the same instance.
  env_.set("LOCALAPPDATA", (dir_ / "data" / "." / "").c_str());
  SingleInstance three;
  EXPECT_FALSE(three.first);
}

TEST_F(InstanceEnvironment, AStaleSocketFileIsReplaced) {
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths) << paths.error();
  // A socket file left by a run that crashed: nobody listens on it.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, paths->socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(paths->socket));
  EXPECT_FALSE(instance::sendShow(paths->socket));

  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls calls;
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
  EXPECT_TRUE(instance::sendShow(paths->socket));
  EXPECT_TRUE(test::waitFor(
      [&] {
        tray->pump();
        return calls.show == 1;
      },
      test::kOutcomeWait));
  tray.reset();
  EXPECT_FALSE(std::filesystem::exists(paths->socket)) << "the icon removes its socket at the end";
}

TEST_F(InstanceEnvironment, OnlyAShowRequestShows) {
  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls calls;
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths);
  for (const std::string message : {"hide\n", "sho", "showshow\n", "x", "show\nshow\n"}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, paths->socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    ::close(fd);
    tray->pump();
  }
  // A silent connection is dropped after a while without a show.
  const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, paths->socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Pumped until the show came (a loaded machine may not run this thread at
  // once), then a while more for any other to come.
  EXPECT_TRUE(test::waitFor(
      [&] {
        tray->pump();
        return calls.show >= 1;
      },
      test::kOutcomeWait));
  const auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) tray->pump();
  // Only the last one starts with a whole request, and one connection
  // shows once however much it says.
  EXPECT_EQ(calls.show, 1);
  // The channel still works after all that.
  EXPECT_TRUE(instance::sendShow(paths->socket));
  EXPECT_TRUE(test::waitFor(
      [&] {
        tray->pump();
        return calls.show == 2;
      },
      test::kOutcomeWait));
  ::close(silent);
}

TEST_F(InstanceEnvironment, ARuntimeFolderOpenToOthersIsRefused) {
  std::filesystem::create_directory(zorvaneRuntime());
  ::chmod(zorvaneRuntime().c_str(), 0755);
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_FALSE(paths);
  EXPECT_NE(paths.error().find("open to other users"), std::string::npos) << paths.error();
  // Then there is no rule and no channel, and nothing is written there.
  SingleInstance guard;
  EXPECT_TRUE(guard.first);
  Calls calls;
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
  EXPECT_FALSE(dynamic_cast<StandInTrayIcon&>(*tray).listening());
  EXPECT_TRUE(std::filesystem::is_empty(zorvaneRuntime()));
}

TEST_F(InstanceEnvironment, ALinkInPlaceOfTheRuntimeFolderIsRefused) {
  std::filesystem::create_directory(dir_ / "elsewhere");
  ::chmod((dir_ / "elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", zorvaneRuntime());
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_FALSE(paths);
  EXPECT_NE(paths.error().find("is not a folder"), std::string::npos) << paths.error();
}

TEST_F(InstanceEnvironment, AnIconWithoutTheLockLeavesTheChannelAlone) {
  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls firstCalls;
  std::unique_ptr<TrayIcon> firstTray = makeTrayIcon(firstCalls.callbacks());
  // A screenshot run beside it: no lock, and its icon must not take the socket.
  first.close();
  Calls otherCalls;
  std::unique_ptr<TrayIcon> other = makeTrayIcon(otherCalls.callbacks());
  EXPECT_FALSE(dynamic_cast<StandInTrayIcon&>(*other).listening());
  other.reset();
  activateRunningInstance();
  EXPECT_TRUE(test::waitFor(
      [&] {
        firstTray->pump();
        return firstCalls.show == 1;
      },
      test::kOutcomeWait));
}

TEST(StandInTray, KeepsTooltipMenuAndClicks) {
  Calls calls;
  StandInTrayIcon tray(calls.callbacks());
  EXPECT_EQ(tray.tooltip(), u"Zorvane");
  EXPECT_TRUE(tray.windowVisible());

  tray.setStatus("Keyboard on Desk \u00B7 0 computers connected", true);
  EXPECT_EQ(tray.tooltip(), u"Zorvane \u2014 Keyboard on Desk \u00B7 0 computers connected");
  EXPECT_EQ(tray.tooltipUpdates(), 1);
  // The same status again is not sent again.
  tray.setStatus("Keyboard on Desk \u00B7 0 computers connected", true);
  EXPECT_EQ(tray.tooltipUpdates(), 1);
  EXPECT_EQ(tray.menu()[3].text, u"Hide Zorvane");
  tray.setStatus("Keyboard on Desk \u00B7 0 computers connected", false);
  EXPECT_EQ(tray.tooltipUpdates(), 2);
  EXPECT_EQ(tray.menu()[3].text, u"Show Zorvane");

  tray.notify(kTrayCallbackMessage, kMouseLeftUp);
  tray.notify(kTrayCallbackMessage, kMouseLeftDoubleClick);
  EXPECT_EQ(calls.toggle, 2);
  tray.notify(kTrayCallbackMessage, kMouseRightUp);  // opens the menu: no callback
  tray.choose(0);
  EXPECT_EQ(calls.toggle, 2);
  tray.choose(kTrayCommandToggle);
  EXPECT_EQ(calls.toggle, 3);
  tray.choose(kTrayCommandQuit);
  EXPECT_EQ(calls.quit, 1);
  tray.notify(kTrayShowMessage, 0);
  EXPECT_EQ(calls.show, 1);
}

}  // namespace
}  // namespace zorvane::ui
