#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// The monitor port of Windows: the display configuration (QueryDisplayConfig),
// GDI monitors, the monitor device's registry key through SetupAPI for the
// EDID, and the monitor configuration API of dxva2 for DDC/CI. Each function
// makes the OS calls and reports what they returned; every decision is made
// by the backend above the port.

#include <windows.h>
// clang-format off: setupapi.h and the monitor API need windows.h first.
#include <physicalmonitorenumerationapi.h>
#include <setupapi.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/src/backends/monitor_port.h"
#include "display/src/backends/windows_monitor_backend.h"
#include "platform/win/monitors/dxva2_declarations.h"

// The sizes the calls are documented with; a header that packed them
// differently would make the system read past the structures.
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);
static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84);
static_assert(sizeof(MONITORINFOEXW) == 104);
static_assert(sizeof(PHYSICAL_MONITOR) == 264);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

// The backend's error table and this API agree on the values.
static_assert(zorvane::display::windows::kErrorGraphicsI2cNotSupported ==
              zorvane::platform::win::kErrorGraphicsI2cNotSupported);
static_assert(zorvane::display::windows::kErrorGraphicsI2cDeviceDoesNotExist ==
              zorvane::platform::win::kErrorGraphicsI2cDeviceDoesNotExist);
static_assert(zorvane::display::windows::kErrorGraphicsDdcciVcpNotSupported ==
              zorvane::platform::win::kErrorGraphicsDdcciVcpNotSupported);
static_assert(zorvane::display::windows::kErrorGraphicsInvalidPhysicalMonitorHandle ==
              zorvane::platform::win::kErrorGraphicsInvalidPhysicalMonitorHandle);
static_assert(zorvane::display::windows::kErrorGraphicsMonitorNoLongerExists ==
              zorvane::platform::win::kErrorGraphicsMonitorNoLongerExists);
static_assert(zorvane::display::windows::kErrorInvalidData == ERROR_INVALID_DATA);
static_assert(static_cast<int>(zorvane::display::VcpCodeType::momentary) == MC_MOMENTARY);
static_assert(static_cast<int>(zorvane::display::VcpCodeType::setParameter) == MC_SET_PARAMETER);

namespace zorvane::display {
namespace {

// A null or empty input, or a conversion that yields nothing, gives "".
std::string wideToUtf8(const wchar_t* text, int length = -1) {
  if (text == nullptr || length == 0 || (length < 0 && text[0] == L'\0')) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  if (length < 0 && !out.empty() && out.back() == '\0') out.pop_back();  // the counted terminator
  return out;
}

std::wstring utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return {};
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
  return out;
}

template <std::size_t N>
std::string fixedWide(const WCHAR (&field)[N]) {
  std::size_t length = 0;
  while (length < N && field[length] != L'\0') ++length;
  return wideToUtf8(field, static_cast<int>(length));
}

HANDLE toHandle(PhysicalMonitorHandle h) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)); }

BOOL CALLBACK enumMonitorProc(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, &info)) {
    auto* list = reinterpret_cast<std::vector<PortGdiMonitor>*>(data);
    list->push_back(PortGdiMonitor{reinterpret_cast<uintptr_t>(monitor), fixedWide(info.szDevice)});
  }
  return TRUE;  // go on with the other monitors
}

class DeviceInfoList {
 public:
  explicit DeviceInfoList(HDEVINFO list) : list_(list) {}
  ~DeviceInfoList() {
    if (list_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(list_);
  }
  DeviceInfoList(const DeviceInfoList&) = delete;
  DeviceInfoList& operator=(const DeviceInfoList&) = delete;
  HDEVINFO get() const { return list_; }

 private:
  HDEVINFO list_;
};

class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() {
    if (key_ != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

class Dxva2MonitorPort final : public IMonitorPort {
 public:
  std::string backendName() const override { return "windows-dxva2"; }

  PortDisplayPaths displayPaths() override {
    PortDisplayPaths reply;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
    UINT32 pathCount = 0;
    UINT32 modeCount = 0;
    // The configuration can change between the size query and the query;
    // the query then asks for bigger buffers.
    LONG result = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 5 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
      if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS) {
        reply.failure = PortDisplayPaths::Failure::bufferSizes;
        return reply;
      }
      paths.assign(pathCount, DISPLAYCONFIG_PATH_INFO{});
      modes.assign(modeCount, DISPLAYCONFIG_MODE_INFO{});
      result = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(),
                                  nullptr);
    }
    if (result != ERROR_SUCCESS) {
      reply.failure = PortDisplayPaths::Failure::queryDisplayConfig;
      reply.systemError = static_cast<uint32_t>(result);
      return reply;
    }
    paths.resize(pathCount);

