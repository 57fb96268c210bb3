#pragma once
#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif
// The Windows notification-area icon (tray_icon.cpp) with its one call into
// the shell replaceable, so a test can refuse an add and watch what the icon
// does next; makeTrayIcon passes Shell_NotifyIconW.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>

#include "app/src/ui/tray/tray_icon.h"

namespace zorvane::ui {

// Shell_NotifyIconW's part: the NIM_ message and the record; true on success.
using ShellNotify = std::function<bool(DWORD message, NOTIFYICONDATAW& data)>;

std::unique_ptr<TrayIcon> makeWinTrayIcon(TrayCallbacks callbacks, ShellNotify shell);

}  // namespace zorvane::ui
