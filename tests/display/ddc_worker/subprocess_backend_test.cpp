// The subprocess backend's state machine, with workers that are threads
// running the real request loop (tests/support/display/fake_ddc_worker.h).

#include "display/src/ddc_worker/subprocess_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "tests/display/controller/scripted_backend.h"
#include "tests/support/display/fake_ddc_worker.h"
#include "tests/support/display/fake_monitor_backend.h"
#include "tests/support/log_watch.h"
#include "tests/support/wait_for.h"

namespace zorvane::core::ddc_ipc {
namespace {

using display::OperationStatus;
using namespace std::chrono_literals;

constexpr const char* kKey = "0123456789abcdef";

// A path of the product's executable as this system names it (".exe" on
// Windows), in upper case when asked.
std::string productPath(std::string folderAndName, bool upperSuffix = false) {
  std::string suffix(process::executableSuffix());
  if (upperSuffix) {
    for (char& c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return folderAndName + suffix;
}

// Workers started again without a pause, so a test of the other rules sees
// each call reach a worker; the pauses have their own test.
SubprocessOptions withoutPauses() {
  SubprocessOptions options;
  options.restartPause = 0ms;
  return options;
}

class SubprocessBackendThreads : public ::testing::Test {
 protected:
  SubprocessBackendThreads() : state_(std::make_shared<test::FakeWorkerState>()) {
    // Both sides see the same monitor; the journals tell who served a call.
    state_->monitors.addMonitor(kKey, "(vcp(60))");
    state_->monitors.setRegister(kKey, 0x60, 15);
    auto inner = std::make_unique<test::FakeMonitorBackend>();
    inner->addMonitor(kKey, "(in process)");
    inner->setRegister(kKey, 0x60, 27);
    inner_ = inner.get();
    innerOwned_ = std::move(inner);
  }

  SubprocessMonitorBackend& backend(SubprocessOptions options = withoutPauses()) {
    backend_ = std::make_unique<SubprocessMonitorBackend>(
        std::move(innerOwned_), std::make_unique<test::FakeWorkerLauncher>(state_), options);
    return *backend_;
  }

  display::MonitorInfo monitor() {
    std::vector<display::MonitorInfo> list = inner_->enumerateMonitors();
    return list.at(0);
  }

  int spawned() {
    std::lock_guard lock(state_->mutex);
    return state_->spawned;
  }
  int running() {
    std::lock_guard lock(state_->mutex);
    return state_->running;
  }
  int terminated() {
    std::lock_guard lock(state_->mutex);
    return state_->terminated;
  }
  void setFaults(test::FakeWorkerFaults faults) {
    std::lock_guard lock(state_->mutex);
    state_->faults = faults;
  }
  int workerReads() { return state_->monitors.count("read"); }
  int innerReads() { return inner_->count("read"); }

  std::shared_ptr<test::FakeWorkerState> state_;
  test::FakeMonitorBackend* inner_ = nullptr;
  std::unique_ptr<test::FakeMonitorBackend> innerOwned_;
  std::unique_ptr<SubprocessMonitorBackend> backend_;
};

TEST_F(SubprocessBackendThreads, DdcCallsGoToOneWorkerStartedAsTheProductInWorkerMode) {
  SubprocessMonitorBackend& b = backend();
  EXPECT_EQ(spawned(), 0);  // nothing starts before it is needed
  const display::MonitorInfo m = monitor();

  const display::VcpResult read = b.readVcp(m, 0x60);
  EXPECT_EQ(read.code, OperationStatus::ok);
  EXPECT_EQ(read.current, 15);  // the worker's monitor, not the inner one (27)
  EXPECT_EQ(read.maximum, 100);
  EXPECT_EQ(read.vcpCode, 0x60);
  EXPECT_EQ(read.attempts, 1);

  EXPECT_EQ(b.writeVcp(m, 0x60, 17).code, OperationStatus::ok);
  EXPECT_EQ(state_->monitors.getRegister(kKey, 0x60), 17);
  EXPECT_EQ(b.readVcp(m, 0x60).current, 17);
  const display::CapabilitiesResult caps = b.readCapabilitiesString(m);
  EXPECT_EQ(caps.code, OperationStatus::ok);
  EXPECT_EQ(caps.capabilities, "(vcp(60))");

  EXPECT_EQ(spawned(), 1);
  EXPECT_EQ(state_->spawnArguments, (std::vector<std::string>{productPath("/opt/zorvane/zorvaneapp"), "--zv-ddc-worker"}));
  EXPECT_EQ(innerReads() + inner_->count("write") + inner_->count("caps"), 0);
  EXPECT_EQ(b.backendName(), "fake");
  EXPECT_EQ(b.platformName(), "test");
  EXPECT_EQ(b.knownLimitations(), (std::vector<std::string>{"fake limitation"}));
}

TEST_F(SubprocessBackendThreads, EnumerationReturnsTheInnerRecordsAndRefreshesTheWorker) {
  SubprocessMonitorBackend& b = backend();
  const std::vector<display::MonitorInfo> list = b.enumerateMonitors();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "fake:0");
  EXPECT_EQ(spawned(), 1);
  std::lock_guard lock(state_->mutex);
  EXPECT_EQ(state_->requests, (std::vector<std::string>{"ENUM"}));
}

TEST_F(SubprocessBackendThreads, NoWorkerFromAnotherProgramNameOrWhenItCannotStart) {
  struct Case {
    const char* name;
    std::string ownPath;
    bool spawnFails;
    int spawns;
  } cases[] = {
      {"renamed copy", productPath("/opt/zorvane/zorvane-test"), false, 0},
      {"name inside the path", productPath("/opt/zorvaneapp/other"), false, 0},
      {"no own path", "", false, 0},
      {"start fails", productPath("/opt/zorvane/ZorvaneApp"), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<test::FakeWorkerState>();
    state->ownPath = c.ownPath;
    state->spawnFails = c.spawnFails;
    auto inner = std::make_unique<test::FakeMonitorBackend>();
    inner->addMonitor(kKey, "(in process)");
    test::FakeMonitorBackend* innerRaw = inner.get();
    SubprocessMonitorBackend b(std::move(inner), std::make_unique<test::FakeWorkerLauncher>(state));
    const display::MonitorInfo m = innerRaw->enumerateMonitors().at(0);
    EXPECT_EQ(b.enumerateMonitors().size(), 1u);
    EXPECT_EQ(b.readVcp(m, 0x60).code, OperationStatus::ok);
    EXPECT_EQ(b.writeVcp(m, 0x60, 3).code, OperationStatus::ok);
    EXPECT_EQ(b.readCapabilitiesString(m).capabilities, "(in process)");
    // Served in process, every one, and no second attempt to start a worker.
    EXPECT_EQ(innerRaw->count("read") + innerRaw->count("write") + innerRaw->count("caps"), 3);
    std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->spawned, c.spawns);
    EXPECT_TRUE(state->requests.empty());
  }
}

TEST_F(SubprocessBackendThreads, TheProgramNameIsComparedWithoutRegardToCase) {
  state_->ownPath = productPath("/opt/Zorvane/ZORVANEAPP", true);
  SubprocessMonitorBackend& b = backend();
  EXPECT_EQ(b.readVcp(monitor(), 0x60).current, 15);
  EXPECT_EQ(spawned(), 1);
}

TEST_F(SubprocessBackendThreads, KeysThatAreNotSixteenLowerCaseHexDigitsAreRefusedWithoutAnyTraffic) {
  SubprocessMonitorBackend& b = backend();
  for (const std::string key : {"", "0123456789ABCDEF", "0123456789abcde", "0123456789abcdef\nWRITE x 96 1",
                                "0123456789abcdef 96"}) {
    SCOPED_TRACE(key);
    display::MonitorInfo m = monitor();
    m.identityKey = key;
    const display::VcpResult read = b.readVcp(m, 0x60);
    EXPECT_EQ(read.code, OperationStatus::invalidRequest);
    EXPECT_EQ(read.vcpCode, 0x60);
    EXPECT_EQ(b.writeVcp(m, 0x60, 1).code, OperationStatus::invalidRequest);
    EXPECT_EQ(b.readCapabilitiesString(m).code, OperationStatus::invalidRequest);
    EXPECT_FALSE(b.readCapabilitiesString(m).message.empty());
  }
  EXPECT_EQ(spawned(), 0);
  EXPECT_EQ(innerReads() + inner_->count("write") + inner_->count("caps"), 0);
}

TEST_F(SubprocessBackendThreads, AWorkerKilledBetweenTwoReadsIsReplaced) {
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  ASSERT_EQ(b.readVcp(m, 0x60).current, 15);
  state_->killLiveWorkers();
  state_->monitors.setRegister(kKey, 0x60, 16);
  // The dead worker is noticed before anything is sent to it.
  EXPECT_EQ(b.readVcp(m, 0x60).current, 16);
  EXPECT_EQ(spawned(), 2);
  EXPECT_EQ(innerReads(), 0);
  EXPECT_EQ(workerReads(), 2);
}

TEST_F(SubprocessBackendThreads, AWorkerThatEndsDuringAReadIsStoppedAndTheReadIsMadeInProcess) {
  setFaults({.crashOnRequest = 2});
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  EXPECT_EQ(b.readVcp(m, 0x60).current, 15);  // request 1: the worker
  const display::VcpResult fallback = b.readVcp(m, 0x60);  // request 2: it crashes
  EXPECT_EQ(fallback.code, OperationStatus::ok);
  EXPECT_EQ(fallback.current, 27);  // in process
  EXPECT_EQ(innerReads(), 1);
  // The next read starts a new worker (which crashes on its own second
  // request only).
  EXPECT_EQ(b.readVcp(m, 0x60).current, 15);
  EXPECT_EQ(spawned(), 2);
  EXPECT_EQ(innerReads(), 1);
}

TEST_F(SubprocessBackendThreads, AWriteOrCapsTheWorkerDiedOnIsNotMadeAgainInProcess) {
  setFaults({.crashOnRequest = 1});
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  const display::OperationResult write = b.writeVcp(m, 0x60, 17);
  EXPECT_EQ(write.code, OperationStatus::timedOut);
  EXPECT_EQ(write.message, "DDC worker ended during the request; the value may or may not have been applied");
  EXPECT_EQ(write.attempts, 1);
  const display::CapabilitiesResult caps = b.readCapabilitiesString(m);
  EXPECT_EQ(caps.code, OperationStatus::transferFailed);
  EXPECT_EQ(caps.message, "DDC worker ended during the request");
  EXPECT_EQ(caps.capabilities, "");
  EXPECT_EQ(inner_->count("write") + inner_->count("caps"), 0);
  EXPECT_EQ(inner_->getRegister(kKey, 0x60), 27);
  EXPECT_EQ(spawned(), 2);
}

TEST_F(SubprocessBackendThreads, AStalledWorkerIsEndedAtTheDeadlineAndCallsGoOn) {
  setFaults({.stallOnRequest = 1});
  SubprocessOptions options = withoutPauses();
  options.vcpDeadline = 300ms;
  options.capabilitiesDeadline = 300ms;
  SubprocessMonitorBackend& b = backend(options);
  const display::MonitorInfo m = monitor();
  const auto before = std::chrono::steady_clock::now();
  const display::VcpResult read = b.readVcp(m, 0x60);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(read.current, 27);  // in process, once the worker was ended
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 300ms + 5s);  // generous: a loaded machine
  EXPECT_EQ(terminated(), 1);
  // The next call gets a new worker; its first reply stalls too, and a WRITE
  // that stalled is not made again here.
  const display::OperationResult write = b.writeVcp(m, 0x60, 40);
  EXPECT_EQ(write.code, OperationStatus::timedOut);
  EXPECT_EQ(inner_->count("write"), 0);
  setFaults({});
  EXPECT_EQ(b.readVcp(m, 0x60).current, 40);  // the stalled worker did write
  EXPECT_EQ(spawned(), 3);
}

TEST_F(SubprocessBackendThreads, AReplyThatMeansNothingIsAFailureStatusAndTheWorkerStays) {
  setFaults({.garbageOnRequest = 1});
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  const display::VcpResult read = b.readVcp(m, 0x60);
  EXPECT_EQ(read.code, OperationStatus::transferFailed);
  EXPECT_EQ(innerReads(), 0);
  EXPECT_EQ(b.readVcp(m, 0x60).current, 15);
  EXPECT_EQ(spawned(), 1);
}

TEST_F(SubprocessBackendThreads, AnOverLongReplyEndsTheWorkerSoItsRestCannotAnswerTheNextRequest) {
  setFaults({.overlongOnRequest = 1});
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  EXPECT_EQ(b.readVcp(m, 0x60).current, 27);  // a read: made in process
  setFaults({.overlongOnRequest = 2});
  EXPECT_EQ(b.readVcp(m, 0x60).current, 15);  // a new worker's first reply
  const display::CapabilitiesResult caps = b.readCapabilitiesString(m);
  EXPECT_EQ(caps.code, OperationStatus::transferFailed);
  EXPECT_EQ(caps.capabilities, "");
  // Had the worker stayed, this read would get the rest of the long line.
  const display::VcpResult read = b.readVcp(m, 0x60);
  EXPECT_EQ(read.code, OperationStatus::ok);
  EXPECT_EQ(read.current, 15);
  EXPECT_EQ(spawned(), 3);
}

TEST_F(SubprocessBackendThreads, AReplyCutOffByTheWorkersEndAnswersNothing) {
  // "OK 15 100 0" cut to "OK 15": a read made again in process, never the
  // worker's first bytes taken as the value; a capabilities string cut to
  // its first half is a failure, not a shorter string.
  state_->monitors.setRegister(kKey, 0x60, 1234);
  setFaults({.cutOffOnRequest = 1});
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  const display::VcpResult read = b.readVcp(m, 0x60);
  EXPECT_EQ(read.code, OperationStatus::ok);
  EXPECT_EQ(read.current, 27);
  EXPECT_EQ(innerReads(), 1);

  const display::CapabilitiesResult caps = b.readCapabilitiesString(m);
  EXPECT_EQ(caps.code, OperationStatus::transferFailed);
  EXPECT_EQ(caps.capabilities, "");
  EXPECT_EQ(caps.message, "DDC worker ended during the request");
  EXPECT_EQ(inner_->count("caps"), 0);

  const display::OperationResult write = b.writeVcp(m, 0x60, 17);
  EXPECT_EQ(write.code, OperationStatus::timedOut);
  EXPECT_EQ(inner_->count("write"), 0);
  EXPECT_EQ(spawned(), 3);
}

TEST_F(SubprocessBackendThreads, WorkerFailuresComeBackUnchangedWithoutTheInnerBackend) {
  state_->monitors.failCallsWith(display::makeDdcStatus(
      OperationStatus::timedOut, "A previous DDC call on this monitor did not return; re-enumerate before retrying"));
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  const display::VcpResult read = b.readVcp(m, 0x60);
  EXPECT_EQ(read.code, OperationStatus::timedOut);
  EXPECT_EQ(read.message, "A previous DDC call on this monitor did not return; re-enumerate before retrying");
  ASSERT_TRUE(read.systemError.has_value());
  EXPECT_EQ(*read.systemError, 0u);
  // An unknown monitor is the worker's code 6.
  display::MonitorInfo unknown = m;
  unknown.identityKey = "ffffffffffffffff";
  const display::OperationResult write = b.writeVcp(unknown, 0x60, 1);
  EXPECT_EQ(write.code, OperationStatus::staleMonitor);
  EXPECT_EQ(write.message, "monitor not found in DDC worker");
  EXPECT_EQ(innerReads() + inner_->count("write"), 0);
}

TEST_F(SubprocessBackendThreads, ThreeExchangesInARowWithoutAReplyEndTheUseOfWorkersLoggedOnce) {
  test::LogWatch log;
  setFaults({.exitAtStart = true});
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.readVcp(m, 0x60).current, 27);
  b.enumerateMonitors();
  EXPECT_EQ(spawned(), 3);
  EXPECT_EQ(innerReads(), 5);
  EXPECT_EQ(log.count("three times in a row", "monitor"), 1) << log.dump();
}

TEST_F(SubprocessBackendThreads, AReplyInBetweenStartsTheCountAgain) {
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  for (int round = 0; round < 3; ++round) {
    // Two workers lost, then one that answers (and is killed between rounds,
    // which is no lost exchange).
    state_->killLiveWorkers();
    setFaults({.crashOnRequest = 1});
    EXPECT_EQ(b.readVcp(m, 0x60).current, 27);
    EXPECT_EQ(b.readVcp(m, 0x60).current, 27);
    setFaults({});
    EXPECT_EQ(b.readVcp(m, 0x60).current, 15);
  }
  EXPECT_EQ(spawned(), 9);
}

TEST_F(SubprocessBackendThreads, DestroyingTheBackendSendsQuitAndEndsAWorkerThatIgnoresIt) {
  setFaults({.ignoreQuit = true});
  SubprocessMonitorBackend& b = backend();
  ASSERT_EQ(b.readVcp(monitor(), 0x60).current, 15);
  const auto before = std::chrono::steady_clock::now();
  backend_.reset();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 750ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(terminated(), 1);
  EXPECT_EQ(running(), 0);
  std::lock_guard lock(state_->mutex);
  EXPECT_EQ(state_->quitsReceived, 1);
}

TEST_F(SubprocessBackendThreads, AWorkerThatHonoursQuitLeavesWithoutBeingEnded) {
  // A grace far longer than a loaded machine takes to let the worker leave,
  // so leaving is told apart from the grace waited out and the worker ended.
  SubprocessOptions options = withoutPauses();
  options.quitGrace = 10s;
  SubprocessMonitorBackend& b = backend(options);
  ASSERT_EQ(b.readVcp(monitor(), 0x60).current, 15);
  const auto before = std::chrono::steady_clock::now();
  backend_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(terminated(), 0);
  EXPECT_EQ(running(), 0);
  std::lock_guard lock(state_->mutex);
  EXPECT_EQ(state_->requests.back(), "QUIT");
}

TEST_F(SubprocessBackendThreads, ConcurrentCallersTakeTurnsOnThePipe) {
  SubprocessMonitorBackend& b = backend();
  const display::MonitorInfo m = monitor();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const auto code = static_cast<uint8_t>(0x10 + t);
        const auto value = static_cast<uint16_t>(t * 1000 + i);
        if (b.writeVcp(m, code, value).code != OperationStatus::ok) ++wrong;
        const display::VcpResult r = b.readVcp(m, code);
        if (r.code != OperationStatus::ok || r.vcpCode != code || r.current != value) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(spawned(), 1);
}

// A switch whose write reply got lost is decided by reading the monitor back,
// as after a write that timed out: the worker wrote, then its reply was
// longer than the protocol allows or cut off by its end. The monitor took the
// value, or (a monitor that went back at once, or never took it) still shows
// the old input.
TEST_F(SubprocessBackendThreads, ASwitchWhoseWriteReplyIsLostIsDecidedByTheReadBack) {
  struct Case {
    const char* what;
    test::FakeWorkerFaults faults;  // request 1 is the ENUM, 2 the WRITE
    bool monitorKeepsOldInput;
    display::InputSelectStatus status;
    std::string message;
    std::optional<uint16_t> inputAfter;
  };
  const Case cases[] = {
      {"over-long reply after the write", {.overlongOnRequest = 2}, false,
       display::InputSelectStatus::writableVerified, "Verified: monitor now reports 0x11.", 0x11},
      {"cut-off reply after the write", {.cutOffOnRequest = 2}, false, display::InputSelectStatus::writableVerified,
       "Verified: monitor now reports 0x11.", 0x11},
      {"over-long reply, the monitor still on its old input", {.overlongOnRequest = 2}, true,
       display::InputSelectStatus::writeFailed,
       "Set VCP 0x60 failed: DDC worker sent a reply longer than the protocol allows; the value may or may not have "
       "been applied",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_ = std::make_shared<test::FakeWorkerState>();
    state_->monitors.addMonitor(kKey, "(vcp(60))");
    state_->monitors.setRegister(kKey, 0x60, 0x0F);
    auto inner = std::make_unique<test::FakeMonitorBackend>();
    inner->addMonitor(kKey, "(in process)");
    inner->setRegister(kKey, 0x60, 0x0F);
    inner_ = inner.get();
    innerOwned_ = std::move(inner);
    setFaults(c.faults);
    SubprocessMonitorBackend& b = backend();
    const display::MonitorInfo m = b.enumerateMonitors().at(0);
    test::CountedClock clock;
    display::MonitorController controller(&b, display::MonitorControllerSettings{}, clock);
    display::InspectionReport report;
    report.monitor = m;
    report.ddc = display::DdcReachability::answered;
    report.inputSelect = display::InputSelectStatus::readable;
    report.currentInput = 0x0F;
    display::VerifyHooks hooks;
    hooks.whileWaiting = [&] {
      if (c.monitorKeepsOldInput) state_->monitors.setRegister(kKey, 0x60, 0x0F);
    };
    const display::SwitchResult r =
        controller.switchInputVerified(m, 0x11, report, {}, {.allowUnlisted = true, .forceWrite = true}, hooks);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.inputAfter, c.inputAfter);
    ASSERT_GE(r.steps.size(), 2u) << "a write step and a verify step";
    EXPECT_EQ(r.steps[0].key, "write");
    EXPECT_EQ(r.steps[0].status, display::StepStatus::warning);
    EXPECT_EQ(r.steps.back().key, "verify");
    if (c.status == display::InputSelectStatus::writeFailed) {
      EXPECT_EQ(r.error.code, OperationStatus::timedOut);
      EXPECT_EQ(r.steps.back().status, display::StepStatus::failed);
      EXPECT_EQ(r.steps.back().message, "Not confirmed: monitor still reports 0x0F.");
    }
    // Never written a second time in process.
    EXPECT_EQ(inner_->count("write"), 0);
    backend_.reset();
  }
}

// A worker that dies on every second request is started again after pauses
// that double up to the cap, each start logged with why the one before went;
// one that stayed up long enough lets the next start at once. The clock is the
// test's: calls inside a pause are made in process without a new worker.
TEST_F(SubprocessBackendThreads, WorkersThatKeepEndingAreStartedAgainAfterGrowingPausesEachLogged) {
  test::LogWatch log;
  std::atomic<int64_t> nowMs{1000000};
  SubprocessOptions options;
  options.restartPause = 1000ms;
  options.restartPauseCap = 8000ms;
  options.steadyRun = 60000ms;
  options.clock = [&nowMs] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
  setFaults({.crashOnRequest = 2});
  SubprocessMonitorBackend& b = backend(options);
  const display::MonitorInfo m = monitor();
  const auto read = [&] { return b.readVcp(m, 0x60).current; };  // 15: a worker, 27: in process

  const std::vector<int64_t> pauses = {0, 1000, 2000, 4000, 8000, 8000};
  for (std::size_t round = 0; round < pauses.size(); ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(read(), 15);  // a new worker answers its first request
    ASSERT_EQ(spawned(), static_cast<int>(round) + 1);
    ASSERT_EQ(read(), 27);  // and dies on its second
    if (pauses[round] > 0) {
      nowMs += pauses[round] - 1;
      EXPECT_EQ(read(), 27) << "no worker yet, one millisecond before the pause is over";
      EXPECT_EQ(spawned(), static_cast<int>(round) + 1);
      nowMs += 1;
    }
  }
  // This one stays up a good while before it dies: the next starts at once.
  ASSERT_EQ(read(), 15);
  nowMs += 60000;
  ASSERT_EQ(read(), 27);
  ASSERT_EQ(read(), 15);
  EXPECT_EQ(spawned(), static_cast<int>(pauses.size()) + 2);

  std::vector<int64_t> logged;
  for (const core::LogEntry& e : log.entries("monitor")) {
    const std::string prefix = "DDC worker started again after a pause of ";
    if (e.message.rfind(prefix, 0) != 0) continue;
    logged.push_back(std::stoll(e.message.substr(prefix.size())));
    EXPECT_NE(e.message.find(" ms; the previous one ended during the request (ended abnormally, code 9)"),
              std::string::npos)
        << e.message;
    EXPECT_EQ(e.level, LogLevel::Warn);
  }
  // The first start is no restart; the one after the last round's pause and
  // the one after the worker that stayed up are.
  std::vector<int64_t> expected = pauses;
  expected.push_back(0);
  EXPECT_EQ(logged, expected) << log.dump();
}

}  // namespace
}  // namespace zorvane::core::ddc_ipc