    for (const DISPLAYCONFIG_PATH_INFO& info : paths) {
      PortDisplayPath path;
      DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
      target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
      target.header.size = sizeof(target);
      target.header.adapterId = info.targetInfo.adapterId;
      target.header.id = info.targetInfo.id;
      if (DisplayConfigGetDeviceInfo(&target.header) == ERROR_SUCCESS) {
        path.targetQueryOk = true;
        path.monitorDevicePath = fixedWide(target.monitorDevicePath);
        path.friendlyName = fixedWide(target.monitorFriendlyDeviceName);
        path.outputTechnology = static_cast<int32_t>(target.outputTechnology);
        path.edidIdsValid = target.flags.edidIdsValid != 0;
        path.edidManufacturerId = target.edidManufactureId;
        path.edidProductCode = target.edidProductCodeId;
      }
      DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
      source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
      source.header.size = sizeof(source);
      source.header.adapterId = info.sourceInfo.adapterId;
      source.header.id = info.sourceInfo.id;
      if (DisplayConfigGetDeviceInfo(&source.header) == ERROR_SUCCESS) {
        path.sourceDeviceName = fixedWide(source.viewGdiDeviceName);
      }
      reply.paths.push_back(std::move(path));
    }
    return reply;
  }

  std::vector<PortGdiMonitor> gdiMonitors() override {
    std::vector<PortGdiMonitor> list;
    EnumDisplayMonitors(nullptr, nullptr, enumMonitorProc, reinterpret_cast<LPARAM>(&list));
    return list;
  }

  std::vector<std::string> activeMonitorDeviceIds(const std::string& sourceDeviceName) override {
    const std::wstring source = utf8ToWide(sourceDeviceName);
    std::vector<std::string> ids;
    for (DWORD n = 0;; ++n) {
      DISPLAY_DEVICEW device{};
      device.cb = sizeof(device);
      if (!EnumDisplayDevicesW(source.c_str(), n, &device, EDD_GET_DEVICE_INTERFACE_NAME)) break;
      if ((device.StateFlags & DISPLAY_DEVICE_ACTIVE) != 0) ids.push_back(fixedWide(device.DeviceID));
    }
    return ids;
  }

