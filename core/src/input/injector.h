#pragma once
// Input injection: the shared logic of every injector, above the narrow
// ISendInputPort. It remembers what it holds down (keys by usage, the button
// mask) so that releaseAll lets go of exactly that.
//
// The record follows what the system actually took: a press the system
// refused is not remembered as held, a release it refused leaves the key
// held, and of a batch that was inserted only in part, only the inserted
// button changes count. A key wrongly believed up is a stuck key that no
// release-all can free.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/src/input/injection_batch.h"
#include "core/src/input/send_input_port.h"
#include "zorvane/core/input_injector.h"

namespace zorvane::core {

class InputInjector final : public IInputInjector {
 public:
  InputInjector(std::unique_ptr<ISendInputPort> port, std::string backendName,
                InputPermissions permissions);
  // Sends nothing: what is still held stays held.
  ~InputInjector() override = default;

  InputInjector(const InputInjector&) = delete;
  InputInjector& operator=(const InputInjector&) = delete;

  bool injectKey(const KeyEvent& event) override;
  bool injectPointer(const PointerEvent& event) override;
  void releaseAll() override;
  ScreenRect screenBounds() override;
  InputPermissions permissions() override;
  std::string backendName() override;

  std::set<uint16_t> pressedUsages() const;
  uint8_t heldButtons() const;

 private:
  // Sends a pointer batch; on a partial insert the bits of the inputs that
  // did not go in are restored from `before` (the mask they would change).
  bool sendPointer(const PointerBatch& batch, uint8_t before);

  std::unique_ptr<ISendInputPort> port_;
  const std::string backendName_;
  const InputPermissions permissions_;

  // Held across each record-and-send (and across a whole release-all), so
  // the system receives inputs in the order they were recorded: otherwise a
  // press racing a release-all could reach the system after its release
  // while the record says released, leaving a stuck key.
  std::mutex sendMutex_;
  mutable std::mutex mutex_;  // the record; never held across a send
  std::set<uint16_t> pressed_;
  uint8_t buttons_ = 0;
};

}  // namespace zorvane::core
