// The Win32 process port with real child processes under CreateProcessW:
// the command line that reaches a child's CommandLineToArgvW, exit codes,
// ending a child, and the DDC worker spoken to over real pipes, both the
// product itself (ZorvaneApp.exe --zv-ddc-worker) and a worker over simulated
// monitors (tests/platform/win/tools/zv_win_ddc_worker.cpp).

#include "core/src/process/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/src/process/command_line.h"
#include "display/src/ddc_worker/line_protocol.h"
#include "display/src/ddc_worker/subprocess_backend.h"
#include "tests/support/display/fake_monitor_backend.h"

namespace zorvane::core::process {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = "0123456789abcdef";
// Wine starts a process in tens of milliseconds, a loaded machine in seconds.
constexpr auto kExitLimit = 60s;

std::unique_ptr<IChildProcess> start(const std::string& program, std::vector<std::string> arguments) {
  SpawnRequest request;
  request.program = program;
  request.arguments = std::move(arguments);
  Result<std::unique_ptr<IChildProcess>> child = spawnChild(request);
  if (!child) ADD_FAILURE() << "could not start " << program << ": " << child.error();
  return child ? std::move(*child) : nullptr;
}

std::string readAll(IByteInput& input) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const std::ptrdiff_t n = input.read(buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string talk(IChildProcess& child, const std::string& request) {
  EXPECT_TRUE(writeAll(*child.input(), request));
  const std::optional<Line> line = readLine(*child.output(), core::ddc_ipc::kMaxLineLength);
  return line ? line->text : "<end of output>";
}

TEST(WinChildProcess, ArgumentsReachTheChildUnchangedThroughCommandLineToArgvW) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"plain"},
      {""},
      {"two words", "tab\there"},
      {"quote\"inside", "\"", "\"\"", "ends with quote\""},
      {"back\\slash", "trailing\\", "trailing two\\\\", "\\\\server\\share\\"},
      {"slashes before quote\\\"x", "\\\\\"", "a\\\\\\\"b"},
      {"--zv-ddc-worker", "-", "/?", "%PATH%", "^&|<>"},
      {"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80 emoji"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(windowsCommandLine("zv_win_args", arguments));
    std::unique_ptr<IChildProcess> child = start(ZV_TOOL_zv_win_args, arguments);
    ASSERT_TRUE(child);
    child->closeInput();
    const std::string out = readAll(*child->output());
    std::vector<std::string> seen;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t end = out.find('\n', at);
      ASSERT_NE(end, std::string::npos) << out;
      seen.push_back(core::ddc_ipc::fromHex(out.substr(at, end - at)));
      at = end + 1;
    }
    EXPECT_EQ(seen, arguments);
    const std::optional<ExitStatus> status = child->wait(kExitLimit);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->abnormal);
    EXPECT_EQ(status->code, static_cast<int>(arguments.size()));
  }
}

TEST(WinChildProcess, OwnPathIsThisProgram) {
  const Result<std::string> path = ownExecutablePath();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(executableSuffix(), ".exe");
  const std::string lower = [s = *path]() mutable {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  }();
  EXPECT_NE(lower.find("zv_win_tests.exe"), std::string::npos) << *path;
}

TEST(WinChildProcess, AMissingProgramIsAFailureWithTheSystemsReason) {
  SpawnRequest request;
  request.program = std::string(ZV_WIN_SOURCE_DIR) + "\\no-such-program.exe";
  const Result<std::unique_ptr<IChildProcess>> child = spawnChild(request);
  ASSERT_FALSE(child);
  EXPECT_FALSE(child.error().empty());
}

TEST(WinChildProcess, TerminateEndsAChildThatWaitsForInput) {
  std::unique_ptr<IChildProcess> child = start(ZV_APP_PATH, {"--zv-ddc-worker"});
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->alive());
  EXPECT_FALSE(child->wait(100ms));
  child->terminate();
  const std::optional<ExitStatus> status = child->wait(kExitLimit);
  ASSERT_TRUE(status);
  EXPECT_FALSE(child->alive());
}

// The product itself in worker mode, over the pipes CreateProcessW set up.
// Wine has no monitor configuration over DDC/CI, so no monitor it lists has
// an identity key: every monitor request is answered as unknown.
TEST(WinDdcWorker, TheProgramAnswersTheLineProtocolAndLeavesAfterQuit) {
  std::unique_ptr<IChildProcess> child = start(ZV_APP_PATH, {"--zv-ddc-worker"});
  ASSERT_TRUE(child);
  EXPECT_EQ(talk(*child, core::ddc_ipc::enumRequest()), "OK");
  const std::string caps = talk(*child, core::ddc_ipc::capsRequest(kKey));
  const display::DdcStatus status = core::ddc_ipc::parseErrorReply(caps);
  EXPECT_EQ(caps.rfind("ERR ", 0), 0u) << caps;
  EXPECT_EQ(status.message, "monitor not found in DDC worker") << caps;
  EXPECT_EQ(talk(*child, "FROB\n").rfind("ERR ", 0), 0u);
  EXPECT_EQ(talk(*child, core::ddc_ipc::quitRequest()), "OK");
  const std::optional<ExitStatus> exit = child->wait(kExitLimit);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  EXPECT_FALSE(exit->abnormal);
}

