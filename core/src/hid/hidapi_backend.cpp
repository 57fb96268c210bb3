// The HID backend over hidapi. The library is the same on every system (the
// hidraw flavour on Linux, which reports usage pages), so this one file
// serves all of them; only the listing policy lives above it, in
// hid_enumeration.cpp.

#include <hidapi/hidapi.h>

#include <memory>
#include <string>
#include <vector>

#include "core/src/hid/hid_enumeration.h"
#include "zorvane/core/hid_backend.h"

namespace zorvane::platform {

namespace {

class HidDev final : public core::IHidDevice {
 public:
  explicit HidDev(hid_device* handle) : handle_(handle) {}
  ~HidDev() override { hid_close(handle_); }
  HidDev(const HidDev&) = delete;
  HidDev& operator=(const HidDev&) = delete;

  int read(uint8_t* buffer, std::size_t length, int timeoutMs) override {
    return hid_read_timeout(handle_, buffer, length, timeoutMs);
  }
  int write(const uint8_t* data, std::size_t length) override {
    return hid_write(handle_, data, length);
  }
  int sendFeatureReport(const uint8_t* data, std::size_t length) override {
    return hid_send_feature_report(handle_, data, length);
  }
  int getFeatureReport(uint8_t* buffer, std::size_t length) override {
    return hid_get_feature_report(handle_, buffer, length);
  }

 private:
  hid_device* handle_;
};

class HidBackend final : public core::IHidBackend {
 public:
  HidBackend() : initialised_(hid_init() == 0) {}
  ~HidBackend() override {
    if (initialised_) hid_exit();
  }
  HidBackend(const HidBackend&) = delete;
  HidBackend& operator=(const HidBackend&) = delete;

  std::vector<core::HidDeviceInfo> enumerate() override {
    std::vector<core::HidDeviceInfo> out;
    if (!initialised_) return out;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* it = list; it != nullptr; it = it->next) {
      core::HidEnumerationEntry entry;
      entry.path = it->path;
      entry.vendorId = it->vendor_id;
      entry.productId = it->product_id;
      entry.serialNumber = it->serial_number;
      entry.product = it->product_string;
      entry.manufacturer = it->manufacturer_string;
      entry.usagePage = it->usage_page;
      if (auto info = core::listedHidInterface(entry)) out.push_back(std::move(*info));
    }
    hid_free_enumeration(list);
    return out;
  }

  std::unique_ptr<core::IHidDevice> open(const std::string& path) override {
    if (!initialised_) return nullptr;
    hid_device* handle = hid_open_path(path.c_str());
    if (handle == nullptr) return nullptr;
    return std::make_unique<HidDev>(handle);
  }

  std::string backendName() const override { return "hidapi"; }

 private:
  bool initialised_;
};

}  // namespace

std::unique_ptr<core::IHidBackend> makeHidBackend() { return std::make_unique<HidBackend>(); }

}  // namespace zorvane::platform
