// A system test's process killed outright (kill -9, a ctest time-out) gets
// no chance to end what it started: the programs and their X servers must
// end with it all the same, or they run on with no parent, on the next
// runs' time. A helper process (this test program, run again by the death
// test) starts a computer as the system tests' fixture does (a LAN of
// network namespaces, the program inside one on an Xvfb of its own), says
// what runs, and is killed; then nothing of that may be left. Its temporary
// folders, which hold keys, logs and pictures, go when the next run starts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/net/namespace_lan.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/process/process_table.h"
#include "tests/support/system/computer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/screen_text.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// In the helper: one computer started as the fixture starts it; each
// process that runs for it told on standard error ("running <pid> <what>"),
// and its folder ("folder <path>"); then the helper is killed.
[[noreturn]] void startAComputerAndGetKilled() {
  std::string reason;
  bool skip = false;
  std::unique_ptr<NamespaceLan> lan = NamespaceLan::create(1, reason, skip);
  if (!lan) {
    std::fprintf(stderr, "cannot build the LAN: %s\n", reason.c_str());
    std::_Exit(2);
  }
  ScreenText reader;
  std::unique_ptr<Computer> pc = Computer::make(*lan, 0, "PC A", reader, reason, skip);
  if (!pc) {
    std::fprintf(stderr, "no computer: %s\n", reason.c_str());
    std::_Exit(2);
  }
  if (!pc->start()) {
    std::fprintf(stderr, "not started: %s\n", pc->failure().c_str());
    std::_Exit(2);
  }
  std::fprintf(stderr, "folder %s\n", pc->dataDir().parent_path().parent_path().c_str());
  std::fprintf(stderr, "running %d program\n", static_cast<int>(pc->pid()));
  std::fprintf(stderr, "running %d X server\n", static_cast<int>(pc->xvfb().pid()));
  for (pid_t child : pc->programChildren()) std::fprintf(stderr, "running %d program's child\n", static_cast<int>(child));
  std::fflush(stderr);
  ::kill(::getpid(), SIGKILL);
  std::_Exit(3);
}

struct Started {
  pid_t pid;
  std::string what;
};

TEST(SystemTestProcessKilled, ItsProgramsAndXServersEndWithIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  // The helper runs this test program anew up to here, not a copy of this
  // process's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string told;
  EXPECT_EXIT(startAComputerAndGetKilled(), ::testing::KilledBySignal(SIGKILL),
              ::testing::Truly([&](const std::string& text) {
                told = text;
                return true;
              }));

  std::vector<Started> started;
  std::filesystem::path folder;
  std::istringstream lines(told);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "folder") {
      folder = line.substr(word.size() + 1);
    } else if (word == "running") {
      Started one{};
      words >> one.pid;
      std::getline(words >> std::ws, one.what);
      started.push_back(one);
    }
  }
  ASSERT_GE(started.size(), 2u) << "the helper did not say what it started:\n" << told;
  for (const Started& one : started) {
    const bool ended = waitFor([&] { return processEnded(one.pid); }, kOutcomeWait, 100ms);
    EXPECT_TRUE(ended) << "the " << one.what << " (" << one.pid << ") still runs after the test process was killed";
    if (!ended) ::kill(one.pid, SIGKILL);
    std::printf("%s %d: %s\n", one.what.c_str(), static_cast<int>(one.pid), ended ? "ended" : "still ran");
  }
  // What the killed process left on disk and in the namespaces' list.
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  sweepStaleNamespaces();
}

// In the helper: a temporary folder holding a key, said on standard error
// ("folder <path>"); then the helper is killed before its destructor runs.
[[noreturn]] void keepAFolderAndGetKilled() {
  TempDir* dir = new TempDir();
  writeText(*dir / "identity.key", "a key of this run");
  std::fprintf(stderr, "folder %s\n", dir->path().c_str());
  std::fflush(stderr);
  ::kill(::getpid(), SIGKILL);
  std::_Exit(3);
}

// In the helper: the start of the next test run, which makes a folder.
[[noreturn]] void startTheNextRun() {
  { TempDir first; }
  std::_Exit(0);
}

// A killed test process leaves its temporary folders; the next run to start
// takes them away, and leaves those of a run still going beside it (this
// one's).
TEST(KilledTestProcess, ItsTemporaryFoldersGoWhenTheNextRunStarts) {
  // Each helper runs this test program anew, a test run of its own.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string told;
  EXPECT_EXIT(keepAFolderAndGetKilled(), ::testing::KilledBySignal(SIGKILL),
              ::testing::Truly([&](const std::string& text) {
                told = text;
                return true;
              }));
  TempDir live;
  writeText(live / "identity.key", "a key of the run still going");
  EXPECT_EXIT(startTheNextRun(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);

  std::filesystem::path killed;
  std::istringstream lines(told);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("folder ", 0) == 0) killed = line.substr(7);
  }
  ASSERT_FALSE(killed.empty()) << "the helper did not say its folder:\n" << told;
  EXPECT_FALSE(std::filesystem::exists(killed)) << killed << " was left";
  EXPECT_EQ(readText(live / "identity.key"), "a key of the run still going");
  std::error_code ignored;
  std::filesystem::remove_all(killed, ignored);
}

}  // namespace
}  // namespace zorvane::test
