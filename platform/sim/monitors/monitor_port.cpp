/*
 * Serves the display backend's monitor port from a fixture of simulated monitors, keeping written
 * register values, pending input changes and fault-use counts in the fixture's state file through
 * withSimState. Enumeration methods read a snapshot of the fixture, and only displayPaths reloads
 * it from disk. Each DDC/CI call is wrapped in a Call guard that checks the handle, applies the
 * first matching fault's hang, silence or late reply, and writes a start line and an end line to
 * the journal. Hung waits block on a process-wide registry; releaseHungMonitorCalls wakes them by
 * bumping an epoch and then waits for in-flight calls to drain.
 */
#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

// The monitor port of the Linux build: simulated monitors from the fixture
// named by ZV_SIM_MONITORS (none when it is unset). It answers as the dxva2,
// display-configuration and SetupAPI calls of Windows would, with the same
// system error codes, so the backend logic above it runs as it does there.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "display/src/backends/monitor_port.h"
#include "platform/sim/monitors/sim_monitors.h"
#include "platform/sim/monitors/sim_state.h"
#include "zorvane/core/logger.h"

namespace zorvane::platform::sim {

using display::GdiMonitorHandle;
using display::PhysicalMonitorHandle;

namespace {

constexpr uint32_t kErrorTimeout = 1460;  // ERROR_TIMEOUT: what a released hang returns
constexpr uint32_t kI2cDeviceDoesNotExist = 0xC0262581;
constexpr uint32_t kVcpNotSupported = 0xC0262584;
constexpr uint32_t kInvalidCapabilitiesString = 0xC0262587;
constexpr uint32_t kInvalidPhysicalMonitorHandle = 0xC026258C;
constexpr uint32_t kMonitorNoLongerExists = 0xC026258D;
constexpr uint8_t kInputSelect = 0x60;

// Process-wide, never destroyed: call threads abandoned by the backend may
// still finish while the process exits.
struct CallRegistry {
  std::mutex mutex;
  std::condition_variable cv;
  // Bumped by releaseHungMonitorCalls; a call is released once this differs from the epoch it saw
  // when it started, so calls that start after a release are not released by it.
  uint64_t releaseEpoch = 0;
  // The number of Call objects alive, across all ports; releaseHungMonitorCalls waits for it to
  // reach zero.
  int inFlight = 0;
  // Misuse found by destroyPhysicalMonitors, kept until takeSimMonitorViolations drains it.
  std::vector<std::string> violations;
  // Shared by Call and event, so journal lines from both get one increasing sequence; fetch_add(1)
  // + 1 makes the first number 1.
  std::atomic<int64_t> seq{0};
};

CallRegistry& callRegistry() {
  static CallRegistry* registry = new CallRegistry;
  return *registry;
}

// Waits ms (-1: for ever) unless the calls that started before a release
// are released. True when the time ran out, false when released.
bool simWait(int64_t ms, uint64_t startEpoch) {
  // A zero wait counts as run out at once, so a fault with hangMs or delayMs of 0 never blocks.
  if (ms == 0) return true;
  CallRegistry& reg = callRegistry();
  std::unique_lock lock(reg.mutex);
  auto released = [&] { return reg.releaseEpoch != startEpoch; };
  if (ms < 0) {
    reg.cv.wait(lock, released);
    return false;
  }
  // wait_for with a predicate returns the predicate's value, so the negation is true only when the
  // time ran out without a release.
  return !reg.cv.wait_for(lock, std::chrono::milliseconds(ms), released);
}

std::string hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", value);
  return buf;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Returns a reference to the member object, creating it when missing; a member that exists but is
// not an object is replaced by an empty object and its value is lost.
json::Value& objectMember(json::Value& parent, const std::string& key) {
  const json::Value* existing = parent.find(key);
  if (existing != nullptr && existing->kind() == json::ValueKind::Object) {
    return parent.set(key, *existing);  // the same shared object
  }
  return parent.set(key, json::Value::object());
}

// The built-in texts of the Windows errors the simulation produces itself,
// with the line break FormatMessage leaves at the end.
std::optional<std::string> builtInErrorText(uint32_t code) {
  switch (code) {
    case 5: return "Access is denied.\r\n";
    case 13: return "The data is invalid.\r\n";
    case 31: return "A device attached to the system is not functioning.\r\n";
    case 87: return "The parameter is incorrect.\r\n";
    case 122: return "The data area passed to a system call is too small.\r\n";
    case 1167: return "The device is not connected.\r\n";
    case 1460: return "This operation returned because the timeout period expired.\r\n";
    default: return std::nullopt;
  }
}

// The register as the monitor shows it now, applying a written input whose
// time has come. Under the state lock; true when state changed.
bool effectiveRegister(json::Value& state, const SimMonitor& m, uint8_t code, int64_t now, SimRegister& out) {
  // Reads in three layers: a pending input that is due is first written into the state, then the
  // fixture's register gives the defaults, then a "current" stored in the state overrides them. If
  // the code is in neither place, out is left as the caller made it. Example: an input written at
  // t=1000 with inputEffectMs 500 has due_ms 1500; a read at 1400 still shows the old input, a
  // read at 1500 moves it into vcp and clears pending_input.
  bool changed = false;
  json::Value& mon = objectMember(objectMember(state, "monitors"), m.stateKey);
  json::Value& vcp = objectMember(mon, "vcp");
  if (const json::Value* pending = mon.find("pending_input")) {
    const json::Value* due = pending->find("due_ms");
    const json::Value* value = pending->find("value");
    if (due != nullptr && value != nullptr && due->intValue() <= now) {
      objectMember(vcp, std::to_string(kInputSelect)).set("current", value->intValue());
      // A null value replaces the pending entry, so the same input is not applied again.
      mon.set("pending_input", json::Value());
      changed = true;
    }
  }
  auto it = m.registers.find(code);
  if (it != m.registers.end()) out = it->second;
  if (const json::Value* reg = vcp.find(std::to_string(code))) {
    if (const json::Value* current = reg->find("current")) out.current = static_cast<uint32_t>(current->intValue());
  }
  return changed;
}

class SimMonitorPort final : public display::IMonitorPort {
 public:
  explicit SimMonitorPort(std::optional<std::filesystem::path> fixturePath) : path_(std::move(fixturePath)) {
    reload();
  }

