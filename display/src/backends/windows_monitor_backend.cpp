// The DDC/CI calls of the Windows monitor backend, with their time limits,
// hung marks and stale-record checks, and the backend's life.

#include "display/src/backends/windows_monitor_backend.h"

#include <map>
#include <utility>

namespace zorvane::display::windows {

namespace {

// Returned both for an id marked hung and when the abandoned-call caps are reached, since in
// either case only a new enumeration helps.
constexpr const char* kHungText =
    "A previous DDC call on this monitor did not return; re-enumerate before retrying";
// readCapabilitiesRaw treats a reported length outside 1..65536 as invalid data and never asks for
// the string.
constexpr uint32_t kMaxCapabilitiesLength = 65536;

}  // namespace

// Calls whose caller gave up but whose thread is still blocked in the OS.
// Each one holds a thread and a handle group, so they are counted and capped
// per connection and per backend. Shared with the call threads, which count
// themselves out when the OS finally lets them return, possibly after the
// backend is gone.
class AbandonedCalls {
 public:
  // Shared by the caller and the call thread. Both flags change only under the registry's mutex,
  // so whichever of abandon and finish runs second sees the other's flag. If finish comes first,
  // abandon counts nothing; if abandon comes first, finish later uncounts it.
  struct Ticket {
    std::string connectionPath;
    bool abandoned = false;
    bool finished = false;
  };

  // With a per-connection cap of 1, one abandoned call on a connection path blocks further calls
  // there, while the total cap applies across all paths.
  bool atCap(const std::string& connectionPath, int perConnection, int total) const {
    std::lock_guard lock(mutex_);
    auto it = perConnection_.find(connectionPath);
    const int here = it == perConnection_.end() ? 0 : it->second;
    return here >= perConnection || total_ >= total;
  }

  // The caller gave up. A call that has finished in the meantime is not counted.
  void abandon(Ticket& ticket) {
    std::lock_guard lock(mutex_);
    if (ticket.finished || ticket.abandoned) return;
    ticket.abandoned = true;
    ++perConnection_[ticket.connectionPath];
    ++total_;
  }

  // The call returned from the OS.
  void finish(Ticket& ticket) {
    std::lock_guard lock(mutex_);
    ticket.finished = true;
    if (!ticket.abandoned) return;
    // Entries are erased at zero, so the map only holds paths that still have blocked abandoned
    // calls.
    if (--perConnection_[ticket.connectionPath] == 0) perConnection_.erase(ticket.connectionPath);
    --total_;
  }

