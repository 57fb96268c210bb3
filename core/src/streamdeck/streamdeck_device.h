#pragma once
// One opened stream controller: turns the input reports of its protocol into
// key states. Key indices count row by row from the top left, as the user
// sees the keys, whatever order the device reports them in.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/hid_backend.h"
#include "zorvane/core/streamdeck_model.h"

namespace zorvane::core {

class StreamDeckDevice {
 public:
  // The wake report a Mirabox V2 device needs before it sends key events.
  static constexpr std::size_t kWakeReportSize = 513;
  static std::vector<uint8_t> wakeReport();

  StreamDeckDevice(StreamDeckModel model, std::unique_ptr<IHidDevice> hid);

  // Nothing on a read error; an empty list when no new report arrived (or a
  // report that is not a key event); otherwise keyCount states.
  std::optional<std::vector<bool>> readKeys(int timeoutMs);
  // The device's serial from its feature report; empty when it gives none.
  std::string readSerial();
  // For protocol miraboxV2 only; the result is the library's.
  int writeWakeReport();

  const StreamDeckModel& model() const { return model_; }

 private:
  std::optional<std::vector<bool>> readButtonReport(int timeoutMs);
  std::optional<std::vector<bool>> readMiraboxReport(int timeoutMs);

  StreamDeckModel model_;
  std::unique_ptr<IHidDevice> hid_;
  std::vector<bool> miraboxKeys_;  // protocol 3 reports one key per event
};

// Where key `key` (top-left origin) sits in the device's key report. The
// original Stream Deck reports each row right to left; every other model
// reports in reading order.
int streamDeckReportIndex(const StreamDeckModel& model, int key);

}  // namespace zorvane::core
