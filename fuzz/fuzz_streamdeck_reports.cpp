// Stream-controller support under whatever the devices send: the serial's
// feature report and input reports of any length and content, read errors,
// devices that cannot be opened, for every driven model of the table. The
// key states and the actions fired must be exactly what the reports say
// (a model of the four report formats runs alongside), the serial only
// printable ASCII from inside the report, and nothing may read past a report.
//
// The input: a device count byte, then per device a model byte (index into
// the table), a flags byte (bit 0: cannot be opened, bit 1: serial not from
// the enumeration) and a feature report (length byte, bytes); a binding count
// byte and per binding a key byte and a serial choice byte; then polls, each
// a device byte and a report: a length byte (0xFE: a read error, 0xFF: a
// length beyond the buffer the code offered) and that many bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "zorvane/core/hid_backend.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/streamdeck.h"
#include "zorvane/core/streamdeck_model.h"

using namespace zorvane::core;

namespace {

using zorvane::fuzz::check;
using zorvane::fuzz::Reader;

// A report as the device gives it; error: the read fails.
struct Report {
  bool error = false;
  bool overlong = false;  // the library claims more bytes than it had room for
  std::vector<uint8_t> bytes;
};

struct DeviceScript {
  HidDeviceInfo info;
  StreamDeckModel model;
  bool openFails = false;
  std::vector<uint8_t> feature;
  std::deque<Report> reports;
};

class ScriptedDevice final : public IHidDevice {
 public:
  explicit ScriptedDevice(DeviceScript& script) : script_(script) {}
  int read(uint8_t* buffer, std::size_t length, int timeoutMs) override {
    check(timeoutMs == 0);
    if (script_.reports.empty()) return 0;
    const Report report = std::move(script_.reports.front());
    script_.reports.pop_front();
    if (report.error) return -1;
    const std::size_t n = std::min(length, report.bytes.size());
    if (n > 0) std::memcpy(buffer, report.bytes.data(), n);
    if (report.overlong) return static_cast<int>(length + 100);
    return static_cast<int>(n);
  }
  int write(const uint8_t*, std::size_t length) override { return static_cast<int>(length); }
  int sendFeatureReport(const uint8_t*, std::size_t length) override { return static_cast<int>(length); }
  int getFeatureReport(uint8_t* buffer, std::size_t length) override {
    if (script_.feature.empty()) return -1;
    const std::size_t n = std::min(length - 1, script_.feature.size());
    std::memcpy(buffer + 1, script_.feature.data(), n);
    // A library that reports more than it copied must not make the caller
    // read past its buffer either.
    return static_cast<int>(script_.feature.size() + 1);
  }

 private:
  DeviceScript& script_;
};

class ScriptedBackend final : public IHidBackend {
 public:
  explicit ScriptedBackend(std::vector<DeviceScript>& devices) : devices_(devices) {}
  std::vector<HidDeviceInfo> enumerate() override {
    std::vector<HidDeviceInfo> infos;
    for (const DeviceScript& d : devices_) infos.push_back(d.info);
    return infos;
  }
  std::unique_ptr<IHidDevice> open(const std::string& path) override {
    for (DeviceScript& d : devices_) {
      if (d.info.path == path && !d.openFails) return std::make_unique<ScriptedDevice>(d);
    }
    return nullptr;
  }
  std::string backendName() const override { return "scripted"; }

