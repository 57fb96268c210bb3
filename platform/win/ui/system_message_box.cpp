#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "app/src/program/system_message_box.h"

#include <windows.h>

#include "platform/win/ui/utf8_to_wide.h"

namespace zorvane::app {

bool showSystemMessageBox(const std::string& text) {
  // MB_SETFOREGROUND: the start is the user's own, so the box comes to the
  // front rather than waiting behind the window the user started it from.
  (void)MessageBoxW(nullptr, ui::utf8ToWide(text).c_str(), L"Zorvane",
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  return true;
}

}  // namespace zorvane::app
