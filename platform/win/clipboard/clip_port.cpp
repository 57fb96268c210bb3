#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include <windows.h>

#include <cstring>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/src/clipboard/clipboard_privacy.h"
#include "core/src/clipboard/clipboard_text.h"
#include "core/src/clipboard/dib.h"
#include "platform/win/clipboard/clipboard.h"

namespace zorvane::platform::win {
namespace {

// The clipboard is one lock for the whole session, and other programs
// (clipboard managers, remote-desktop clients) hold it open for a few
// milliseconds at a time; a few short retries ride over that.
constexpr int kOpenAttempts = 5;
constexpr DWORD kOpenRetryMs = 5;

// The clipboard opened for the lifetime of this object.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) {
    for (int attempt = 0; attempt < kOpenAttempts && !open_; ++attempt) {
      if (attempt > 0) Sleep(kOpenRetryMs);
      open_ = OpenClipboard(owner) != 0;
    }
  }
  ~OpenClipboardScope() { close(); }
  void close() {
    if (open_) CloseClipboard();
    open_ = false;
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool ok() const { return open_; }

 private:
  bool open_ = false;
};

// The bytes of a clipboard data handle, locked for the lifetime of this
// object. GlobalSize may be larger than what the program wrote, never
// smaller, so it bounds every read.
class LockedGlobal {
 public:
  explicit LockedGlobal(HANDLE handle) : handle_(handle) {
    if (handle_ == nullptr) return;
    data_ = static_cast<const uint8_t*>(GlobalLock(handle_));
    if (data_ != nullptr) size_ = GlobalSize(handle_);
  }
  ~LockedGlobal() {
    if (data_ != nullptr) GlobalUnlock(handle_);
  }
  LockedGlobal(const LockedGlobal&) = delete;
  LockedGlobal& operator=(const LockedGlobal&) = delete;
  bool ok() const { return data_ != nullptr; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  HANDLE handle_;
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A movable memory block for SetClipboardData: freed here unless the
// clipboard took it.
class GlobalBlock {
 public:
  explicit GlobalBlock(std::span<const uint8_t> content) {
    handle_ = GlobalAlloc(GMEM_MOVEABLE, content.empty() ? 1 : content.size());
    if (handle_ == nullptr) return;
    void* p = GlobalLock(handle_);
    if (p == nullptr) {
      GlobalFree(handle_);
      handle_ = nullptr;
      return;
    }
    if (!content.empty()) std::memcpy(p, content.data(), content.size());
    GlobalUnlock(handle_);
  }
  ~GlobalBlock() {
    if (handle_ != nullptr) GlobalFree(handle_);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  bool ok() const { return handle_ != nullptr; }
  // Hands the block to the open clipboard; after success the system owns it.
  bool placeAs(UINT format) {
    if (handle_ == nullptr || SetClipboardData(format, handle_) == nullptr) return false;
    handle_ = nullptr;
    return true;
  }

 private:
  HGLOBAL handle_ = nullptr;
};

constexpr wchar_t kOwnerClass[] = L"ZorvaneClipboardOwner";

// The window that owns what we place on the clipboard: after EmptyClipboard
// with no window the clipboard has no owner and SetClipboardData may fail.
// It lives only for one write. A lasting window would need a thread pumping
// its messages, or another program's EmptyClipboard would wait on the
// WM_DESTROYCLIPBOARD sent to it; the data itself outlives the window, as
// it is handed over whole rather than rendered on request.
class OwnerWindow {
 public:
  OwnerWindow() {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kOwnerClass;
      return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return;
    hwnd_ = CreateWindowExW(0, kOwnerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
  }
  ~OwnerWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

class Win32ClipPort final : public IClipPort {
 public:
  bool hasText() override { return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0; }

  bool hasImage() override {
    return IsClipboardFormatAvailable(CF_DIBV5) != 0 || IsClipboardFormatAvailable(CF_DIB) != 0;
  }

  std::optional<std::string> getText() override {
    OpenClipboardScope clipboard(nullptr);
    if (!clipboard.ok()) return std::nullopt;
    LockedGlobal text(GetClipboardData(CF_UNICODETEXT));
    if (!text.ok()) return std::nullopt;
    return textFromUtf16Block(text.bytes());
  }

  std::optional<ClipImage> getImage(const ClipImageFilter& filter) override {
    OpenClipboardScope clipboard(nullptr);
    if (!clipboard.ok()) return std::nullopt;
    // CF_DIBV5 first: it carries the alpha mask, which CF_DIB cannot. The
    // system offers each format synthesised from the other, so one is
    // enough; the second is a fall-back for a header the first fails on.
    for (UINT format : {static_cast<UINT>(CF_DIBV5), static_cast<UINT>(CF_DIB)}) {
      if (!IsClipboardFormatAvailable(format)) continue;
      LockedGlobal dib(GetClipboardData(format));
      if (!dib.ok()) continue;
      const core::Result<DibLayout> layout = parseDibLayout(dib.bytes());
      if (!layout) continue;
      if (filter && !filter(layout->spec)) return std::nullopt;
      core::Result<ClipImage> image = copyDibPixels(dib.bytes(), *layout);
      if (!image) return std::nullopt;
      return std::move(*image);
    }
    return std::nullopt;
  }

  bool setText(std::string_view utf8, std::optional<uint64_t> unchangedSince) override {
    GlobalBlock block(utf16BlockFromText(utf8));
    if (!block.ok()) return false;
    return replaceContent(unchangedSince, [&] { return block.placeAs(CF_UNICODETEXT); });
  }

  bool setImage(const ClipImageSpec& spec, std::span<const uint8_t> pixels,
                std::optional<uint64_t> unchangedSince) override {
    const core::Result<std::vector<uint8_t>> v5 = writeDib(spec, pixels, DibHeader::v5);
    const core::Result<std::vector<uint8_t>> info = writeDib(spec, pixels, DibHeader::info);
    if (!v5 || !info) return false;
    GlobalBlock v5Block(*v5);
    GlobalBlock infoBlock(*info);
    if (!v5Block.ok() || !infoBlock.ok()) return false;
    return replaceContent(unchangedSince, [&] {
      // CF_DIB is placed too so that programs reading it get our pixels, not
      // a conversion; the image is there as soon as CF_DIBV5 is.
      const bool placed = v5Block.placeAs(CF_DIBV5);
      if (placed) (void)infoBlock.placeAs(CF_DIB);
      return placed;
    });
  }

  uint64_t writtenSequence() override { return written_; }

 private:
  // Empties the clipboard and has place() set the new content, all while
  // the clipboard is held open: no other program can change it then, so the
  // counter compared here is the one the content is replaced at, and a copy
  // made just before is never overwritten.
  template <class Place>
  bool replaceContent(std::optional<uint64_t> unchangedSince, Place&& place) {
    OwnerWindow owner;
    OpenClipboardScope clipboard(owner.get());
    if (!clipboard.ok()) return false;
    if (unchangedSince && GetClipboardSequenceNumber() != *unchangedSince) return false;
    if (!EmptyClipboard() || !place()) return false;
    // The counter of this write. Windows moves it when the content is
    // emptied or set, and may move it again on closing (Wine does, for the
    // formats it makes from ours): the value read while the clipboard is
    // held is surely ours, and one read after closing is ours only if no
    // other program has replaced the content since. Replacing it takes
    // emptying first, which makes the emptying window the owner; and a copy
    // sets its data, moving the counter, only after that. So while the
    // owner is still this write's window, the counter read just before
    // holds no other copy, and takes in what closing did; otherwise the
    // value read while held stays, and the copy has moved the counter past
    // it. Without a window of its own the write cannot tell another
    // program's emptying apart, and keeps the value read while held.
    const DWORD whileHeld = GetClipboardSequenceNumber();
    clipboard.close();
    const DWORD closed = GetClipboardSequenceNumber();
    const bool stillOurs = owner.get() != nullptr && GetClipboardOwner() == owner.get();
    written_ = stillOurs ? closed : whileHeld;
    return true;
  }

  uint64_t written_ = 0;
};

struct PrivacyFormats {
  UINT exclude = 0;
  UINT canInclude = 0;
};

// Registered once per process; a function-local static is initialised once
// even when several threads ask at the same time.
const PrivacyFormats& privacyFormats() {
  static const PrivacyFormats formats{RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing"),
                                      RegisterClipboardFormatW(L"CanIncludeInClipboardHistory")};
  return formats;
}

}  // namespace

std::unique_ptr<IClipPort> makeClipPort() { return std::make_unique<Win32ClipPort>(); }

bool isClipboardContentPrivate() {
  const PrivacyFormats& formats = privacyFormats();
  ClipboardPrivacyFacts facts;
  facts.excludeMarker = formats.exclude != 0 && IsClipboardFormatAvailable(formats.exclude) != 0;
  facts.canIncludeMarker = formats.canInclude != 0 && IsClipboardFormatAvailable(formats.canInclude) != 0;
  // The marker's value is needed only when it alone decides.
  if (!facts.excludeMarker && facts.canIncludeMarker) {
    OpenClipboardScope clipboard(nullptr);
    facts.opened = clipboard.ok();
    if (facts.opened) {
      LockedGlobal marker(GetClipboardData(formats.canInclude));
      if (marker.ok()) facts.canIncludeValue = markerValue(marker.bytes());
    }
  }
  return isPrivateClipboardContent(facts);
}

}  // namespace zorvane::platform::win
