// ZorvaneApp's DDC worker mode as a real child process: the program itself
// speaking the line protocol, and the subprocess backend starting, replacing
// and ending real workers.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/src/process/child_process.h"
#include "display/src/ddc_worker/line_protocol.h"
#include "display/src/ddc_worker/subprocess_backend.h"
#include "display/src/ddc_worker/worker_loop.h"
#include "zorvane/display/monitor_controller.h"
#include "tests/support/display/fake_monitor_backend.h"
#include "tests/support/display/sim_monitors.h"
#include "tests/support/process/bytes_input.h"
#include "tests/support/process/child_process.h"
#include "tests/support/process/memory_pipe.h"
#include "tests/support/process/process_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

namespace zorvane::core::ddc_ipc {
namespace {

using display::OperationStatus;
using namespace std::chrono_literals;

constexpr const char* kKey = "0123456789abcdef";

// The real process port, except that the application's own path is the one
// the test names (the test program is not called zorvaneapp).
class LauncherAt final : public process::IProcessLauncher {
 public:
  explicit LauncherAt(std::string path) : path_(std::move(path)) {}
  Result<std::string> ownExecutablePath() override { return path_; }
  Result<std::unique_ptr<process::IChildProcess>> spawn(const process::SpawnRequest& request) override {
    return process::spawnChild(request);
  }

 private:
  std::string path_;
};

// The worker's fixture, named by ZV_SIM_MONITORS for the test's duration.
class WorkerFixture {
 public:
  explicit WorkerFixture(const std::string& json) {
    test::writeText(dir_ / "monitors.json", json);
    ::setenv("ZV_SIM_MONITORS", (dir_ / "monitors.json").c_str(), 1);
  }
  ~WorkerFixture() { ::unsetenv("ZV_SIM_MONITORS"); }
  const test::TempDir& dir() const { return dir_; }

 private:
  test::TempDir dir_;
};

std::vector<pid_t> workers() { return test::ownChildrenRunning("--zv-ddc-worker"); }

class DdcWorkerProcessThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    backend_.reset();
    EXPECT_TRUE(test::ownZombies().empty());
    EXPECT_TRUE(workers().empty());
  }

  SubprocessMonitorBackend& backend(const std::string& ownPath = ZV_APP_PATH, SubprocessOptions options = {}) {
    auto inner = std::make_unique<test::FakeMonitorBackend>();
    inner->addMonitor(kKey);
    inner->setRegister(kKey, 0x60, 27);
    inner_ = inner.get();
    monitor_ = inner->enumerateMonitors().at(0);
    backend_ = std::make_unique<SubprocessMonitorBackend>(std::move(inner), std::make_unique<LauncherAt>(ownPath),
                                                          options);
    return *backend_;
  }

  test::FakeMonitorBackend* inner_ = nullptr;
  display::MonitorInfo monitor_;
  std::unique_ptr<SubprocessMonitorBackend> backend_;
};

TEST(DdcWorkerProgram, AnswersOnItsStandardStreamsAndEndsOnQuit) {
  test::ChildProcess child;
  ASSERT_TRUE(child.start(ZV_APP_PATH, {"--zv-ddc-worker"}));
  for (const char* line : {"ENUM", "READ 0123456789abcdef 96", "FOO", "QUIT"}) ASSERT_TRUE(child.writeLine(line));
  const std::string notFound = "ERR 6 0 " + toHex("monitor not found in DDC worker");
  for (const std::string& expected : {std::string("OK"), notFound, "ERR 9 0 " + toHex("unknown command"),
                                      std::string("OK")}) {
    EXPECT_EQ(child.readLine(30s), expected);
  }
  EXPECT_EQ(child.wait(30s), 0);
}

