#pragma once
// The clipboard backend: core::IClipboard over the clipboard port, with the
// platform's change counter and privacy test as hooks. All of its decisions
// live here and are tested on Linux over the simulated clipboard:
//   - content marked private is never read;
//   - content that changes while it is read is not returned (the change
//     counter is taken before the privacy test and again after the read);
//   - text wins over an image; images only when asked for;
//   - an image is checked (layout, sides of 1 to 16384, the caller's byte
//     limit) before its pixels are copied or converted;
//   - running out of memory gives no item, never a crash.
// Read and write run under one mutex; sequenceNumber takes none.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/src/clipboard/clip_port.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/result.h"

namespace zorvane::platform {

struct ClipboardHooks {
  std::function<uint64_t()> sequenceNumber;  // the platform's change counter; empty: 0
  // The counter as the port's last write left it, where the platform can
  // tell that apart from a change right after; empty: the counter is read
  // straight after the write, which is all the Win32 clipboard offers.
  std::function<uint64_t()> writtenSequence;
  std::function<bool()> isPrivate;           // true: the current content must not be read
  std::string name;                          // backendName
  // When the content was placed, in Unix milliseconds; empty (or 0): the
  // platform cannot tell.
  std::function<int64_t()> copiedAtMs;
};

std::unique_ptr<core::IClipboard> makeClipClipboard(std::unique_ptr<IClipPort> port, ClipboardHooks hooks);

// Why an item cannot be written (an unknown type, a malformed RGBA item);
// success for one that can.
core::Status checkWritableItem(const core::ClipboardItem& item);

}  // namespace zorvane::platform
