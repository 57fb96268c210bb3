// runChildProcess with real children: the shell stands in for "this program",
// so each case picks its own exit, signal or hang.

#include "core/src/process/run_child.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/process/process_table.h"

namespace zorvane::core::process {
namespace {

using namespace std::chrono_literals;

// Launcher whose own executable path is whatever the test gave it, a path or a failure; it records
// the last spawn request and then starts that child for real through spawnChild.
class LauncherAt final : public IProcessLauncher {
 public:
  explicit LauncherAt(Result<std::string> path) : path_(std::move(path)) {}
  Result<std::string> ownExecutablePath() override { return path_; }
  Result<std::unique_ptr<IChildProcess>> spawn(const SpawnRequest& request) override {
    lastRequest = request;
    return spawnChild(request);
  }
  SpawnRequest lastRequest;

 private:
  Result<std::string> path_;
};

// The exit code passes through unchanged, death by SEGV or KILL comes back as kChildCrashed, and a
// missing own path or a path to nothing comes back as kChildStartFailed.
TEST(RunChildProcess, ExitCodesSignalsAndStartFailures) {
  struct Case {
    const char* what;
    Result<std::string> program;
    std::vector<std::string> arguments;
    int expected;
  };
  const Case cases[] = {
      {"clean exit", std::string("/bin/sh"), {"-c", "exit 0"}, 0},
      {"own exit code", std::string("/bin/sh"), {"-c", "exit 5"}, 5},
      {"killed by SIGSEGV", std::string("/bin/sh"), {"-c", "kill -SEGV $$"}, kChildCrashed},
      {"killed by SIGKILL", std::string("/bin/sh"), {"-c", "kill -KILL $$"}, kChildCrashed},
      {"no own path", fail("no path"), {}, kChildStartFailed},
      {"program missing", std::string("/nonexistent/zorvaneapp"), {}, kChildStartFailed},
  };
  for (const Case& c : cases) {
    LauncherAt launcher(c.program);
    EXPECT_EQ(runChildProcess(launcher, c.arguments, 30s), c.expected) << c.what;
  }
  // No zombies may remain afterwards, so every child that did start was waited for.
  EXPECT_TRUE(test::ownZombies().empty());
}

TEST(RunChildProcess, ArgumentsArriveAsGivenWithoutAShell) {
  // Shell syntax in an argument is plain text to the child: the script sees
  // it as $1 and compares it byte for byte.
  LauncherAt launcher(std::string("/bin/sh"));
  const std::string tricky = "{0.0.0.00000000}.{id}; exit 9 $(false) \"q\" 'x'";
  // After the script, "sh" becomes $0 and the two copies of tricky become $1 and $2; the child
  // exits 3 only when both copies arrive byte for byte, and exits 4 otherwise.
  const int code = runChildProcess(launcher, {"-c", "[ \"$1\" = \"$2\" ] && exit 3; exit 4", "sh", tricky, tricky}, 30s);
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(launcher.lastRequest.pipes) << "the child gets no pipes of ours";
}

TEST(RunChildProcess, AChildPastItsLimitIsEndedAndReaped) {
  LauncherAt launcher(std::string("/bin/sh"));
  const auto before = std::chrono::steady_clock::now();
  // exec makes sleep itself the process to end; with a 300ms limit the result must be
  // kChildTimedOut.
  EXPECT_EQ(runChildProcess(launcher, {"-c", "exec sleep 60"}, 300ms), kChildTimedOut);
  const auto took = std::chrono::steady_clock::now() - before;
  // The lower bound shows the limit was waited out; the upper bound shows the run did not wait for
  // sleep's 60 seconds.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(test::ownChildren().empty()) << "ended and reaped before the result comes back";
}

}  // namespace
}  // namespace zorvane::core::process
