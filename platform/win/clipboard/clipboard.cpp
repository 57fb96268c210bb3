#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include <windows.h>

#include "platform/win/clipboard/clipboard.h"

#include "core/src/clipboard/clip_clipboard.h"

#include <utility>

namespace zorvane::platform::win {

std::unique_ptr<core::IClipboard> makeClipboard() {
  ClipboardHooks hooks;
  hooks.sequenceNumber = [] { return static_cast<uint64_t>(GetClipboardSequenceNumber()); };
  hooks.isPrivate = [] { return isClipboardContentPrivate(); };
  hooks.name = "win32-clipboard";
  return makeClipClipboard(makeClipPort(), std::move(hooks));
}

}  // namespace zorvane::platform::win
