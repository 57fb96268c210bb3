#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// The Windows bundle, and start at login through the per-user Run registry
// value "Zorvane": data "\"<this executable>\" --background", REG_SZ.

#include <windows.h>

#include "core/src/process/child_process.h"
#include "display/src/backends/windows_monitor_backend.h"
#include "display/src/ddc_worker/subprocess_backend.h"
#include "platform/win/clipboard/clipboard.h"
#include "platform/win/input/input_backends.h"
#include "platform/win/text/wide_text.h"
#include "zorvane/core/audio_child.h"
#include "zorvane/core/platform.h"

namespace zorvane::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Zorvane";

bool autostartEnabled() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  const LSTATUS status = ::RegQueryValueExW(key, kValueName, nullptr, &type, nullptr, &size);
  ::RegCloseKey(key);
  // More than a lone terminating NUL; the data is not compared with this
  // executable's path (a moved installation still counts as enabled).
  return status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 2;
}

bool setAutostart(bool enable, std::string& error) {
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  if (status != ERROR_SUCCESS) {
    error = "Could not open Windows Run registry key (error " + std::to_string(status) + ")";
    return false;
  }
  if (!enable) {
    status = ::RegDeleteValueW(key, kValueName);
    ::RegCloseKey(key);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
    error = "Could not remove Windows startup entry (error " + std::to_string(status) + ")";
    return false;
  }
  // The own-path helper grows its buffer, so a long path is never cut.
  const core::Result<std::string> self = core::process::ownExecutablePath();
  if (!self || self->empty()) {
    ::RegCloseKey(key);
    error = "Could not resolve Zorvane executable path";
    return false;
  }
  const std::wstring data = L"\"" + win::wideFromUtf8(*self) + L"\" --background";
  status = ::RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    error = "Could not write Windows startup entry (error " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace

core::Platform makePlatform() {
  core::Platform p;
  p.name = "windows";
  p.appliesCtrlCmdRemap = false;
  p.capture = win::makeInputCapture();
  p.injector = win::makeInputInjector();
  p.clipboard = win::makeClipboard();
  p.audio = core::makeAudioManager();
  p.hid = makeHidBackend();
  // No worker is started until the first DDC/CI call.
  p.monitor = std::make_unique<core::ddc_ipc::SubprocessMonitorBackend>(
      display::windows::makeWindowsMonitorBackend(), core::process::makeProcessLauncher());
  p.autostartEnabled = autostartEnabled;
  p.setAutostart = setAutostart;
  return p;
}

}  // namespace zorvane::platform
