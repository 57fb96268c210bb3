// The process port on Linux, with real child processes.

#include "core/src/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/process/process_table.h"
#include "tests/support/process/thread_waits.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

namespace zorvane::core::process {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<IChildProcess> start(const std::string& program, std::vector<std::string> arguments,
                                     bool pipes = true, int deathSignal = 0) {
  SpawnRequest request;
  request.program = program;
  request.arguments = std::move(arguments);
  request.pipes = pipes;
  request.parentDeathSignal = deathSignal;
  Result<std::unique_ptr<IChildProcess>> child = spawnChild(request);
  EXPECT_TRUE(child) << child.error();
  return child ? std::move(*child) : nullptr;
}

std::string readAll(IByteInput& input) {
  std::string all;
  while (std::optional<Line> line = readLine(input, 1 << 20)) all += line->text + "\n";
  return all;
}

// The two ways a child starts: posix_spawn, and fork and exec for a child
// that is to end with the thread that started it. Both give it the same
// start.
struct Way {
  const char* name;
  int deathSignal;
};
const Way kWays[] = {{"posix_spawn", 0}, {"ending with its starter", SIGTERM}};

TEST(ChildProcess, TalksOverItsStandardStreamsAndReportsItsExit) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    auto child = start("/bin/sh", {"-c", "read line; echo \"got $line\"; exit 7"}, true, way.deathSignal);
    ASSERT_TRUE(child);
    EXPECT_GT(child->id(), 0);
    ASSERT_TRUE(writeAll(*child->input(), "hello world\n"));
    const std::optional<Line> reply = readLine(*child->output(), 1000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "got hello world");
    const std::optional<ExitStatus> status = child->wait(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 7);
    EXPECT_FALSE(status->abnormal);
    EXPECT_FALSE(child->alive());
    EXPECT_TRUE(test::ownZombies().empty());
  }
}

TEST(ChildProcess, StandardErrorGoesNowhereAndNoOtherDescriptorIsInherited) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    // A descriptor of ours that is not close-on-exec must stay out all the same.
    const int leaky = ::dup(0);
    ASSERT_GE(leaky, 0);
    auto child =
        start("/bin/sh", {"-c", "echo to-stderr >&2; ls /proc/$$/fd; readlink /proc/$$/fd/2"}, true, way.deathSignal);
    ::close(leaky);
    ASSERT_TRUE(child);
    child->closeInput();
    EXPECT_EQ(readAll(*child->output()), "0\n1\n2\n/dev/null\n");
  }
}

TEST(ChildProcess, TheChildStartsWithDefaultSignalsThoughWeIgnoreSigpipe) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    // `yes` dies of SIGPIPE once its reader goes; with SIGPIPE ignored it
    // would see EPIPE and exit 1 instead.
    auto child = start("/usr/bin/yes", {}, true, way.deathSignal);
    ASSERT_TRUE(child);
    ASSERT_TRUE(readLine(*child->output(), 100));
    child->closeOutput();
    const std::optional<ExitStatus> status = child->wait(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->abnormal);
    EXPECT_EQ(status->code, SIGPIPE);
  }
}

// A receiver must not outlive a program that crashed or was killed: the
// kernel signals the child when the thread that started it ends, and only
// such a child.
TEST(ChildProcessThreads, AChildThatIsToEndWithItsStarterEndsWhenTheStartingThreadEnds) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    std::unique_ptr<IChildProcess> child;
    std::thread starter([&] { child = start("/bin/sleep", {"60"}, false, way.deathSignal); });
    starter.join();
    ASSERT_TRUE(child);
    if (way.deathSignal == 0) {
      EXPECT_FALSE(child->wait(300ms)) << "a child started without the signal ended with its starter";
      continue;
    }
    const std::optional<ExitStatus> status = child->wait(30s);
    ASSERT_TRUE(status) << "the child outlived the thread that started it";
    EXPECT_TRUE(status->abnormal);
    EXPECT_EQ(status->code, SIGTERM);
  }
}

TEST(ChildProcess, WritingToAChildThatEndedFailsInsteadOfKillingUs) {
  auto child = start("/bin/true", {});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait(30s));
  EXPECT_FALSE(writeAll(*child->input(), std::string(200000, 'x')));
  EXPECT_FALSE(readLine(*child->output(), 100).has_value());
}

