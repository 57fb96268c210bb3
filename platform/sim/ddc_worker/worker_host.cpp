#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

// The DDC worker on Linux: the real standard streams, the simulated monitors
// of the ZV_SIM_MONITORS fixture, and the worker faults its "ddc_worker"
// object asks for (docs/simulated-devices.md). Faults sit between the streams
// and the request loop, so the loop itself is the product's, unchanged.

#include "display/src/ddc_worker/worker_host.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/src/process/line_io.h"
#include "display/src/backends/windows_monitor_backend.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"

namespace zorvane::core::ddc_ipc {
namespace {

// Request numbers count the lines this worker process reads, from 1; 0 means
// never.
struct WorkerFaults {
  bool exitAtStart = false;
  int64_t crashOnRequest = 0;
  int64_t stallOnRequest = 0;
  int64_t stallMs = 60000;
  int64_t garbageOnRequest = 0;
  int64_t overlongOnRequest = 0;
  bool ignoreQuit = false;
};

// Nothing a fixture says keeps a worker alive longer than this, so a test
// that fails half-way leaves no process behind for long.
constexpr auto kLongestWait = std::chrono::seconds(60);

WorkerFaults readFaults() {
  WorkerFaults faults;
  const char* path = std::getenv("ZV_SIM_MONITORS");
  if (!path || !*path) return faults;
  const Result<std::string> text = readFile(path);
  if (!text) return faults;
  const std::optional<json::Value> root = json::parse(*text, nullptr);
  if (!root) return faults;
  const json::Value* worker = root->find("ddc_worker");
  if (!worker) return faults;
  const auto flag = [&](const char* key, bool& out) {
    if (const json::Value* v = worker->find(key); v && v->kind() == json::ValueKind::Bool) out = v->boolValue();
  };
  const auto number = [&](const char* key, int64_t& out) {
    if (const json::Value* v = worker->find(key); v && v->kind() == json::ValueKind::Int) out = v->intValue();
  };
  flag("exit_at_start", faults.exitAtStart);
  number("crash_on_request", faults.crashOnRequest);
  number("stall_on_request", faults.stallOnRequest);
  number("stall_ms", faults.stallMs);
  number("garbage_on_request", faults.garbageOnRequest);
  number("overlong_on_request", faults.overlongOnRequest);
  flag("ignore_quit", faults.ignoreQuit);
  return faults;
}

void sleepAtMost(std::chrono::milliseconds wait) {
  std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(wait, kLongestWait));
}

class FaultyInput final : public process::IByteInput {
 public:
  FaultyInput(std::unique_ptr<process::IByteInput> inner, const WorkerFaults& faults)
      : inner_(std::move(inner)), faults_(faults) {}

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    const std::ptrdiff_t n = inner_->read(buffer, size);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        if (line_.size() < 16) line_.push_back(buffer[i]);
        continue;
      }
      ++requests_;
      if (requests_ == faults_.crashOnRequest) {
        // Dies as a crash does: no reply, no clean-up, no core file.
        ::kill(::getpid(), SIGKILL);
      }
      if (faults_.ignoreQuit && line_.rfind("QUIT", 0) == 0) {
        // Neither QUIT nor the end of the input ends this worker; only being
        // ended from outside does.
        sleepAtMost(kLongestWait);
        std::_Exit(0);
      }
      line_.clear();
    }
    return n;
  }

 private:
  std::unique_ptr<process::IByteInput> inner_;
  const WorkerFaults faults_;
  std::string line_;
  int64_t requests_ = 0;
};

class FaultyOutput final : public process::IByteOutput {
 public:
  FaultyOutput(std::unique_ptr<process::IByteOutput> inner, const WorkerFaults& faults)
      : inner_(std::move(inner)), faults_(faults) {}

  // Replies are held until their line is complete, so each can be replaced
  // or held back as a whole.
  std::ptrdiff_t write(const char* buffer, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      pending_.push_back(buffer[i]);
      if (buffer[i] == '\n' && !flushReply()) return -1;
    }
    return static_cast<std::ptrdiff_t>(size);
  }

 private:
  bool flushReply() {
    ++replies_;
    std::string reply = std::move(pending_);
    pending_.clear();
    if (replies_ == faults_.stallOnRequest) sleepAtMost(std::chrono::milliseconds(faults_.stallMs));
    if (replies_ == faults_.garbageOnRequest) reply = "?!garbage reply\n";
    if (replies_ == faults_.overlongOnRequest) reply = std::string(300000, 'x') + "\n";
    return process::writeAll(*inner_, reply);
  }

  std::unique_ptr<process::IByteOutput> inner_;
  const WorkerFaults faults_;
  std::string pending_;
  int64_t replies_ = 0;
};

}  // namespace

Result<DdcWorkerHost> openDdcWorkerHost() {
  Result<process::StandardStreams> streams = process::openStandardStreams();
  if (!streams) return fail(streams.error());
  const WorkerFaults faults = readFaults();
  if (faults.exitAtStart) std::_Exit(0);
  DdcWorkerHost host;
  host.streams.input = std::make_unique<FaultyInput>(std::move(streams->input), faults);
  host.streams.output = std::make_unique<FaultyOutput>(std::move(streams->output), faults);
  host.backend = display::windows::makeWindowsMonitorBackend();
  return host;
}

}  // namespace zorvane::core::ddc_ipc
