#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// The receiver's audio output over WASAPI: the default render endpoint in the
// console role, an audio client in shared mode that converts the PCM it is
// given to the mix format itself (automatic PCM conversion with default-
// quality rate conversion), 60 ms of buffer, no periodicity, started at once.

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/audio/com_init.h"
#include "ravozerade/src/audio/audio_output.h"

namespace zorvane::ravozerade {
namespace {

using platform::win::ComPtr;

// Documented identifiers, declared here so nothing depends on which import
// library defines them.
constexpr GUID kClsidDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr GUID kIidDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr GUID kIidAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
constexpr GUID kIidAudioRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};

// 60 ms in the 100 ns units of REFERENCE_TIME.
constexpr REFERENCE_TIME kBufferDuration = 600000;
// The stream flags of automatic conversion (audiosessiontypes.h).
constexpr DWORD kAutoConvertPcm = 0x80000000;
constexpr DWORD kSrcDefaultQuality = 0x08000000;

std::string hresultFailure(const char* call, HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(call) + " failed: " + text;
}

class WasapiOutput final : public IAudioOutput {
 public:
  ~WasapiOutput() override { close(); }

  core::Result<uint32_t> open(uint32_t rate, uint8_t channels) override {
    close();
    // COM on the calling thread (the network thread), multithreaded; a
    // repeated call on the same thread only says it is initialised already,
    // and the apartment stays for the thread's life.
    (void)::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = ::CoCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_ALL, kIidDeviceEnumerator,
                                    enumerator_.putVoid());
    if (FAILED(hr)) return core::fail(hresultFailure("CoCreateInstance(MMDeviceEnumerator)", hr));
    hr = enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, endpoint_.put());
    if (FAILED(hr)) return failed("IMMDeviceEnumerator::GetDefaultAudioEndpoint", hr);
    hr = endpoint_->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, client_.putVoid());
    if (FAILED(hr)) return failed("IMMDevice::Activate(IAudioClient)", hr);

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = rate * channels * 2;
    format.cbSize = 0;
    hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, kAutoConvertPcm | kSrcDefaultQuality, kBufferDuration, 0,
                             &format, nullptr);
    if (FAILED(hr)) return failed("IAudioClient::Initialize", hr);
    UINT32 frames = 0;
    hr = client_->GetBufferSize(&frames);
    if (FAILED(hr)) return failed("IAudioClient::GetBufferSize", hr);
    hr = client_->GetService(kIidAudioRenderClient, render_.putVoid());
    if (FAILED(hr)) return failed("IAudioClient::GetService(IAudioRenderClient)", hr);
    hr = client_->Start();
    if (FAILED(hr)) return failed("IAudioClient::Start", hr);
    channels_ = channels;
    return static_cast<uint32_t>(frames);
  }

  core::Result<uint32_t> queuedFrames() override {
    if (!client_) return core::fail("no audio output is open");
    UINT32 padding = 0;
    const HRESULT hr = client_->GetCurrentPadding(&padding);
    if (FAILED(hr)) return core::fail(hresultFailure("IAudioClient::GetCurrentPadding", hr));
    return static_cast<uint32_t>(padding);
  }

  core::Status write(std::span<const int16_t> samples, uint32_t frames) override {
    if (!render_) return core::fail("no audio output is open");
    if (samples.size() < static_cast<std::size_t>(frames) * channels_) return core::fail("too few samples");
    BYTE* buffer = nullptr;
    HRESULT hr = render_->GetBuffer(frames, &buffer);
    if (FAILED(hr)) return core::fail(hresultFailure("IAudioRenderClient::GetBuffer", hr));
    std::memcpy(buffer, samples.data(), static_cast<std::size_t>(frames) * channels_ * sizeof(int16_t));
    hr = render_->ReleaseBuffer(frames, 0);
    if (FAILED(hr)) return core::fail(hresultFailure("IAudioRenderClient::ReleaseBuffer", hr));
    return core::success();
  }

  void close() override {
    if (client_) client_->Stop();
    render_.reset();
    client_.reset();
    endpoint_.reset();
    enumerator_.reset();
    channels_ = 0;
  }

 private:
  core::Failure failed(const char* call, HRESULT hr) {
    close();
    return core::fail(hresultFailure(call, hr));
  }

  ComPtr<IMMDeviceEnumerator> enumerator_;
  ComPtr<IMMDevice> endpoint_;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioRenderClient> render_;
  uint8_t channels_ = 0;
};

}  // namespace

std::unique_ptr<IAudioOutput> makeAudioOutput() { return std::make_unique<WasapiOutput>(); }

}  // namespace zorvane::ravozerade
