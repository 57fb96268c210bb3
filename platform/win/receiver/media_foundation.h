#pragma once
// The Media Foundation platform functions the H.264 decoder calls, loaded
// from MFPlat.dll when a decoder is made instead of imported: Windows N and
// KN editions ship without Media Foundation until the Media Feature Pack is
// installed, and an import the loader cannot satisfy would stop the whole
// receiver from starting, audio-only mode included. Without the DLL only
// the decoder is missing ("no decoder: ..." in the overlay).
//
// Windows only (platform/win/receiver); the decoder's thread owns it.

#include <windows.h>

#include <memory>
#include <string>

#include "zorvane/core/result.h"

// Declared as the SDK declares them; the header stays free of the Media
// Foundation headers, which clash with the Core Audio ones in one unit.
struct IMFMediaType;
struct IMFSample;
struct IMFMediaBuffer;

namespace zorvane::ravozerade {

struct MediaFoundation {
  HRESULT(WINAPI* startup)(ULONG version, DWORD flags) = nullptr;
  HRESULT(WINAPI* shutdown)() = nullptr;
  HRESULT(WINAPI* createMediaType)(IMFMediaType** type) = nullptr;
  HRESULT(WINAPI* createSample)(IMFSample** sample) = nullptr;
  HRESULT(WINAPI* createMemoryBuffer)(DWORD maxLength, IMFMediaBuffer** buffer) = nullptr;
  // Owns the module; the functions are valid while it lives.
  std::shared_ptr<void> module;
};

// dll: the file to load from the system folder (tests name a missing one).
core::Result<MediaFoundation> loadMediaFoundation(const wchar_t* dll = L"mfplat.dll");

}  // namespace zorvane::ravozerade
