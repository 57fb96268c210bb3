#pragma once
// The Windows monitor backend: monitors from the display configuration, EDID
// from the monitor device's registry key, DDC/CI handles from dxva2, and the
// three DDC/CI calls run with time limits. All of it is logic over the
// monitor port (monitor_port.h), so it runs unchanged over the dxva2 port on
// Windows and over simulated monitors on Linux.
//
// Ids are "win:<generation>:<position>": every enumeration starts a new
// generation, so a record of an older enumeration is recognised as stale
// without keeping it. A call that outlives its limit is abandoned on its own
// thread (dxva2 calls cannot be cancelled) and its monitor is fenced off
// until the next enumeration.
//
// Threads: any thread may call the DDC/CI operations, also at once on
// different monitors; the backend's mutex is never held across a blocking
// call. An enumeration destroys the handles of the one before, so callers
// must not enumerate while a call on this backend is still waiting for its
// reply (the DDC worker serves one request at a time; the application goes
// through the subprocess backend). Handles still in use by an abandoned call
// are kept alive by that call and destroyed when it finally returns.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "display/src/backends/monitor_port.h"
#include "display/src/backends/run_with_timeout.h"
#include "zorvane/display/monitor_backend.h"

namespace zorvane::display::windows {

struct WindowsBackendOptions {
  std::chrono::milliseconds capabilitiesLimit{6000};
  std::chrono::milliseconds readLimit{2000};
  std::chrono::milliseconds writeLimit{2000};
  // Abandoned calls still running: past either cap a call fails at once
  // instead of leaving one more thread blocked on a dead monitor.
  int maxAbandonedPerConnection = 2;
  int maxAbandonedTotal = 16;
  // Starts the call threads; empty means a detached std::thread.
  ThreadLauncher launcher;
};

// The physical-monitor handles the port returned for one GDI monitor. The
// handles are destroyed when the last owner lets go: the enumeration that
// made them, or an abandoned call still blocked on one of them.
struct PhysicalMonitorGroup {
  PhysicalMonitorGroup(std::shared_ptr<IMonitorPort> port, std::vector<PhysicalMonitorHandle> handles);
  ~PhysicalMonitorGroup();
  PhysicalMonitorGroup(const PhysicalMonitorGroup&) = delete;
  PhysicalMonitorGroup& operator=(const PhysicalMonitorGroup&) = delete;

  std::shared_ptr<IMonitorPort> port;
  std::vector<PhysicalMonitorHandle> handles;
};

// The DDC/CI handle chosen for one monitor id of the last enumeration.
struct MonitorHandle {
  std::string id;
  PhysicalMonitorHandle handle = 0;
  std::string connectionPath;
  std::shared_ptr<PhysicalMonitorGroup> group;
};

class AbandonedCalls;

class WindowsMonitorBackend final : public IMonitorBackend {
 public:
  explicit WindowsMonitorBackend(std::unique_ptr<IMonitorPort> port, WindowsBackendOptions options = {});
  ~WindowsMonitorBackend() override;
  WindowsMonitorBackend(const WindowsMonitorBackend&) = delete;
  WindowsMonitorBackend& operator=(const WindowsMonitorBackend&) = delete;

  std::string backendName() const override;
  std::string platformName() const override;
  std::vector<MonitorInfo> enumerateMonitors() override;
  CapabilitiesResult readCapabilitiesString(const MonitorInfo& monitor) override;
  VcpResult readVcp(const MonitorInfo& monitor, uint8_t vcpCode) override;
  OperationResult writeVcp(const MonitorInfo& monitor, uint8_t vcpCode, uint16_t value) override;
  std::vector<std::string> knownLimitations() const override;

  // Lets go of the handles of the last enumeration and forgets the hung marks.
  void releaseHandles();

  // Abandoned calls whose thread is still blocked.
  int abandonedCalls() const;

 private:
  struct Resolved {
    PhysicalMonitorHandle handle = 0;
    std::string connectionPath;
    std::shared_ptr<PhysicalMonitorGroup> group;
  };

