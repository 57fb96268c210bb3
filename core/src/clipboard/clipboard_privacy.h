#pragma once
// Whether the clipboard's content is private: the decision, apart from the
// Win32 calls that gather its facts (platform/win/clipboard/clip_port.cpp)
// and the simulated clipboard that stands in for them here.
//
// Programs that copy secrets (password managers, for one) mark the content
// with registered clipboard formats:
//   "ExcludeClipboardContentFromMonitorProcessing"  present: private;
//   "CanIncludeInClipboardHistory"                  a 32-bit value; 0: private.

#include <cstdint>
#include <optional>
#include <span>

namespace zorvane::platform {

struct ClipboardPrivacyFacts {
  bool excludeMarker = false;     // "ExcludeClipboardContentFromMonitorProcessing" is offered
  bool canIncludeMarker = false;  // "CanIncludeInClipboardHistory" is offered
  bool opened = false;            // the clipboard could be opened to read that marker's data
  // The marker's first 32-bit value; nothing when its data is missing, cannot
  // be locked, or is shorter than 4 bytes.
  std::optional<uint32_t> canIncludeValue;
};

bool isPrivateClipboardContent(const ClipboardPrivacyFacts& facts);

// The first 32-bit value (little-endian, as Windows stores a DWORD) of a
// marker's data; nothing when it holds fewer than 4 bytes.
std::optional<uint32_t> markerValue(std::span<const uint8_t> data);

}  // namespace zorvane::platform
