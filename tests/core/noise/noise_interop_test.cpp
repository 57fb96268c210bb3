// Interoperability with an independent Noise implementation: Debian's
// python3-dissononce runs the other side against tests/tools/noise_peer, in
// both roles, and with a mismatched prologue. Runs with Debian's own Python
// interpreter, which is the one that sees Debian's Python packages.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace zorvane::core {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

struct RunResult {
  // Stays -1 when the child did not exit normally, for example when it was killed at the time
  // limit.
  int exitCode = -1;
  std::string output;
};

// Runs argv with standard output and error captured in one file; kills the
// child when it outlives the limit.
std::optional<RunResult> runProgram(const std::vector<std::string>& args, std::chrono::seconds limit) {
  // The output file lives only as long as this call, so it is read back before the function
  // returns.
  test::TempDir dir;
  const std::string outPath = (dir / "output.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to the file, and standard error is duplicated onto it so that both
  // streams interleave in one capture. Standard input comes from /dev/null, so a child that reads
  // input gets end-of-file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so args[0] must be a full path to the program.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // nullopt means only that the spawn failed; a child that runs and then fails still returns a
  // RunResult.
  if (rc != 0) return std::nullopt;

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // Polls with WNOHANG every 20 ms instead of blocking, so that the deadline can be enforced.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The blocking wait reaps the killed child so it does not linger as a zombie.
      waitpid(pid, &status, 0);
      result.output = "(killed after time limit)\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.output += test::readText(outPath);
  return result;
}

class NoiseInteropTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A missing interpreter or module skips the test rather than failing it.
    if (!std::filesystem::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    auto probe = runProgram({kPython, "-c", "import dissononce"}, std::chrono::seconds(30));
    if (!probe || probe->exitCode != 0) {
      GTEST_SKIP() << "python3-dissononce is not installed (scripts/test installs it)";
    }
  }
};

TEST_P(NoiseInteropTest, DissononceAgrees) {
  const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/tools/noise_interop.py";
  auto run = runProgram({kPython, script, ZV_TOOL_noise_peer, GetParam()}, std::chrono::seconds(60));
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->exitCode, 0) << run->output;
  // Passing needs exit code 0, no "FAIL" anywhere in the output, and at least one "ok " line.
  EXPECT_EQ(run->output.find("FAIL"), std::string::npos) << run->output;
  EXPECT_NE(run->output.find("ok "), std::string::npos) << run->output;
}

INSTANTIATE_TEST_SUITE_P(Roles, NoiseInteropTest,
                         ::testing::Values("cpp-initiator", "cpp-responder", "prologue-mismatch"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           // Test names may not contain '-', so "cpp-initiator" becomes
                           // "cppinitiator".
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace zorvane::core