  // The handle of a monitor id, or nothing with the reason in status.
  std::optional<Resolved> resolveHandle(const std::string& id, DdcStatus& status);
  void markHung(const std::string& id);
  // "win:<generation>:", the start of every id of the current enumeration;
  // under the mutex.
  std::string idPrefix() const;
  // Enumeration: the DDC/CI handle of one monitor, under the mutex.
  void acquireHandle(MonitorInfo& info, GdiMonitorHandle gdi, const PortDisplayPath& path);

  template <class Out, class F>
  std::optional<Out> callWithLimit(const MonitorInfo& monitor, std::chrono::milliseconds limit,
                                   std::string_view timeoutText, DdcStatus& status, F&& call);

  std::shared_ptr<IMonitorPort> port_;
  WindowsBackendOptions options_;
  std::shared_ptr<AbandonedCalls> abandoned_;

  mutable std::mutex mutex_;  // guards the members below
  std::vector<std::shared_ptr<PhysicalMonitorGroup>> groups_;
  std::vector<MonitorHandle> handles_;
  std::set<std::string> hungIds_;
  uint32_t generation_ = 0;
};

// The backend over this OS's monitor port.
std::unique_ptr<IMonitorBackend> makeWindowsMonitorBackend();
std::unique_ptr<IMonitorBackend> makeWindowsMonitorBackend(std::unique_ptr<IMonitorPort> port,
                                                           WindowsBackendOptions options);

// --- The pieces, exposed for their tests -----------------------------------

// Connector kind and built-in flag of an output technology; may append one
// text to notes.
ConnectorType connectorFromOutputTechnology(int32_t outputTechnology, bool& builtIn,
                                            std::vector<std::string>& notes);

// The active display paths; failures of the query become texts in warnings.
std::vector<PortDisplayPath> queryDisplayPaths(IMonitorPort& port, std::vector<std::string>& warnings);

// The registry EDID of a monitor device path; failures become texts.
std::vector<uint8_t> readRegistryEdid(IMonitorPort& port, const std::string& monitorDevicePath,
                                      std::vector<std::string>& warnings);

// The status of a failed dxva2 call: the graphics error table, else code 4
// with the system's text.
DdcStatus ddcErrorStatus(IMonitorPort& port, uint32_t systemError, std::string_view apiName);

// The system's text for an error, without trailing line breaks and spaces;
// "Win32 error <n>" when the system has none.
std::string win32ErrorText(IMonitorPort& port, uint32_t systemError);

// "6 s", "0.25 s": a time limit as the time-out texts name it.
std::string limitText(std::chrono::milliseconds limit);

// What one blocking call brings back.
struct CapabilitiesOut {
  bool succeeded = false;
  uint32_t systemError = 0;
  std::string capabilities;
};
struct VcpReadOut {
  bool succeeded = false;
  uint32_t systemError = 0;
  int32_t codeType = static_cast<int32_t>(VcpCodeType::setParameter);
  uint32_t current = 0;
  uint32_t maximum = 0;
};
struct VcpWriteOut {
  bool succeeded = false;
  uint32_t systemError = 0;
};

// The blocking calls themselves, on one physical-monitor handle.
CapabilitiesOut readCapabilitiesRaw(IMonitorPort& port, PhysicalMonitorHandle handle);
VcpReadOut readVcpRaw(IMonitorPort& port, PhysicalMonitorHandle handle, uint8_t code);
VcpWriteOut writeVcpRaw(IMonitorPort& port, PhysicalMonitorHandle handle, uint8_t code, uint16_t value);

// System error values of the graphics errors the table knows.
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorGraphicsI2cNotSupported = 0xC0262580;
inline constexpr uint32_t kErrorGraphicsI2cDeviceDoesNotExist = 0xC0262581;
inline constexpr uint32_t kErrorGraphicsDdcciVcpNotSupported = 0xC0262584;
inline constexpr uint32_t kErrorGraphicsInvalidPhysicalMonitorHandle = 0xC026258C;
inline constexpr uint32_t kErrorGraphicsMonitorNoLongerExists = 0xC026258D;

}  // namespace zorvane::display::windows
