/*
 * Loads the Media Foundation platform DLL from the system folder and resolves the five functions
 * the decoder calls. It returns them with a shared owner of the module, or a failure text naming
 * the DLL and either the Win32 error or the first export it lacks.
 */
#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "platform/win/receiver/media_foundation.h"

#include <string>

namespace zorvane::ravozerade {
namespace {

// For error text only: each character below 0x80 is kept and any other becomes '?', so
// L"mfplat.dll" comes out unchanged.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text != L'\0'; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

template <class F>
bool find(HMODULE module, const char* name, F& function) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

}  // namespace

core::Result<MediaFoundation> loadMediaFoundation(const wchar_t* dll) {
  // From the system folder only: never a DLL of that name beside the
  // program or in the current folder.
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    return core::fail("Media Foundation is not installed (" + narrow(dll) + ": Win32 error " + std::to_string(error) +
                      "; Windows N editions need the Media Feature Pack)");
  }
  MediaFoundation api;
  // Owned from here on, so the module is freed whenever api is dropped, the early return for a
  // missing export included.
  api.module = std::shared_ptr<void>(module, [](void* m) { FreeLibrary(static_cast<HMODULE>(m)); });
  const char* missing = nullptr;
  if (!find(module, "MFStartup", api.startup)) missing = "MFStartup";
  else if (!find(module, "MFShutdown", api.shutdown)) missing = "MFShutdown";
  else if (!find(module, "MFCreateMediaType", api.createMediaType)) missing = "MFCreateMediaType";
  else if (!find(module, "MFCreateSample", api.createSample)) missing = "MFCreateSample";
  else if (!find(module, "MFCreateMemoryBuffer", api.createMemoryBuffer)) missing = "MFCreateMemoryBuffer";
  if (missing != nullptr) return core::fail(narrow(dll) + " has no " + missing);
  return api;
}

}  // namespace zorvane::ravozerade
