#include "core/src/input/injector.h"

#include <utility>

#include "zorvane/core/key_map.h"

namespace zorvane::core {

InputInjector::InputInjector(std::unique_ptr<ISendInputPort> port, std::string backendName,
                             InputPermissions permissions)
    : port_(std::move(port)),
      backendName_(std::move(backendName)),
      permissions_(std::move(permissions)) {}

bool InputInjector::injectKey(const KeyEvent& event) {
  std::optional<SendInputItem> input = keyInput(event);
  if (!input) return false;

  std::lock_guard sending(sendMutex_);
  bool wasHeld = false;
  {
    std::lock_guard lock(mutex_);
    if (event.down) {
      wasHeld = !pressed_.insert(event.usage).second;
    } else {
      wasHeld = pressed_.erase(event.usage) > 0;
    }
  }
  if (port_->send({&*input, 1}) == 1) return true;

  std::lock_guard lock(mutex_);
  if (event.down && !wasHeld) pressed_.erase(event.usage);
  if (!event.down && wasHeld) pressed_.insert(event.usage);
  return false;
}

bool InputInjector::injectPointer(const PointerEvent& event) {
  PointerBatch batch = pointerBatch(event);
  std::lock_guard sending(sendMutex_);
  uint8_t before = 0;
  {
    std::lock_guard lock(mutex_);
    before = buttons_;
    buttons_ = event.buttons;
  }
  return sendPointer(batch, before);
}

bool InputInjector::sendPointer(const PointerBatch& batch, uint8_t before) {
  if (batch.size == 0) return true;
  uint32_t inserted = port_->send(batch.inputs());
  if (inserted >= batch.size) return true;
  // The system inserts in order and stops at the first input it cannot take:
  // the buttons after that point did not change.
  uint8_t unchanged = buttonBitsOf(batch.inputs().subspan(inserted));
  std::lock_guard lock(mutex_);
  buttons_ = static_cast<uint8_t>((buttons_ & ~unchanged) | (before & unchanged));
  return false;
}

void InputInjector::releaseAll() {
  std::lock_guard sending(sendMutex_);
  std::set<uint16_t> keys;
  uint8_t buttons = 0;
  {
    std::lock_guard lock(mutex_);
    keys.swap(pressed_);
    buttons = buttons_;
    buttons_ = 0;
  }
  for (uint16_t usage : keys) {
    std::optional<uint16_t> scan = hidUsageToScanCode(usage);
    if (!scan) continue;
    SendInputItem release = keyInput(*scan, false);
    if (port_->send({&release, 1}) != 1) {
      // Still down on the system: the next release-all tries again.
      std::lock_guard lock(mutex_);
      pressed_.insert(usage);
    }
  }
  if (buttons != 0) {
    PointerEvent release;
    release.changedButtons = buttons;
    sendPointer(pointerBatch(release), buttons);
  }
}

ScreenRect InputInjector::screenBounds() { return port_->virtualScreen(); }

InputPermissions InputInjector::permissions() { return permissions_; }

std::string InputInjector::backendName() { return backendName_; }

std::set<uint16_t> InputInjector::pressedUsages() const {
  std::lock_guard lock(mutex_);
  return pressed_;
}

uint8_t InputInjector::heldButtons() const {
  std::lock_guard lock(mutex_);
  return buttons_;
}

}  // namespace zorvane::core