  // The Windows backend's logic runs unchanged over simulated monitors; the
  // name says so wherever the backend is shown.
  std::string backendName() const override { return "sim-dxva2"; }

  // The only method besides the constructor that reloads, so fixture edits take effect at the next
  // enumeration of display paths.
  display::PortDisplayPaths displayPaths() override {
    reload();
    auto fixture = snapshot();
    // The event line is written as ok before the fault check, so a simulated display-configuration
    // failure still journals "ok".
    event(*fixture, "display_paths", "", "ok");
    display::PortDisplayPaths reply;
    switch (fixture->displayConfigFault) {
      case SimMonitorFixture::DisplayConfigFault::bufferSizes:
        reply.failure = display::PortDisplayPaths::Failure::bufferSizes;
        reply.systemError = fixture->displayConfigError;
        return reply;
      case SimMonitorFixture::DisplayConfigFault::query:
        reply.failure = display::PortDisplayPaths::Failure::queryDisplayConfig;
        reply.systemError = fixture->displayConfigError;
        return reply;
      case SimMonitorFixture::DisplayConfigFault::none:
        break;
    }
    for (const SimMonitor& m : fixture->monitors) {
      display::PortDisplayPath path;
      path.sourceDeviceName = m.sourceDeviceName;
      // A failing target query leaves only the source name set, with targetQueryOk false and the
      // target fields empty.
      if (!m.targetQueryFails) {
        path.targetQueryOk = true;
        path.monitorDevicePath = m.devicePath;
        path.friendlyName = m.friendlyName;
        path.outputTechnology = m.outputTechnology;
        path.edidIdsValid = m.edidIdsValid;
        path.edidManufacturerId = m.edidManufacturerId;
        path.edidProductCode = m.edidProductCode;
      }
      reply.paths.push_back(std::move(path));
    }
    return reply;
  }

  // Handles are stable across calls: the first time a lower-case source name is seen it takes the
  // next number, later calls reuse it. Sources are also deduplicated within one call, so monitors
  // on "DISPLAY1" and "display1" give a single GDI monitor with the first one's GDI device name.
  std::vector<display::PortGdiMonitor> gdiMonitors() override {
    auto fixture = snapshot();
    std::vector<display::PortGdiMonitor> list;
    std::set<std::string> seen;
    std::lock_guard lock(mutex_);
    for (const SimMonitor& m : fixture->monitors) {
      if (!m.gdiMonitor) continue;
      const std::string key = lower(m.sourceDeviceName);
      if (!seen.insert(key).second) continue;
      auto [it, fresh] = gdiHandles_.emplace(key, nextGdi_);
      if (fresh) ++nextGdi_;
      list.push_back(display::PortGdiMonitor{it->second, m.gdiDeviceName});
    }
    return list;
  }

