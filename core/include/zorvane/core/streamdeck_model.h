#pragma once
// The built-in table of the stream controllers the program knows, looked up
// by USB vendor and product id. It decides which HID interfaces are listed
// at all, how each device is driven and how many keys it has.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::core {

enum class StreamDeckProtocol : int32_t {
  firstGeneration = 0,   // input reports with a 1-byte header, serial in feature report 3
  secondGeneration = 1,  // 4-byte header, serial in feature report 6
  pedal = 2,             // read as secondGeneration
  miraboxV2 = 3,         // 512-byte "ACK" event reports, wake report at open
  noDriver = 4,          // listed and shown, never opened
};

struct StreamDeckModel {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string name;
  StreamDeckProtocol protocol = StreamDeckProtocol::noDriver;
  int keyCount = 0;  // 0 when unknown
  int columns = 0;
  int rows = 0;
  int keyImageSize = 0;  // key image edge in pixels; 0 = none or unknown
  std::string note;      // why the model is not driven; empty when it is
};

// The whole table, built once on first use (thread-safe) and never freed.
const std::vector<StreamDeckModel>& streamDeckModels();

// A copy of the row whose vendor and product ids both match.
std::optional<StreamDeckModel> findStreamDeckModel(uint16_t vendorId, uint16_t productId);

}  // namespace zorvane::core
