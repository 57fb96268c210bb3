#pragma once
// A simulated system clipboard: one content (UTF-16 text, an image in any
// pixel layout, the private-content markers), a change counter that moves on
// every change, and a busy switch for "another program holds it open". Tests
// and fixtures set it; the clipboard backend reaches it through the port and
// hooks that makeSimClipboard gives it, as it reaches the Win32 clipboard.
// Thread-safe: a test may change it while the backend reads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/src/clipboard/clip_port.h"
#include "core/src/clipboard/clipboard_privacy.h"
#include "zorvane/core/clipboard.h"

namespace zorvane::platform::sim {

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

  // Another program replaces the whole content; the counter moves on.
  void place(SimClipboardContent content);
  // Another program holds the clipboard open: nothing can be read or written.
  void setBusy(bool busy);

  SimClipboardContent content() const;
  uint64_t sequenceNumber() const;
  // What the Win32 privacy test would find on this content.
  ClipboardPrivacyFacts privacyFacts() const;

  // The port's side (core/src/clipboard/clip_port.h).
  bool hasText() const;
  bool hasImage() const;
  std::optional<std::string> getText() const;
  std::optional<ClipImage> getImage(const ClipImageFilter& filter) const;
  bool setText(std::string_view utf8);
  bool setImage(const ClipImageSpec& spec, std::span<const uint8_t> pixels);

 private:
  mutable std::mutex mutex_;
  SimClipboardContent content_;
  uint64_t sequence_;
  bool busy_ = false;
};

std::unique_ptr<IClipPort> makeSimClipPort(std::shared_ptr<SimClipboard> clipboard);

// The clipboard backend over a simulated clipboard, named "sim-clipboard".
std::unique_ptr<core::IClipboard> makeSimClipboard(std::shared_ptr<SimClipboard> clipboard);

}  // namespace zorvane::platform::sim
