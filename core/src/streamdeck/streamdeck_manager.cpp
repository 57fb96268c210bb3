#include <algorithm>
#include <utility>

#include "core/src/streamdeck/streamdeck_device.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/streamdeck.h"

namespace zorvane::core {

struct StreamDeckManager::Record {
  StreamDeckDeviceStatus status;
  std::unique_ptr<StreamDeckDevice> device;  // empty when not open
};

namespace {

constexpr const char* kReady = "ready";
constexpr const char* kOpenFailed = "error: could not open (in use by another app?)";
constexpr const char* kReadFailed = "error: device read failed";

std::string noDriverStatus(const StreamDeckModel& model) {
  std::string text = "detected (no driver";
  if (!model.note.empty()) text += ": " + model.note;
  return text + ")";
}

}  // namespace

StreamDeckManager::StreamDeckManager(IHidBackend* hid, ActionCallback onAction)
    : hid_(hid), onAction_(std::move(onAction)) {}

StreamDeckManager::~StreamDeckManager() = default;

void StreamDeckManager::rescan() {
  if (hid_ == nullptr) return;
  // Enumeration can take a while and touches no state of ours: outside the
  // lock, so polling goes on meanwhile.
  const std::vector<HidDeviceInfo> found = hid_->enumerate();

  std::lock_guard lock(mutex_);
  // Close every device first, so that reopening a device that is still
  // plugged in never competes with our own old handle.
  devices_.clear();
  for (const HidDeviceInfo& info : found) {
    auto model = findStreamDeckModel(info.vendorId, info.productId);
    if (!model) continue;
    Record record;
    record.status.info = info;
    record.status.model = *model;
    if (model->protocol == StreamDeckProtocol::noDriver) {
      record.status.status = noDriverStatus(*model);
    } else if (auto hid = hid_->open(info.path); !hid) {
      record.status.status = kOpenFailed;
    } else {
      record.device = std::make_unique<StreamDeckDevice>(*model, std::move(hid));
      if (model->protocol == StreamDeckProtocol::miraboxV2) {
        // A device that missed the wake report simply sends no keys; the
        // user sees that and can rescan, so the result is not examined.
        (void)record.device->writeWakeReport();
      }
      record.status.ready = true;
      record.status.status = kReady;
      record.status.keyStates.assign(static_cast<std::size_t>(std::max(model->keyCount, 0)), false);
      if (record.status.info.serialNumber.empty()) {
        record.status.info.serialNumber = record.device->readSerial();
      }
    }
    log(LogLevel::Info, "streamdeck", model->name + ": " + record.status.status);
    devices_.push_back(std::move(record));
  }
}

void StreamDeckManager::poll(int timeoutMs) {
  std::vector<std::string> fired;
  {
    std::lock_guard lock(mutex_);
    for (Record& record : devices_) {
      if (!record.device) continue;
      const auto keys = record.device->readKeys(timeoutMs);
      if (!keys) {
        // Unplugged, suspended or failing: stop reading it until the next
        // rescan opens it afresh.
        record.status.status = kReadFailed;
        record.status.ready = false;
        record.device.reset();
        continue;
      }
      auto& states = record.status.keyStates;
      const std::size_t count = std::min(states.size(), keys->size());
      for (std::size_t i = 0; i < count; ++i) {
        const bool pressed = (*keys)[i];
        if (pressed && !states[i]) {
          for (const StreamDeckBinding& binding : bindings_) {
            if (binding.key != static_cast<int>(i)) continue;
            if (!binding.serial.empty() && binding.serial != record.status.info.serialNumber) continue;
            fired.push_back(binding.action);
          }
        }
        states[i] = pressed;
      }
    }
  }
  // Outside the lock: the action may reach back into the manager (a scene
  // that rescans, the user interface asking for the device list).
  for (const std::string& action : fired) {
    if (onAction_) onAction_(action);
  }
}

void StreamDeckManager::setBindings(std::vector<StreamDeckBinding> bindings) {
  std::lock_guard lock(mutex_);
  bindings_ = std::move(bindings);
}

std::vector<StreamDeckDeviceStatus> StreamDeckManager::devices() const {
  std::lock_guard lock(mutex_);
  std::vector<StreamDeckDeviceStatus> out;
  out.reserve(devices_.size());
  for (const Record& record : devices_) out.push_back(record.status);
  return out;
}

bool StreamDeckManager::anyOpen() const {
  std::lock_guard lock(mutex_);
  return std::any_of(devices_.begin(), devices_.end(), [](const Record& record) { return record.device != nullptr; });
}

}  // namespace zorvane::core