  std::vector<std::string> activeMonitorDeviceIds(const std::string& sourceDeviceName) override {
    auto fixture = snapshot();
    std::vector<std::string> ids;
    for (const SimMonitor& m : fixture->monitors) {
      // Source names are compared without regard to ASCII case.
      if (m.activeDevice && lower(m.sourceDeviceName) == lower(sourceDeviceName)) ids.push_back(m.deviceId);
    }
    return ids;
  }

  display::PortRegistryEdid registryEdid(const std::string& monitorDevicePath, uint32_t maxBytes) override {
    auto fixture = snapshot();
    display::PortRegistryEdid reply;
    const SimMonitor* found = nullptr;
    for (const SimMonitor& m : fixture->monitors) {
      // The loop keeps going after a match, so with duplicate device paths the last matching
      // monitor is used.
      if (lower(m.devicePath) == lower(monitorDevicePath)) found = &m;
    }
    // The class-devices failure is checked before the not-found case, but only for a monitor that
    // was found.
    if (found != nullptr && found->registryEdid == SimRegistryEdid::classDevsFails) {
      reply.failure = display::PortRegistryEdid::Failure::classDevs;
      reply.systemError = found->registryError;
      return reply;
    }
    if (found == nullptr || found->registryEdid == SimRegistryEdid::interfaceMissing) {
      reply.failure = display::PortRegistryEdid::Failure::interfaceNotFound;
      return reply;
    }
    switch (found->registryEdid) {
      case SimRegistryEdid::detailFails:
        reply.failure = display::PortRegistryEdid::Failure::interfaceDetail;
        reply.systemError = found->registryError;
        return reply;
      case SimRegistryEdid::keyInaccessible:
        reply.failure = display::PortRegistryEdid::Failure::registryKey;
        return reply;
      case SimRegistryEdid::valueMissing:
        return reply;
      default:
        break;
    }
    if (found->edid.empty()) return reply;  // no EDID value
    reply.valueFound = true;
    reply.valueType = found->edidValueType;
    reply.valueSize = static_cast<uint32_t>(found->edid.size());
    // An EDID larger than maxBytes still reports valueFound and its full size, but no bytes; for
    // example 256 bytes with maxBytes 128 gives valueSize 256 and valueRead false.
    if (reply.valueSize <= maxBytes) {
      reply.valueRead = true;
      reply.bytes = found->edid;
    }
    return reply;
  }

  display::PortPhysicalMonitors physicalMonitors(GdiMonitorHandle gdi) override {
    auto fixture = snapshot();
    display::PortPhysicalMonitors reply;
    std::string source;
    {
      std::lock_guard lock(mutex_);
      // Reverse lookup of the handle; an unknown handle leaves source empty, which matches only
      // monitors whose source name is empty.
      for (const auto& [key, handle] : gdiHandles_) {
        if (handle == gdi) source = key;
      }
    }
    std::vector<const SimMonitor*> group;
    const SimMonitor* spec = nullptr;
    for (const SimMonitor& m : fixture->monitors) {
      if (lower(m.sourceDeviceName) != source) continue;
      group.push_back(&m);
      // The first monitor of the group with physicalSet supplies the count, count failure and list
      // error for the whole group.
      if (spec == nullptr && m.physicalSet) spec = &m;
    }
    const std::string first = group.empty() ? std::string() : group.front()->id;
    if (group.empty() || (spec != nullptr && spec->physicalCountFails)) {
      event(*fixture, "physical_monitors", first, "count fails");
      return reply;
    }
    reply.countOk = true;
    // An explicit count may differ from the group size; a set count of 0 is honoured and returns
    // with countOk but no list.
    reply.count = spec != nullptr && spec->physicalCount ? *spec->physicalCount
                                                         : static_cast<uint32_t>(group.size());
    if (reply.count == 0) {
      event(*fixture, "physical_monitors", first, "count 0");
      return reply;
    }
    if (spec != nullptr && spec->physicalError) {
      reply.systemError = *spec->physicalError;
      event(*fixture, "physical_monitors", first, "error " + hex32(reply.systemError));
      return reply;
    }
    reply.listOk = true;
    std::lock_guard lock(mutex_);
    // Every call makes new handles, even for monitors already handed out. When the count exceeds
    // the group, for example 3 with two monitors, the extra handles get an empty monitor id.
    for (uint32_t i = 0; i < reply.count; ++i) {
      const PhysicalMonitorHandle handle = nextHandle_++;
      handles_[handle].monitorId = i < group.size() ? group[i]->id : std::string();
      reply.handles.push_back(handle);
    }
    event(*fixture, "physical_monitors", first, "ok " + std::to_string(reply.count));
    return reply;
  }

