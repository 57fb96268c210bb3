// The receiver's H.264 decode on this machine: one compressed frame in, one
// NV12 picture out (libavcodec with its slice threads, then the chroma
// interleave), at 720p, 1080p and 2160p. The stream is encoded at start (libx264,
// zero latency, four slices per picture as a live encoder sends them) and
// decoded in a cycle that restarts at its IDR picture. Besides the mean,
// each run reports the median and the 95th percentile of single frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/run_length.h"
#include "ravozerade/src/video/video_decoder.h"
#include "tests/support/receiver/h264_stream.h"

namespace {

using zorvane::ravozerade::DecodedFrame;
using zorvane::ravozerade::makeVideoDecoder;

const std::vector<zorvane::test::H264Picture>* streamFor(int width, int height) {
  static std::map<std::pair<int, int>, std::vector<zorvane::test::H264Picture>> cache;
  auto it = cache.find({width, height});
  if (it == cache.end()) {
    std::string why;
    auto pictures = zorvane::test::encodeH264(
        {.width = width, .height = height, .frames = 60, .gop = 60, .sliceThreads = 4}, &why);
    if (!pictures) {
      std::fprintf(stderr, "cannot encode %dx%d: %s\n", width, height, why.c_str());
      return nullptr;
    }
    it = cache.emplace(std::make_pair(width, height), std::move(*pictures)).first;
  }
  return &it->second;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void BM_DecodeToNv12(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto* pictures = streamFor(width, height);
  std::string error;
  auto decoder = makeVideoDecoder(error);
  if (pictures == nullptr || !decoder) {
    state.SkipWithError(pictures == nullptr ? "no encoder" : error.c_str());
    return;
  }
  std::size_t next = 0;
  std::size_t delivered = 0;
  uint64_t checksum = 0;
  std::vector<double> ms;
  const auto onFrame = [&](const DecodedFrame& f) {
    ++delivered;
    checksum += f.y[0] + f.uv[f.stride];
  };
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = decoder->decode((*pictures)[next].data, next, onFrame);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!ok) {
      state.SkipWithError("decode failed");
      return;
    }
    next = (next + 1) % pictures->size();
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["pictures"] = static_cast<double>(delivered);
  state.SetItemsProcessed(static_cast<int64_t>(delivered));
}

BENCHMARK(BM_DecodeToNv12)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->Apply(zorvane::bench::minTime<3.0>);

}  // namespace
