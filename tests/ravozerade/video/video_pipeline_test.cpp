// The message dispatch and the video pipeline over a scripted decoder: what
// each message type does, the bounded queue with its flush and keyframe
// request, the decode-failure path, the published picture (sizes, content,
// the frame id that belongs to its timestamp) and how the decoder thread
// ends.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ravozerade/src/video/video_pipeline.h"
#include "tests/support/process/thread_waits.h"
#include "tests/support/wait_for.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The script and the record of the fake decoder, shared with the test (the
// decoder itself belongs to the decoder thread).
struct Script {
  // Guards every field below, since the test thread and the decoder thread both read and write
  // them.
  std::mutex mutex;
  // Notified on each stall change and each decode input, so decode and the test's polls see new
  // state.
  std::condition_variable changed;
  bool stalled = false;           // decode waits while set
  std::set<uint32_t> failOn;      // first byte of the frame's data: decode returns false
  std::size_t holdBack = 0;       // pictures come out this many frames late
  uint32_t width = 8, height = 6, stride = 16;
  // A frame with no data is recorded as 0.
  std::vector<uint8_t> inputs;    // first data byte of every frame given to decode
  // Time stamps already decoded but not yet handed out; holdBack of them stay here.
  std::deque<int64_t> held;
  // Set by the decoder's destructor, so the stop test can see that the decoder thread released the
  // decoder.
  bool destroyed = false;

  void setStalled(bool on) {
    std::lock_guard lock(mutex);
    stalled = on;
    // Without this notify, a decode blocked in its wait would not recheck stalled.
    changed.notify_all();
  }
  std::vector<uint8_t> seen() {
    std::lock_guard lock(mutex);
    // Returns a copy made under the lock, so the test gets a snapshot while the decoder thread
    // appends.
    return inputs;
  }
};

class FakeDecoder final : public VideoDecoder {
 public:
  // The shared script outlives the decoder, so the test can still read it after the decoder thread
  // destroys the decoder.
  explicit FakeDecoder(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  ~FakeDecoder() override {
    std::lock_guard lock(script_->mutex);
    script_->destroyed = true;
  }

  bool decode(std::span<const uint8_t> frame, uint64_t timestampUs, const DecodedFrameCallback& onFrame) override {
    std::vector<int64_t> out;
    uint32_t width, height, stride;
    {
      std::unique_lock lock(script_->mutex);
      // Recorded before the stall wait, so waitInputs sees a decode that has started but is held.
      script_->inputs.push_back(frame.empty() ? 0 : frame[0]);
      script_->changed.notify_all();
      // Holds the decoder thread inside decode while stalled, so later frames pile up in the
      // pipeline's queue.
      script_->changed.wait(lock, [&] { return !script_->stalled; });
      // Returns before the time stamp is held, so a failed frame never yields a picture.
      if (!frame.empty() && script_->failOn.count(frame[0]) != 0) return false;
      script_->held.push_back(static_cast<int64_t>(timestampUs));
      // With holdBack 2, the first two decodes hand out nothing and the third hands out the first
      // time stamp, so pictures lag by two frames.
      while (script_->held.size() > script_->holdBack) {
        out.push_back(script_->held.front());
        script_->held.pop_front();
      }
      // Copied under the lock so the callbacks below run without holding the script mutex.
      width = script_->width;
      height = script_->height;
      stride = script_->stride;
    }
    for (int64_t ts : out) {
      // Luma rows hold the timestamp's low byte, chroma rows 0x80 + it.
      std::vector<uint8_t> y(static_cast<std::size_t>(stride) * height, static_cast<uint8_t>(ts));
      // Chroma has (height + 1) / 2 rows, so height 7 gives 4. The test expects the pipeline to
      // publish only stride × (height / 2) bytes of it.
      std::vector<uint8_t> uv(static_cast<std::size_t>(stride) * ((height + 1) / 2), static_cast<uint8_t>(0x80 + ts));
      // The planes point into y and uv, which die at the end of this iteration, so onFrame must
      // copy what it keeps.
      DecodedFrame picture{width, height, stride, y.data(), uv.data(), ts};
      onFrame(picture);
    }
    return true;
  }
  bool isHardware() const override { return false; }
  std::string name() const override { return "scripted decoder"; }

 private:
  std::shared_ptr<Script> script_;
};

// One VideoFragment message that is a whole frame; the payload's first byte
// names the frame for the fake decoder.
Bytes wholeFrame(uint32_t frameId, bool keyframe, uint64_t timestampUs) {
  ByteWriter w;
  // Same layout as a fragment: type 2, id, index 0, count 1 (so the frame is whole), flags and
  // time stamp.
  w.u8(2).u32(frameId).u16(0).u16(1).u8(keyframe ? 1 : 0).u64(timestampUs);
  // The payload is the id's low byte then 0xAB; failOn and inputs key on that first byte.
  w.u8(static_cast<uint8_t>(frameId)).u8(0xAB);
  return w.take();
}

// A copy of the published picture fields of ReceiverState at the moment wakeMainThread ran.
struct Published {
  uint32_t frameId;
  int64_t timestampUs;
  uint32_t width, height, stride;
  std::size_t yBytes, uvBytes;
  uint8_t firstY, firstUV;
};

class Pipeline {
 public:
  explicit Pipeline(bool linkUp = true, bool decoderAvailable = true) : script(std::make_shared<Script>()) {
    PipelineHooks hooks;
    // Every attempt is counted even when the link is down and the message is not kept, so a
    // request made with no link still shows.
    hooks.sendToMac = [this, linkUp](Bytes message) {
      std::lock_guard lock(mutex_);
      ++sendAttempts_;
      if (linkUp) sent_.push_back(std::move(message));
      return linkUp;
    };
    hooks.wakeMainThread = [this] {
      // On the decoder thread, right after the publication: nothing else can
      // publish before this look.
      std::lock_guard stateLock(state.mutex);
      // Takes state.mutex first and mutex_ second; no other path here holds both, so the two locks
      // are never taken in the other order.
      std::lock_guard lock(mutex_);
      published_.push_back({state.frameId, state.frameTimestampUs, state.frameWidth, state.frameHeight,
                            state.frameStride, state.planeY.size(), state.planeUV.size(),
                            state.planeY.empty() ? uint8_t{0} : state.planeY[0],
                            state.planeUV.empty() ? uint8_t{0} : state.planeUV[0]});
    };
    hooks.playAudio = [this](AudioPcm pcm) {
      std::lock_guard lock(mutex_);
      audio_.push_back(std::move(pcm));
    };
    hooks.startUdpAudio = [this](const AudioUdpOffer& offer) {
      std::lock_guard lock(mutex_);
      offers_.push_back(offer.port);
    };
    // On failure it fills error and returns null; the test expects decoderName to read "no
    // decoder: " followed by this text.
    hooks.makeDecoder = [this, decoderAvailable](std::string& error) -> std::unique_ptr<VideoDecoder> {
      if (!decoderAvailable) {
        error = "no H.264 here";
        return nullptr;
      }
      return std::make_unique<FakeDecoder>(script);
    };
    pipeline = std::make_unique<VideoPipeline>(state, std::move(hooks));
  }

