// The Linux single-instance guard and the notification-area stand-in that
// serves its channel: the lock, the requests and their answers, a later
// start beside holders that answer, end or never answer (in child
// processes, as a killed or stopped program looks from outside), the
// owner-only runtime folder, a stale socket file, and the stand-in's
// tooltip, menu and clicks.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <csignal>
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

#include "app/src/ui/tray/instance_names.h"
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
  std::filesystem::path zorvaneRuntime() const { return runtime_ / instance_names::kRuntimeFolder; }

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

// Runs start.awaitTurn on a thread of its own while this thread pumps tray,
// as the running program's loop does; the turn.
SingleInstance::Turn awaitTurnPumping(SingleInstance& start, bool show, TrayIcon& tray, std::string& why) {
  std::atomic<bool> done{false};
  SingleInstance::Turn turn = SingleInstance::Turn::Stuck;
  std::thread asking([&] {
    turn = start.awaitTurn(show, SingleInstance::kTurnLimit, why);
    done = true;
  });
  while (!done.load()) {
    tray.pump();
    std::this_thread::sleep_for(5ms);
  }
  asking.join();
  return turn;
}

TEST_F(InstanceEnvironment, FirstHoldsTheLockAndALaterStartEndsOnceItAnswers) {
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

  // A later start asks to be shown; one in the background only to be
  // answered.
  struct Case {
    const char* name;
    bool show;
    int shows;
  };
  const Case cases[] = {{"a start", true, 1}, {"a start in the background", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = calls.show;
    SingleInstance later;
    EXPECT_FALSE(later.first);
    std::string why;
    EXPECT_EQ(awaitTurnPumping(later, c.show, *tray, why), SingleInstance::Turn::Answered) << why;
    EXPECT_FALSE(later.first);
    EXPECT_EQ(calls.show - before, c.shows);
  }
  EXPECT_EQ(calls.toggle, 0);
  EXPECT_EQ(calls.quit, 0);

  // Two requests at once: two shows, and each is answered only at the pump
  // that ran them.
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths);
  instance::Request one(paths->socket, instance::Ask::Show);
  instance::Request two(paths->socket, instance::Ask::Show);
  ASSERT_TRUE(one.sent());
  ASSERT_TRUE(two.sent());
  EXPECT_TRUE(test::waitFor(
      [&] {
        tray->pump();
        return calls.show == 3;
      },
      test::kOutcomeWait));
  EXPECT_EQ(one.await(test::kOutcomeWait), instance::Answer::Given);
  EXPECT_EQ(two.await(test::kOutcomeWait), instance::Answer::Given);
}

// Later starts at once, from threads of their own, while the loop pumps:
// each ends answered and each show request shows once, also when more come
// at once than the listener keeps (it drops those unanswered, and they are
// asked again).
class InstanceChannelThreads : public InstanceEnvironment {};

TEST_F(InstanceChannelThreads, StartsAtOnceAreEachAnsweredAndShowOnce) {
  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls calls;
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
  constexpr int kStarts = 12;
  std::atomic<int> answered{0};
  std::atomic<int> done{0};
  std::vector<std::thread> starts;
  for (int i = 0; i < kStarts; ++i) {
    starts.emplace_back([&, show = i % 2 == 0] {
      SingleInstance later;
      std::string why;
      if (!later.first && later.awaitTurn(show, SingleInstance::kTurnLimit, why) == SingleInstance::Turn::Answered) {
        ++answered;
      }
      ++done;
    });
  }
  while (done.load() < kStarts) {
    tray->pump();
    std::this_thread::sleep_for(5ms);
  }
  for (std::thread& start : starts) start.join();
  EXPECT_EQ(answered.load(), kStarts);
  EXPECT_EQ(calls.show, kStarts / 2);
}