  PortRegistryEdid registryEdid(const std::string& monitorDevicePath, uint32_t maxBytes) override {
    PortRegistryEdid reply;
    DeviceInfoList devices(SetupDiGetClassDevsW(&platform::win::kGuidDevinterfaceMonitor, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (devices.get() == INVALID_HANDLE_VALUE) {
      reply.failure = PortRegistryEdid::Failure::classDevs;
      reply.systemError = GetLastError();
      return reply;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    const std::wstring path = utf8ToWide(monitorDevicePath);
    if (!SetupDiOpenDeviceInterfaceW(devices.get(), path.c_str(), 0, &interfaceData)) {
      reply.failure = PortRegistryEdid::Failure::interfaceNotFound;
      return reply;
    }
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(devices.get(), &interfaceData, nullptr, 0, &required, nullptr);
    if (required == 0) required = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    // 8-byte units keep the detail record aligned.
    std::vector<uint64_t> buffer((required + 7) / 8, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA deviceData{};
    deviceData.cbSize = sizeof(deviceData);
    if (!SetupDiGetDeviceInterfaceDetailW(devices.get(), &interfaceData, detail, required, nullptr, &deviceData)) {
      reply.failure = PortRegistryEdid::Failure::interfaceDetail;
      reply.systemError = GetLastError();
      return reply;
    }
    RegistryKey key(SetupDiOpenDevRegKey(devices.get(), &deviceData, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (key.get() == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
      reply.failure = PortRegistryEdid::Failure::registryKey;
      return reply;
    }
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), L"EDID", nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return reply;
    reply.valueFound = true;
    reply.valueType = type;
    reply.valueSize = size;
    if (size == 0 || size > maxBytes) return reply;
    std::vector<uint8_t> bytes(size, 0);
    DWORD read = size;
    if (RegQueryValueExW(key.get(), L"EDID", nullptr, &type, bytes.data(), &read) != ERROR_SUCCESS) return reply;
    bytes.resize(read < size ? read : size);
    reply.valueRead = true;
    reply.bytes = std::move(bytes);
    return reply;
  }

  PortPhysicalMonitors physicalMonitors(GdiMonitorHandle monitor) override {
    PortPhysicalMonitors reply;
    const auto hmonitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(monitor));
    DWORD count = 0;
    if (!GetNumberOfPhysicalMonitorsFromHMONITOR(hmonitor, &count)) return reply;
    reply.countOk = true;
    reply.count = count;
    if (count == 0) return reply;
    std::vector<PHYSICAL_MONITOR> entries(count, PHYSICAL_MONITOR{});
    if (!GetPhysicalMonitorsFromHMONITOR(hmonitor, count, entries.data())) {
      reply.systemError = GetLastError();
      return reply;
    }
    reply.listOk = true;
    for (const PHYSICAL_MONITOR& entry : entries) {
      reply.handles.push_back(reinterpret_cast<uintptr_t>(entry.hPhysicalMonitor));
    }
    return reply;
  }

  void destroyPhysicalMonitors(const std::vector<PhysicalMonitorHandle>& handles) override {
    if (handles.empty()) return;
    std::vector<PHYSICAL_MONITOR> entries(handles.size(), PHYSICAL_MONITOR{});
    for (std::size_t i = 0; i < handles.size(); ++i) entries[i].hPhysicalMonitor = toHandle(handles[i]);
    DestroyPhysicalMonitors(static_cast<DWORD>(entries.size()), entries.data());
  }

  PortCapabilitiesLength capabilitiesLength(PhysicalMonitorHandle handle) override {
    PortCapabilitiesLength reply;
    DWORD length = 0;
    reply.ok = GetCapabilitiesStringLength(toHandle(handle), &length) != FALSE;
    reply.systemError = reply.ok ? 0 : GetLastError();
    reply.length = length;
    return reply;
  }

  PortCapabilitiesReply capabilitiesString(PhysicalMonitorHandle handle, uint32_t length) override {
    PortCapabilitiesReply reply;
    reply.buffer.assign(length, '\0');
    reply.ok = CapabilitiesRequestAndCapabilitiesReply(toHandle(handle), reply.buffer.data(), length) != FALSE;
    reply.systemError = reply.ok ? 0 : GetLastError();
    return reply;
  }

  PortVcpReply getVcp(PhysicalMonitorHandle handle, uint8_t code) override {
    PortVcpReply reply;
    MC_VCP_CODE_TYPE type = MC_SET_PARAMETER;
    DWORD current = 0;
    DWORD maximum = 0;
    reply.ok = GetVCPFeatureAndVCPFeatureReply(toHandle(handle), code, &type, &current, &maximum) != FALSE;
    reply.systemError = reply.ok ? 0 : GetLastError();
    reply.codeType = static_cast<int32_t>(type);
    reply.current = current;
    reply.maximum = maximum;
    return reply;
  }

  PortCall setVcp(PhysicalMonitorHandle handle, uint8_t code, uint32_t value) override {
    PortCall reply;
    reply.ok = SetVCPFeature(toHandle(handle), code, value) != FALSE;
    reply.systemError = reply.ok ? 0 : GetLastError();
    return reply;
  }

  std::optional<std::string> systemErrorText(uint32_t code) override {
    LPWSTR buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return std::nullopt;
    std::string text = wideToUtf8(buffer, static_cast<int>(length));
    LocalFree(buffer);
    return text;
  }
};

}  // namespace

std::unique_ptr<IMonitorPort> makeMonitorPort() { return std::make_unique<Dxva2MonitorPort>(); }

}  // namespace zorvane::display
