#pragma once
// The monitor port: the raw operating-system facts that the Windows monitor
// backend's logic (windows_monitor_backend.h) is built on, in OS-neutral types.
//
//   does:     the active display paths, the GDI monitors, the active monitor
//             device ids of a source, the registry EDID of a monitor device,
//             the physical monitors (DDC/CI handles) of a GDI monitor and
//             their destruction, the capabilities length and string, get and
//             set of one VCP feature, and the system text of an error code.
//   does not: decide anything. Ids, texts, time-outs, hung and stale marks,
//             the EDID cross-check, clone mapping and error classification
//             all live above it, so they run and are tested on every OS.
//
// Implementations: platform/win/monitors/monitor_port.cpp (dxva2,
// QueryDisplayConfig, SetupAPI) and platform/sim/monitors/monitor_port.cpp
// (simulated monitors from the fixture named by ZV_SIM_MONITORS).
//
// Threads: the DDC/CI operations (capabilities, get and set VCP) are called
// from detached call threads, possibly while the backend is being destroyed,
// so an implementation must be safe to call from any thread and is kept
// alive by shared ownership for as long as any call runs. Strings are UTF-8.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::display {

// Opaque OS handles: an HMONITOR and a physical-monitor HANDLE on Windows.
using GdiMonitorHandle = uint64_t;
using PhysicalMonitorHandle = uint64_t;

// One active path of the display configuration, as the OS reports it.
struct PortDisplayPath {
  bool targetQueryOk = false;      // the target-name query succeeded
  std::string sourceDeviceName;    // GDI device name of the source; empty when its query failed
  std::string monitorDevicePath;   // device interface path of the target
  std::string friendlyName;
  int32_t outputTechnology = -1;   // -1 when the target query failed
  bool edidIdsValid = false;
  uint16_t edidManufacturerId = 0; // as the display configuration stores it
  uint16_t edidProductCode = 0;
};

struct PortDisplayPaths {
  enum class Failure { none, bufferSizes, queryDisplayConfig };
  Failure failure = Failure::none;
  uint32_t systemError = 0;  // the result of the failed query
  std::vector<PortDisplayPath> paths;
};

struct PortGdiMonitor {
  GdiMonitorHandle handle = 0;
  std::string deviceName;
};

// Reading the "EDID" value of a monitor device's registry key. The stages
// follow the lookup: device list, device interface, interface detail,
// registry key, value.
struct PortRegistryEdid {
  enum class Failure { none, classDevs, interfaceNotFound, interfaceDetail, registryKey };
  Failure failure = Failure::none;
  uint32_t systemError = 0;  // for classDevs and interfaceDetail
  bool valueFound = false;   // the size query of the value succeeded
  uint32_t valueType = 0;    // registry value type (3 is binary)
  uint32_t valueSize = 0;    // size the first query reported
  bool valueRead = false;    // the value was read (only when its size was within the limit)
  std::vector<uint8_t> bytes;  // as many bytes as the read reported
};

struct PortPhysicalMonitors {
  bool countOk = false;  // the count query succeeded
  uint32_t count = 0;
  bool listOk = false;   // the handle query succeeded (only tried for a count above 0)
  uint32_t systemError = 0;
  std::vector<PhysicalMonitorHandle> handles;  // count entries when listOk
};

struct PortCall {
  bool ok = false;
  uint32_t systemError = 0;  // the OS error right after a failed call, else 0
};

struct PortCapabilitiesLength : PortCall {
  uint32_t length = 0;
};

struct PortCapabilitiesReply : PortCall {
  std::string buffer;  // exactly the requested length, as the OS filled it
};

// The monitor configuration API's MC_VCP_CODE_TYPE.
enum class VcpCodeType : int32_t { momentary = 0, setParameter = 1 };

struct PortVcpReply : PortCall {
  int32_t codeType = static_cast<int32_t>(VcpCodeType::setParameter);
  uint32_t current = 0;
  uint32_t maximum = 0;
};

class IMonitorPort {
 public:
  virtual ~IMonitorPort();

  // What the backend over this port calls itself (IMonitorBackend::backendName):
  // the monitors it really talks to. Also part of the identity key of a
  // monitor without an EDID, so it never changes for a given port.
  [[nodiscard]] virtual std::string backendName() const = 0;

  [[nodiscard]] virtual PortDisplayPaths displayPaths() = 0;
  [[nodiscard]] virtual std::vector<PortGdiMonitor> gdiMonitors() = 0;
  // The device ids of the active monitors of a source, in device order, as
  // the OS spells them.
  [[nodiscard]] virtual std::vector<std::string> activeMonitorDeviceIds(
      const std::string& sourceDeviceName) = 0;
  // Reads the value only when its size is at most maxBytes.
  [[nodiscard]] virtual PortRegistryEdid registryEdid(const std::string& monitorDevicePath,
                                                      uint32_t maxBytes) = 0;
  [[nodiscard]] virtual PortPhysicalMonitors physicalMonitors(GdiMonitorHandle monitor) = 0;
  virtual void destroyPhysicalMonitors(const std::vector<PhysicalMonitorHandle>& handles) = 0;

  // The blocking DDC/CI calls. They may take any time or never return.
  [[nodiscard]] virtual PortCapabilitiesLength capabilitiesLength(PhysicalMonitorHandle handle) = 0;
  [[nodiscard]] virtual PortCapabilitiesReply capabilitiesString(PhysicalMonitorHandle handle,
                                                                 uint32_t length) = 0;
  [[nodiscard]] virtual PortVcpReply getVcp(PhysicalMonitorHandle handle, uint8_t code) = 0;
  [[nodiscard]] virtual PortCall setVcp(PhysicalMonitorHandle handle, uint8_t code,
                                        uint32_t value) = 0;

  // The system's text for an error code, as it gives it; nothing when it
  // has none.
  [[nodiscard]] virtual std::optional<std::string> systemErrorText(uint32_t code) = 0;
};

// The port of this OS: dxva2 on Windows, the simulated monitors of
// ZV_SIM_MONITORS on Linux (none without the variable).
std::unique_ptr<IMonitorPort> makeMonitorPort();

}  // namespace zorvane::display
