/*
 * Skips leading zero bytes, requires at least two of them before a 01, then walks the NAL units
 * from one start code to the next, clearing `wellFormed` on any header with its forbidden bit set
 * and marking an IDR slice on type 5.
 */
#include "ravozerade/src/video/annexb.h"

namespace zorvane::ravozerade {
namespace {

// The offset just past the next 00 00 01 at or after `from`, or the size.
std::size_t nextUnit(std::span<const uint8_t> bytes, std::size_t from) {
  // The bound stops before reading past the end; with no further start code the size is returned,
  // which ends the caller's loop.
  for (std::size_t i = from; i + 2 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i + 3;
  }
  return bytes.size();
}

}  // namespace

AnnexBSummary summariseAnnexB(std::span<const uint8_t> frame) {
  AnnexBSummary summary;
  std::size_t lead = 0;
  while (lead < frame.size() && frame[lead] == 0) ++lead;
  // For 00 00 01 65, `lead` is 2 and the first header 0x65 has type 5; a four-byte code 00 00 00
  // 01 gives `lead` 3.
  if (lead < 2 || lead >= frame.size() || frame[lead] != 1) return summary;
  bool ok = true;
  for (std::size_t at = lead + 1; at < frame.size(); at = nextUnit(frame, at)) {
    const uint8_t header = frame[at];
    if ((header & 0x80) != 0) ok = false;
    if ((header & 0x1F) == 5) summary.hasIdr = true;
    ++summary.units;
  }
  summary.wellFormed = ok && summary.units > 0;
  return summary;
}

}  // namespace zorvane::ravozerade