// The request loop reads from memory in the fuzz target, a line at a time;
// the worker program reads its real standard input, a byte at a time. The
// same bytes, lines at and past the limit, carriage returns and a last line
// without its line feed among them, get the same replies both ways.
TEST(DdcWorkerProgram, AnswersFromARealPipeAsTheLoopDoesFromMemory) {
  test::SimMonitorWorld world;
  world.write(R"({"monitors": [{"id": "dell", "edid": ")" + test::edidHex("DEL2005-0771A94A1DAD.hex") +
              R"json(", "capabilities": "(prot(monitor)vcp(10 60(0F 11)))", "vcp": {"0x60": 15, "0x10": 40}}]})json");
  ::setenv("ZV_SIM_MONITORS", world.fixture().c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("ZV_SIM_MONITORS"); }
  } unset;
  const std::string key = world.backend()->enumerateMonitors().at(0).identityKey;
  const std::string bytes = "ENUM\r\nREAD " + key + " 96\nCAPS " + key + "\n\r\r\n" +
                            std::string(kMaxLineLength - 1, 'A') + "\n" + std::string(kMaxLineLength, 'B') + "\n" +
                            std::string(kMaxLineLength + 3, 'C') + "\r\nREAD 0000000000000000 16\n  READ " + key +
                            "\t16\nREAD " + key + " 16";

  test::TempDir dir;
  test::writeText(dir / "requests", bytes);
  test::ChildProcess child;
  ASSERT_TRUE(child.start("/bin/sh", {"-c", "cat \"$0\" | \"$1\" --zv-ddc-worker", (dir / "requests").string(),
                                      ZV_APP_PATH}));
  std::vector<std::string> piped;
  while (const std::optional<std::string> line = child.readLine(30s)) piped.push_back(*line);
  EXPECT_EQ(child.wait(30s), 0);

  test::BytesInput input(bytes);
  auto out = std::make_shared<test::MemoryPipe>();
  test::PipeWriteEnd output(out);
  // Limits no loaded machine comes near: the replies are compared here, not
  // how long a call may take (the worker program keeps its own limits).
  display::windows::WindowsBackendOptions generous;
  generous.capabilitiesLimit = 30s;
  generous.readLimit = 30s;
  generous.writeLimit = 30s;
  EXPECT_EQ(serveDdcRequests(input, output, *world.backend(generous)), 0);
  std::vector<std::string> fromMemory;
  std::istringstream replies(out->unread());
  for (std::string line; std::getline(replies, line);) fromMemory.push_back(line);

  // One reply per line: ENUM, READ, CAPS, the empty line, the three long
  // ones (the last two cut, their rest a line of its own: the second's is
  // empty), and the three reads.
  ASSERT_EQ(fromMemory.size(), 12u);
  EXPECT_EQ(fromMemory[1], "OK 15 0 0");
  EXPECT_EQ(fromMemory[11], "OK 40 0 0");
  EXPECT_EQ(piped, fromMemory);
}

TEST(DdcWorkerProgram, WithoutStandardOutputItExitsWithOne) {
  // A shell closes the worker's standard output before it starts.
  test::ChildProcess child;
  ASSERT_TRUE(child.start("/bin/sh", {"-c", std::string("echo ENUM | '") + ZV_APP_PATH + "' --zv-ddc-worker >&-; echo $?"}));
  EXPECT_EQ(child.readLine(30s), "1");
  EXPECT_EQ(child.wait(30s), 0);
}

// Anything but a child mode's switch starts the application itself, which
// needs a display: without one it reports GLFW's error and ends with 1 (in
// a data and runtime folder of its own, so no running program is reached).
TEST(DdcWorkerProgram, APlainStartRunsTheApplicationNotTheWorker) {
  test::TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--background"},
        std::vector<std::string>{"--zv-ddc-worker-x"}}) {
    std::vector<std::string> all = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                    "LOCALAPPDATA=" + dir.path().string(),
                                    "XDG_RUNTIME_DIR=" + dir.path().string(), ZV_APP_PATH};
    all.insert(all.end(), args.begin(), args.end());
    test::ChildProcess child;
    ASSERT_TRUE(child.start("/usr/bin/env", all));
    const std::optional<std::string> line = child.readLine(30s);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("GLFW error"), std::string::npos) << *line;
    EXPECT_EQ(child.wait(30s), std::optional<int>(1));
  }
}

TEST_F(DdcWorkerProcessThreads, AKilledWorkerIsReplacedByANewProcess) {
  WorkerFixture fixture("{}");
  SubprocessMonitorBackend& b = backend();
  const display::VcpResult first = b.readVcp(monitor_, 0x60);
  EXPECT_EQ(first.message, "monitor not found in DDC worker");  // answered by a worker
  std::vector<pid_t> before = workers();
  ASSERT_EQ(before.size(), 1u);
  ::kill(before[0], SIGKILL);
  ASSERT_TRUE(test::waitFor([&] { return !test::ownZombies().empty(); }, 30s));
  const display::VcpResult second = b.readVcp(monitor_, 0x60);
  EXPECT_EQ(second.message, "monitor not found in DDC worker");
  const std::vector<pid_t> after = workers();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(inner_->count("read"), 0);
  EXPECT_TRUE(test::ownZombies().empty());  // the dead one was reaped
}

