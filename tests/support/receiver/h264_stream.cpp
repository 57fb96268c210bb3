/*
 * Encodes a synthetic clip with libx264 through libavcodec. It configures the context and x264
 * options, then for each frame index fills a YUV420P frame with the h264Luma ramp and flat chroma,
 * sends it and drains every packet ready into an H264Picture. After the loop it flushes the
 * encoder and frees the libav objects. It rejects a result whose picture count differs from the
 * frames asked for or that does not start with a keyframe.
 */
#include "tests/support/receiver/h264_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace zorvane::test {

// Example: at (10, 4) of frame 2 this gives 16 + (5 + 2 + 8) % 200 = 31, and every value stays
// within 16..215.
uint8_t h264Luma(int x, int y, int frame) { return static_cast<uint8_t>(16 + (x / 2 + y / 2 + frame * 4) % 200); }

std::optional<std::vector<H264Picture>> encodeH264(const H264Settings& s, std::string* why) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    *why = "libavcodec has no libx264 encoder";
    return std::nullopt;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<H264Picture> out;
  // Frees in the reverse order of allocation; every return after the allocations calls it exactly
  // once.
  auto cleanup = [&] {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  };
  ctx->width = s.width;
  ctx->height = s.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 60};
  ctx->framerate = AVRational{60, 1};
  ctx->gop_size = s.gop;
  // Setting both to gop, with scenecut=0 below, places IDR pictures only at multiples of gop: with
  // gop 30 and 30 frames, only frame 0.
  ctx->keyint_min = s.gop;
  ctx->max_b_frames = 0;
  ctx->thread_count = s.sliceThreads > 0 ? s.sliceThreads : 1;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "ultrafast", 0);
  av_dict_set(&options, "tune", "zerolatency", 0);
  // repeat-headers=1 repeats the parameter sets before each IDR picture. With no B-frames, packets
  // come out in input order, one per frame, which the count check below relies on.
  std::string params = "scenecut=0:bframes=0:repeat-headers=1";
  if (s.sliceThreads > 0) params += ":sliced-threads=1:slices=" + std::to_string(s.sliceThreads);
  av_dict_set(&options, "x264-params", params.c_str(), 0);
  const int opened = avcodec_open2(ctx, codec, &options);
  // Frees whatever options avcodec_open2 left unconsumed, on success and on failure alike.
  av_dict_free(&options);
  if (opened < 0) {
    *why = "avcodec_open2 failed for libx264";
    cleanup();
    return std::nullopt;
  }
  frame->format = ctx->pix_fmt;
  frame->width = s.width;
  frame->height = s.height;
  if (av_frame_get_buffer(frame, 0) < 0) {
    *why = "av_frame_get_buffer failed";
    cleanup();
    return std::nullopt;
  }
  // Takes every packet the encoder has ready now, copying its bytes before unref so the one
  // AVPacket can be reused.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      H264Picture p;
      p.data.assign(packet->data, packet->data + packet->size);
      p.keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      out.push_back(std::move(p));
      av_packet_unref(packet);
    }
  };
  for (int i = 0; i < s.frames; ++i) {
    // The encoder may still reference the previous buffers, so a fresh one is taken if needed; on
    // failure the loop stops short and the count check reports it.
    if (av_frame_make_writable(frame) < 0) break;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) frame->data[0][y * frame->linesize[0] + x] = h264Luma(x, y, i);
    }
    // Chroma planes are half size, rounded up: a width of 321 gives 161 chroma columns.
    for (int y = 0; y < (s.height + 1) / 2; ++y) {
      for (int x = 0; x < (s.width + 1) / 2; ++x) {
        frame->data[1][y * frame->linesize[1] + x] = s.chromaU;
        frame->data[2][y * frame->linesize[2] + x] = s.chromaV;
      }
    }
    frame->pts = i;
    if (avcodec_send_frame(ctx, frame) < 0) break;
    drain();
  }
  // A null frame puts the encoder into draining, so the drain that follows collects any pictures
  // it still held.
  avcodec_send_frame(ctx, nullptr);
  drain();
  cleanup();
  // why gets the picture count, e.g. "the encoder gave 29 pictures" when one frame never came out.
  if (out.size() != static_cast<std::size_t>(s.frames) || out.empty() || !out.front().keyframe) {
    *why = "the encoder gave " + std::to_string(out.size()) + " pictures";
    return std::nullopt;
  }
  return out;
}

}  // namespace zorvane::test