  // The decoder thread goes first: its hooks write the records below.
  ~Pipeline() { pipeline.reset(); }

  void send(const Bytes& message) {
    pipeline->onMessage(message);
    std::lock_guard lock(state.mutex);
    // Sampled after every message, this keeps the largest queue seen for the check against
    // kMaxQueuedFrames.
    maxQueued_ = std::max(maxQueued_, state.decodeQueue.size());
  }
  bool waitInputs(std::size_t count) {
    return test::waitFor([&] { return script->seen().size() >= count; }, 30s);
  }
  bool waitPublished(std::size_t count) {
    return test::waitFor([&] { return published().size() >= count; }, 30s);
  }
  std::vector<Bytes> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  int sendAttempts() {
    std::lock_guard lock(mutex_);
    return sendAttempts_;
  }
  std::vector<Published> published() {
    std::lock_guard lock(mutex_);
    return published_;
  }
  std::vector<AudioPcm> audio() {
    std::lock_guard lock(mutex_);
    return audio_;
  }
  std::vector<uint16_t> offers() {
    std::lock_guard lock(mutex_);
    return offers_;
  }
  std::size_t queued() {
    std::lock_guard lock(state.mutex);
    return state.decodeQueue.size();
  }
  std::size_t maxQueued() const { return maxQueued_; }

  // Passed to VideoPipeline by reference and declared before it, so it is built first and
  // destroyed after the pipeline.
  ReceiverState state;
  std::shared_ptr<Script> script;
  // The private records below are declared later and so would be destroyed first; the destructor's
  // reset stops the pipeline before that happens.
  std::unique_ptr<VideoPipeline> pipeline;

