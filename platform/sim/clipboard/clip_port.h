#pragma once
// A simulated system clipboard: one content (UTF-16 text, an image in any
// pixel layout, the private-content markers), a change counter that moves on
// every change, and a busy switch for "another program holds it open". Tests
// and fixtures set it; the clipboard backend reaches it through the port and
// hooks that makeSimClipboard gives it, as it reaches the Win32 clipboard.
// Thread-safe: a test may change it while the backend reads. Unlike the
// Win32 clipboard, it knows when its content was placed.
//
// Bound to its fixture file (bindFile), it looks at the file whenever it is
// used: a change made from outside is a copy (the content is replaced and
// the counter moves on), and every change of the content made here (the
// program's writes, place) is written back to the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/src/clipboard/clip_port.h"
#include "core/src/clipboard/clipboard_privacy.h"
#include "zorvane/core/clipboard.h"

namespace zorvane::platform::sim {

class SimClipboardFile;

struct SimClipboardContent {
  std::optional<std::u16string> text;
  std::optional<ClipImage> image;  // kept as given, even when its data is short
  bool excludeMarker = false;      // "ExcludeClipboardContentFromMonitorProcessing"
  bool canIncludeMarker = false;   // "CanIncludeInClipboardHistory"
  // That marker's data; nothing: it is offered but cannot be read.
  std::optional<std::vector<uint8_t>> canIncludeData;
};

class SimClipboard {
 public:
  explicit SimClipboard(SimClipboardContent content = {}, uint64_t sequence = 1);
  ~SimClipboard();
  SimClipboard(const SimClipboard&) = delete;
  SimClipboard& operator=(const SimClipboard&) = delete;

  // From now on the clipboard and this file follow each other.
  void bindFile(std::unique_ptr<SimClipboardFile> file);

  // Another program replaces the whole content; the counter moves on.
  void place(SimClipboardContent content);
  // Another program holds the clipboard open: nothing can be read or written.
  void setBusy(bool busy);
  // Reading the content (text or image) takes this long, as on Windows when
  // the program that copied renders its content only once it is asked for.
  void setReadDelay(uint32_t ms);
  // Placing an item takes this long before the bound file is replaced, as
  // writing a large item does: a copy made meanwhile by writing the file is
  // newer than the item, and the item is not placed.
  void setWriteDelay(uint32_t ms);

  // Not const: each first looks at the bound file, as the system clipboard
  // may have changed since.
  SimClipboardContent content();
  uint64_t sequenceNumber();
  // The counter as the last setText or setImage left it (0 before any), read
  // without looking at the file again: a copy made from outside just after
  // that write moves the counter past it.
  uint64_t writtenSequence();
  // When the content was placed, in Unix milliseconds: the file's time for
  // content the file brought (the content found at start included), the
  // clock's when it was placed here; 0 for content given when it was made.
  int64_t copiedAtMs();
  // The clock that times what is placed here; the system clock by default.
  void setClock(std::function<int64_t()> clock);
  // What the Win32 privacy test would find on this content.
  ClipboardPrivacyFacts privacyFacts();

  // The port's side (core/src/clipboard/clip_port.h). A set given
  // unchangedSince compares it with the counter under the same lock as the
  // write, as the Win32 port compares while it holds the clipboard open.
  bool hasText();
  bool hasImage();
  std::optional<std::string> getText();
  std::optional<ClipImage> getImage(const ClipImageFilter& filter);
  bool setText(std::string_view utf8, std::optional<uint64_t> unchangedSince = std::nullopt);
  bool setImage(const ClipImageSpec& spec, std::span<const uint8_t> pixels,
                std::optional<uint64_t> unchangedSince = std::nullopt);

 private:
  void refreshLocked();
  // Whether a set may go ahead: the clipboard is free and, when asked, its
  // counter still reads unchangedSince (a copy from the file counts).
  bool mayWriteLocked(std::optional<uint64_t> unchangedSince);
  // The content placed here, written to the bound file first; false when a
  // copy made by writing the file came in meanwhile: that copy is taken.
  bool placeLocked(SimClipboardContent content);

  std::mutex mutex_;
  SimClipboardContent content_;
  uint64_t sequence_;
  uint64_t writtenSequence_ = 0;
  int64_t copiedAtMs_ = 0;
  std::function<int64_t()> clock_;
  bool busy_ = false;
  uint32_t readDelayMs_ = 0;
  uint32_t writeDelayMs_ = 0;
  // Waits out the read delay, without the lock.
  void waitToRead();
  std::unique_ptr<SimClipboardFile> file_;
};

std::unique_ptr<IClipPort> makeSimClipPort(std::shared_ptr<SimClipboard> clipboard);

// The clipboard backend over a simulated clipboard, named "sim-clipboard".
// tellsCopyTime false: it does not tell when the content was placed, as the
// Win32 clipboard does not.
std::unique_ptr<core::IClipboard> makeSimClipboard(std::shared_ptr<SimClipboard> clipboard,
                                                   bool tellsCopyTime = true);

}  // namespace zorvane::platform::sim