// A hidden program's loop sleeps without a time-out, so a request must
// announce itself without anybody pumping: the wake comes first, the show
// and the answer at the next pump.
TEST_F(InstanceEnvironment, ARequestWakesTheLoopWithoutAPump) {
  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls calls;
  std::atomic<int> wakes{0};
  TrayCallbacks callbacks = calls.callbacks();
  callbacks.onWake = [&] { ++wakes; };
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(std::move(callbacks));
  EXPECT_FALSE(tray->showsStatus()) << "nothing on Linux shows the status while hidden";
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths);

  instance::Request request(paths->socket, instance::Ask::Show);
  ASSERT_TRUE(request.sent());
  EXPECT_TRUE(test::waitFor([&] { return wakes.load() == 1; }, test::kOutcomeWait));
  EXPECT_EQ(calls.show, 0) << "shows run on the loop's thread, in its pump";
  EXPECT_EQ(request.await(0ms), instance::Answer::NotYet) << "answered before the loop took it";
  tray->pump();
  EXPECT_EQ(calls.show, 1);
  EXPECT_EQ(request.await(test::kOutcomeWait), instance::Answer::Given);
  tray->pump();
  EXPECT_EQ(calls.show, 1) << "a request shows once";

  // A connection that says nothing wakes nobody, and is dropped in time.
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

// A running program as a later start sees it from outside, in a child
// process: it holds the folder's lock and, unless it is still starting,
// has its socket, where it lets requests queue (as a stopped or dying
// process does) or takes and reads them, and never answers either way. The
// child makes system calls only, as a child of a process with threads must.
class Holder {
 public:
  enum class Socket { None, Queues, TakesAndIgnores };

  Holder(const instance::Paths& paths, Socket mode) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, paths.socket.c_str(), sizeof address.sun_path - 1);
    const std::string lock = paths.lock.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      int listening = -1;
      if (ok != 0 && mode != Socket::None) {
        ::unlink(address.sun_path);
        listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ok = listening >= 0 && ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listening, 16) == 0
                 ? 1
                 : 0;
      }
      (void)!::write(ready[1], &ok, 1);
      for (;;) {
        if (mode != Socket::TakesAndIgnores) {
          ::pause();
          continue;
        }
        const int client = ::accept(listening, nullptr, nullptr);
        char buffer[16];
        if (client >= 0) (void)!::read(client, buffer, sizeof buffer);  // and kept open, unanswered
      }
    }
    ::close(ready[1]);
    char ok = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~Holder() { end(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool ready() const { return ready_; }
  void signal(int signo) { ::kill(pid_, signo); }
  // Killed and reaped; the system has then closed its descriptors.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A holder of the guard that does not answer, as each case sets it up.
struct HolderCase {
  const char* name;
  Holder::Socket socket;
  bool stopped;
};

// The user's case: the running program is killed (or crashes, or is stopped
// and then killed) and started again at once. Until the system has closed
// the killed program's descriptors, its lock is held and its socket may
// still take requests; a later start that waits for the answer instead
// takes the lock once it comes free, and starts.
TEST_F(InstanceEnvironment, ALaterStartTakesTheGuardOfAHolderThatEndsWithoutAnswering) {
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths) << paths.error();
  const HolderCase cases[] = {
      {"its requests queue", Holder::Socket::Queues, false},
      {"it takes requests and never answers", Holder::Socket::TakesAndIgnores, false},
      {"it is stopped", Holder::Socket::TakesAndIgnores, true},
      {"it has no socket yet", Holder::Socket::None, false},
  };
  for (const HolderCase& c : cases) {
    for (const bool show : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (show ? "" : ", a start in the background"));
      Holder holder(*paths, c.socket);
      ASSERT_TRUE(holder.ready());
      if (c.stopped) holder.signal(SIGSTOP);
      SingleInstance later;
      ASSERT_FALSE(later.first);
      std::atomic<bool> ended{false};
      bool endedFirst = false;
      std::string why;
      SingleInstance::Turn turn = SingleInstance::Turn::Answered;
      std::thread waiting([&] {
        turn = later.awaitTurn(show, SingleInstance::kTurnLimit, why);
        endedFirst = ended.load();
      });
      // Long enough for the start to have asked and be waiting, if it
      // would rather end or give up.
      std::this_thread::sleep_for(300ms);
      ended = true;
      holder.end();
      waiting.join();
      EXPECT_EQ(turn, SingleInstance::Turn::Taken) << why;
      EXPECT_TRUE(endedFirst) << "the start did not wait for the holder";
      EXPECT_TRUE(later.first);
      SingleInstance another;
      EXPECT_FALSE(another.first) << "the later start holds the lock now";
    }
  }
}