  int total() const {
    std::lock_guard lock(mutex_);
    return total_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> perConnection_;
  int total_ = 0;
};

// Keeps its own share of the port so that its destructor can still destroy the handles after the
// backend is gone.
PhysicalMonitorGroup::PhysicalMonitorGroup(std::shared_ptr<IMonitorPort> p,
                                           std::vector<PhysicalMonitorHandle> h)
    : port(std::move(p)), handles(std::move(h)) {}

// Runs when the last owner lets go: the backend's groups_, a MonitorHandle, or a running call's
// job. A blocked call therefore never has its handles destroyed under it.
PhysicalMonitorGroup::~PhysicalMonitorGroup() {
  if (!handles.empty()) port->destroyPhysicalMonitors(handles);
}

// The unique_ptr port becomes shared so call threads can co-own it. A missing launcher defaults to
// detached threads, and tests may pass their own.
WindowsMonitorBackend::WindowsMonitorBackend(std::unique_ptr<IMonitorPort> port, WindowsBackendOptions options)
    : port_(std::move(port)), options_(std::move(options)), abandoned_(std::make_shared<AbandonedCalls>()) {
  if (!options_.launcher) options_.launcher = detachedThreadLauncher();
}

// Handles used by a call that never returned stay with that call (see
// PhysicalMonitorGroup); everything else is destroyed here.
WindowsMonitorBackend::~WindowsMonitorBackend() { releaseHandles(); }

std::string WindowsMonitorBackend::backendName() const { return port_->backendName(); }

std::string WindowsMonitorBackend::platformName() const { return "windows"; }

std::vector<std::string> WindowsMonitorBackend::knownLimitations() const {
  return {
      "Built-in laptop panels are not controlled over DDC/CI (Windows uses WMI brightness instead)",
      "Indirect displays (USB/DisplayLink docks, Miracast, virtual displays) usually expose no DDC/CI",
      "In clone mode the physical-monitor-to-display mapping uses device order (heuristic)",
      "Dxva2 calls cannot be cancelled; a call that exceeds its timeout leaves that monitor unusable until "
      "the next enumeration",
      "Only active display paths are enumerated (monitors that are off or on another input may be missing)",
  };
}

// Counts calls given up on whose threads have not yet returned from the OS; the count falls as
// they finish, even after a new enumeration.
int WindowsMonitorBackend::abandonedCalls() const { return abandoned_->total(); }

// The hung check comes first, so a hung id reports timedOut even though its handle entry still
// exists. A missing handle is then told apart by the id's prefix: with generation 3, "win:3:1"
// without a handle means noDdcChannel, while "win:2:0" means staleMonitor.
std::optional<WindowsMonitorBackend::Resolved> WindowsMonitorBackend::resolveHandle(const std::string& id,
                                                                                    DdcStatus& status) {
  std::lock_guard lock(mutex_);
  if (hungIds_.count(id) != 0) {
    status = makeDdcStatus(OperationStatus::timedOut, kHungText);
    return std::nullopt;
  }
  for (const MonitorHandle& entry : handles_) {
    if (entry.id == id) return Resolved{entry.handle, entry.connectionPath, entry.group};
  }
  const std::string prefix = idPrefix();
  if (id.compare(0, prefix.size(), prefix) == 0) {
    status = makeDdcStatus(OperationStatus::noDdcChannel,
                           "No physical monitor handle (run `monitor list` again if displays changed)");
  } else {
    status = makeDdcStatus(OperationStatus::staleMonitor,
                           "Monitor list changed since this monitor was enumerated (stale handle)");
  }
  return std::nullopt;
}

// Every enumeration bumps generation_, so ids from an earlier list never carry the current prefix.
// Both callers shown read it under mutex_.
std::string WindowsMonitorBackend::idPrefix() const { return "win:" + std::to_string(generation_) + ":"; }

// The mark lasts until releaseHandles clears hungIds_ at the next enumeration.
void WindowsMonitorBackend::markHung(const std::string& id) {
  std::lock_guard lock(mutex_);
  hungIds_.insert(id);
}

// Resolves the handle, checks the caps, then runs the call on its own thread within the limit. It
// returns the call's output, or nothing with status set to timedOut, transferFailed, or whatever
// resolveHandle reported.
template <class Out, class F>
std::optional<Out> WindowsMonitorBackend::callWithLimit(const MonitorInfo& monitor,
                                                        std::chrono::milliseconds limit,
                                                        std::string_view timeoutText, DdcStatus& status,
                                                        F&& call) {
  std::optional<Resolved> resolved = resolveHandle(monitor.id, status);
  if (!resolved) return std::nullopt;
  // Checked before launching, so a refused call starts no thread and takes no ticket.
  if (abandoned_->atCap(resolved->connectionPath, options_.maxAbandonedPerConnection,
                        options_.maxAbandonedTotal)) {
    // Enough threads are already blocked on monitors that stopped answering;
    // one more would only join them.
    status = makeDdcStatus(OperationStatus::timedOut, kHungText);
    return std::nullopt;
  }

  auto ticket = std::make_shared<AbandonedCalls::Ticket>();
  ticket->connectionPath = resolved->connectionPath;
  // Copies only: the backend may be destroyed while this still runs. The
  // group keeps the handle (and the port) alive until the call returns.
  auto job = [port = port_, group = std::move(resolved->group), handle = resolved->handle,
              registry = abandoned_, ticket, call = std::forward<F>(call)]() mutable -> Out {
    // Runs on the call thread. finish is recorded after the OS call returns, even when the caller
    // has already left.
    Out out = call(*port, handle);
    registry->finish(*ticket);
    return out;
  };
  TimedRun<Out> run = runWithTimeout<Out>(std::move(job), limit, options_.launcher);
  switch (run.status) {
    case TimedRunStatus::done:
      return std::move(run.value);
    case TimedRunStatus::timedOut:
      // abandon counts the call only if it has not finished in the meantime. The id is marked hung
      // either way, so later calls on this monitor fail fast until re-enumeration.
      abandoned_->abandon(*ticket);
      markHung(monitor.id);
      status = makeDdcStatus(OperationStatus::timedOut, std::string(timeoutText));
      return std::nullopt;
    // The job never ran, so its ticket was never counted and the monitor is not marked hung.
    case TimedRunStatus::threadFailed:
      status = makeDdcStatus(OperationStatus::transferFailed,
                             "Could not start a thread for the DDC/CI call: " + run.threadError);
      return std::nullopt;
  }
  // Reached only for a status outside the three listed values.
  return std::nullopt;
}

namespace {

// Copies a DdcStatus's code, message and system error into any result type with those three
// fields.
template <class R>
void setStatus(R& result, DdcStatus status) {
  result.code = status.code;
  result.message = std::move(status.message);
  result.systemError = status.systemError;
}

}  // namespace

// There is one attempt and no retry. No output means callWithLimit already set the status, and an
// OS failure is classified by ddcErrorStatus.
CapabilitiesResult WindowsMonitorBackend::readCapabilitiesString(const MonitorInfo& monitor) {
  CapabilitiesResult result;
  result.attempts = 1;
  DdcStatus status;
  const std::string timeoutText =
      "Capabilities request did not complete within " + limitText(options_.capabilitiesLimit);
  std::optional<CapabilitiesOut> out =
      callWithLimit<CapabilitiesOut>(monitor, options_.capabilitiesLimit, timeoutText, status,
                                     [](IMonitorPort& port, PhysicalMonitorHandle handle) {
                                       return readCapabilitiesRaw(port, handle);
                                     });
  if (!out) {
    setStatus(result, std::move(status));
  } else if (out->succeeded) {
    result.capabilities = std::move(out->capabilities);
  } else {
    setStatus(result, ddcErrorStatus(*port_, out->systemError, "CapabilitiesRequestAndCapabilitiesReply"));
  }
  return result;
}

VcpResult WindowsMonitorBackend::readVcp(const MonitorInfo& monitor, uint8_t vcpCode) {
  VcpResult result;
  result.attempts = 1;
  result.vcpCode = vcpCode;
  DdcStatus status;
  const std::string timeoutText = "Get VCP did not complete within " + limitText(options_.readLimit);
  std::optional<VcpReadOut> out =
      callWithLimit<VcpReadOut>(monitor, options_.readLimit, timeoutText, status,
                                [vcpCode](IMonitorPort& port, PhysicalMonitorHandle handle) {
                                  return readVcpRaw(port, handle, vcpCode);
                                });
  if (!out) {
    setStatus(result, std::move(status));
  } else if (out->succeeded) {
    // MCCS values are 16 bits; some drivers leave junk above them.
    result.current = static_cast<uint16_t>(out->current & 0xFFFF);
    result.maximum = static_cast<uint16_t>(out->maximum & 0xFFFF);
    // Only the momentary code type sets the flag; any other value counts as a set parameter.
    result.momentary = out->codeType == static_cast<int32_t>(VcpCodeType::momentary);
  } else {
    setStatus(result, ddcErrorStatus(*port_, out->systemError, "GetVCPFeatureAndVCPFeatureReply"));
  }
  return result;
}

// On success the result keeps its defaults. On a timeout the call keeps running, which is why the
// timeout text warns that the value may have been applied.
OperationResult WindowsMonitorBackend::writeVcp(const MonitorInfo& monitor, uint8_t vcpCode, uint16_t value) {
  OperationResult result;
  result.attempts = 1;
  DdcStatus status;
  const std::string timeoutText = "Set VCP did not complete within " + limitText(options_.writeLimit) +
                                  "; the value may or may not have been applied";
  std::optional<VcpWriteOut> out =
      callWithLimit<VcpWriteOut>(monitor, options_.writeLimit, timeoutText, status,
                                 [vcpCode, value](IMonitorPort& port, PhysicalMonitorHandle handle) {
                                   return writeVcpRaw(port, handle, vcpCode, value);
                                 });
  if (!out) {
    setStatus(result, std::move(status));
  } else if (!out->succeeded) {
    setStatus(result, ddcErrorStatus(*port_, out->systemError, "SetVCPFeature"));
  }
  return result;
}

// Asks for the length first, then for exactly that many bytes. Each failure keeps the OS error for
// ddcErrorStatus.
CapabilitiesOut readCapabilitiesRaw(IMonitorPort& port, PhysicalMonitorHandle handle) {
  CapabilitiesOut out;
  PortCapabilitiesLength length = port.capabilitiesLength(handle);
  if (!length.ok) {
    out.systemError = length.systemError;
    return out;
  }
  if (length.length < 1 || length.length > kMaxCapabilitiesLength) {
    out.systemError = kErrorInvalidData;
    return out;
  }
  PortCapabilitiesReply reply = port.capabilitiesString(handle, length.length);
  if (!reply.ok) {
    out.systemError = reply.systemError;
    return out;
  }
  std::string& text = reply.buffer;
  // The reply is cut to the requested length, then at the first NUL. For example, a length of 300
  // with a NUL at index 299 yields 299 characters.
  if (text.size() > length.length) text.resize(length.length);
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  out.succeeded = true;
  out.capabilities = std::move(text);
  return out;
}

VcpReadOut readVcpRaw(IMonitorPort& port, PhysicalMonitorHandle handle, uint8_t code) {
  PortVcpReply reply = port.getVcp(handle, code);
  VcpReadOut out;
  out.succeeded = reply.ok;
  // On success the system error is reported as 0 whatever the port left there, and the reply
  // fields are copied only then.
  out.systemError = reply.ok ? 0 : reply.systemError;
  if (reply.ok) {
    out.codeType = reply.codeType;
    out.current = reply.current;
    out.maximum = reply.maximum;
  }
  return out;
}

VcpWriteOut writeVcpRaw(IMonitorPort& port, PhysicalMonitorHandle handle, uint8_t code, uint16_t value) {
  PortCall reply = port.setVcp(handle, code, value);
  return VcpWriteOut{reply.ok, reply.ok ? 0u : reply.systemError};
}

std::string limitText(std::chrono::milliseconds limit) {
  const long long ms = limit.count() < 0 ? 0 : static_cast<long long>(limit.count());
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);  // three digits
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

// Uses this OS's port and default options.
std::unique_ptr<IMonitorBackend> makeWindowsMonitorBackend() {
  return makeWindowsMonitorBackend(makeMonitorPort(), WindowsBackendOptions{});
}

std::unique_ptr<IMonitorBackend> makeWindowsMonitorBackend(std::unique_ptr<IMonitorPort> port,
                                                           WindowsBackendOptions options) {
  return std::make_unique<WindowsMonitorBackend>(std::move(port), std::move(options));
}

}  // namespace zorvane::display::windows
