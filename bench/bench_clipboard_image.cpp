// A 1920 x 1080 clipboard image to the RGBA item and back: the conversions
// the clipboard backend runs on every copied screenshot. Bytes processed are
// the 32-bit source pixels (8294400 bytes an image), so the MB/s figures of
// the cases compare directly.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/clipboard/dib.h"
#include "core/src/clipboard/rgba_image.h"

namespace zorvane::platform {
namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int64_t kImageBytes = int64_t{kWidth} * kHeight * 4;
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

ClipImageSpec layout(uint32_t bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  ClipImageSpec s;
  s.width = kWidth;
  s.height = kHeight;
  s.bitsPerPixel = bitsPerPixel;
  s.bytesPerRow = (kWidth * bitsPerPixel / 8 + 3) / 4 * 4;
  s.redMask = red;
  s.greenMask = green;
  s.blueMask = blue;
  s.alphaMask = alpha;
  s.redShift = maskShift(red);
  s.greenShift = maskShift(green);
  s.blueShift = maskShift(blue);
  s.alphaShift = maskShift(alpha);
  return s;
}

// Varied bytes, so no branch or cache sees a flat image.
std::vector<uint8_t> pattern(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

void toRgba(benchmark::State& state, const ClipImageSpec& spec) {
  const std::vector<uint8_t> pixels = pattern(static_cast<std::size_t>(spec.bytesPerRow) * spec.height);
  for (auto _ : state) {
    core::Result<core::ClipboardItem> item = imageToRgbaItem(spec, pixels, kNoLimit);
    if (!item) state.SkipWithError(item.error().c_str());
    benchmark::DoNotOptimize(item->data.data());
  }
  state.SetBytesProcessed(state.iterations() * kImageBytes);
}

void BM_Bgra32ToRgba(benchmark::State& state) { toRgba(state, layout(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)); }
void BM_Bgr24ToRgba(benchmark::State& state) { toRgba(state, layout(24, 0xFF0000, 0xFF00, 0xFF, 0)); }
void BM_A2R10G10B10ToRgba(benchmark::State& state) {
  toRgba(state, layout(32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000));
}

// Back: the RGBA item's pixels to the CF_DIBV5 block the Windows side places.
void BM_RgbaToDibV5(benchmark::State& state) {
  const std::vector<uint8_t> pixels = pattern(kImageBytes);
  const ClipImageSpec spec = rgbaSpec(kWidth, kHeight);
  for (auto _ : state) {
    core::Result<std::vector<uint8_t>> dib = writeDib(spec, pixels, DibHeader::v5);
    if (!dib) state.SkipWithError(dib.error().c_str());
    benchmark::DoNotOptimize(dib->data());
  }
  state.SetBytesProcessed(state.iterations() * kImageBytes);
}

// The whole Windows read of a copied 32-bit image: the CF_DIBV5 block parsed,
// its rows copied top first, then converted to the item.
void BM_DibV5ToRgba(benchmark::State& state) {
  const std::vector<uint8_t> source = pattern(kImageBytes);
  const core::Result<std::vector<uint8_t>> dib = writeDib(rgbaSpec(kWidth, kHeight), source, DibHeader::v5);
  if (!dib) {
    state.SkipWithError(dib.error().c_str());
    return;
  }
  for (auto _ : state) {
    core::Result<DibLayout> layout = parseDibLayout(*dib);
    core::Result<ClipImage> image = copyDibPixels(*dib, *layout);
    core::Result<core::ClipboardItem> item = imageToRgbaItem(image->spec, image->data, kNoLimit);
    if (!item) state.SkipWithError(item.error().c_str());
    benchmark::DoNotOptimize(item->data.data());
  }
  state.SetBytesProcessed(state.iterations() * kImageBytes);
}

// There and back: a 32-bit B, G, R, A image to the item, and the item to a
// CF_DIBV5 block.
void BM_Bgra32RoundTrip(benchmark::State& state) {
  const ClipImageSpec spec = layout(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  const std::vector<uint8_t> pixels = pattern(kImageBytes);
  for (auto _ : state) {
    core::Result<core::ClipboardItem> item = imageToRgbaItem(spec, pixels, kNoLimit);
    core::Result<RgbaView> view = parseRgbaItem(item->data);
    core::Result<std::vector<uint8_t>> dib = writeDib(rgbaSpec(view->width, view->height), view->pixels, DibHeader::v5);
    if (!dib) state.SkipWithError(dib.error().c_str());
    benchmark::DoNotOptimize(dib->data());
  }
  state.SetBytesProcessed(state.iterations() * kImageBytes);
}

BENCHMARK(BM_Bgra32ToRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bgr24ToRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_A2R10G10B10ToRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbaToDibV5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DibV5ToRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bgra32RoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvane::platform
