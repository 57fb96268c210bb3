#include "core/src/hid/hid_enumeration.h"

#include <cstdint>

#include "zorvane/core/streamdeck_model.h"

namespace zorvane::core {

namespace {
constexpr uint16_t kGenericDesktopPage = 1;
}

std::string narrowHidString(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != L'\0'; ++text) {
    // wchar_t is signed on some systems: compare the unit as unsigned so a
    // high unit never passes for ASCII.
    const auto unit = static_cast<uint32_t>(*text);
    out.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  }
  return out;
}

std::optional<HidDeviceInfo> listedHidInterface(const HidEnumerationEntry& entry) {
  const auto model = findStreamDeckModel(entry.vendorId, entry.productId);
  if (!model) return std::nullopt;
  if (model->protocol == StreamDeckProtocol::miraboxV2 && entry.usagePage == kGenericDesktopPage) {
    return std::nullopt;
  }
  HidDeviceInfo info;
  info.path = entry.path != nullptr ? entry.path : "";
  info.vendorId = entry.vendorId;
  info.productId = entry.productId;
  info.serialNumber = narrowHidString(entry.serialNumber);
  info.product = narrowHidString(entry.product);
  info.manufacturer = narrowHidString(entry.manufacturer);
  return info;
}

}  // namespace zorvane::core