// A holder that neither answers nor ends (stopped, or its loop hangs): the
// start gives up once the limit has passed, and says why, naming the data
// folder.
TEST_F(InstanceEnvironment, ALaterStartBesideAHolderThatNeitherAnswersNorEndsSaysWhyAfterTheLimit) {
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths) << paths.error();
  const HolderCase cases[] = {
      {"stopped", Holder::Socket::Queues, true},
      {"its loop hangs", Holder::Socket::TakesAndIgnores, false},
  };
  constexpr std::chrono::milliseconds kLimit = 2000ms;
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Holder holder(*paths, c.socket);
    ASSERT_TRUE(holder.ready());
    if (c.stopped) holder.signal(SIGSTOP);
    SingleInstance later;
    ASSERT_FALSE(later.first);
    std::string why;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(later.awaitTurn(true, kLimit, why), SingleInstance::Turn::Stuck);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, kLimit) << "gave up before the limit";
    EXPECT_LT(waited, kLimit + test::kOutcomeWait) << "went on long after the limit";
    EXPECT_FALSE(later.first);
    EXPECT_EQ(why, "the Zorvane already running with data in " + (dir_ / "data" / "Zorvane").string() +
                       " neither answered nor ended within 2 s; end it, then start Zorvane again");
  }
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

// The lock and socket files of a data folder's key, as the channel names them.
std::string lockName(const std::string& key) {
  return instance_names::kLockPrefix + key + instance_names::kLockSuffix;
}
std::string socketName(const std::string& key) {
  return instance_names::kLockPrefix + key + instance_names::kSocketSuffix;
}

// The names of the lock files in the runtime folder.
std::vector<std::string> lockFiles(const std::filesystem::path& folder) {
  const std::string suffix = instance_names::kLockSuffix;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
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
    test::writeText(zorvaneRuntime() / lockName(key), "");
    test::writeText(zorvaneRuntime() / socketName(key), "");
  }
  test::writeText(zorvaneRuntime() / "notes.lock.txt", "not ours");
  int ready[2];
  int quit[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(quit), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open((zorvaneRuntime() / lockName("00000000000000c3")).c_str(), O_RDWR);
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
              (std::vector<std::string>{lockName("00000000000000c3"), paths->lock.filename().string()}));
    EXPECT_FALSE(std::filesystem::exists(zorvaneRuntime() / socketName("00000000000000a1")));
    EXPECT_TRUE(std::filesystem::exists(zorvaneRuntime() / socketName("00000000000000c3")));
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
  const std::filesystem::path lock = dir / lockName("00000000000000d4");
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
  EXPECT_FALSE(instance::Request(paths->socket, instance::Ask::Show).sent());

  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls calls;
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
  instance::Request request(paths->socket, instance::Ask::Show);
  EXPECT_TRUE(request.sent());
  EXPECT_TRUE(test::waitFor(
      [&] {
        tray->pump();
        return calls.show == 1;
      },
      test::kOutcomeWait));
  EXPECT_EQ(request.await(test::kOutcomeWait), instance::Answer::Given);
  tray.reset();
  EXPECT_FALSE(std::filesystem::exists(paths->socket)) << "the icon removes its socket at the end";
}

