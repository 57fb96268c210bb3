#include "display/src/ddc_worker/subprocess_backend.h"

#include <algorithm>
#include <utility>

#include "display/src/ddc_worker/line_protocol.h"
#include "zorvane/core/logger.h"

namespace zorvane::core::ddc_ipc {
namespace {

using display::OperationStatus;

constexpr std::string_view kProgramName = "zorvaneapp";
constexpr std::string_view kWorkerArgument = "--zv-ddc-worker";
constexpr const char* kEndedText = "DDC worker ended during the request";
constexpr const char* kTooLongText = "DDC worker sent a reply longer than the protocol allows";
constexpr const char* kBadKeyText = "Monitor identity key is not 16 lower-case hex digits";
constexpr const char* kMayHaveAppliedText = "; the value may or may not have been applied";

// A worker is started only from the product's own executable: a copy under
// another name is somebody's experiment, and must not multiply itself.
bool isProductExecutable(std::string path) {
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string name = std::string(kProgramName) + std::string(process::executableSuffix());
  return path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
}

// How a worker left, for the log line of the next one's start.
std::string exitText(const std::optional<process::ExitStatus>& status) {
  if (!status) return "";
  if (status->abnormal) return " (ended abnormally, code " + std::to_string(status->code) + ")";
  return " (exit code " + std::to_string(status->code) + ")";
}

template <class R>
R failed(OperationStatus code, std::string message) {
  R result;
  result.code = code;
  result.message = std::move(message);
  result.attempts = 1;
  result.durationMs = 0;
  return result;
}

}  // namespace

SubprocessMonitorBackend::SubprocessMonitorBackend(std::unique_ptr<display::IMonitorBackend> inner,
                                                   std::unique_ptr<process::IProcessLauncher> launcher,
                                                   SubprocessOptions options)
    : inner_(std::move(inner)), launcher_(std::move(launcher)), options_(options) {}

SubprocessMonitorBackend::~SubprocessMonitorBackend() {
  std::lock_guard lock(mutex_);
  (void)stopWorker();
}

std::string SubprocessMonitorBackend::backendName() const { return inner_->backendName(); }

std::string SubprocessMonitorBackend::platformName() const { return inner_->platformName(); }

std::vector<std::string> SubprocessMonitorBackend::knownLimitations() const { return inner_->knownLimitations(); }

std::vector<display::MonitorInfo> SubprocessMonitorBackend::enumerateMonitors() {
  std::vector<display::MonitorInfo> monitors = inner_->enumerateMonitors();
  std::lock_guard lock(mutex_);
  // The worker refreshes its own list; what it answers does not matter.
  if (!workerUnavailable_ && ensureWorker()) (void)exchange(enumRequest(), options_.enumerateDeadline);
  return monitors;
}

display::CapabilitiesResult SubprocessMonitorBackend::readCapabilitiesString(const display::MonitorInfo& monitor) {
  std::lock_guard lock(mutex_);
  if (workerUnavailable_) return inner_->readCapabilitiesString(monitor);
  if (!isMonitorKey(monitor.identityKey)) {
    return failed<display::CapabilitiesResult>(OperationStatus::invalidRequest, kBadKeyText);
  }
  if (!ensureWorker()) return inner_->readCapabilitiesString(monitor);
  const Exchange e = exchange(capsRequest(monitor.identityKey), options_.capabilitiesDeadline);
  switch (e.outcome) {
    case Outcome::replied:
      return parseCapsReply(e.reply);
    case Outcome::notDelivered:
      return inner_->readCapabilitiesString(monitor);
    case Outcome::lost:
      break;
  }
  return failed<display::CapabilitiesResult>(OperationStatus::transferFailed, e.lossText);
}

display::VcpResult SubprocessMonitorBackend::readVcp(const display::MonitorInfo& monitor, uint8_t vcpCode) {
  std::lock_guard lock(mutex_);
  if (workerUnavailable_) return inner_->readVcp(monitor, vcpCode);
  if (!isMonitorKey(monitor.identityKey)) {
    auto result = failed<display::VcpResult>(OperationStatus::invalidRequest, kBadKeyText);
    result.vcpCode = vcpCode;
    return result;
  }
  if (!ensureWorker()) return inner_->readVcp(monitor, vcpCode);
  const Exchange e = exchange(readRequest(monitor.identityKey, vcpCode), options_.vcpDeadline);
  // A read changes nothing, so one the worker could not finish is simply made
  // here instead.
  if (e.outcome != Outcome::replied) return inner_->readVcp(monitor, vcpCode);
  return parseReadReply(e.reply, vcpCode);
}

display::OperationResult SubprocessMonitorBackend::writeVcp(const display::MonitorInfo& monitor, uint8_t vcpCode,
                                                            uint16_t value) {
  std::lock_guard lock(mutex_);
  if (workerUnavailable_) return inner_->writeVcp(monitor, vcpCode, value);
  if (!isMonitorKey(monitor.identityKey)) {
    return failed<display::OperationResult>(OperationStatus::invalidRequest, kBadKeyText);
  }
  if (!ensureWorker()) return inner_->writeVcp(monitor, vcpCode, value);
  const Exchange e = exchange(writeRequest(monitor.identityKey, vcpCode, value), options_.vcpDeadline);
  switch (e.outcome) {
    case Outcome::replied:
      return parseWriteReply(e.reply);
    case Outcome::notDelivered:
      return inner_->writeVcp(monitor, vcpCode, value);
    case Outcome::lost:
      break;
  }
  // The request went out: whatever became of the reply, the monitor may have
  // taken the value, as after a write that timed out. A read-back can tell.
  return failed<display::OperationResult>(OperationStatus::timedOut, e.lossText + kMayHaveAppliedText);
}

bool SubprocessMonitorBackend::ensureWorker() {
  if (worker_) {
    if (worker_->alive()) return true;
    retireWorker("had ended between requests");
  }
  // Meanwhile the calls are made here, as when no worker can be used.
  if (nextStartAt_ && now() < *nextStartAt_) return false;
  Result<std::string> path = launcher_->ownExecutablePath();
  if (!path || !isProductExecutable(*path)) {
    workerUnavailable_ = true;
    return false;
  }
  process::SpawnRequest request;
  request.program = std::move(*path);
  request.arguments = {std::string(kWorkerArgument)};
  Result<std::unique_ptr<process::IChildProcess>> child = launcher_->spawn(request);
  if (!child) {
    workerUnavailable_ = true;
    return false;
  }
  worker_ = std::move(*child);
  workerStartedAt_ = now();
  if (nextStartAt_) {
    nextStartAt_.reset();
    log(LogLevel::Warn, "monitor",
        "DDC worker started again after a pause of " + std::to_string(nextPause_.count()) +
            " ms; the previous one " + previousEnd_);
  }
  return true;
}

std::optional<process::ExitStatus> SubprocessMonitorBackend::stopWorker() {
  if (!worker_) return std::nullopt;
  if (process::IByteOutput* input = worker_->input()) (void)process::writeAll(*input, quitRequest());
  worker_->closeInput();
  worker_->closeOutput();
  std::optional<process::ExitStatus> status = worker_->wait(options_.quitGrace);
  if (!status) worker_->terminate();
  // Reaps it (the destructor waits for a terminated child).
  worker_.reset();
  return status;
}

void SubprocessMonitorBackend::retireWorker(std::string why) {
  const std::optional<process::ExitStatus> status = stopWorker();
  const TimePoint ended = now();
  // A worker that stayed up a good while says nothing about the next one; a
  // run of workers that keep ending must not turn into a run of processes.
  if (ended - workerStartedAt_ >= options_.steadyRun) quickEnds_ = 0;
  std::chrono::milliseconds pause{0};
  if (quickEnds_ > 0) {
    pause = options_.restartPause;
    for (int i = 1; i < quickEnds_ && pause.count() > 0 && pause < options_.restartPauseCap; ++i) pause *= 2;
    pause = std::min(pause, options_.restartPauseCap);
  }
  // Past a few dozen the pause is the cap anyway.
  if (quickEnds_ < 64) ++quickEnds_;
  nextPause_ = pause;
  nextStartAt_ = ended + pause;
  previousEnd_ = std::move(why) + exitText(status);
}

SubprocessMonitorBackend::TimePoint SubprocessMonitorBackend::now() const {
  return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

SubprocessMonitorBackend::Exchange SubprocessMonitorBackend::exchange(const std::string& request,
                                                                      std::chrono::milliseconds deadline) {
  Exchange e;
  std::string why = "could not be sent the request";
  process::IByteOutput* input = worker_ ? worker_->input() : nullptr;
  process::IByteInput* output = worker_ ? worker_->output() : nullptr;
  if (input && output) {
    process::IChildProcess* child = worker_.get();
    // The worker bounds its own calls; this bounds the worker. Ending it makes
    // the read below return, and a late reply can never answer a later
    // request, since this worker is never used again.
    process::ArmedWatchdog armed(watchdog_, process::Watchdog::Clock::now() + deadline,
                                 [child] { child->terminate(); });
    if (process::writeAll(*input, request)) {
      e.outcome = Outcome::lost;
      e.lossText = kEndedText;
      why = "ended during the request";
      if (std::optional<process::Line> line = process::readLine(*output, kMaxLineLength)) {
        if (line->cut) {
          // The rest of the line would answer the next request.
          e.lossText = kTooLongText;
          why = "sent a reply longer than the protocol allows";
        } else if (!line->terminated) {
          // The worker ended part way through its reply: what came may be
          // any prefix of the answer ("OK 12" of "OK 1234 100 0"), so it
          // answers nothing.
        } else {
          e.outcome = Outcome::replied;
          e.reply = std::move(line->text);
        }
      }
    }
    if (armed.disarm() && e.outcome != Outcome::replied) {
      why = "did not answer within " + std::to_string(deadline.count()) + " ms and was ended";
    }
  }
  if (e.outcome == Outcome::replied) {
    lostInARow_ = 0;
  } else {
    retireWorker(std::move(why));
    noteLostExchange();
  }
  return e;
}

void SubprocessMonitorBackend::noteLostExchange() {
  if (++lostInARow_ < kMaxLostExchanges || workerUnavailable_) return;
  workerUnavailable_ = true;
  log(LogLevel::Warn, "monitor",
      "The DDC worker ended before answering three times in a row; monitor calls are made in the application "
      "from now on");
}

}  // namespace zorvane::core::ddc_ipc
