#pragma once
// Stream-controller support: finds the supported devices through the HID
// backend, opens the ones it can drive, reads their keys when polled and
// hands the action texts of the bindings of newly pressed keys to one
// callback.
//
// Does: every model of the table listed (unsupported ones as detected
//       without a driver), key presses of the first-generation, second-
//       generation, pedal and Mirabox V2 protocols, a device that failed or
//       was unplugged disabled until the next rescan reopens it.
// Not:  key images, brightness, dials; hot-plug notification (rescan asks).
//
// Threads: rescan, devices and setBindings on one thread, poll on another;
// one mutex serialises them. The action callback runs on the poll's thread
// after that mutex is released, so it may call back into the manager.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zorvane/core/hid_backend.h"
#include "zorvane/core/streamdeck_model.h"

namespace zorvane::core {

struct StreamDeckBinding {
  std::string serial;  // empty = any device
  int key = 0;         // 0-based key index, counted row by row from the top left
  std::string action;  // handed to the callback unchanged
};

struct StreamDeckDeviceStatus {
  HidDeviceInfo info;  // serialNumber read from the device when enumeration gave none
  StreamDeckModel model;
  bool ready = false;  // open and being polled
  // "ready", "detected (no driver)", "detected (no driver: <note>)",
  // "error: could not open (in use by another app?)" or
  // "error: device read failed".
  std::string status;
  // One entry per key, true = pressed, as of the last accepted report; all
  // released after opening, empty when the device was not opened.
  std::vector<bool> keyStates;
};

class StreamDeckDevice;  // one open device (core/src/streamdeck/streamdeck_device.h)

class StreamDeckManager {
 public:
  using ActionCallback = std::function<void(const std::string& action)>;

  // hid may be null (no HID support): then nothing is ever listed. It is not
  // owned and must outlive the manager.
  StreamDeckManager(IHidBackend* hid, ActionCallback onAction);
  ~StreamDeckManager();
  StreamDeckManager(const StreamDeckManager&) = delete;
  StreamDeckManager& operator=(const StreamDeckManager&) = delete;

  // Closes every device and rebuilds the list from a fresh enumeration.
  void rescan();
  // Reads every open device once. The poll timer passes 0 (do not wait);
  // a caller that passes more waits at most that long per device.
  void poll(int timeoutMs);
  void setBindings(std::vector<StreamDeckBinding> bindings);
  std::vector<StreamDeckDeviceStatus> devices() const;
  // True while some device is open, that is while poll has anything to read.
  bool anyOpen() const;

 private:
  struct Record;

  IHidBackend* hid_;
  ActionCallback onAction_;
  mutable std::mutex mutex_;
  std::vector<Record> devices_;
  std::vector<StreamDeckBinding> bindings_;
};

}  // namespace zorvane::core
