#pragma once
// The two small interfaces through which stream-controller support reaches
// USB HID devices: IHidBackend enumerates and opens, IHidDevice is one open
// device. The one implementation is hidapi (makeHidBackend, below); tests put
// a scripted backend in its place.
//
// Does: enumeration filtered to the stream-controller model table, open by
//       path, input reads with a time-out, output and feature reports.
// Not:  locking (the manager serialises its calls), hot-plug notification
//       (a rescan finds new devices).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorvane::core {

// One enumerated HID interface. The USB strings are plain ASCII: every
// character outside it reads "?" (see narrowHidString in core/src/hid).
struct HidDeviceInfo {
  std::string path;  // the platform path; empty when the library gives none
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string serialNumber;
  std::string product;
  std::string manufacturer;
};

// One open device, used by one thread at a time. Every call returns the
// library's result unchanged: a negative value is an error.
class IHidDevice {
 public:
  virtual ~IHidDevice() = default;
  // Bytes read; 0 when nothing arrived within timeoutMs (0 = do not wait,
  // a negative time-out waits without limit); negative on error.
  virtual int read(uint8_t* buffer, std::size_t length, int timeoutMs) = 0;
  // An output report whose first byte is the report id.
  virtual int write(const uint8_t* data, std::size_t length) = 0;
  virtual int sendFeatureReport(const uint8_t* data, std::size_t length) = 0;
  // The caller puts the wanted report id into buffer[0]; the result counts
  // that byte too.
  virtual int getFeatureReport(uint8_t* buffer, std::size_t length) = 0;
};

class IHidBackend {
 public:
  virtual ~IHidBackend() = default;
  // Only the interfaces of known stream-controller models.
  virtual std::vector<HidDeviceInfo> enumerate() = 0;
  // Empty when the device cannot be opened.
  virtual std::unique_ptr<IHidDevice> open(const std::string& path) = 0;
  virtual std::string backendName() const = 0;
};

}  // namespace zorvane::core

namespace zorvane::platform {

// The hidapi backend. It runs the library's global initialisation; when that
// fails the backend still exists but enumerates and opens nothing. Keep one
// for the life of the process.
std::unique_ptr<core::IHidBackend> makeHidBackend();

}  // namespace zorvane::platform
