/*
 * Decodes H.264 frames to NV12 pictures on the CPU with the Media Foundation H.264 decoder
 * transform, whose platform functions are loaded at run time. makeVideoDecoder loads them, then
 * init starts Media Foundation, creates the transform, asks for low latency, sets H.264 input and
 * picks an NV12 output type. Each decode copies one frame into a new sample, feeds it in and
 * drains every finished picture. deliver hands each picture to the callback as pointers into a
 * locked buffer. A stream change met while draining selects the output type and its sizes again.
 */
#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "ravozerade/src/video/video_decoder.h"

#include <windows.h>
#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfobjects.h>
#include <mftransform.h>
#include <strmif.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/win/receiver/media_foundation.h"

namespace zorvane::ravozerade {
namespace {

// mingw declares ICodecAPI without binding its interface id to the type, so
// IID_PPV_ARGS cannot name it: the documented IID, spelled out.
const IID kIidCodecApi = {0x901db4c7, 0x31ce, 0x41a2, {0x85, 0xdc, 0x8f, 0xa0, 0xbf, 0x41, 0xb8, 0xda}};

// Class id of the Media Foundation H.264 decoder transform (CLSID_MSH264DecoderMFT
// in the Windows SDK, spelt differently in mingw's headers).
constexpr GUID kH264DecoderClsid = {0x62ce7e72, 0x4c71, 0x4d20, {0xb1, 0x5d, 0x45, 0x28, 0x31, 0xa8, 0x7d, 0x9d}};
// MF_LOW_LATENCY on the attribute store and CODECAPI_AVLowLatencyMode through
// ICodecAPI share this value.
constexpr GUID kLowLatency = {0x9c27891a, 0xed7a, 0x40e1, {0x88, 0xe8, 0xb2, 0x27, 0x27, 0xa0, 0x24, 0xee}};

// Releases a COM pointer and sets it to null, so a second call on the same variable does nothing.
template <class T>
void release(T*& pointer) {
  if (pointer != nullptr) {
    pointer->Release();
    pointer = nullptr;
  }
}

// One locked output buffer: the first row and pitch, and how many bytes
// there are from the first row to the end of the buffer.
class LockedPicture {
 public:
  // Tries a 2D lock first, which gives the real pitch and, from the buffer's start and length, the
  // bytes that follow the first row; if row0 lies outside that range, available stays 0 and
  // deliver skips the picture.
  LockedPicture(IMFMediaBuffer* buffer, UINT32 fallbackPitch) : buffer_(buffer) {
    IMF2DBuffer2* buffer2 = nullptr;
    if (SUCCEEDED(buffer_->QueryInterface(IID_PPV_ARGS(&buffer2)))) {
      BYTE* start = nullptr;
      DWORD length = 0;
      if (SUCCEEDED(buffer2->Lock2DSize(MF2DBuffer_LockFlags_Read, &row0_, &pitch_, &start, &length))) {
        locked2d_ = buffer2;
        if (row0_ != nullptr && start != nullptr && row0_ >= start && row0_ <= start + length) {
          available_ = static_cast<std::size_t>(start + length - row0_);
        }
        return;
      }
      buffer2->Release();
    }
    // Falls back to a plain lock, with the caller's pitch (the coded width) and the buffer's
    // current length as the bytes available; if this lock fails too, row0 stays null.
    DWORD maxLength = 0;
    DWORD length = 0;
    if (SUCCEEDED(buffer_->Lock(&row0_, &maxLength, &length))) {
      lockedPlain_ = true;
      pitch_ = static_cast<LONG>(fallbackPitch);
      available_ = length;
    } else {
      row0_ = nullptr;
    }
  }
  // Unlocks the same way the constructor locked; nothing is unlocked when neither lock succeeded.
  ~LockedPicture() {
    if (locked2d_ != nullptr) {
      locked2d_->Unlock2D();
      locked2d_->Release();
    }
    if (lockedPlain_) buffer_->Unlock();
  }
  LockedPicture(const LockedPicture&) = delete;
  LockedPicture& operator=(const LockedPicture&) = delete;

  BYTE* row0() const { return row0_; }
  LONG pitch() const { return pitch_; }
  std::size_t available() const { return available_; }

 private:
  IMFMediaBuffer* buffer_;
  IMF2DBuffer2* locked2d_ = nullptr;
  bool lockedPlain_ = false;
  BYTE* row0_ = nullptr;
  LONG pitch_ = 0;
  std::size_t available_ = 0;
};

class MfDecoder final : public VideoDecoder {
 public:
  explicit MfDecoder(MediaFoundation mf) : mf_(std::move(mf)) {}
  // The transform is released before MFShutdown, and shutdown runs only if startup succeeded.
  ~MfDecoder() override {
    release(transform_);
    if (started_) mf_.shutdown();
  }