 private:
  std::vector<DeviceScript>& devices_;
};

// What one device shows, kept the plain way.
struct DeviceModel {
  bool open = false;
  std::string serial;
  std::vector<bool> keys;
  std::vector<bool> mirabox;
};

int reportIndex(const StreamDeckModel& model, int key) {
  if (model.vendorId == 0x0FD9 && model.productId == 0x0060) {
    const int row = key / model.columns;
    const int column = key % model.columns;
    return row * model.columns + (model.columns - 1 - column);
  }
  return key;
}

// The key states a report gives; none when it changes nothing.
std::optional<std::vector<bool>> keysOf(const StreamDeckModel& model, DeviceModel& device, const Report& report) {
  const auto byteAt = [&](std::size_t at, std::size_t room) -> uint8_t {
    return at < std::min(room, report.bytes.size()) ? report.bytes[at] : 0;
  };
  if (model.protocol == StreamDeckProtocol::miraboxV2) {
    const std::size_t room = 512;
    const std::size_t n = report.overlong ? room + 100 : std::min(room, report.bytes.size());
    if (n == 0) return std::nullopt;
    const auto ack = [&](std::size_t at) {
      return byteAt(at, room) == 'A' && byteAt(at + 1, room) == 'C' && byteAt(at + 2, room) == 'K';
    };
    uint8_t code = 0, state = 0;
    if (n >= 12 && ack(0)) {
      code = byteAt(9, room);
      state = byteAt(10, room);
    } else if (n >= 13 && ack(1)) {
      code = byteAt(10, room);
      state = byteAt(11, room);
    } else {
      return std::nullopt;
    }
    int key = -1;
    if (code >= 1 && code <= model.keyCount)
      key = code - 1;
    else if (code == 0x25 && model.keyCount >= 7)
      key = 6;
    else if (code == 0x30 && model.keyCount >= 8)
      key = 7;
    else if (code == 0x31 && model.keyCount >= 9)
      key = 8;
    if (key < 0) return std::nullopt;
    device.mirabox[static_cast<std::size_t>(key)] = state != 0;
    return device.mirabox;
  }
  const std::size_t header = model.protocol == StreamDeckProtocol::firstGeneration ? 1 : 4;
  const std::size_t room = static_cast<std::size_t>(model.keyCount) + 64 + header;
  const std::size_t n = report.overlong ? room : std::min(room, report.bytes.size());
  if (n == 0) return std::nullopt;
  std::vector<bool> keys(static_cast<std::size_t>(model.keyCount));
  for (int key = 0; key < model.keyCount; ++key) {
    const std::size_t at = header + static_cast<std::size_t>(reportIndex(model, key));
    keys[static_cast<std::size_t>(key)] = at < n && byteAt(at, room) != 0;
  }
  return keys;
}

std::string serialOf(const StreamDeckModel& model, const std::vector<uint8_t>& feature) {
  // The report id went first; the serial starts at byte 5 or 2 of the report.
  std::vector<uint8_t> report(32, 0);
  const std::size_t n = std::min<std::size_t>(31, feature.size());
  std::copy(feature.begin(), feature.begin() + static_cast<std::ptrdiff_t>(n), report.begin() + 1);
  if (feature.empty()) return {};
  std::string serial;
  for (std::size_t i = model.protocol == StreamDeckProtocol::firstGeneration ? 5 : 2; i < 32; ++i) {
    if (report[i] < 0x20 || report[i] > 0x7E) break;
    serial.push_back(static_cast<char>(report[i]));
  }
  return serial;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every rescan logs each device; kept, the lines would make every input
  // look like a leak to the fuzzer, which then scans the heap each time.
  Logger::instance().setMinimumLevel(LogLevel::Error + 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  std::vector<DeviceScript> scripts;
  const std::vector<StreamDeckModel>& table = streamDeckModels();
  const int deviceCount = 1 + in.byte() % 3;
  for (int i = 0; i < deviceCount; ++i) {
    DeviceScript d;
    d.model = table[in.byte() % table.size()];
    const uint8_t flags = in.byte();
    d.openFails = (flags & 1) != 0;
    d.info.path = "hid:" + std::to_string(i);
    d.info.vendorId = d.model.vendorId;
    d.info.productId = d.model.productId;
    if ((flags & 2) == 0) d.info.serialNumber = "SN" + std::to_string(i);
    d.feature = in.bytes(in.byte() % 40);
    scripts.push_back(std::move(d));
  }
  std::vector<StreamDeckBinding> bindings;
  const int bindingCount = in.byte() % 6;
  for (int i = 0; i < bindingCount; ++i) {
    StreamDeckBinding b;
    b.key = in.byte() % 40;
    const uint8_t serial = in.byte() % 3;
    b.serial = serial == 0 ? "" : serial == 1 ? "SN0" : "other";
    b.action = "action " + std::to_string(i);
    bindings.push_back(b);
  }

  ScriptedBackend backend(scripts);
  std::vector<std::string> fired;
  StreamDeckManager manager(&backend, [&fired](const std::string& action) { fired.push_back(action); });
  manager.setBindings(bindings);
  manager.rescan();

  std::vector<DeviceModel> model(scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const DeviceScript& d = scripts[i];
    DeviceModel& m = model[i];
    m.open = d.model.protocol != StreamDeckProtocol::noDriver && !d.openFails;
    m.serial = d.info.serialNumber;
    if (m.open) {
      m.keys.assign(static_cast<std::size_t>(std::max(d.model.keyCount, 0)), false);
      m.mirabox = m.keys;
      if (m.serial.empty()) m.serial = serialOf(d.model, d.feature);
    }
  }

  for (int polls = 0; !in.done() && polls < 64; ++polls) {
    // Reports for one device, then a poll reads one report of every open device.
    const std::size_t target = in.byte() % scripts.size();
    const uint8_t length = in.byte();
    Report report;
    report.error = length == 0xFE;
    report.overlong = length == 0xFF;
    if (!report.error) report.bytes = in.bytes(report.overlong ? 40 : length);
    scripts[target].reports.push_back(report);

    std::vector<std::string> want;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      DeviceModel& m = model[i];
      if (!m.open || scripts[i].reports.empty()) continue;
      const Report& next = scripts[i].reports.front();
      if (next.error) {
        m.open = false;
        continue;
      }
      const std::optional<std::vector<bool>> keys = keysOf(scripts[i].model, m, next);
      if (!keys) continue;
      for (std::size_t k = 0; k < m.keys.size() && k < keys->size(); ++k) {
        if ((*keys)[k] && !m.keys[k]) {
          for (const StreamDeckBinding& b : bindings) {
            if (b.key == static_cast<int>(k) && (b.serial.empty() || b.serial == m.serial)) want.push_back(b.action);
          }
        }
        m.keys[k] = (*keys)[k];
      }
    }
    fired.clear();
    manager.poll(0);
    check(fired == want);

    const std::vector<StreamDeckDeviceStatus> shown = manager.devices();
    check(shown.size() == scripts.size());
    bool anyOpen = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      check(shown[i].ready == model[i].open);
      check(shown[i].info.serialNumber == model[i].serial);
      for (const char c : shown[i].info.serialNumber) check(c >= 0x20 && c <= 0x7E);
      if (model[i].open) check(shown[i].keyStates == model[i].keys);
      anyOpen = anyOpen || model[i].open;
    }
    check(manager.anyOpen() == anyOpen);
  }
  return 0;
}
