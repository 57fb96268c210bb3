#pragma once
// The audio-policy configuration interface that changes the default audio
// endpoint. Windows does not document it and mingw-w64 does not declare it,
// so it is declared here from its known layout. Only the position of a method
// in the method table matters to a call: the format method is the first
// after IUnknown's three, the set-default method the eleventh. The eight
// between them are never called and are declared only to hold their places.

#include <windows.h>

#include <unknwn.h>

namespace zorvane::platform::win {

// {870AF99C-171D-4F9E-AF0D-E63DF40C2BC9}
inline constexpr GUID kClsidPolicyConfig = {0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};
// {F8679F50-850A-41CF-9C72-430F290290C8}
inline constexpr GUID kIidPolicyConfig = {0xF8679F50, 0x850A, 0x41CF, {0x9C, 0x72, 0x43, 0x0F, 0x29, 0x02, 0x90, 0xC8}};

// A COM interface has no destructor in its method table (objects go through
// Release), so a virtual destructor here would shift every method by one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class IPolicyConfig : public IUnknown {
 public:
  // Method 1: the endpoint's mix format; the caller frees *format with
  // CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetMixFormat(LPCWSTR endpointId, void** format) = 0;
  // Methods 2 to 10: held places, never called.
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  // Method 11: makes the endpoint the default for one role (ERole: 0
  // console, 1 multimedia, 2 communications).
  virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR endpointId, int role) = 0;
};
#pragma GCC diagnostic pop

}  // namespace zorvane::platform::win
