#pragma once
// DDC workers without processes: a launcher whose children run the real
// worker request loop on a thread, over in-memory pipes, against a shared
// fake monitor backend, with the faults a test sets. Ending a child closes
// its pipes, as the death of a process does.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/src/process/child_process.h"
#include "tests/support/display/fake_monitor_backend.h"

namespace zorvane::test {

// Request numbers count the lines one worker reads, from 1; 0 is never.
struct FakeWorkerFaults {
  bool exitAtStart = false;
  int crashOnRequest = 0;    // ends without a reply
  int stallOnRequest = 0;    // holds the reply until the worker is ended
  int garbageOnRequest = 0;  // replies with a line that means nothing
  int overlongOnRequest = 0; // replies with a line longer than the limit
  int cutOffOnRequest = 0;   // writes the first half of its reply, then crashes
  bool ignoreQuit = false;   // neither QUIT nor the end of input ends it
};

struct FakeWorkerState {
  std::mutex mutex;
  std::condition_variable changed;
  // What ownExecutablePath answers (the product's name with this system's
  // executable suffix), and whether spawning fails.
  std::string ownPath = "/opt/zorvane/zorvaneapp" + std::string(core::process::executableSuffix());
  bool spawnFails = false;
  FakeWorkerFaults faults;  // for the workers started from now on
  // The monitors every worker serves.
  FakeMonitorBackend monitors;

  int spawned = 0;
  std::vector<std::string> spawnArguments;  // of the last spawn
  std::vector<std::string> requests;        // every line any worker read
  int running = 0;
  int terminated = 0;  // workers ended from outside
  int quitsReceived = 0;
  std::vector<core::process::IChildProcess*> live;  // started and not yet destroyed

  // Ends every live worker from outside, as a user or the system might. Only
  // while no call of the backend is under way.
  void killLiveWorkers();
};

class FakeWorkerLauncher final : public core::process::IProcessLauncher {
 public:
  explicit FakeWorkerLauncher(std::shared_ptr<FakeWorkerState> state) : state_(std::move(state)) {}
  core::Result<std::string> ownExecutablePath() override;
  core::Result<std::unique_ptr<core::process::IChildProcess>> spawn(
      const core::process::SpawnRequest& request) override;

 private:
  std::shared_ptr<FakeWorkerState> state_;
};

}  // namespace zorvane::test
