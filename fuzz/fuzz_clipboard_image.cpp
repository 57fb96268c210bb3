// Clipboard images from other programs: any pixel layout, stride and byte
// count must convert without reading outside the given bytes, and what
// converts must hold together. Each input is read two ways:
//   - the first 29 bytes as a layout (width and height u16, bits per pixel
//     u8, bytes per row u32, four masks u32, four shifts u8), the rest as
//     its pixel bytes;
//   - the whole input as a packed DIB, as the Windows clipboard hands it over.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "core/src/clipboard/dib.h"
#include "core/src/clipboard/rgba_image.h"

using namespace zorvane;
using namespace zorvane::platform;

namespace {

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
constexpr std::size_t kSpecBytes = 29;

void check(bool condition) {
  if (!condition) std::abort();
}

uint32_t take(const uint8_t*& p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
  return v;
}

// An item that converted: the right size, valid, and unchanged by a trip
// through the RGBA layout and through a V5 DIB.
void checkItem(const core::ClipboardItem& item, uint32_t width, uint32_t height) {
  check(item.data.size() == 8 + 4 * static_cast<uint64_t>(width) * height);
  const core::Result<RgbaView> view = parseRgbaItem(item.data);
  check(view.ok() && view->width == width && view->height == height);
  const core::Result<core::ClipboardItem> again = imageToRgbaItem(rgbaSpec(width, height), view->pixels, kNoLimit);
  check(again.ok() && *again == item);
  const core::Result<std::vector<uint8_t>> dib = writeDib(rgbaSpec(width, height), view->pixels, DibHeader::v5);
  check(dib.ok());
  const core::Result<DibLayout> layout = parseDibLayout(*dib);
  check(layout.ok());
  const core::Result<ClipImage> image = copyDibPixels(*dib, *layout);
  check(image.ok());
  const core::Result<core::ClipboardItem> back = imageToRgbaItem(image->spec, image->data, kNoLimit);
  check(back.ok() && *back == item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= kSpecBytes) {
    const uint8_t* p = data;
    ClipImageSpec spec;
    spec.width = take(p, 2);
    spec.height = take(p, 2);
    spec.bitsPerPixel = take(p, 1);
    spec.bytesPerRow = take(p, 4);
    spec.redMask = take(p, 4);
    spec.greenMask = take(p, 4);
    spec.blueMask = take(p, 4);
    spec.alphaMask = take(p, 4);
    spec.redShift = take(p, 1);
    spec.greenShift = take(p, 1);
    spec.blueShift = take(p, 1);
    spec.alphaShift = take(p, 1);
    // A copy of exactly the pixel bytes, so ASan sees any read past them.
    const std::vector<uint8_t> pixels(data + kSpecBytes, data + size);
    const core::Result<core::ClipboardItem> item = imageToRgbaItem(spec, pixels, kNoLimit);
    if (item.ok()) checkItem(*item, spec.width, spec.height);
    // The caller's limit only ever refuses more.
    const core::Result<core::ClipboardItem> limited = imageToRgbaItem(spec, pixels, 4096);
    check(!limited.ok() || (item.ok() && *limited == *item));
    (void)writeDib(spec, pixels, DibHeader::info);
  }

  const std::vector<uint8_t> dib(data, data + size);
  const core::Result<DibLayout> layout = parseDibLayout(dib);
  if (!layout.ok()) return 0;
  check(layout->pixelOffset + static_cast<uint64_t>(layout->spec.bytesPerRow) * layout->spec.height <= size);
  const core::Result<ClipImage> image = copyDibPixels(dib, *layout);
  check(image.ok());
  const core::Result<core::ClipboardItem> item = imageToRgbaItem(image->spec, image->data, kNoLimit);
  if (item.ok()) checkItem(*item, image->spec.width, image->spec.height);
  return 0;
}