  // A handle is erased even while a call on it is in flight; that call's destructor then finds no
  // entry and skips its own decrement.
  void destroyPhysicalMonitors(const std::vector<PhysicalMonitorHandle>& handles) override {
    auto fixture = snapshot();
    std::vector<std::string> problems;
    {
      std::lock_guard lock(mutex_);
      for (PhysicalMonitorHandle h : handles) {
        auto it = handles_.find(h);
        if (it == handles_.end()) {
          problems.push_back("physical-monitor handle " + std::to_string(h) +
                             " destroyed twice or never made");
          continue;
        }
        if (it->second.inFlight > 0) {
          problems.push_back("physical-monitor handle " + std::to_string(h) + " of monitor \"" +
                             it->second.monitorId + "\" destroyed while a DDC/CI call on it was in flight");
        }
        handles_.erase(it);
      }
    }
    event(*fixture, "destroy", "", "ok " + std::to_string(handles.size()));
    // Violations are reported after mutex_ is released, since reporting journals and takes the
    // registry lock.
    for (const std::string& p : problems) violation(*fixture, p);
  }

  display::PortCapabilitiesLength capabilitiesLength(PhysicalMonitorHandle handle) override {
    Call call(*this, handle, "capabilities_length", std::nullopt, std::nullopt);
    display::PortCapabilitiesLength reply;
    if (!call.begin(reply)) return call.end(reply);
    const SimMonitor& m = *call.monitor;
    // The fault chosen here is stored on the handle for the capabilities string call that follows,
    // so both calls of one query see the same fault.
    std::optional<SimFault> f = selectFault(call, m.capabilitiesFaults, "capabilities", std::nullopt);
    {
      std::lock_guard lock(mutex_);
      auto it = handles_.find(handle);
      if (it != handles_.end()) it->second.capabilitiesFault = f;
    }
    if (!call.before(reply, f)) return call.end(reply);
    // A refusal is the monitor's reply too, and comes as late as any other.
    if (f && f->lengthError) return call.end(call.after(fail(reply, *f->lengthError), f));
    if (!m.capabilities) return call.end(call.after(fail(reply, kInvalidCapabilitiesString), f));
    reply.ok = true;
    // Without an overriding length the size includes one byte for the terminating NUL; a
    // 10-character string gives 11.
    reply.length = f && f->length ? *f->length : static_cast<uint32_t>(m.capabilities->size() + 1);
    call.after(reply, f);
    return call.end(reply);
  }

  // Takes, and clears, the fault that the last length query stored on this handle; without a prior
  // length query no fault applies. Hang, late reply and off-input silence are not simulated here,
  // because before and after are not called.
  display::PortCapabilitiesReply capabilitiesString(PhysicalMonitorHandle handle, uint32_t length) override {
    Call call(*this, handle, "capabilities", std::nullopt, length);
    display::PortCapabilitiesReply reply;
    if (!call.begin(reply)) return call.end(reply);
    const SimMonitor& m = *call.monitor;
    std::optional<SimFault> f;
    {
      std::lock_guard lock(mutex_);
      auto it = handles_.find(handle);
      if (it != handles_.end()) f = std::exchange(it->second.capabilitiesFault, std::nullopt);
    }
    if (!m.ddc) return call.end(fail(reply, kI2cDeviceDoesNotExist));
    if (f && f->error) return call.end(fail(reply, *f->error));
    if (!m.capabilities) return call.end(fail(reply, kInvalidCapabilitiesString));
    reply.ok = true;
    // The buffer is always length bytes long: with 10 characters and length 11 it ends in one NUL,
    // with length 4 it holds only the first 4 characters and no NUL.
    reply.buffer.assign(length, '\0');
    reply.buffer.replace(0, std::min<std::size_t>(length, m.capabilities->size()), *m.capabilities, 0,
                         std::min<std::size_t>(length, m.capabilities->size()));
    return call.end(reply);
  }

