/*
 * Reads key states and the serial from one opened HID controller. readKeys picks a parser by the
 * model's protocol. The button protocols give one byte per key, placed through
 * streamDeckReportIndex. miraboxV2 reports one key per event, so the device remembers every key's
 * last state in miraboxKeys_ and returns the whole set after each event. For miraboxV2 the wake
 * report has to be written after opening and before key events can arrive.
 */
#include "core/src/streamdeck/streamdeck_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace zorvane::core {

namespace {

constexpr uint16_t kElgato = 0x0FD9;
constexpr uint16_t kOriginalStreamDeck = 0x0060;
constexpr std::size_t kSerialReportSize = 32;
constexpr std::size_t kMiraboxReportSize = 512;

// Checks the first three bytes only; both callers first make sure enough bytes were read.
bool isAck(const uint8_t* bytes) { return bytes[0] == 'A' && bytes[1] == 'C' && bytes[2] == 'K'; }

}  // namespace

int streamDeckReportIndex(const StreamDeckModel& model, int key) {
  // Only this vendor/product pair reverses its rows. With 5 columns, key 0 (column 0) maps to 0 -
  // 0 + 4 = 4 and key 5 maps to 9, while a middle key such as 7 (column 2) stays at 7. A model
  // with zero columns falls through to the key itself, so the modulo never divides by zero.
  if (model.vendorId == kElgato && model.productId == kOriginalStreamDeck && model.columns > 0) {
    const int column = key % model.columns;
    return key - column + (model.columns - 1 - column);
  }
  return key;
}

std::vector<uint8_t> StreamDeckDevice::wakeReport() {
  std::vector<uint8_t> report(kWakeReportSize, 0x00);
  static constexpr std::array<uint8_t, 9> kCommand = {0x43, 0x52, 0x54, 0x00, 0x00,
                                                      0x01, 0x44, 0x49, 0x53};
  std::memcpy(report.data() + 1, kCommand.data(), kCommand.size());
  return report;
}

StreamDeckDevice::StreamDeckDevice(StreamDeckModel model, std::unique_ptr<IHidDevice> hid)
    : model_(std::move(model)), hid_(std::move(hid)) {}

int StreamDeckDevice::writeWakeReport() {
  const auto report = wakeReport();
  return hid_->write(report.data(), report.size());
}

std::string StreamDeckDevice::readSerial() {
  const bool first = model_.protocol == StreamDeckProtocol::firstGeneration;
  std::array<uint8_t, kSerialReportSize> buffer{};
  // The first byte picks the feature report: 3 for the first-generation protocol and 6 for the
  // others. The serial text then starts at byte 5 or byte 2, and it ends at the first byte outside
  // printable ASCII or at the end of the data.
  buffer[0] = first ? 3 : 6;
  const int n = hid_->getFeatureReport(buffer.data(), buffer.size());
  std::string serial;
  if (n <= 0) return serial;
  // The library never reports more than the buffer, but a faulty backend
  // must not make us read past it.
  const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size());
  for (std::size_t i = first ? 5 : 2; i < end; ++i) {
    const uint8_t byte = buffer[i];
    if (byte < 0x20 || byte > 0x7E) break;
    serial.push_back(static_cast<char>(byte));
  }
  return serial;
}

std::optional<std::vector<bool>> StreamDeckDevice::readKeys(int timeoutMs) {
  switch (model_.protocol) {
    case StreamDeckProtocol::firstGeneration:
    case StreamDeckProtocol::secondGeneration:
    case StreamDeckProtocol::pedal:
      return readButtonReport(timeoutMs);
    case StreamDeckProtocol::miraboxV2:
      return readMiraboxReport(timeoutMs);
    case StreamDeckProtocol::noDriver:
      break;
  }
  return std::nullopt;
}

std::optional<std::vector<bool>> StreamDeckDevice::readButtonReport(int timeoutMs) {
  const std::size_t header = model_.protocol == StreamDeckProtocol::firstGeneration ? 1 : 4;
  const int keyCount = model_.keyCount;
  // The buffer holds one byte per key after a 1-byte header (first generation) or a 4-byte header,
  // plus 64 spare bytes. A 15-key second-generation model reads 83 bytes and finds key 0 at
  // buffer[4]. A key whose byte lies past the data read counts as released.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(keyCount) + 64 + header, 0);
  const int n = hid_->read(buffer.data(), buffer.size(), timeoutMs);
  if (n < 0) return std::nullopt;
  if (n == 0) return std::vector<bool>{};
  const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size());
  std::vector<bool> keys(static_cast<std::size_t>(keyCount), false);
  for (int key = 0; key < keyCount; ++key) {
    const std::size_t at = header + static_cast<std::size_t>(streamDeckReportIndex(model_, key));
    keys[static_cast<std::size_t>(key)] = at < got && buffer[at] != 0;
  }
  return keys;
}

std::optional<std::vector<bool>> StreamDeckDevice::readMiraboxReport(int timeoutMs) {
  const auto keyCount = static_cast<std::size_t>(model_.keyCount);
  // The vector is sized on first use. The states persist between calls because each event changes
  // only one key.
  if (miraboxKeys_.size() != keyCount) miraboxKeys_.resize(keyCount, false);
  std::vector<uint8_t> buffer(kMiraboxReportSize, 0);
  const int n = hid_->read(buffer.data(), buffer.size(), timeoutMs);
  if (n < 0) return std::nullopt;
  if (n == 0) return std::vector<bool>{};
  // A key event starts with "ACK", either at the first byte or after one
  // leading byte.
  uint8_t code = 0;
  uint8_t state = 0;
  if (n >= 12 && isAck(&buffer[0])) {
    code = buffer[9];
    state = buffer[10];
  } else if (n >= 13 && isAck(&buffer[1])) {
    code = buffer[10];
    state = buffer[11];
  } else {
    return std::vector<bool>{};
  }
  std::size_t key = 0;
  // Codes 1..keyCount name keys directly, so code 3 is key 2. Three higher codes map to keys 6, 7
  // and 8, but only on models with enough keys. Any other code is treated as a non-key report.
  if (code >= 1 && code <= keyCount) {
    key = code - 1u;
  } else if (code == 0x25 && keyCount >= 7) {
    key = 6;
  } else if (code == 0x30 && keyCount >= 8) {
    key = 7;
  } else if (code == 0x31 && keyCount >= 9) {
    key = 8;
  } else {
    return std::vector<bool>{};
  }
  miraboxKeys_[key] = state != 0;
  return miraboxKeys_;
}

}  // namespace zorvane::core
