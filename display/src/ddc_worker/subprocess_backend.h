#pragma once
// The monitor backend that makes its DDC/CI calls in a DDC worker process (a
// copy of this program started with "--zv-ddc-worker"), so a driver call that
// crashes or hangs for ever takes the worker down rather than the
// application. Enumeration and everything else stay with the in-process inner
// backend, whose records the callers hold; requests name monitors by their
// identity key, which the worker finds in its own enumeration.
//
// When no worker can be used, or a request or its reply cannot be carried,
// the call is made in process, so callers always get a result of the usual
// form:
// - no worker can be started (no own path, a program under another name, the
//   start failed): in process, now and for the rest of the run;
// - the request could not be delivered: in process; the worker is replaced
//   (below);
// - delivered, but no usable reply (the worker ended, missed the exchange's
//   deadline and was ended, or sent a line longer than the protocol allows):
//   a READ is made again in process; a CAPS fails with code 4 and a WRITE
//   with code 3, "the value may or may not have been applied", as a write
//   that timed out does, since the worker may have carried it out (a second
//   write is not harmless) and a driver call that may have killed the worker
//   must not run in the application;
// - three exchanges in a row without a reply: no worker for the rest of the
//   run (logged once);
// - a worker that ended is replaced at once the first time; when the next
//   one ends too before it stayed up `steadyRun`, each further start waits a
//   pause doubling from `restartPause` up to `restartPauseCap`, and calls in
//   the pause are made in process. Every start after the first is logged with
//   why the previous worker ended;
// - what the worker reports (time-outs, unknown monitors) comes back as it is.
//
// Any thread may call it. One mutex serialises all traffic with the worker,
// in-process fallback included, so at most one request is ever on the pipe.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/src/process/child_process.h"
#include "core/src/process/watchdog.h"
#include "zorvane/display/monitor_backend.h"

namespace zorvane::core::ddc_ipc {

struct SubprocessOptions {
  // Each exchange's deadline: the worker's own time limit for the call plus
  // room for the enumerations the worker may run first.
  std::chrono::milliseconds capabilitiesDeadline{16000};
  std::chrono::milliseconds vcpDeadline{12000};  // READ and WRITE
  std::chrono::milliseconds enumerateDeadline{15000};
  // How long a worker has to leave after "QUIT" before it is ended.
  std::chrono::milliseconds quitGrace{800};
  // Starting workers again: the first pause after a worker that ended
  // quickly, the longest pause, and how long a worker must have stayed up
  // for the next one to start at once.
  std::chrono::milliseconds restartPause{1000};
  std::chrono::milliseconds restartPauseCap{60000};
  std::chrono::milliseconds steadyRun{120000};
  // The clock of those pauses; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

class SubprocessMonitorBackend final : public display::IMonitorBackend {
 public:
  // Exchanges without a reply, in a row, after which no worker is started.
  static constexpr int kMaxLostExchanges = 3;

  SubprocessMonitorBackend(std::unique_ptr<display::IMonitorBackend> inner,
                           std::unique_ptr<process::IProcessLauncher> launcher, SubprocessOptions options = {});
  // Stops the worker ("QUIT", then ended after the grace time), then the
  // inner backend goes.
  ~SubprocessMonitorBackend() override;
  SubprocessMonitorBackend(const SubprocessMonitorBackend&) = delete;
  SubprocessMonitorBackend& operator=(const SubprocessMonitorBackend&) = delete;

  std::string backendName() const override;
  std::string platformName() const override;
  // The inner backend's list (its records), then an "ENUM" to the worker.
  std::vector<display::MonitorInfo> enumerateMonitors() override;
  display::CapabilitiesResult readCapabilitiesString(const display::MonitorInfo& monitor) override;
  display::VcpResult readVcp(const display::MonitorInfo& monitor, uint8_t vcpCode) override;
  display::OperationResult writeVcp(const display::MonitorInfo& monitor, uint8_t vcpCode, uint16_t value) override;
  std::vector<std::string> knownLimitations() const override;

 private:
  enum class Outcome {
    replied,
    notDelivered,  // the request never reached a worker
    lost,          // delivered, then no usable reply
  };
  struct Exchange {
    Outcome outcome = Outcome::notDelivered;
    std::string reply;
    std::string lossText;  // for a lost exchange
  };
  using TimePoint = std::chrono::steady_clock::time_point;

  // All with mutex_ held.
  bool ensureWorker();
  // The ended worker's exit status, when it ended by itself within the grace.
  std::optional<process::ExitStatus> stopWorker();
  // Stops a worker that failed and sets when the next one may start; why
  // says what happened, for the log line of that start.
  void retireWorker(std::string why);
  Exchange exchange(const std::string& request, std::chrono::milliseconds deadline);
  void noteLostExchange();
  TimePoint now() const;

  std::unique_ptr<display::IMonitorBackend> inner_;
  std::unique_ptr<process::IProcessLauncher> launcher_;
  const SubprocessOptions options_;

  std::mutex mutex_;
  std::unique_ptr<process::IChildProcess> worker_;
  bool workerUnavailable_ = false;  // never cleared
  int lostInARow_ = 0;
  TimePoint workerStartedAt_{};
  // Workers in a row that ended before they stayed up steadyRun.
  int quickEnds_ = 0;
  // Set once a worker ended: the earliest start of the next one, the pause
  // that led to it and why the ended one went.
  std::optional<TimePoint> nextStartAt_;
  std::chrono::milliseconds nextPause_{0};
  std::string previousEnd_;
  // Ends a worker whose reply is overdue, which makes the blocked read return.
  process::Watchdog watchdog_;
};

}  // namespace zorvane::core::ddc_ipc
