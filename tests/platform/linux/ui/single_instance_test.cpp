// The Linux single-instance guard and the notification-area stand-in that
// serves its channel, in this process: the lock, the "show" request, the
// owner-only runtime folder, a stale socket file, and the stand-in's
// tooltip, menu and clicks.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
      5s));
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
      5s));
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
  EXPECT_TRUE(test::waitFor([&] { return wakes.load() == 1; }, 5s));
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
  EXPECT_TRUE(test::waitFor([&] { return ::recv(silent, &byte, 1, MSG_DONTWAIT) == 0; }, 5s))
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
      5s));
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
      5s));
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
      5s));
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