  display::PortVcpReply getVcp(PhysicalMonitorHandle handle, uint8_t code) override {
    Call call(*this, handle, "read", code, std::nullopt);
    display::PortVcpReply reply;
    if (!call.begin(reply)) return call.end(reply);
    const SimMonitor& m = *call.monitor;
    std::optional<SimFault> f = selectFault(call, m.readFaults, "read", code);
    if (!call.before(reply, f)) return call.end(reply);
    if (f && f->error) {
      call.after(reply, f);
      return call.end(fail(reply, *f->error));
    }
    // The monitor's answer that it has no such code is a reply like any other.
    if (m.registers.count(code) == 0) return call.end(call.after(fail(reply, kVcpNotSupported), f));
    SimRegister reg;
    const int64_t now = simNowMs();
    core::Status st = withSimState(call.fixture->stateFile, [&](json::Value& state) {
      return effectiveRegister(state, m, code, now, reg);
    });
    // A state file that cannot be used comes back as system error 31, whose built-in text reads
    // that a device attached to the system is not functioning.
    if (!st) return call.end(fail(reply, 31));
    reply.ok = true;
    reply.codeType = static_cast<int32_t>(reg.momentary ? display::VcpCodeType::momentary
                                                        : display::VcpCodeType::setParameter);
    reply.current = reg.current;
    reply.maximum = reg.maximum;
    call.after(reply, f);
    return call.end(reply);
  }

  display::PortCall setVcp(PhysicalMonitorHandle handle, uint8_t code, uint32_t value) override {
    Call call(*this, handle, "write", code, value);
    display::PortCall reply;
    if (!call.begin(reply)) return call.end(reply);
    const SimMonitor& m = *call.monitor;
    std::optional<SimFault> f = selectFault(call, m.writeFaults, "write", code);
    if (!call.before(reply, f)) return call.end(reply);
    if (f && f->error) {
      call.after(reply, f);
      return call.end(fail(reply, *f->error));
    }
    if (m.registers.count(code) == 0) return call.end(call.after(fail(reply, kVcpNotSupported), f));
    const int64_t now = simNowMs();
    core::Status st = withSimState(call.fixture->stateFile, [&](json::Value& state) {
      SimRegister ignored;
      // A due pending input is applied first, so a new write is not undone later by an older
      // pending one.
      effectiveRegister(state, m, code, now, ignored);
      json::Value& mon = objectMember(objectMember(state, "monitors"), m.stateKey);
      // Only an input-select write with a nonzero inputEffectMs is deferred; with a positive value
      // it takes effect inputEffectMs later, and every other write takes effect at once.
      if (code == kInputSelect && m.inputEffectMs != 0) {
        if (m.inputEffectMs < 0) return true;  // accepted, never acted on
        json::Value pending = json::Value::object();
        pending.set("value", static_cast<int64_t>(value));
        pending.set("due_ms", now + m.inputEffectMs);
        mon.set("pending_input", pending);
        return true;
      }
      objectMember(objectMember(mon, "vcp"), std::to_string(code)).set("current", static_cast<int64_t>(value));
      return true;
    });
    if (!st) return call.end(fail(reply, 31));
    reply.ok = true;
    call.after(reply, f);
    return call.end(reply);
  }

  std::optional<std::string> systemErrorText(uint32_t code) override {
    auto fixture = snapshot();
    auto it = fixture->errorTexts.find(code);
    // Texts from the fixture take precedence over the built-in ones; codes in neither give no
    // text.
    if (it != fixture->errorTexts.end()) return it->second;
    return builtInErrorText(code);
  }

 private:
  struct HandleState {
    std::string monitorId;  // empty: a handle with no monitor behind it
    // Calls on this handle now running; nonzero at destroy time is reported as a violation.
    int inFlight = 0;
    std::optional<SimFault> capabilitiesFault;  // chosen by the length query for the reply
  };

  template <class R>
  static R& fail(R& reply, uint32_t error) {
    reply.ok = false;
    reply.systemError = error;
    return reply;
  }