 private:
  std::mutex mutex_;
  std::vector<Bytes> sent_;
  int sendAttempts_ = 0;
  std::vector<Published> published_;
  std::vector<AudioPcm> audio_;
  std::vector<uint16_t> offers_;
  std::size_t maxQueued_ = 0;
};

// The one-byte keyframe request that encodeKeyframeRequest produces.
const Bytes kKeyframeRequest = {3};

TEST(VideoPipelineThreads, StalledDecoderFlushesTheBacklogAndAsksOnceForAKeyframe) {
  for (const bool linkUp : {true, false}) {
    SCOPED_TRACE(linkUp ? "link established" : "no link");
    Pipeline p(linkUp);
    p.script->setStalled(true);
    p.pipeline->startDecoderThread();
    p.send(wholeFrame(1, true, 1000));
    // Frame 1 has left the queue for the stalled decode, so frames 2 to 5 fill an empty queue.
    ASSERT_TRUE(p.waitInputs(1));  // the decoder holds frame 1
    for (uint32_t id = 2; id <= 5; ++id) p.send(wholeFrame(id, false, 1000 + id));
    // Four waiting frames are still allowed: no flush and no request yet.
    EXPECT_EQ(p.queued(), 4u);
    EXPECT_EQ(p.sendAttempts(), 0);
    EXPECT_FALSE(p.state.needKeyframe.load());

    p.send(wholeFrame(6, false, 1006));  // finds 4 waiting: all go, itself too
    EXPECT_EQ(p.queued(), 0u);
    // The flush sets needKeyframe and makes exactly one send attempt.
    EXPECT_TRUE(p.state.needKeyframe.load());
    EXPECT_EQ(p.sendAttempts(), 1);
    p.send(wholeFrame(7, false, 1007));  // no keyframe yet: dropped
    EXPECT_EQ(p.queued(), 0u);
    p.send(wholeFrame(8, true, 1008));   // a keyframe: queued, the wait is over
    p.send(wholeFrame(9, false, 1009));
    EXPECT_EQ(p.queued(), 2u);
    EXPECT_FALSE(p.state.needKeyframe.load());

    p.script->setStalled(false);
    // When released, the decoder gets frame 1, then keyframe 8, then 9; the flushed and dropped
    // frames never reach it.
    ASSERT_TRUE(p.waitInputs(3));
    ASSERT_TRUE(p.waitPublished(3));
    EXPECT_EQ(p.script->seen(), (std::vector<uint8_t>{1, 8, 9}));
    EXPECT_EQ(p.sendAttempts(), 1) << "one request for one flush";
    // With no link the attempt fails and is not retried: one attempt and nothing sent.
    EXPECT_EQ(p.sent(), linkUp ? std::vector<Bytes>{kKeyframeRequest} : std::vector<Bytes>{});
    EXPECT_LE(p.maxQueued(), VideoPipeline::kMaxQueuedFrames);
  }
}

TEST(VideoPipelineThreads, KeyframeThatFindsAFullQueueIsQueuedAfterTheFlush) {
  Pipeline p;
  p.script->setStalled(true);
  p.pipeline->startDecoderThread();
  p.send(wholeFrame(1, true, 1));
  ASSERT_TRUE(p.waitInputs(1));
  for (uint32_t id = 2; id <= 5; ++id) p.send(wholeFrame(id, false, id));
  // This keyframe meets four waiting frames. The flush drops 2 to 5 and asks for a keyframe, then
  // queues frame 6 and clears the wait it began.
  p.send(wholeFrame(6, true, 6));
  EXPECT_EQ(p.queued(), 1u);
  EXPECT_FALSE(p.state.needKeyframe.load()) << "the keyframe ends the wait it started";
  EXPECT_EQ(p.sent(), std::vector<Bytes>{kKeyframeRequest});
  p.script->setStalled(false);
  ASSERT_TRUE(p.waitInputs(2));
  EXPECT_EQ(p.script->seen(), (std::vector<uint8_t>{1, 6}));
}

TEST(VideoPipelineThreads, DecodeFailureAsksOnceAndStillDecodesWhatIsQueued) {
  Pipeline p;
  // Frame 1 fails to decode; the failure asks for a keyframe and sets needKeyframe.
  p.script->failOn = {1};
  p.script->setStalled(true);
  p.pipeline->startDecoderThread();
  p.send(wholeFrame(1, true, 1));
  ASSERT_TRUE(p.waitInputs(1));
  p.send(wholeFrame(2, false, 2));
  p.send(wholeFrame(3, false, 3));
  p.script->setStalled(false);
  // Frames 2 and 3 were queued before the failure and are still decoded, giving two pictures.
  ASSERT_TRUE(p.waitInputs(3));
  ASSERT_TRUE(p.waitPublished(2));
  EXPECT_EQ(p.sent(), std::vector<Bytes>{kKeyframeRequest});
  EXPECT_TRUE(p.state.needKeyframe.load());

  p.send(wholeFrame(4, false, 4));  // dropped: waiting for a keyframe
  p.send(wholeFrame(5, true, 5));
  p.send(wholeFrame(6, false, 6));
  // Five inputs: 4 never reached the decoder, and 5 and 6 follow the keyframe.
  ASSERT_TRUE(p.waitInputs(5));
  EXPECT_EQ(p.script->seen(), (std::vector<uint8_t>{1, 2, 3, 5, 6}));
  // The keyframe ends the wait without a second request.
  EXPECT_EQ(p.sent().size(), 1u);
}

TEST(VideoPipelineThreads, DecoderThatHoldsPicturesBackStillPairsEachIdWithItsTimestamp) {
  Pipeline p;
  p.script->holdBack = 2;
  p.pipeline->startDecoderThread();
  for (uint32_t id = 10; id < 16; ++id) {
    // Time stamps run 5100 to 5150, and only frame 10 is a keyframe.
    p.send(wholeFrame(id, id == 10, 5000 + id * 10));
    // Waiting for each input keeps the queue from ever reaching a flush.
    ASSERT_TRUE(p.waitInputs(id - 9));  // one at a time: no backlog to flush
  }
  // Six decodes with two held back give four pictures, for frames 10 to 13.
  ASSERT_TRUE(p.waitPublished(4));
  const auto published = p.published();
  ASSERT_EQ(published.size(), 4u);
  for (std::size_t i = 0; i < published.size(); ++i) {
    EXPECT_EQ(published[i].frameId, 10 + i);
    // For example, the fourth picture must be frame 13 with time 5130, not the frame 15 decoded as
    // it came out.
    EXPECT_EQ(published[i].timestampUs, static_cast<int64_t>(5000 + published[i].frameId * 10));
  }
}

TEST(VideoPipelineThreads, PublishedPictureHasTheDecodersSizesAndContent) {
  struct Case {
    uint32_t width, height, stride;
    bool published;
  };
  const std::vector<Case> cases = {
      {8, 6, 16, true},
      {8, 7, 16, true},    // odd height: chroma of stride x (7 - 1) / 2
      {16, 4, 16, true},   // width equal to the stride
      {17, 4, 16, false},  // wider than its rows: refused, never read past
      {8, 0, 16, false},
      {8, 6, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " stride " + std::to_string(c.stride));
    Pipeline p;
    p.script->width = c.width;
    p.script->height = c.height;
    p.script->stride = c.stride;
    p.pipeline->startDecoderThread();
    // Time stamps 0x21 and 0x22 make the fake fill frame 2's luma with 0x22 and its chroma with
    // 0xA2.
    p.send(wholeFrame(1, true, 0x21));
    p.send(wholeFrame(2, false, 0x22));  // a good picture after it still comes through
    ASSERT_TRUE(p.waitInputs(2));
    if (!c.published) {
      // Joining first means no late publication can come after the check; for these sizes nothing
      // is published and newFrame stays false.
      p.pipeline->stopDecoderThread();
      EXPECT_TRUE(p.published().empty());
      std::lock_guard lock(p.state.mutex);
      EXPECT_FALSE(p.state.newFrame);
      continue;
    }
    ASSERT_TRUE(p.waitPublished(2));
    const Published last = p.published().back();
    EXPECT_EQ(last.width, c.width);
    EXPECT_EQ(last.height, c.height);
    EXPECT_EQ(last.stride, c.stride);
    EXPECT_EQ(last.yBytes, std::size_t{c.stride} * c.height);
    // Only whole chroma rows are published: height 7 with stride 16 gives 3 rows, 48 bytes.
    EXPECT_EQ(last.uvBytes, std::size_t{c.stride} * (c.height / 2));
    EXPECT_EQ(last.firstY, 0x22);
    EXPECT_EQ(last.firstUV, 0x80 + 0x22);
    EXPECT_EQ(last.frameId, 2u);
    std::lock_guard lock(p.state.mutex);
    EXPECT_TRUE(p.state.newFrame);
  }
}

TEST(VideoPipelineThreads, StopWithoutANotificationEndsTheDecoderThread) {
  Pipeline p;
  p.pipeline->startDecoderThread();
  ASSERT_TRUE(test::waitFor([&] {
    std::lock_guard lock(p.state.mutex);
    return !p.state.decoderName.empty();
  }, 30s));
  // Stopped only once the thread waits: a stop set before is seen as its
  // wait begins.
  ASSERT_TRUE(test::waitAsleepOn(p.state.frameQueued, test::kOutcomeWait)) << "the decoder thread never came to wait";
  // The time from stop to the decoder's destruction is recorded, not asserted, beyond the 5 s
  // limit below.
  const auto start = Clock::now();
  // No notification is sent on frameQueued, so the thread has to notice stop by itself.
  p.state.stop.store(true);           // no notification
  ASSERT_TRUE(test::waitFor([&] {
    std::lock_guard lock(p.script->mutex);
    return p.script->destroyed;
  }, 5s)) << "the decoder thread never noticed stop";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  ::testing::Test::RecordProperty("stop_to_decoder_gone_ms", static_cast<int>(ms));
  // The thread has already ended; this call lets the pipeline finish before the harness is
  // destroyed.
  p.pipeline->stopDecoderThread();
}

TEST(VideoPipelineThreads, WithoutADecoderFramesStillPassTheQueueRules) {
  Pipeline p(true, false);
  p.pipeline->startDecoderThread();
  ASSERT_TRUE(test::waitFor([&] {
    std::lock_guard lock(p.state.mutex);
    return !p.state.decoderName.empty();
  }, 30s));
  {
    std::lock_guard lock(p.state.mutex);
    EXPECT_EQ(p.state.decoderName, "no decoder: no H.264 here");
  }
  // With no decoder the four frames stay queued, and the fifth triggers the same flush and request
  // as a stalled decoder.
  for (uint32_t id = 1; id <= 4; ++id) p.send(wholeFrame(id, id == 1, id));
  EXPECT_EQ(p.queued(), 4u);
  EXPECT_TRUE(p.sent().empty());
  p.send(wholeFrame(5, false, 5));
  EXPECT_EQ(p.queued(), 0u);
  EXPECT_EQ(p.sent(), std::vector<Bytes>{kKeyframeRequest});
}

TEST(VideoPipeline, DispatchesEachMessageTypeAndIgnoresTheRest) {
  // With no decoder thread started, the queue can be inspected afterwards.
  Pipeline p;  // no decoder thread: frames only queue
  ByteWriter config;
  // Refresh 120 and reserved 7 show that decoded values, not defaults, land in the state.
  config.u8(1).u8(1).u16(1920).u16(1080).u16(120).u32(7).u8(1);
  p.send(config.take());
  ByteWriter stats;
  stats.u8(8).u32(11).u32(22).u32(33).u32(44).u32(55);
  p.send(stats.take());
  ByteWriter pcm;
  // One stereo PCM message carrying the samples 1 and 2 as u16.
  pcm.u8(9).u32(48000).u8(2).u16(1).u16(2);
  p.send(pcm.take());
  ByteWriter offer;
  offer.u8(10).u16(50123);
  for (int i = 0; i < 32; ++i) offer.u8(static_cast<uint8_t>(i));
  p.send(offer.take());
  // Types the receiver sends itself, unknown types, empty and short messages.
  for (const Bytes& ignored : std::vector<Bytes>{{4, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0},
                                                 {7, 4, 0, 1},
                                                 {3},
                                                 {0},
                                                 {11, 1, 2},
                                                 {},
                                                 {1, 1, 0},
                                                 {8, 1, 2, 3},
                                                 {9, 0x80},
                                                 {10, 1, 2}}) {
    p.send(ignored);
  }
  p.send(wholeFrame(3, true, 77));

  std::lock_guard lock(p.state.mutex);
  EXPECT_EQ(p.state.videoConfig, (VideoConfig{1920, 1080, 120, 7, 1}));
  EXPECT_EQ(p.state.stats, (StreamStats{11, 22, 33, 44, 55}));
  ASSERT_EQ(p.state.decodeQueue.size(), 1u);
  EXPECT_EQ(p.state.decodeQueue.front().frameId, 3u);
  EXPECT_EQ(p.state.decodeQueue.front().timestampUs, 77u);
  // The queued data is the payload alone, without the 18-byte header.
  EXPECT_EQ(p.state.decodeQueue.front().data, (Bytes{3, 0xAB}));
  ASSERT_EQ(p.audio().size(), 1u);
  EXPECT_EQ(p.audio()[0].sampleRate, 48000u);
  EXPECT_EQ(p.audio()[0].samples, (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(p.offers(), std::vector<uint16_t>{50123});
  // None of these messages makes the pipeline send anything.
  EXPECT_TRUE(p.sent().empty());
}

}  // namespace
}  // namespace zorvane::ravozerade
