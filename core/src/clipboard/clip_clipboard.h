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
//   - running out of memory gives no item, never a crash;
//   - a conditional write is checked by the port while it holds the
//     clipboard; the counter of a write is the port's, else the counter
//     read straight after it.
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
  // The platform's change counter, the one the port reads; empty: 0, and
  // writes are not conditional (there is nothing to compare).
  std::function<uint64_t()> sequenceNumber;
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
