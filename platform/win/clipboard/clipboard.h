#pragma once
// The Windows clipboard backend: the clipboard port over the Win32 clipboard
// (text as CF_UNICODETEXT; images read from CF_DIBV5 or CF_DIB and written
// as both), its change counter (GetClipboardSequenceNumber) and the privacy
// test over the registered marker formats. The decisions are shared with
// Linux and live in core/src/clipboard/.

#include <memory>

#include "core/src/clipboard/clip_port.h"
#include "zorvane/core/clipboard.h"

namespace zorvane::platform::win {

std::unique_ptr<IClipPort> makeClipPort();

// True when the content carries "ExcludeClipboardContentFromMonitorProcessing",
// or "CanIncludeInClipboardHistory" with the value 0.
bool isClipboardContentPrivate();

// The backend named "win32-clipboard".
std::unique_ptr<core::IClipboard> makeClipboard();

}  // namespace zorvane::platform::win
