/*
 * Provides the audio endpoint port on Windows through MMDevice. WinEndpoints::open builds a
 * WinSession whose COM guard is constructed first, then creates the device enumerator the session
 * uses for every query. A session lists the active endpoints of one direction with ids and
 * friendly names, returns the default console endpoint's id, or reports one endpoint's state and
 * flow. Ids cross the port as UTF-8 and are converted to and from wide strings. A failed HRESULT
 * call becomes text naming the call and its code; failures on single devices inside a listing skip
 * that device instead of failing the list.
 */
#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// The audio endpoint port over the multimedia device API (MMDevice): the
// device enumerator, each endpoint's id, state and data flow, and its
// friendly name from the property store.

#include <windows.h>

#include <mmdeviceapi.h>
#include <propidl.h>

#include <cstdio>

#include "core/src/audio/audio_port.h"
#include "platform/win/audio/com_init.h"
#include "platform/win/text/wide_text.h"

namespace zorvane::core::audio {
namespace {

using platform::win::ComInitGuard;
using platform::win::ComPtr;
using platform::win::CoTaskString;
using platform::win::utf8FromWide;
using platform::win::wideFromUtf8;

// Documented identifiers, declared here so nothing depends on which import
// library defines them.
constexpr GUID kClsidDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr GUID kIidDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr GUID kIidEndpoint = {0x1BE09788, 0x6894, 0x4089, {0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5}};
// PKEY_Device_FriendlyName.
constexpr PROPERTYKEY kFriendlyName = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// The 16-byte buffer holds "0x", eight uppercase hex digits and the terminator.
std::string hresultFailure(const char* call, HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(call) + " failed: " + text;
}

// true selects render (output) endpoints and false selects capture; eAll is never asked for here.
EDataFlow flowOf(bool output) { return output ? eRender : eCapture; }

// Returns an empty name when the store cannot be opened or the value is not a wide string.
std::string friendlyName(IMMDevice* device) {
  ComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) return {};
  PROPVARIANT value;
  ::PropVariantInit(&value);
  std::string name;
  // The vt check is needed because pwszVal is only meaningful for VT_LPWSTR. The name is copied
  // before PropVariantClear frees the value.
  if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR) {
    name = utf8FromWide(value.pwszVal);
  }
  ::PropVariantClear(&value);
  return name;
}

class WinSession final : public IEndpointSession {
 public:
  // The guard comes first, so the enumerator is released before COM goes.
  std::unique_ptr<ComInitGuard> com = std::make_unique<ComInitGuard>();
  ComPtr<IMMDeviceEnumerator> enumerator;

  Result<std::vector<Endpoint>> activeEndpoints(bool output) override {
    ComPtr<IMMDeviceCollection> collection;
    // Only endpoints in DEVICE_STATE_ACTIVE are listed; disabled, absent and unplugged ones are
    // left out.
    const HRESULT hr = enumerator->EnumAudioEndpoints(flowOf(output), DEVICE_STATE_ACTIVE, collection.put());
    if (FAILED(hr)) return fail(hresultFailure("IMMDeviceEnumerator::EnumAudioEndpoints", hr));
    UINT count = 0;
    // A failed count yields an empty list instead of an error.
    if (FAILED(collection->GetCount(&count))) count = 0;
    std::vector<Endpoint> endpoints;
    for (UINT i = 0; i < count; ++i) {
      ComPtr<IMMDevice> device;
      // A device whose item or id cannot be fetched is skipped. A device without a readable
      // friendly name is still listed, with an empty name.
      if (FAILED(collection->Item(i, device.put()))) continue;
      CoTaskString id;
      if (FAILED(device->GetId(id.put())) || id.get() == nullptr) continue;
      endpoints.push_back({utf8FromWide(id.get()), friendlyName(device.get())});
    }
    return endpoints;
  }

  Result<std::optional<std::string>> defaultEndpoint(bool output) override {
    ComPtr<IMMDevice> device;
    // Asks for the eConsole role's default of the chosen direction.
    const HRESULT hr = enumerator->GetDefaultAudioEndpoint(flowOf(output), eConsole, device.put());
    // No endpoint of that direction at all: no default, not a failure.
    if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return std::optional<std::string>();
    // Also rejects a success code that comes back without a device.
    if (FAILED(hr) || !device) return fail(hresultFailure("IMMDeviceEnumerator::GetDefaultAudioEndpoint", hr));
    CoTaskString id;
    if (FAILED(device->GetId(id.put())) || id.get() == nullptr) return fail("IMMDevice::GetId failed");
    return std::optional<std::string>(utf8FromWide(id.get()));
  }

  std::optional<EndpointFacts> findEndpoint(const std::string& id) override {
    const std::wstring wide = wideFromUtf8(id);
    // An id that converts to an empty wide string cannot name a device, so it is reported as not
    // found.
    if (wide.empty()) return std::nullopt;
    ComPtr<IMMDevice> device;
    // Every failed step below returns nullopt, so callers cannot tell a missing device from a
    // failed query.
    if (FAILED(enumerator->GetDevice(wide.c_str(), device.put())) || !device) return std::nullopt;
    DWORD state = 0;
    if (FAILED(device->GetState(&state))) return std::nullopt;
    ComPtr<IMMEndpoint> endpoint;
    if (FAILED(device->QueryInterface(kIidEndpoint, endpoint.putVoid())) || !endpoint) return std::nullopt;
    EDataFlow flow = eAll;
    if (FAILED(endpoint->GetDataFlow(&flow))) return std::nullopt;
    // Active only when the state is exactly DEVICE_STATE_ACTIVE; a render flow is reported as
    // output.
    return EndpointFacts{state == DEVICE_STATE_ACTIVE, flow == eRender};
  }
};

class WinEndpoints final : public IAudioEndpoints {
 public:
  Result<std::unique_ptr<IEndpointSession>> open() override {
    auto session = std::make_unique<WinSession>();
    // The session's COM guard was constructed with the session, before this call runs.
    const HRESULT hr = ::CoCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_ALL, kIidDeviceEnumerator,
                                          session->enumerator.putVoid());
    // On failure the half-built session is destroyed here, together with its guard.
    if (FAILED(hr) || !session->enumerator) return fail(hresultFailure("CoCreateInstance(MMDeviceEnumerator)", hr));
    return std::unique_ptr<IEndpointSession>(std::move(session));
  }

  std::string backendName() override { return "wasapi-mmdevice"; }
};

}  // namespace

// No COM work happens until open is called.
std::unique_ptr<IAudioEndpoints> makeAudioEndpoints() { return std::make_unique<WinEndpoints>(); }

}  // namespace zorvane::core::audio
