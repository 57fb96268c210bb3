#pragma once
#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif
// The Windows keyboard and mouse backends: capture through low-level hooks
// ("win32-ll-hooks") and injection through SendInput ("win32-sendinput").

#include <memory>

#include "zorvane/core/input_capture.h"
#include "zorvane/core/input_injector.h"

namespace zorvane::platform::win {

// Nothing is started until start().
std::unique_ptr<core::IInputCapture> makeInputCapture();
// Holds nothing down yet.
std::unique_ptr<core::IInputInjector> makeInputInjector();

}  // namespace zorvane::platform::win