TEST(WinDdcWorker, TheEndOfItsInputEndsTheProgram) {
  std::unique_ptr<IChildProcess> child = start(ZV_APP_PATH, {"--zv-ddc-worker"});
  ASSERT_TRUE(child);
  EXPECT_EQ(talk(*child, core::ddc_ipc::enumRequest()), "OK");
  child->closeInput();
  const std::optional<ExitStatus> exit = child->wait(kExitLimit);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
}

// The application's side: the subprocess backend starting workers with
// CreateProcessW. Its own path is the product's; what it starts is the
// worker over simulated monitors, with the fault options the test adds.
class SimWorkerLauncher final : public IProcessLauncher {
 public:
  explicit SimWorkerLauncher(std::vector<std::string> faults) : faults_(std::move(faults)) {}
  Result<std::string> ownExecutablePath() override { return std::string(ZV_APP_PATH); }
  Result<std::unique_ptr<IChildProcess>> spawn(const SpawnRequest& request) override {
    ++spawned;
    SpawnRequest sim = request;
    sim.program = ZV_TOOL_zv_win_ddc_worker;
    // Faults apply to the first worker only, so its replacement is sound.
    if (spawned == 1) sim.arguments.insert(sim.arguments.end(), faults_.begin(), faults_.end());
    return spawnChild(sim);
  }
  int spawned = 0;

 private:
  std::vector<std::string> faults_;
};

struct SimBackend {
  explicit SimBackend(std::vector<std::string> faults, core::ddc_ipc::SubprocessOptions options = {}) {
    auto innerOwned = std::make_unique<test::FakeMonitorBackend>();
    innerOwned->addMonitor(kKey, "(in process)");
    innerOwned->setRegister(kKey, 0x60, 27);
    inner = innerOwned.get();
    monitor = inner->enumerateMonitors().at(0);
    auto launcherOwned = std::make_unique<SimWorkerLauncher>(std::move(faults));
    launcher = launcherOwned.get();
    backend = std::make_unique<core::ddc_ipc::SubprocessMonitorBackend>(std::move(innerOwned),
                                                                       std::move(launcherOwned), options);
  }
  test::FakeMonitorBackend* inner = nullptr;
  SimWorkerLauncher* launcher = nullptr;
  display::MonitorInfo monitor;
  std::unique_ptr<core::ddc_ipc::SubprocessMonitorBackend> backend;
};

TEST(WinDdcWorker, CallsGoToAWorkerProcessOverRealPipes) {
  SimBackend sim({});
  EXPECT_EQ(sim.backend->readVcp(sim.monitor, 0x60).current, 15);
  EXPECT_EQ(sim.backend->writeVcp(sim.monitor, 0x60, 17).code, display::OperationStatus::ok);
  EXPECT_EQ(sim.backend->readVcp(sim.monitor, 0x60).current, 17);
  const display::CapabilitiesResult caps = sim.backend->readCapabilitiesString(sim.monitor);
  EXPECT_EQ(caps.code, display::OperationStatus::ok);
  EXPECT_EQ(caps.capabilities, "(vcp(10 60))(sim)");
  EXPECT_EQ(sim.launcher->spawned, 1);
  EXPECT_EQ(sim.inner->count("read") + sim.inner->count("write") + sim.inner->count("caps"), 0);
}

TEST(WinDdcWorker, AWorkerThatCrashesIsReplacedAndAReadIsMadeInProcess) {
  SimBackend sim({"--crash-on=2"});
  // Request 1 is the worker's first READ; request 2 kills it.
  EXPECT_EQ(sim.backend->readVcp(sim.monitor, 0x60).current, 15);
  EXPECT_EQ(sim.backend->readVcp(sim.monitor, 0x60).current, 27);  // in process
  EXPECT_EQ(sim.inner->count("read"), 1);
  // The next call starts a sound worker.
  EXPECT_EQ(sim.backend->readVcp(sim.monitor, 0x60).current, 15);
  EXPECT_EQ(sim.launcher->spawned, 2);
}

TEST(WinDdcWorker, AWorkerThatCrashesOnAWriteIsNotAskedAgainInProcess) {
  SimBackend sim({"--crash-on=1"});
  const display::OperationResult write = sim.backend->writeVcp(sim.monitor, 0x60, 3);
  EXPECT_NE(write.code, display::OperationStatus::ok);
  EXPECT_EQ(sim.inner->count("write"), 0);
  EXPECT_EQ(sim.inner->getRegister(kKey, 0x60), 27);
}

TEST(WinDdcWorker, AStalledWorkerIsEndedAtTheDeadline) {
  // The second read's deadline also covers starting a new worker under Wine,
  // which a loaded machine may take seconds to do.
  core::ddc_ipc::SubprocessOptions options;
  options.vcpDeadline = 6000ms;
  SimBackend sim({"--stall-on=1"}, options);
  EXPECT_EQ(sim.backend->readVcp(sim.monitor, 0x60).current, 27);  // in process, after the deadline
  EXPECT_EQ(sim.backend->readVcp(sim.monitor, 0x60).current, 15);
  EXPECT_EQ(sim.launcher->spawned, 2);
}

}  // namespace
}  // namespace zorvane::core::process
