#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// The child side of a default-device change: the audio-policy object and the
// default render endpoint. Runs only in a "--zv-audio-set" or
// "--zv-audio-selftest" child process, since the policy interface can crash
// the process that calls it.

#include <windows.h>

#include <mmdeviceapi.h>

#include "core/src/audio/audio_port.h"
#include "platform/win/audio/com_init.h"
#include "platform/win/audio/policy_config.h"
#include "platform/win/text/wide_text.h"

namespace zorvane::core::audio {
namespace {

using platform::win::ComInitGuard;
using platform::win::ComPtr;
using platform::win::CoTaskString;
using platform::win::IPolicyConfig;
using platform::win::utf8FromWide;
using platform::win::wideFromUtf8;

constexpr GUID kClsidDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr GUID kIidDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};

class WinPolicy final : public IAudioPolicy {
 public:
  ComPtr<IPolicyConfig> policy;

  bool probeFormat(const std::string& endpointId) override {
    const std::wstring id = wideFromUtf8(endpointId);
    void* format = nullptr;
    const HRESULT hr = policy->GetMixFormat(id.c_str(), &format);
    ::CoTaskMemFree(format);
    return SUCCEEDED(hr);
  }

  bool setDefaultEndpoint(const std::string& endpointId, AudioRole role) override {
    const std::wstring id = wideFromUtf8(endpointId);
    return SUCCEEDED(policy->SetDefaultEndpoint(id.c_str(), static_cast<int>(role)));
  }
};

class WinChildSystem final : public IAudioChildSystem {
 public:
  std::unique_ptr<IAudioPolicy> createPolicy() override {
    auto policy = std::make_unique<WinPolicy>();
    const HRESULT hr = ::CoCreateInstance(platform::win::kClsidPolicyConfig, nullptr, CLSCTX_ALL,
                                          platform::win::kIidPolicyConfig, policy->policy.putVoid());
    if (FAILED(hr) || !policy->policy) return nullptr;
    return policy;
  }

  std::optional<std::string> defaultOutputEndpoint() override {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(::CoCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_ALL, kIidDeviceEnumerator,
                                  enumerator.putVoid())) ||
        !enumerator) {
      return std::nullopt;
    }
    ComPtr<IMMDevice> device;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put())) || !device) return std::nullopt;
    CoTaskString id;
    if (FAILED(device->GetId(id.put())) || id.get() == nullptr) return std::nullopt;
    return utf8FromWide(id.get());
  }

 private:
  // For the life of the child mode; every COM object above goes first.
  ComInitGuard com_;
};

}  // namespace

std::unique_ptr<IAudioChildSystem> makeAudioChildSystem() { return std::make_unique<WinChildSystem>(); }

}  // namespace zorvane::core::audio