TEST(ChildProcess, WaitHonoursItsDeadlineAndTerminateEndsTheChild) {
  auto child = start("/bin/sleep", {"60"});
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->alive());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(child->wait(100ms).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
  child->terminate();
  const std::optional<ExitStatus> status = child->wait(30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->abnormal);
  EXPECT_EQ(status->code, SIGKILL);
  child->terminate();  // after the end: nothing happens
  EXPECT_TRUE(test::ownZombies().empty());
}

TEST(ChildProcessThreads, TerminateFromAnotherThreadEndsABlockedRead) {
  auto child = start("/bin/sleep", {"60"});
  ASSERT_TRUE(child);
  IChildProcess* raw = child.get();
  const pid_t reader = ::gettid();
  std::atomic<bool> reading{false};
  std::thread killer([raw, reader, &reading] {
    // Ended only once the read waits: ended before, the read would find the
    // end at once.
    reading = test::waitAsleepIn(reader, SYS_read, test::kOutcomeWait);
    raw->terminate();
  });
  EXPECT_FALSE(readLine(*child->output(), 100).has_value());
  killer.join();
  EXPECT_TRUE(reading.load()) << "the read never came to wait";
  EXPECT_TRUE(child->wait(30s));
}

TEST(ChildProcess, DestroyingARunningChildEndsAndReapsIt) {
  pid_t pid = 0;
  {
    auto child = start("/bin/sleep", {"60"});
    ASSERT_TRUE(child);
    pid = static_cast<pid_t>(child->id());
  }
  EXPECT_FALSE(test::processExists(pid));
  EXPECT_TRUE(test::ownZombies().empty());
}

TEST(ChildProcess, WithoutPipesBothStreamsAreTheNullDevice) {
  test::TempDir dir;
  const std::string out = (dir / "fds").string();
  // The shell's own descriptors, not those of the redirected readlink.
  // Read before the redirection: dash redirects in the shell itself.
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    std::filesystem::remove(dir / "fds");
    auto child = start("/bin/sh",
                       {"-c", "a=$(readlink /proc/$$/fd/0 /proc/$$/fd/1); echo \"$a\" > '" + out + "'"}, false,
                       way.deathSignal);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->input(), nullptr);
    EXPECT_EQ(child->output(), nullptr);
    ASSERT_TRUE(child->wait(30s));
    EXPECT_EQ(test::readText(dir / "fds"), "/dev/null\n/dev/null\n");
  }
}

TEST(ChildProcess, AProgramThatCannotStartIsAFailure) {
  const struct {
    Way way;
    const char* call;
  } cases[] = {{kWays[0], "posix_spawn"}, {kWays[1], "fork and exec"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way.name);
    SpawnRequest request;
    request.program = "/nonexistent/zorvaneapp";
    request.parentDeathSignal = c.way.deathSignal;
    int code = 0;
    request.systemError = &code;
    Result<std::unique_ptr<IChildProcess>> child = spawnChild(request);
    ASSERT_FALSE(child);
    EXPECT_NE(child.error().find(c.call), std::string::npos) << child.error();
    EXPECT_EQ(code, ENOENT);
    EXPECT_TRUE(test::ownZombies().empty()) << "the child whose exec failed was not reaped";
    request.program = "";
    EXPECT_FALSE(spawnChild(request));
  }
}

TEST(ChildProcess, OwnExecutablePathIsThisProgram) {
  Result<std::string> path = ownExecutablePath();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(std::filesystem::path(*path), std::filesystem::canonical("/proc/self/exe"));
  EXPECT_EQ(executableSuffix(), "");
}

TEST(ChildProcess, OwnExecutablePathLongerThanAnyFirstGuess) {
  // A path of some 1500 characters: more than a first buffer holds, and never
  // cut short.
  test::TempDir dir;
  std::filesystem::path deep = dir.path();
  for (int i = 0; i < 15; ++i) deep /= std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  const std::filesystem::path copy = deep / "zv_own_path";
  std::filesystem::copy_file(ZV_TOOL_zv_own_path, copy);
  auto child = start(copy.string(), {});
  ASSERT_TRUE(child);
  EXPECT_EQ(readAll(*child->output()), copy.string() + "\n");
  EXPECT_TRUE(child->wait(30s));
}

}  // namespace
}  // namespace zorvane::core::process