  bool init(std::string& error) {
    if (FAILED(mf_.startup(MF_VERSION, MFSTARTUP_LITE))) {
      error = "MFStartup failed";
      return false;
    }
    started_ = true;
    if (FAILED(CoCreateInstance(kH264DecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&transform_)))) {
      error = "the Windows H.264 decoder is not available (Media Feature Pack missing on N editions?)";
      return false;
    }
    // Low latency both ways; either may be missing, neither is required.
    IMFAttributes* attributes = nullptr;
    if (SUCCEEDED(transform_->GetAttributes(&attributes)) && attributes != nullptr) {
      attributes->SetUINT32(kLowLatency, 1);
      release(attributes);
    }
    ICodecAPI* codecApi = nullptr;
    if (SUCCEEDED(transform_->QueryInterface(kIidCodecApi, reinterpret_cast<void**>(&codecApi)))) {
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_UI4;
      value.ulVal = 1;
      codecApi->SetValue(&kLowLatency, &value);
      release(codecApi);
    }
    // The chain stops at the first failing step; input is released in every case, even when
    // createMediaType failed and it is still null.
    IMFMediaType* input = nullptr;
    bool inputSet = SUCCEEDED(mf_.createMediaType(&input));
    inputSet = inputSet && SUCCEEDED(input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) &&
               SUCCEEDED(input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264)) &&
               SUCCEEDED(input->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)) &&
               SUCCEEDED(transform_->SetInputType(0, input, 0));
    release(input);
    if (!inputSet) {
      error = "decoder rejected H.264 input";
      return false;
    }
    if (!selectNv12Output()) {
      error = "decoder offers no NV12 output";
      return false;
    }
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    return true;
  }

  // Returns false for an empty frame, when the sample cannot be built or is refused, or when
  // draining fails; pictures drained before a failure have been delivered all the same.
  bool decode(std::span<const uint8_t> frame, uint64_t timestampUs, const DecodedFrameCallback& onFrame) override {
    if (frame.empty()) return false;
    IMFSample* sample = nullptr;
    IMFMediaBuffer* buffer = nullptr;
    if (FAILED(mf_.createSample(&sample)) ||
        FAILED(mf_.createMemoryBuffer(static_cast<DWORD>(frame.size()), &buffer))) {
      release(buffer);
      release(sample);
      return false;
    }
    BYTE* bytes = nullptr;
    bool filled = SUCCEEDED(buffer->Lock(&bytes, nullptr, nullptr));
    if (filled) {
      std::memcpy(bytes, frame.data(), frame.size());
      buffer->Unlock();
      // Microseconds become the 100 ns units of sample time, so 40000 us is 400000; deliver
      // divides by 10 again.
      filled = SUCCEEDED(buffer->SetCurrentLength(static_cast<DWORD>(frame.size()))) &&
               SUCCEEDED(sample->AddBuffer(buffer)) &&
               SUCCEEDED(sample->SetSampleTime(static_cast<LONGLONG>(timestampUs) * 10));
    }
    HRESULT accepted = E_FAIL;
    bool drained = true;
    if (filled) {
      accepted = transform_->ProcessInput(0, sample, 0);
      // The transform has output waiting: it is drained first and the same sample offered once
      // more; a failed drain is kept in drained and reported even if the second offer is accepted.
      if (accepted == MF_E_NOTACCEPTING) {
        drained = drainOutput(onFrame);
        accepted = transform_->ProcessInput(0, sample, 0);
      }
    }
    release(buffer);
    release(sample);
    if (FAILED(accepted)) return false;
    return drainOutput(onFrame) && drained;
  }

  bool isHardware() const override { return false; }
  std::string name() const override { return "Media Foundation H.264 (CPU)"; }

 private:
  // Walks the offered output types in order until one is NV12; running out of types, or a refusal
  // of that type, returns false. It records the frame and display sizes and the stream's sample
  // and buffer flags for drainOutput and deliver.
  bool selectNv12Output() {
    for (DWORD index = 0;; ++index) {
      IMFMediaType* type = nullptr;
      if (FAILED(transform_->GetOutputAvailableType(0, index, &type))) return false;
      GUID subtype{};
      if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype != MFVideoFormat_NV12) {
        release(type);
        continue;
      }
      if (FAILED(transform_->SetOutputType(0, type, 0))) {
        release(type);
        return false;
      }
      UINT64 frameSize = 0;
      type->GetUINT64(MF_MT_FRAME_SIZE, &frameSize);
      // MF_MT_FRAME_SIZE packs the width in the upper 32 bits and the height in the lower:
      // 1920x1088 is 0x0000078000000440; without the attribute both become 0.
      codedWidth_ = static_cast<UINT32>(frameSize >> 32);
      codedHeight_ = static_cast<UINT32>(frameSize & 0xffffffffu);
      displayWidth_ = codedWidth_;
      displayHeight_ = codedHeight_;
      MFVideoArea aperture{};
      UINT32 apertureBytes = 0;
      // When present and positive, the minimum display aperture gives the visible size inside the
      // coded one, such as 1080 rows of a 1088-row frame.
      if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&aperture),
                                  sizeof aperture, &apertureBytes)) &&
          apertureBytes == sizeof aperture && aperture.Area.cx > 0 && aperture.Area.cy > 0) {
        // Never larger than the frame the buffer holds.
        displayWidth_ = std::min(static_cast<UINT32>(aperture.Area.cx), codedWidth_);
        displayHeight_ = std::min(static_cast<UINT32>(aperture.Area.cy), codedHeight_);
      }
      release(type);
      MFT_OUTPUT_STREAM_INFO info{};
      if (FAILED(transform_->GetOutputStreamInfo(0, &info))) return false;
      providesSamples_ = (info.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES) != 0;
      outputBufferSize_ = info.cbSize;
      return true;
    }
  }

  // Pulls pictures until the transform needs more input, the only case that returns true.
  bool drainOutput(const DecodedFrameCallback& onFrame) {
    for (;;) {
      IMFSample* ours = nullptr;
      if (!providesSamples_) {
        // Without a size stated by the transform, one NV12 picture of the coded size: 1920x1088
        // gives 1920*1088*3/2 = 3133440 bytes.
        const DWORD size = outputBufferSize_ != 0 ? outputBufferSize_ : codedWidth_ * codedHeight_ * 3 / 2;
        IMFMediaBuffer* buffer = nullptr;
        if (FAILED(mf_.createSample(&ours)) || FAILED(mf_.createMemoryBuffer(size, &buffer)) ||
            FAILED(ours->AddBuffer(buffer))) {
          release(buffer);
          release(ours);
          return false;
        }
        release(buffer);
      }
      MFT_OUTPUT_DATA_BUFFER output{};
      output.dwStreamID = 0;
      output.pSample = ours;
      DWORD status = 0;
      const HRESULT result = transform_->ProcessOutput(0, 1, &output, &status);
      release(output.pEvents);
      IMFSample* produced = output.pSample;
      // The transform may return its own sample in place of ours; ours is then released here, and
      // produced is what gets released afterwards.
      if (produced != ours) release(ours);
      if (result == MF_E_TRANSFORM_NEED_MORE_INPUT) {
        release(produced);
        return true;
      }
      // The output format changed: the picture is dropped, NV12 is chosen again with the new
      // sizes, and the loop asks once more.
      if (result == MF_E_TRANSFORM_STREAM_CHANGE) {
        release(produced);
        if (!selectNv12Output()) return false;
        continue;
      }
      if (FAILED(result) || produced == nullptr) {
        release(produced);
        return false;
      }
      deliver(produced, onFrame);
      release(produced);
    }
  }

  void deliver(IMFSample* sample, const DecodedFrameCallback& onFrame) {
    LONGLONG time = 0;
    sample->GetSampleTime(&time);
    IMFMediaBuffer* data = nullptr;
    // A sample with several buffers becomes one, so both planes are read under a single lock.
    if (FAILED(sample->ConvertToContiguousBuffer(&data)) || data == nullptr) return;
    {
      LockedPicture picture(data, codedWidth_);
      const LONG pitch = picture.pitch();
      // The chroma plane starts codedHeight rows down; everything read must
      // lie inside the buffer, and a row must hold the visible width. Sizes
      // left over from before a stream change fail this and skip the picture.
      const std::size_t needed = pitch > 0 ? static_cast<std::size_t>(pitch) *
                                                 (static_cast<std::size_t>(codedHeight_) + displayHeight_ / 2)
                                           : 0;
      // For a 1920x1088 coded, 1080-row picture at pitch 1920, needed is 1920*(1088+540) = 3125760
      // bytes.
      if (picture.row0() != nullptr && pitch > 0 && displayWidth_ <= static_cast<UINT32>(pitch) &&
          displayHeight_ > 0 && needed <= picture.available()) {
        DecodedFrame frame;
        frame.width = displayWidth_;
        frame.height = displayHeight_;
        frame.stride = static_cast<uint32_t>(pitch);
        frame.y = picture.row0();
        // NV12 stores interleaved U and V after the luma plane, with the same pitch and half as
        // many rows.
        frame.uv = picture.row0() + static_cast<std::size_t>(codedHeight_) * static_cast<std::size_t>(pitch);
        frame.timestampUs = time / 10;
        // frame points into the locked buffer, which is unlocked when picture leaves scope, so the
        // callback must copy what it keeps.
        if (onFrame) onFrame(frame);
      }
    }
    release(data);
  }

  // Declared first, destroyed last: the module outlives every call into it.
  MediaFoundation mf_;
  IMFTransform* transform_ = nullptr;
  bool started_ = false;
  bool providesSamples_ = false;
  // The coded size of the NV12 buffer and the visible size within it, both set anew on every
  // stream change.
  UINT32 codedWidth_ = 0;
  UINT32 codedHeight_ = 0;
  UINT32 displayWidth_ = 0;
  UINT32 displayHeight_ = 0;
  UINT32 outputBufferSize_ = 0;
};

}  // namespace

// Returns null with error set when the DLL or one of its functions cannot be loaded, or when init
// fails.
std::unique_ptr<VideoDecoder> makeVideoDecoder(std::string& error) {
  core::Result<MediaFoundation> mf = loadMediaFoundation();
  if (!mf) {
    error = mf.error();
    return nullptr;
  }
  auto decoder = std::make_unique<MfDecoder>(std::move(*mf));
  if (!decoder->init(error)) return nullptr;
  return decoder;
}

}  // namespace zorvane::ravozerade
