#pragma once
// The policy of the hidapi backend, kept apart from the library so that it
// can be tested on made-up enumeration entries: which interfaces are listed
// and how the library's wide strings become ours.

#include <cstdint>
#include <optional>
#include <string>

#include "zorvane/core/hid_backend.h"

namespace zorvane::core {

// One interface as the library enumerates it (null pointers where the
// library has no value).
struct HidEnumerationEntry {
  const char* path = nullptr;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  const wchar_t* serialNumber = nullptr;
  const wchar_t* product = nullptr;
  const wchar_t* manufacturer = nullptr;
  uint16_t usagePage = 0;
};

// Unit by unit: a unit below 128 is kept as that byte, any other becomes
// "?"; null gives the empty string.
std::string narrowHidString(const wchar_t* text);

// The listed form of an interface, or nothing when it is not listed: its ids
// are not in the model table, or it is the Generic Desktop interface (usage
// page 1) of a Mirabox V2 model, which carries no key events.
std::optional<HidDeviceInfo> listedHidInterface(const HidEnumerationEntry& entry);

}  // namespace zorvane::core