TEST_F(DdcWorkerProcessThreads, AReadIsMadeByTheWorkerProcess) {
  // The simulated monitor's journal names the process of every DDC/CI call:
  // the read must be the worker's, not this program's.
  test::SimMonitorWorld world;
  world.write(R"({"monitors": [{"id": "dell", "edid": ")" + test::edidHex("DEL2005-0771A94A1DAD.hex") +
              R"(", "vcp": {"0x60": 15}}]})");
  ::setenv("ZV_SIM_MONITORS", world.fixture().c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("ZV_SIM_MONITORS"); }
  } unset;
  SubprocessMonitorBackend b(world.backend(), std::make_unique<LauncherAt>(ZV_APP_PATH));
  const std::vector<display::MonitorInfo> monitors = b.enumerateMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  const display::VcpResult read = b.readVcp(monitors[0], 0x60);
  EXPECT_EQ(read.code, OperationStatus::ok) << read.message;
  EXPECT_EQ(read.current, 15);
  const std::vector<pid_t> running = workers();
  ASSERT_EQ(running.size(), 1u);
  std::vector<int64_t> readers;
  for (const platform::sim::SimJournalEntry& e : world.journal()) {
    if (e.op == "read") readers.push_back(e.pid);
  }
  EXPECT_EQ(readers, std::vector<int64_t>{running[0]}) << "this program is " << ::getpid();
}

// A real worker carries out the WRITE, then its reply is longer than the
// protocol allows: the switch reads the monitor back (through a new worker)
// and finds it switched, instead of reporting a failed write.
TEST_F(DdcWorkerProcessThreads, ASwitchWhoseWriteReplyIsOverLongIsVerifiedByTheReadBack) {
  test::SimMonitorWorld world;
  world.write(R"({"ddc_worker": {"overlong_on_request": 2}, "monitors": [{"id": "dell", "edid": ")" +
              test::edidHex("DEL2005-0771A94A1DAD.hex") + R"(", "vcp": {"0x60": 15}}]})");
  ::setenv("ZV_SIM_MONITORS", world.fixture().c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("ZV_SIM_MONITORS"); }
  } unset;
  SubprocessMonitorBackend b(world.backend(), std::make_unique<LauncherAt>(ZV_APP_PATH));
  const std::vector<display::MonitorInfo> monitors = b.enumerateMonitors();  // request 1: ENUM
  ASSERT_EQ(monitors.size(), 1u);
  display::InspectionReport report;
  report.monitor = monitors[0];
  report.ddc = display::DdcReachability::answered;
  report.inputSelect = display::InputSelectStatus::readable;
  report.currentInput = 15;
  display::MonitorControllerSettings quick;
  quick.settleDelayMs = 0;
  quick.verifyDelayMs = 0;
  display::MonitorController controller(&b, quick);
  const display::SwitchResult r =  // request 2: the WRITE, answered with an over-long line
      controller.switchInputVerified(monitors[0], 0x11, report, {}, {.allowUnlisted = true, .forceWrite = true});
  EXPECT_EQ(r.status, display::InputSelectStatus::writableVerified) << r.message;
  EXPECT_EQ(r.message, "Verified: monitor now reports 0x11.");
  ASSERT_FALSE(r.steps.empty());
  EXPECT_EQ(r.steps[0].message,
            "Set VCP 0x60 failed: DDC worker sent a reply longer than the protocol allows; the value may or may not "
            "have been applied");
  int writes = 0;
  for (const platform::sim::SimJournalEntry& e : world.journal()) {
    if (e.op == "write") ++writes;
  }
  EXPECT_EQ(writes, 1) << "written once, by the worker";
}

TEST_F(DdcWorkerProcessThreads, AWorkerThatCrashesDuringAReadFallsBackInProcess) {
  WorkerFixture fixture(R"({"ddc_worker": {"crash_on_request": 1}})");
  SubprocessMonitorBackend& b = backend();
  const display::VcpResult read = b.readVcp(monitor_, 0x60);
  EXPECT_EQ(read.code, OperationStatus::ok);
  EXPECT_EQ(read.current, 27);
  EXPECT_EQ(inner_->count("read"), 1);
  EXPECT_TRUE(workers().empty());
}

