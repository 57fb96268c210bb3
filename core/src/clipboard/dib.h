#pragma once
// Packed device-independent bitmaps, the image formats of the Windows
// clipboard (CF_DIB: a BITMAPINFOHEADER; CF_DIBV5: a BITMAPV5HEADER), read
// into and written from the clipboard port's pixel layout. Pure byte work,
// kept out of the Win32 file so it is tested and fuzzed here: the bytes
// come from whatever program filled the clipboard.
//
// Read: headers of 40, 52, 56, 108 and 124 bytes; uncompressed (BI_RGB) 16,
// 24 and 32 bits per pixel and BI_BITFIELDS / BI_ALPHABITFIELDS 16 and 32;
// bottom-up and top-down rows; a colour table before the pixels is skipped.
// BI_RGB at 32 bits has no alpha (the fourth byte is unused by definition).
// Not read: palette images (1, 4, 8 bits), RLE, JPEG and PNG DIBs.
// Written: 32-bit B, G, R, A pixels, bottom-up, as the least surprising form
// for other programs; the V5 header says where alpha is.

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/clipboard/clip_port.h"
#include "zorvane/core/result.h"

namespace zorvane::platform {

struct DibLayout {
  ClipImageSpec spec;        // rows as the port presents them: row 0 at the top
  uint64_t pixelOffset = 0;  // where the first stored row starts
  bool bottomUp = true;      // stored rows run bottom to top (positive height)
};

// The layout of the packed DIB in `dib`; fails unless the header is one of
// the kinds above and every row lies inside `dib`.
core::Result<DibLayout> parseDibLayout(std::span<const uint8_t> dib);

// The pixels of a DIB whose layout parseDibLayout gave, copied top row first.
core::Result<ClipImage> copyDibPixels(std::span<const uint8_t> dib, const DibLayout& layout);

enum class DibHeader {
  info,  // BITMAPINFOHEADER, BI_RGB (CF_DIB)
  v5,    // BITMAPV5HEADER, BI_BITFIELDS with an alpha mask, sRGB (CF_DIBV5)
};

// The packed DIB of an image given in any layout the backend reads
// (checkReadableImage with no size limit), as 32-bit B, G, R, A.
core::Result<std::vector<uint8_t>> writeDib(const ClipImageSpec& spec, std::span<const uint8_t> pixels,
                                            DibHeader header);

}  // namespace zorvane::platform
