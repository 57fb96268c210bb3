#pragma once
// The system clipboard as the engine sees it: one item, text or an image in a
// fixed RGBA layout, read and written whole, with a change counter to poll.
//
// Item layouts:
//   "text/plain;charset=utf-8"  the text as UTF-8 bytes, no terminating NUL.
//   "image/x-zorvane-rgba"      width (u32 LE), height (u32 LE), then the rows
//                               one after another, row 0 first, each pixel the
//                               four bytes R, G, B, A; no padding. Valid only
//                               when exactly 8 + 4 x width x height bytes long.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::core {

inline constexpr std::string_view kClipboardTextMime = "text/plain;charset=utf-8";
inline constexpr std::string_view kClipboardImageMime = "image/x-zorvane-rgba";

struct ClipboardItem {
  std::string mime;
  std::vector<uint8_t> data;

  bool operator==(const ClipboardItem&) const = default;
};

class IClipboard {
 public:
  virtual ~IClipboard() = default;

  // The current content, or nothing when the clipboard is empty, holds
  // content marked private, changed while it was being read, or holds only
  // an image while allowImages is false. Text wins over an image. An image
  // whose RGBA item would be larger than maxImageBytes is not converted at
  // all (the caller would only drop it); text is read whatever its size.
  virtual std::optional<ClipboardItem> read(bool allowImages, uint64_t maxImageBytes) = 0;

  // Places the item on the clipboard; false for an unknown type, a malformed
  // image item, or when the system refuses.
  virtual bool write(const ClipboardItem& item) = 0;

  // As write, but only while the counter still reads `sequence` (what the
  // caller looked at): false, and nothing changed, once it has moved. The
  // look and the write are one step where the platform allows it (the Win32
  // clipboard is held open for both), so a copy made just before the write
  // is never replaced by it. This fallback is for clipboards that cannot.
  virtual bool writeIfUnchanged(const ClipboardItem& item, uint64_t sequence) {
    return sequenceNumber() == sequence && write(item);
  }

  // Changes whenever the system clipboard changes; 0 when the platform has
  // no such counter. Cheap: callers poll it.
  virtual uint64_t sequenceNumber() = 0;

  // The counter as this object's last successful write left it, taken with
  // the write: reading sequenceNumber() afterwards would also take in a copy
  // made right after it, and that copy would be lost as if it were the
  // write. 0 when it cannot tell (then the caller reads the counter itself).
  virtual uint64_t writtenSequence() { return 0; }

  // When the content now on the clipboard was placed there, in Unix
  // milliseconds; 0 when the platform cannot tell (the Windows clipboard
  // keeps no such time).
  virtual int64_t copiedAtMs() { return 0; }

  virtual std::string backendName() = 0;
};

}  // namespace zorvane::core