  // One DDC/CI call: counted in flight (for the release at teardown and the
  // destroy check) and journaled from start to end.
  class Call {
   public:
    Call(SimMonitorPort& port, PhysicalMonitorHandle handle, const char* op, std::optional<uint8_t> code,
         std::optional<uint32_t> value)
        : port_(port), handle_(handle), op_(op), seq_(callRegistry().seq.fetch_add(1) + 1) {
      {
        CallRegistry& reg = callRegistry();
        std::lock_guard lock(reg.mutex);
        ++reg.inFlight;
        epoch_ = reg.releaseEpoch;
      }
      // The call keeps its own snapshot, so monitor stays valid even if displayPaths swaps in a
      // new fixture while this call runs.
      fixture = port_.snapshot();
      {
        std::lock_guard lock(port_.mutex_);
        auto it = port_.handles_.find(handle_);
        if (it != port_.handles_.end()) {
          ++it->second.inFlight;
          counted_ = true;
          monitorId_ = it->second.monitorId;
          known_ = true;
        }
      }
      for (const SimMonitor& m : fixture->monitors) {
        // A handle found in the map but whose monitor id matches no monitor of this snapshot
        // leaves monitor null; begin then answers kMonitorNoLongerExists.
        if (known_ && m.id == monitorId_) monitor = &m;
      }
      json::Value line = json::Value::object();
      line.set("pid", static_cast<int64_t>(::getpid()));
      line.set("seq", seq_);
      line.set("computer", fixture->computer);
      line.set("op", op_);
      line.set("monitor", monitorId_);
      if (code) line.set("code", static_cast<int64_t>(*code));
      if (value) line.set("value", static_cast<int64_t>(*value));
      line.set("phase", "start");
      line.set("t_ms", simNowMs());
      port_.journal(*fixture, line);
    }

    ~Call() {
      json::Value line = json::Value::object();
      line.set("pid", static_cast<int64_t>(::getpid()));
      line.set("seq", seq_);
      line.set("phase", "end");
      line.set("t_ms", simNowMs());
      // Stays "ok" unless end was called with a failing or released reply.
      line.set("result", result_);
      port_.journal(*fixture, line);
      if (counted_) {
        std::lock_guard lock(port_.mutex_);
        auto it = port_.handles_.find(handle_);
        if (it != port_.handles_.end()) --it->second.inFlight;
      }
      CallRegistry& reg = callRegistry();
      {
        std::lock_guard lock(reg.mutex);
        --reg.inFlight;
      }
      // Waiters are notified after the registry lock is dropped; releaseHungMonitorCalls rechecks
      // inFlight when woken.
      reg.cv.notify_all();
    }

    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The handle reaches a monitor of the current fixture.
    template <class R>
    bool begin(R& reply) {
      if (!known_) {
        fail(reply, kInvalidPhysicalMonitorHandle);
        return false;
      }
      if (monitor == nullptr) {
        fail(reply, kMonitorNoLongerExists);
        return false;
      }
      return true;
    }

    // What happens before the monitor acts: a hang, nobody on the bus, a
    // monitor that went silent because it shows another input.
    template <class R>
    bool before(R& reply, const std::optional<SimFault>& f) {
      // A hang that runs its full time without a release lets the call go on as normal; only a
      // release turns it into a timeout.
      if (f && f->hangMs != 0 && !simWait(f->hangMs, epoch_)) {
        released_ = true;
        fail(reply, kErrorTimeout);
        return false;
      }
      if (!monitor->ddc) {
        fail(reply, kI2cDeviceDoesNotExist);
        return false;
      }
      if (monitor->input && monitor->offInput) {
        SimRegister input;
        const int64_t now = simNowMs();
        const SimMonitor& m = *monitor;
        core::Status st = withSimState(fixture->stateFile, [&](json::Value& state) {
          return effectiveRegister(state, m, kInputSelect, now, input);
        });
        // Only the low byte is compared, so the monitor goes silent whenever the shown input
        // differs from its own input in that byte. If the state cannot be read, the check is
        // skipped and the call proceeds.
        if (st && (input.current & 0xFF) != (*monitor->input & 0xFF)) {
          const SimFault& off = *monitor->offInput;
          if (off.hangMs != 0 && !simWait(off.hangMs, epoch_)) released_ = true;
          // Without its own error, a silent monitor answers as if no device were on the bus.
          fail(reply, released_ ? kErrorTimeout : off.error.value_or(kI2cDeviceDoesNotExist));
          return false;
        }
      }
      return true;
    }

