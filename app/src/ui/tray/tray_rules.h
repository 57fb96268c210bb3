#pragma once
// What the notification-area icon shows and how it answers its messages, as
// pure functions both systems' icons share: the status line built from a
// snapshot, the tooltip, the menu, and the actions of the icon window's
// messages and of the menu's commands.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zorvane/core/agent_snapshot.h"

namespace zorvane::ui {

// Window messages of the icon's hidden window (WM_APP + 0x65 and + 0x66).
// The icon answers the activation message with the message's own number, so
// a later start can tell that the running program took it.
inline constexpr std::uint32_t kTrayCallbackMessage = 0x8065;
inline constexpr std::uint32_t kTrayShowMessage = 0x8066;
// The mouse notifications that arrive in the low part of the callback's
// lParam (their documented window-message values).
inline constexpr std::uint32_t kMouseLeftUp = 0x0202;          // WM_LBUTTONUP
inline constexpr std::uint32_t kMouseLeftDoubleClick = 0x0203;  // WM_LBUTTONDBLCLK
inline constexpr std::uint32_t kMouseRightUp = 0x0205;         // WM_RBUTTONUP
inline constexpr std::uint32_t kContextMenu = 0x007B;          // WM_CONTEXTMENU
// A close the icon window can only get from outside (the Restart Manager,
// taskkill): nobody sees the window to close it.
inline constexpr std::uint32_t kCloseMessage = 0x0010;  // WM_CLOSE
// Menu command ids.
inline constexpr int kTrayCommandToggle = 1001;
inline constexpr int kTrayCommandQuit = 1002;
// The tooltip buffer of the notify record, its terminating NUL included.
inline constexpr std::size_t kTooltipUnits = 128;

// "Keyboard on <name> · <n> computer(s) connected": n counts Online peers;
// the name is the focus peer's (its display name, else the first 8
// characters of its id) or, while the keyboard is here, this computer's
// display name without a trailing ".local".
std::string trayStatusText(const core::AgentSnapshot& snapshot);

// UTF-8 to UTF-16 as the system's conversion does it: it stops at the first
// NUL byte, and every byte sequence that is not valid UTF-8 becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

// "Zorvane — " + the status, cut to the tooltip buffer's 127 units. A
// surrogate pair counts as two units and is never cut in half.
std::u16string trayTooltip(std::string_view status);

enum class TrayMenuKind { Header, Status, Separator, Command };

struct TrayMenuItem {
  TrayMenuKind kind = TrayMenuKind::Separator;
  int id = 0;  // the command of a Command item, else 0
  std::u16string text;
  bool enabled = false;
};

// The menu of a right click: the "Zorvane" header, the status line ("Zorvane
// running" when empty), "Hide Zorvane" or "Show Zorvane", and "Quit Zorvane",
// with separators between the groups.
std::vector<TrayMenuItem> trayMenu(std::string_view status, bool windowVisible);

enum class TrayAction {
  Default,   // not the icon's: the system's default window procedure
  Show,      // onShow (a second start of the program asked for it)
  Toggle,    // onToggle
  ShowMenu,  // open the menu
  Readd,     // the shell (re)started: add the icon, again or at last
  Quit,      // onQuit (the menu's Quit, or a close from outside)
  None,      // handled, nothing to do
};

// The action for a message of the icon window. taskbarCreated is the
// message the system registered as "TaskbarCreated". It asks for the icon
// whether or not it was added before: a program started before the
// notification area was ready (at login) had its first add refused and gets
// its icon when the shell announces itself. A close of the window ends the
// program as Quit does: the default would destroy the window and leave the
// program running without its icon and its activation target.
TrayAction trayMessageAction(std::uint32_t message, std::uint64_t lParam, std::uint32_t taskbarCreated);

// The action for the menu's result (0: dismissed).
TrayAction trayCommandAction(int command);

}  // namespace zorvane::ui