// Connects to socket, sends message (and then ends its side when told to),
// and pumps tray until the listener has closed the connection; what came
// back.
std::string exchange(const std::filesystem::path& socket, const std::string& message, bool endAfter, TrayIcon& tray) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  std::string received;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
    ::close(fd);
    ADD_FAILURE() << "cannot send " << message;
    return received;
  }
  if (endAfter) ::shutdown(fd, SHUT_WR);
  const bool closed = test::waitFor(
      [&] {
        tray.pump();
        char buffer[16];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
        return got == 0;
      },
      test::kOutcomeWait);
  EXPECT_TRUE(closed) << "the connection for \"" << message << "\" stays open";
  ::close(fd);
  return received;
}

// Only a whole request is answered, and only "show" shows: once however much
// follows it on one connection. Everything else is dropped unanswered; a
// connection that stays silent too.
TEST_F(InstanceEnvironment, OnlyAWholeRequestIsAnsweredAndOnlyAShowRequestShows) {
  SingleInstance first;
  ASSERT_TRUE(first.first);
  Calls calls;
  std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths);
  struct Case {
    std::string message;
    bool endAfter;
    std::string answer;
    int shows;
  };
  const Case cases[] = {
      {"hide\n", true, "", 0},      {"sho", true, "", 0},   {"showshow\n", true, "", 0},
      {"x", true, "", 0},           {"", false, "", 0},     {"show\nshow\n", false, "ok\n", 1},
      {"ping\n", false, "ok\n", 0}, {"show\n", true, "ok\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.message + "\"");
    const int before = calls.show;
    EXPECT_EQ(exchange(paths->socket, c.message, c.endAfter, *tray), c.answer);
    tray->pump();
    EXPECT_EQ(calls.show - before, c.shows);
  }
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

// XDG_RUNTIME_DIR naming a folder that is not there, or one so deep that a
// socket's path in it would not fit an address: the lock and the socket go
// to the user's folder under /tmp instead, so the rule still holds and a
// later start is answered; nothing is made where the variable points.
TEST_F(InstanceEnvironment, WithoutAUsableRuntimeFolderTheRuleHoldsUnderTmp) {
  const std::filesystem::path tmpFolder =
      std::filesystem::path("/tmp") / (instance_names::kTmpFolderPrefix + std::to_string(::getuid()));
  struct stat info {};
  if (::lstat(tmpFolder.c_str(), &info) == 0 &&
      (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)) {
    GTEST_SKIP() << tmpFolder << " is there but not this user's alone, so the program would refuse it";
  }
  const std::filesystem::path deep = dir_ / std::string(100, 'd');
  std::filesystem::create_directory(deep);
  ::chmod(deep.c_str(), 0700);
  struct Case {
    const char* name;
    std::filesystem::path runtime;
  };
  const Case cases[] = {{"a folder that is not there", dir_ / "missing"}, {"a folder too deep for a socket", deep}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.set("XDG_RUNTIME_DIR", c.runtime.c_str());
    const core::Result<instance::Paths> paths = instance::defaultPaths();
    ASSERT_TRUE(paths) << paths.error();
    EXPECT_EQ(paths->folder, tmpFolder);
    SingleInstance first;
    ASSERT_TRUE(first.first);
    EXPECT_TRUE(std::filesystem::exists(paths->lock));
    Calls calls;
    std::unique_ptr<TrayIcon> tray = makeTrayIcon(calls.callbacks());
    EXPECT_TRUE(dynamic_cast<StandInTrayIcon&>(*tray).listening());
    SingleInstance later;
    EXPECT_FALSE(later.first);
    std::string why;
    EXPECT_EQ(awaitTurnPumping(later, true, *tray, why), SingleInstance::Turn::Answered) << why;
    EXPECT_EQ(calls.show, 1);
    EXPECT_FALSE(std::filesystem::exists(c.runtime / instance_names::kRuntimeFolder));
  }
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
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  ASSERT_TRUE(paths);
  instance::Request request(paths->socket, instance::Ask::Show);
  EXPECT_TRUE(test::waitFor(
      [&] {
        firstTray->pump();
        return firstCalls.show == 1;
      },
      test::kOutcomeWait));
  EXPECT_EQ(request.await(test::kOutcomeWait), instance::Answer::Given);
  EXPECT_EQ(otherCalls.show, 0);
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