    // A late reply: the monitor has acted, the answer takes its time.
    template <class R>
    R& after(R& reply, const std::optional<SimFault>& f) {
      // A release during the delay overwrites the reply with a timeout, even one already marked
      // ok.
      if (f && f->delayMs != 0 && !simWait(f->delayMs, epoch_)) {
        released_ = true;
        fail(reply, kErrorTimeout);
      }
      return reply;
    }

    template <class R>
    R& end(R& reply) {
      // A released call is journaled as "released" whatever the reply holds.
      result_ = released_ ? "released" : reply.ok ? "ok" : "error " + hex32(reply.systemError);
      return reply;
    }

    std::shared_ptr<const SimMonitorFixture> fixture;
    const SimMonitor* monitor = nullptr;

   private:
    SimMonitorPort& port_;
    PhysicalMonitorHandle handle_;
    const char* op_;
    int64_t seq_;
    uint64_t epoch_ = 0;
    bool counted_ = false;
    bool known_ = false;
    bool released_ = false;
    std::string monitorId_;
    std::string result_ = "ok";
  };

  // The first fault of the list that applies to this call; a fault with a
  // count uses one of its times (counted across processes).
  std::optional<SimFault> selectFault(const Call& call, const std::vector<SimFault>& faults, const char* op,
                                      std::optional<uint8_t> code) {
    const SimMonitorFixture& fixture = *call.fixture;
    for (std::size_t i = 0; i < faults.size(); ++i) {
      const SimFault& f = faults[i];
      // A fault listing codes applies only to calls with one of those codes; capabilities calls
      // pass no code, so such faults never apply to them.
      if (!f.codes.empty() && (!code || std::find(f.codes.begin(), f.codes.end(), *code) == f.codes.end())) {
        continue;
      }
      // A negative times applies on every call and touches no state.
      if (f.times < 0) return f;
      bool applies = false;
      // Uses are counted per computer, monitor, operation and fault index. With times 2 the first
      // two matching calls get the fault and later ones fall through to the next fault in the
      // list. Requires call.monitor to be set, so it is only used after begin succeeded.
      const std::string key = fixture.computer + "|" + call.monitor->id + "|" + op + "|" + std::to_string(i);
      core::Status st = withSimState(fixture.stateFile, [&](json::Value& state) {
        json::Value& uses = objectMember(state, "fault_uses");
        const json::Value* used = uses.find(key);
        const int64_t n = used == nullptr ? 0 : used->intValue();
        if (n >= f.times) return false;
        uses.set(key, n + 1);
        applies = true;
        return true;
      });
      // If the state file cannot be used, the fault is treated as used up and skipped.
      if (st && applies) return f;
    }
    return std::nullopt;
  }

  void reload() {
    // Without a fixture path the port keeps the fixture it has, creating an empty one only the
    // first time.
    if (!path_) {
      std::lock_guard lock(mutex_);
      if (!fixture_) fixture_ = std::make_shared<SimMonitorFixture>();
      return;
    }
    // Loading runs outside the lock, and only the swap of the pointer is locked.
    core::Result<SimMonitorFixture> loaded = loadSimMonitorFixture(*path_);
    std::lock_guard lock(mutex_);
    if (loaded) {
      fixture_ = std::make_shared<SimMonitorFixture>(std::move(*loaded));
      // Clearing the remembered error means the same error, should it come back after a good load,
      // is logged again.
      lastError_.clear();
      return;
    }
    // A broken fixture shows no monitors; said once, not at every enumeration.
    fixture_ = std::make_shared<SimMonitorFixture>();
    if (loaded.error() != lastError_) {
      lastError_ = loaded.error();
      core::log(core::LogLevel::Error, "monitor", "Simulated monitors: " + lastError_);
      std::fprintf(stderr, "Simulated monitors: %s\n", lastError_.c_str());
    }
  }

  // Returns a shared pointer, so a caller holding it keeps that fixture and its SimMonitor objects
  // alive across a reload.
  std::shared_ptr<const SimMonitorFixture> snapshot() const {
    std::lock_guard lock(mutex_);
    return fixture_;
  }

