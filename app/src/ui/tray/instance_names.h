#pragma once
// The names by which a start finds the program already running: the guard
// and the window that takes a later start's request on Windows, and the
// runtime folder and the files of the lock and the socket on Linux. A
// running copy of another version is found only under the same names, so
// they never change; each is written here alone.

namespace zorvane::ui::instance_names {

// Windows: the named mutex the running copy owns, and the class of its
// notification-area window, which takes the activation message.
inline constexpr wchar_t kMutex[] = L"Local\\ZorvaneApp.SingleInstance";
inline constexpr wchar_t kTrayWindowClass[] = L"ZorvaneTrayWindowClass";

// Linux: the runtime folder ($XDG_RUNTIME_DIR/<kRuntimeFolder>, else
// /tmp/<kTmpFolderPrefix><uid>) and, in it, the lock and socket of each data
// folder: <kLockPrefix><key><kLockSuffix> and <kLockPrefix><key><kSocketSuffix>.
inline constexpr char kRuntimeFolder[] = "zorvane";
inline constexpr char kTmpFolderPrefix[] = "zorvane-";
inline constexpr char kLockPrefix[] = "app-";
inline constexpr char kLockSuffix[] = ".lock";
inline constexpr char kSocketSuffix[] = ".sock";

}  // namespace zorvane::ui::instance_names
