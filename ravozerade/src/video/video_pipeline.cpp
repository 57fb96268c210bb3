#include "ravozerade/src/video/video_pipeline.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace zorvane::ravozerade {
namespace {

// More than a decoder ever holds back; older entries are pictures it dropped.
constexpr std::size_t kMaxPendingIds = 32;

}  // namespace

VideoPipeline::VideoPipeline(ReceiverState& state, PipelineHooks hooks) : state_(state), hooks_(std::move(hooks)) {}

VideoPipeline::~VideoPipeline() { stopDecoderThread(); }

void VideoPipeline::onMessage(std::span<const uint8_t> message) {
  const std::optional<StreamMsgType> type = peekType(message);
  if (!type) return;
  switch (*type) {
    case StreamMsgType::VideoConfig:
      if (std::optional<VideoConfig> config = parseVideoConfig(message)) {
        std::lock_guard lock(state_.mutex);
        state_.videoConfig = *config;
      }
      return;
    case StreamMsgType::VideoFragment:
      if (std::optional<EncodedFrame> frame = assembler_.push(message)) queueFrame(std::move(*frame));
      return;
    case StreamMsgType::Stats:
      if (std::optional<StreamStats> stats = parseStats(message)) {
        std::lock_guard lock(state_.mutex);
        state_.stats = *stats;
      }
      return;
    case StreamMsgType::AudioPcm:
      if (std::optional<AudioPcm> pcm = parseAudioPcm(message)) {
        if (hooks_.playAudio) hooks_.playAudio(std::move(*pcm));
      }
      return;
    case StreamMsgType::AudioUdpOffer:
      if (std::optional<AudioUdpOffer> offer = parseAudioUdpOffer(message)) {
        if (hooks_.startUdpAudio) hooks_.startUdpAudio(*offer);
      }
      return;
    default:
      return;  // the receiver's own types, coming back: ignored
  }
}

void VideoPipeline::queueFrame(EncodedFrame frame) {
  bool flushed = false;
  {
    std::lock_guard lock(state_.mutex);
    if (state_.decodeQueue.size() >= kMaxQueuedFrames) {
      // Decoding a backlog only makes the picture later: drop it and start
      // again from a keyframe.
      state_.decodeQueue.clear();
      state_.needKeyframe.store(true);
      flushed = true;
    }
    bool queue = true;
    if (state_.needKeyframe.load()) {
      if (frame.keyframe) {
        state_.needKeyframe.store(false);
      } else {
        queue = false;
      }
    }
    if (queue) {
      state_.decodeQueue.push_back(std::move(frame));
      state_.frameQueued.notify_one();
    }
  }
  if (flushed) requestKeyframe();
}

void VideoPipeline::requestKeyframe() {
  if (hooks_.sendToMac) hooks_.sendToMac(encodeKeyframeRequest());
}

void VideoPipeline::startDecoderThread() {
  if (decoderThread_.joinable()) return;
  decoderThread_ = std::thread([this] { decodeLoop(); });
}

void VideoPipeline::stopDecoderThread() {
  state_.stop.store(true);
  state_.frameQueued.notify_all();
  if (decoderThread_.joinable()) decoderThread_.join();
}

void VideoPipeline::decodeLoop() {
  const std::shared_ptr<void> apartment = hooks_.enterDecoderThread ? hooks_.enterDecoderThread() : nullptr;
  std::string error;
  std::unique_ptr<VideoDecoder> decoder = hooks_.makeDecoder ? hooks_.makeDecoder(error) : makeVideoDecoder(error);
  {
    std::lock_guard lock(state_.mutex);
    state_.decoderName = decoder ? decoder->name() : "no decoder: " + error;
  }
  if (!decoder) return;

  while (!state_.stop.load()) {
    EncodedFrame frame;
    {
      std::unique_lock lock(state_.mutex);
      // Bounded, so a stop set without a notification is still seen.
      state_.frameQueued.wait_for(lock, kDecoderWait,
                                  [this] { return !state_.decodeQueue.empty() || state_.stop.load(); });
      if (state_.decodeQueue.empty()) continue;
      frame = std::move(state_.decodeQueue.front());
      state_.decodeQueue.pop_front();
    }
    decodingFrameId_ = frame.frameId;
    const auto timestamp = static_cast<int64_t>(frame.timestampUs);
    pendingIds_.emplace_back(timestamp, frame.frameId);
    if (pendingIds_.size() > kMaxPendingIds) pendingIds_.pop_front();
    const bool decoded = decoder->decode(frame.data, frame.timestampUs,
                                         [this](const DecodedFrame& picture) { onDecodedFrame(picture); });
    if (!decoded) {
      // Frames already queued are still decoded; later ones wait for a keyframe.
      state_.needKeyframe.store(true);
      requestKeyframe();
    }
  }
  // The scratch planes go before the decoder, as they were made after it.
  std::vector<uint8_t>().swap(scratchY_);
  std::vector<uint8_t>().swap(scratchUV_);
  decoder.reset();
}

uint32_t VideoPipeline::frameIdFor(int64_t timestampUs) {
  // The newest entry with this timestamp: the Mac's timestamps rise, so an
  // equal older one can only be a picture the decoder dropped.
  for (auto it = pendingIds_.rbegin(); it != pendingIds_.rend(); ++it) {
    if (it->first != timestampUs) continue;
    const uint32_t id = it->second;
    // This picture and everything submitted before it are done.
    pendingIds_.erase(pendingIds_.begin(), it.base());
    return id;
  }
  return decodingFrameId_;
}

void VideoPipeline::onDecodedFrame(const DecodedFrame& frame) {
  // A picture that cannot be a whole NV12 picture is skipped, never read past.
  if (frame.y == nullptr || frame.uv == nullptr || frame.stride == 0 || frame.height == 0 ||
      frame.width > frame.stride) {
    return;
  }
  const std::size_t lumaBytes = static_cast<std::size_t>(frame.stride) * frame.height;
  const std::size_t chromaBytes = static_cast<std::size_t>(frame.stride) * (frame.height / 2);
  scratchY_.resize(lumaBytes);
  scratchUV_.resize(chromaBytes);
  std::memcpy(scratchY_.data(), frame.y, lumaBytes);
  if (chromaBytes > 0) std::memcpy(scratchUV_.data(), frame.uv, chromaBytes);
  const uint32_t id = frameIdFor(frame.timestampUs);
  {
    std::lock_guard lock(state_.mutex);
    state_.planeY.swap(scratchY_);
    state_.planeUV.swap(scratchUV_);
    state_.frameWidth = frame.width;
    state_.frameHeight = frame.height;
    state_.frameStride = frame.stride;
    state_.frameId = id;
    state_.frameTimestampUs = frame.timestampUs;
    state_.newFrame = true;
  }
  if (hooks_.wakeMainThread) hooks_.wakeMainThread();
}

}  // namespace zorvane::ravozerade