  void journal(const SimMonitorFixture& fixture, const json::Value& line) const {
    // Without a journal file, journaling does nothing.
    if (fixture.journalFile.empty()) return;
    appendSimJournal(fixture.journalFile, line);
  }

  void event(const SimMonitorFixture& fixture, const char* op, const std::string& monitor,
             const std::string& result) const {
    json::Value line = json::Value::object();
    line.set("pid", static_cast<int64_t>(::getpid()));
    line.set("seq", callRegistry().seq.fetch_add(1) + 1);
    line.set("computer", fixture.computer);
    line.set("op", op);
    line.set("monitor", monitor);
    line.set("phase", "event");
    line.set("t_ms", simNowMs());
    line.set("result", result);
    journal(fixture, line);
  }

  void violation(const SimMonitorFixture& fixture, const std::string& text) const {
    {
      CallRegistry& reg = callRegistry();
      std::lock_guard lock(reg.mutex);
      reg.violations.push_back(text);
    }
    std::fprintf(stderr, "Simulated monitors: VIOLATION: %s\n", text.c_str());
    // A violation is kept for takeSimMonitorViolations, printed to stderr and journaled as an
    // event.
    event(fixture, "violation", "", text);
  }

  std::optional<std::filesystem::path> path_;
  mutable std::mutex mutex_;
  std::shared_ptr<const SimMonitorFixture> fixture_;
  std::string lastError_;
  std::map<std::string, GdiMonitorHandle> gdiHandles_;  // lower-case source name
  // The next GDI handle to hand out; counts up by one for each new source name.
  GdiMonitorHandle nextGdi_ = 0x100;
  std::map<PhysicalMonitorHandle, HandleState> handles_;
  // The next physical-monitor handle; counts up by one for each handle made and is never reused.
  PhysicalMonitorHandle nextHandle_ = 0x1000;
};

}  // namespace

std::unique_ptr<display::IMonitorPort> makeSimMonitorPort(std::filesystem::path fixturePath) {
  return std::make_unique<SimMonitorPort>(std::move(fixturePath));
}

std::unique_ptr<display::IMonitorPort> makeEmptySimMonitorPort() {
  return std::make_unique<SimMonitorPort>(std::nullopt);
}

bool releaseHungMonitorCalls(std::chrono::milliseconds waitLimit) {
  CallRegistry& reg = callRegistry();
  std::unique_lock lock(reg.mutex);
  // The epoch bump releases every call that started before it and is waiting in a hang or delay.
  // The return value tells whether all calls, hung or not, finished within waitLimit.
  ++reg.releaseEpoch;
  reg.cv.notify_all();
  return reg.cv.wait_for(lock, waitLimit, [&] { return reg.inFlight == 0; });
}

int simMonitorCallsInFlight() {
  CallRegistry& reg = callRegistry();
  std::lock_guard lock(reg.mutex);
  return reg.inFlight;
}

std::vector<std::string> takeSimMonitorViolations() {
  CallRegistry& reg = callRegistry();
  std::lock_guard lock(reg.mutex);
  // Hands the collected violations to the caller and empties the list.
  return std::exchange(reg.violations, {});
}

// Reads a register as a read call would, applying a due pending input, but without a port, handle,
// fault or journal line; an unknown monitor id fails.
core::Result<SimRegister> readSimRegister(const SimMonitorFixture& fixture, const std::string& monitorId,
                                          uint8_t code) {
  for (const SimMonitor& m : fixture.monitors) {
    if (m.id != monitorId) continue;
    SimRegister reg;
    const int64_t now = simNowMs();
    core::Status st = withSimState(fixture.stateFile, [&](json::Value& state) {
      return effectiveRegister(state, m, code, now, reg);
    });
    if (!st) return core::fail(st.error());
    return reg;
  }
  return core::fail("no simulated monitor \"" + monitorId + "\"");
}

}  // namespace zorvane::platform::sim

namespace zorvane::display {

// Without ZV_SIM_MONITORS there are no monitors.
std::unique_ptr<IMonitorPort> makeMonitorPort() {
  const char* fixture = std::getenv("ZV_SIM_MONITORS");
  // An empty value counts as unset and gives a port with no monitors.
  if (fixture == nullptr || fixture[0] == '\0') return platform::sim::makeEmptySimMonitorPort();
  return platform::sim::makeSimMonitorPort(fixture);
}

}  // namespace zorvane::display