TEST_F(DdcWorkerProcessThreads, AStalledWorkerIsKilledWithinItsDeadlineAndCallsGoOn) {
  WorkerFixture fixture(R"({"ddc_worker": {"stall_on_request": 1, "stall_ms": 60000}})");
  SubprocessOptions options;
  options.vcpDeadline = 2s;
  SubprocessMonitorBackend& b = backend(ZV_APP_PATH, options);
  const auto before = std::chrono::steady_clock::now();
  const display::VcpResult read = b.readVcp(monitor_, 0x60);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(read.current, 27);  // made in process once the worker was killed
  EXPECT_GE(took, 2s);
  // The worker stalls for 60 s: ending well before that shows the deadline;
  // what follows it (the kill, the read made in process) may take seconds
  // on a loaded machine.
  EXPECT_LT(took, 2s + 10s);
  // The next worker stalls on its first reply too: a write is not repeated
  // here, and the calls still return.
  EXPECT_EQ(b.writeVcp(monitor_, 0x60, 1).code, OperationStatus::timedOut);
  EXPECT_EQ(inner_->count("write"), 0);
}

TEST_F(DdcWorkerProcessThreads, ACopyUnderAnotherNameNeverStartsAWorker) {
  test::TempDir dir;
  const std::filesystem::path copy = dir / "zorvane-copy";
  std::filesystem::copy_file(ZV_APP_PATH, copy);
  SubprocessMonitorBackend& b = backend(copy.string());
  EXPECT_EQ(b.enumerateMonitors().size(), 1u);
  EXPECT_EQ(b.readVcp(monitor_, 0x60).current, 27);
  EXPECT_EQ(b.writeVcp(monitor_, 0x60, 3).code, OperationStatus::ok);
  EXPECT_EQ(inner_->count("read") + inner_->count("write"), 2);
  EXPECT_TRUE(test::ownChildren().empty());
}

TEST_F(DdcWorkerProcessThreads, DestroyingTheBackendSendsQuitThenKillsAWorkerThatIgnoresIt) {
  WorkerFixture fixture(R"({"ddc_worker": {"ignore_quit": true}})");
  SubprocessMonitorBackend& b = backend();
  b.enumerateMonitors();
  const std::vector<pid_t> running = workers();
  ASSERT_EQ(running.size(), 1u);
  const auto before = std::chrono::steady_clock::now();
  backend_.reset();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 750ms);
  EXPECT_LT(took, 750ms + 10s) << "the worker ignores quit for good: only the kill ends it";
  EXPECT_FALSE(test::processExists(running[0]));
}

TEST_F(DdcWorkerProcessThreads, AWorkerThatHonoursQuitLeavesAtOnce) {
  WorkerFixture fixture("{}");
  // A grace time far longer than any exit takes, even on a loaded machine:
  // a worker that leaves on QUIT is gone long before it would be ended.
  SubprocessOptions options;
  options.quitGrace = 30s;
  SubprocessMonitorBackend& b = backend(ZV_APP_PATH, options);
  b.enumerateMonitors();
  const std::vector<pid_t> running = workers();
  ASSERT_EQ(running.size(), 1u);
  const auto before = std::chrono::steady_clock::now();
  backend_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
  EXPECT_FALSE(test::processExists(running[0]));
}

TEST_F(DdcWorkerProcessThreads, WorkersThatExitAtStartAreGivenUpAfterThree) {
  WorkerFixture fixture(R"({"ddc_worker": {"exit_at_start": true}})");
  SubprocessOptions options;
  options.restartPause = 0ms;  // each call may start a worker
  SubprocessMonitorBackend& b = backend(ZV_APP_PATH, options);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.readVcp(monitor_, 0x60).current, 27);
  EXPECT_EQ(inner_->count("read"), 5);
  EXPECT_TRUE(test::ownChildren().empty());
}

TEST_F(DdcWorkerProcessThreads, GarbageAndOverLongRepliesFromARealWorker) {
  WorkerFixture fixture(R"({"ddc_worker": {"garbage_on_request": 1, "overlong_on_request": 2}})");
  SubprocessMonitorBackend& b = backend();
  EXPECT_EQ(b.readVcp(monitor_, 0x60).code, OperationStatus::transferFailed);  // garbage: a failure status
  EXPECT_EQ(inner_->count("read"), 0);
  EXPECT_EQ(b.readVcp(monitor_, 0x60).current, 27);  // over-long: the worker goes, the read is made here
  EXPECT_TRUE(workers().empty());
  // A new worker answers the next request itself.
  EXPECT_EQ(b.readVcp(monitor_, 0x60).code, OperationStatus::transferFailed);
}

}  // namespace
}  // namespace zorvane::core::ddc_ipc
