#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include "zorvane/core/data_dir.h"

#include <windows.h>

#include <string>

namespace zorvane::core {

std::filesystem::path defaultDataDir() {
  // Read as UTF-16: the ANSI form would mangle a profile path holding
  // characters outside the process code page.
  DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size > 1) {
    std::wstring value(size, L'\0');
    DWORD len = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
    if (len > 0 && len < size) {
      value.resize(len);
      return std::filesystem::path(value) / L"Zorvane";
    }
  }
  return std::filesystem::path(L"ZorvaneData");
}

}  // namespace zorvane::core
