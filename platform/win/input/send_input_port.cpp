#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// Injection through SendInput. Each batch is one call, so the system never
// interleaves another device's input inside one of our pointer events.

#include <windows.h>

#include <array>
#include <vector>

#include "core/src/input/injector.h"
#include "platform/win/input/input_backends.h"

namespace zorvane::platform::win {
namespace {

INPUT toInput(const core::SendInputItem& item) {
  INPUT input{};
  if (item.kind == core::SendInputItem::Kind::Keyboard) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = 0;
    input.ki.wScan = item.scan;
    input.ki.dwFlags = item.flags;
    input.ki.time = 0;
    input.ki.dwExtraInfo = static_cast<ULONG_PTR>(item.extraInfo);
  } else {
    input.type = INPUT_MOUSE;
    input.mi.dx = item.dx;
    input.mi.dy = item.dy;
    // Wheel deltas travel as signed values in an unsigned field.
    input.mi.mouseData = static_cast<DWORD>(item.mouseData);
    input.mi.dwFlags = item.flags;
    input.mi.time = 0;
    input.mi.dwExtraInfo = static_cast<ULONG_PTR>(item.extraInfo);
  }
  return input;
}

class WinSendInputPort final : public core::ISendInputPort {
 public:
  uint32_t send(std::span<const core::SendInputItem> batch) override {
    if (batch.empty()) return 0;
    // Every batch the injector builds fits on the stack; no allocation on
    // the injection path.
    if (batch.size() <= core::kMaxPointerBatch) {
      std::array<INPUT, core::kMaxPointerBatch> inputs{};
      for (std::size_t i = 0; i < batch.size(); ++i) inputs[i] = toInput(batch[i]);
      return SendInput(static_cast<UINT>(batch.size()), inputs.data(), sizeof(INPUT));
    }
    std::vector<INPUT> inputs;
    inputs.reserve(batch.size());
    for (const core::SendInputItem& item : batch) inputs.push_back(toInput(item));
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }

  core::ScreenRect virtualScreen() override {
    core::ScreenRect rect;
    rect.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    rect.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    rect.right = rect.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    rect.bottom = rect.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return rect;
  }
};

}  // namespace

std::unique_ptr<core::IInputInjector> makeInputInjector() {
  return std::make_unique<core::InputInjector>(
      std::make_unique<WinSendInputPort>(), "win32-sendinput",
      core::InputPermissions{core::PermissionState::NotNeeded, core::PermissionState::Granted,
                             "SendInput cannot reach elevated windows or the secure desktop (UIPI)"});
}

}  // namespace zorvane::platform::win
