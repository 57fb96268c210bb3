// Enumeration of the Windows monitor backend: one record per active display
// path, with the EDID from the registry checked against what the display
// configuration says, and a DDC/CI handle from the physical monitors of the
// path's GDI monitor. Nothing here fails as a whole: every problem becomes a
// text on the monitor it concerns, and the monitor is still listed.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display/src/backends/windows_monitor_backend.h"
#include "zorvane/display/edid.h"
#include "zorvane/display/monitor_identity.h"
#include "core/src/text/ascii.h"

namespace zorvane::display::windows {
namespace {

constexpr uint32_t kRegistryBinary = 3;     // REG_BINARY
constexpr uint32_t kMaxEdidBytes = 32768;  // 256 blocks; anything longer is not an EDID

struct TechnologyRow {
  int32_t technology;
  ConnectorType connector;
  bool builtIn;
  const char* note;  // or null
};

// DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY values.
constexpr TechnologyRow kTechnologies[] = {
    {0, ConnectorType::vga, false, nullptr},                   // HD15
    {4, ConnectorType::dvi, false, nullptr},                   // DVI
    {5, ConnectorType::hdmi, false, nullptr},                  // HDMI
    {6, ConnectorType::internal, true, nullptr},               // LVDS
    {10, ConnectorType::displayport, false, nullptr},          // DISPLAYPORT_EXTERNAL
    {11, ConnectorType::embeddedDisplayport, true, nullptr},   // DISPLAYPORT_EMBEDDED
    {13, ConnectorType::internal, true, nullptr},              // UDI_EMBEDDED
    {15, ConnectorType::wireless, false, nullptr},             // MIRACAST
    {16, ConnectorType::other, false,                          // INDIRECT_WIRED
     "Indirect display (e.g. USB/DisplayLink dock): DDC/CI is usually not available through the "
     "indirect driver"},
    {17, ConnectorType::virtualDisplay, false, nullptr},       // INDIRECT_VIRTUAL
    {static_cast<int32_t>(0x80000000u), ConnectorType::internal, true, nullptr},  // INTERNAL
};

}  // namespace

ConnectorType connectorFromOutputTechnology(int32_t outputTechnology, bool& builtIn,
                                            std::vector<std::string>& notes) {
  builtIn = false;
  for (const TechnologyRow& row : kTechnologies) {
    if (row.technology != outputTechnology) continue;
    builtIn = row.builtIn;
    if (row.note != nullptr) notes.emplace_back(row.note);
    return row.connector;
  }
  notes.push_back("Output technology code " + std::to_string(outputTechnology) + " not mapped");
  return ConnectorType::other;
}

std::vector<PortDisplayPath> queryDisplayPaths(IMonitorPort& port, std::vector<std::string>& warnings) {
  PortDisplayPaths reply = port.displayPaths();
  switch (reply.failure) {
    case PortDisplayPaths::Failure::bufferSizes:
      warnings.emplace_back("GetDisplayConfigBufferSizes failed");
      return {};
    case PortDisplayPaths::Failure::queryDisplayConfig:
      warnings.push_back("QueryDisplayConfig failed: " + win32ErrorText(port, reply.systemError));
      return {};
    case PortDisplayPaths::Failure::none:
      break;
  }
  for (PortDisplayPath& path : reply.paths) {
    if (path.targetQueryOk) continue;
    warnings.emplace_back("DisplayConfigGetDeviceInfo(target) failed for a path");
    // Whatever the port left in a failed target query is not to be trusted.
    path.monitorDevicePath.clear();
    path.friendlyName.clear();
    path.outputTechnology = -1;
    path.edidIdsValid = false;
    path.edidManufacturerId = 0;
    path.edidProductCode = 0;
  }
  return std::move(reply.paths);
}

std::vector<uint8_t> readRegistryEdid(IMonitorPort& port, const std::string& monitorDevicePath,
                                      std::vector<std::string>& warnings) {
  PortRegistryEdid reply = port.registryEdid(monitorDevicePath, kMaxEdidBytes);
  switch (reply.failure) {
    case PortRegistryEdid::Failure::classDevs:
      warnings.push_back("SetupDiGetClassDevs failed: " + win32ErrorText(port, reply.systemError));
      return {};
    case PortRegistryEdid::Failure::interfaceNotFound:
      warnings.emplace_back("Monitor device interface not found for EDID lookup");
      return {};
    case PortRegistryEdid::Failure::interfaceDetail:
      warnings.push_back("SetupDiGetDeviceInterfaceDetail failed: " +
                         win32ErrorText(port, reply.systemError));
      return {};
    case PortRegistryEdid::Failure::registryKey:
      warnings.emplace_back("Monitor device registry key not accessible");
      return {};
    case PortRegistryEdid::Failure::none:
      break;
  }
  // A value of another type or an implausible size is not an EDID; the
  // monitor simply has none, which the EDID status already says.
  if (!reply.valueFound || reply.valueType != kRegistryBinary || reply.valueSize < 1 ||
      reply.valueSize > kMaxEdidBytes || !reply.valueRead) {
    return {};
  }
  if (reply.bytes.size() > reply.valueSize) reply.bytes.resize(reply.valueSize);
  return std::move(reply.bytes);
}

void WindowsMonitorBackend::releaseHandles() {
  std::vector<std::shared_ptr<PhysicalMonitorGroup>> groups;
  std::vector<MonitorHandle> handles;
  {
    std::lock_guard lock(mutex_);
    groups.swap(groups_);
    handles.swap(handles_);
    hungIds_.clear();
  }
  // Destroyed outside the mutex: a group still used by an abandoned call is
  // only let go here and destroyed by that call when it returns.
  handles.clear();
  groups.clear();
}

std::vector<MonitorInfo> WindowsMonitorBackend::enumerateMonitors() {
  releaseHandles();

  std::vector<std::string> pathWarnings;
  std::vector<PortDisplayPath> paths = queryDisplayPaths(*port_, pathWarnings);
  std::vector<PortGdiMonitor> gdiMonitors = port_->gdiMonitors();

  std::lock_guard lock(mutex_);
  std::vector<MonitorInfo> result;
  ++generation_;
  const std::string prefix = idPrefix();

  for (std::size_t n = 0; n < paths.size(); ++n) {
    const PortDisplayPath& path = paths[n];
    MonitorInfo info;
    info.backend = backendName();
    info.id = prefix + std::to_string(n);
    info.osName = path.friendlyName;
    info.sourceDeviceName = path.sourceDeviceName;
    info.connectionPath = path.monitorDevicePath;
    info.connector = connectorFromOutputTechnology(path.outputTechnology, info.builtIn, info.notes);
    info.warnings = pathWarnings;

    if (!path.monitorDevicePath.empty()) {
      info.edidBytes = readRegistryEdid(*port_, path.monitorDevicePath, info.warnings);
    }
    info.edid = parseEdid(info.edidBytes);

    // The display configuration keeps the EDID's manufacturer bytes in a
    // 16-bit field; which byte comes first has varied, so both orders count.
    const auto low = static_cast<uint8_t>(path.edidManufacturerId & 0xFF);
    const auto high = static_cast<uint8_t>(path.edidManufacturerId >> 8);
    const std::string lowFirst = pnpIdFromBytes(low, high);
    const std::string highFirst = pnpIdFromBytes(high, low);
    if (info.edid.status == EdidStatus::valid && path.edidIdsValid) {
      const bool manufacturerMatch =
          info.edid.manufacturerId == lowFirst || info.edid.manufacturerId == highFirst;
      const bool productMatch = info.edid.productCode == path.edidProductCode;
      const char* order = info.edid.manufacturerId == lowFirst    ? "low-byte-first"
                          : info.edid.manufacturerId == highFirst ? "high-byte-first"
                                                                   : "none";
      info.notes.push_back(std::string("EDID cross-check vs Windows display config: manufacturer ") +
                           (manufacturerMatch ? "match" : "MISMATCH") + " (byte order " + order +
                           "), product " + (productMatch ? "match" : "MISMATCH"));
      if (!manufacturerMatch || !productMatch) {
        info.warnings.emplace_back(
            "Registry EDID does not match Windows' display configuration for this path; EDID may be "
            "stale");
      }
    }
    if (info.edid.status != EdidStatus::valid && path.edidIdsValid) {
      info.manufacturer = lowFirst;
      info.productCode = path.edidProductCode;
      info.warnings.emplace_back("EDID unusable; manufacturer/product taken from Windows display configuration");
    }

    const std::string source = core::toLowerAscii(path.sourceDeviceName);
    const PortGdiMonitor* gdi = nullptr;
    for (const PortGdiMonitor& candidate : gdiMonitors) {
      if (core::toLowerAscii(candidate.deviceName) == source) {
        gdi = &candidate;
        break;
      }
    }
    if (gdi == nullptr) {
      if (!info.builtIn) info.warnings.emplace_back("Display path has no matching HMONITOR (inactive or virtual)");
    } else if (!info.builtIn) {
      acquireHandle(info, gdi->handle, path);
    }
    result.push_back(std::move(info));
  }

  assignMonitorIdentities(result);
  return result;
}

// Under the mutex (called from enumerateMonitors).
void WindowsMonitorBackend::acquireHandle(MonitorInfo& info, GdiMonitorHandle gdi, const PortDisplayPath& path) {
  PortPhysicalMonitors physical = port_->physicalMonitors(gdi);
  if (!physical.countOk || physical.count == 0) {
    info.warnings.emplace_back("No physical monitor handle for this display");
    return;
  }
  if (!physical.listOk) {
    info.warnings.push_back(
        "GetPhysicalMonitorsFromHMONITOR failed: " +
        ddcErrorStatus(*port_, physical.systemError, "GetPhysicalMonitorsFromHMONITOR").message);
    return;
  }
  auto group = std::make_shared<PhysicalMonitorGroup>(port_, std::move(physical.handles));
  const std::size_t count = group->handles.size();

  // One GDI monitor shows several physical monitors in clone mode. Windows
  // says nothing about which handle drives which path; the handles follow the
  // order of the source's active monitor devices, so the path's position in
  // that list picks its handle.
  const std::string target = core::toLowerAscii(path.monitorDevicePath);
  std::vector<std::string> deviceIds = port_->activeMonitorDeviceIds(path.sourceDeviceName);
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < deviceIds.size(); ++i) {
    if (core::toLowerAscii(deviceIds[i]) == target) {
      index = i;
      break;
    }
  }
  if (!index && count == 1) index = 0;

  if (index && *index < count) {
    handles_.push_back(MonitorHandle{info.id, group->handles[*index], info.connectionPath, group});
    info.ddcChannel = true;
    if (count > 1) {
      info.notes.push_back("Logical display has " + std::to_string(count) +
                           " physical monitors (clone mode); handle chosen by device order (heuristic)");
    }
  } else {
    info.warnings.emplace_back("Could not map this monitor to a physical monitor handle");
  }
  groups_.push_back(std::move(group));
}

}  // namespace zorvane::display::windows
