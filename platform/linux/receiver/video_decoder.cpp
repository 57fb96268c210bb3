#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "ravozerade/src/video/video_decoder.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include "ravozerade/src/video/annexb.h"

namespace zorvane::ravozerade {
namespace {

// Slice threads only: frame threads hold pictures back by one frame per
// thread, which a live screen cannot afford.
constexpr int kSliceThreads = 4;

class LibavDecoder final : public VideoDecoder {
 public:
  ~LibavDecoder() override {
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }

  bool init(std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
      error = "libavcodec has no H.264 decoder";
      return false;
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    picture_ = av_frame_alloc();
    if (context_ == nullptr || packet_ == nullptr || picture_ == nullptr) {
      error = "libavcodec is out of memory";
      return false;
    }
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_type = FF_THREAD_SLICE;
    context_->thread_count = kSliceThreads;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
      error = "libavcodec cannot open its H.264 decoder";
      return false;
    }
    return true;
  }

  bool decode(std::span<const uint8_t> frame, uint64_t timestampUs, const DecodedFrameCallback& onFrame) override {
    // An empty packet would tell libavcodec the stream has ended.
    const AnnexBSummary nal = summariseAnnexB(frame);
    if (!nal.wellFormed) return false;
    // Before the first IDR picture nothing can be decoded; refusing says so,
    // and the pipeline asks the Mac for a keyframe.
    if (!nal.hasIdr && !seenIdr_) return false;
    if (nal.hasIdr) seenIdr_ = true;

    // libavcodec reads up to its padding past the end of the input.
    input_.assign(frame.begin(), frame.end());
    input_.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = input_.data();
    packet_->size = static_cast<int>(frame.size());
    packet_->pts = static_cast<int64_t>(timestampUs);
    int sent = avcodec_send_packet(context_, packet_);
    bool ok = true;
    if (sent == AVERROR(EAGAIN)) {
      ok = drain(onFrame);
      sent = avcodec_send_packet(context_, packet_);
    }
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return false;
    return drain(onFrame) && ok;
  }

  bool isHardware() const override { return false; }
  std::string name() const override { return "libavcodec H.264 (CPU)"; }

 private:
  bool drain(const DecodedFrameCallback& onFrame) {
    bool ok = true;
    for (;;) {
      const int received = avcodec_receive_frame(context_, picture_);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return ok;
      if (received < 0) return false;
      ok = deliver(onFrame) && ok;
      av_frame_unref(picture_);
    }
  }

  // The picture as NV12: the luma plane as libavcodec holds it, the two
  // chroma planes interleaved into a buffer of the same stride.
  bool deliver(const DecodedFrameCallback& onFrame) {
    if (picture_->format != AV_PIX_FMT_YUV420P && picture_->format != AV_PIX_FMT_YUVJ420P) return false;
    const int width = picture_->width;
    const int height = picture_->height;
    const int stride = picture_->linesize[0];
    const int chromaWidth = (width + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    if (width <= 0 || height <= 0 || stride <= 0 || 2 * chromaWidth > stride || picture_->linesize[1] < chromaWidth ||
        picture_->linesize[2] < chromaWidth) {
      return false;
    }
    uv_.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(chromaRows));
    for (int row = 0; row < chromaRows; ++row) {
      const uint8_t* u = picture_->data[1] + static_cast<std::ptrdiff_t>(row) * picture_->linesize[1];
      const uint8_t* v = picture_->data[2] + static_cast<std::ptrdiff_t>(row) * picture_->linesize[2];
      uint8_t* out = uv_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride);
      for (int x = 0; x < chromaWidth; ++x) {
        out[2 * x] = u[x];
        out[2 * x + 1] = v[x];
      }
    }
    DecodedFrame decoded;
    decoded.width = static_cast<uint32_t>(width);
    decoded.height = static_cast<uint32_t>(height);
    decoded.stride = static_cast<uint32_t>(stride);
    decoded.y = picture_->data[0];
    decoded.uv = uv_.data();
    decoded.timestampUs = picture_->pts != AV_NOPTS_VALUE ? picture_->pts : picture_->best_effort_timestamp;
    if (onFrame) onFrame(decoded);
    return true;
  }

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* picture_ = nullptr;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> uv_;
  bool seenIdr_ = false;
};

}  // namespace

std::unique_ptr<VideoDecoder> makeVideoDecoder(std::string& error) {
  // Damaged input is answered by decode's result; libavcodec's own reports
  // would only clutter the receiver's standard error.
  av_log_set_level(AV_LOG_QUIET);
  auto decoder = std::make_unique<LibavDecoder>();
  if (!decoder->init(error)) return nullptr;
  return decoder;
}

}  // namespace zorvane::ravozerade
