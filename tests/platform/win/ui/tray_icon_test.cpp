// The Windows notification-area icon over a shell the test plays: a program
// started before the notification area is ready (at login, from the Run
// value) has its first add refused, and the icon must come when the shell
// announces itself with "TaskbarCreated", carrying the status of the moment.

#include "platform/win/ui/win_tray_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/ui/tray/tray_rules.h"

namespace zorvane::ui {
namespace {

struct ShellCall {
  DWORD message = 0;
  UINT flags = 0;
  std::wstring tip;
  HWND window = nullptr;
  HICON icon = nullptr;
  UINT callbackMessage = 0;
};

class FakeShell {
 public:
  int refuseAdds = 0;
  std::vector<ShellCall> calls;

  ShellNotify notify() {
    return [this](DWORD message, NOTIFYICONDATAW& data) {
      calls.push_back({message, data.uFlags, data.szTip, data.hWnd, data.hIcon, data.uCallbackMessage});
      if (message == NIM_ADD && refuseAdds > 0) {
        --refuseAdds;
        return false;
      }
      return true;
    };
  }
};

void announceShell(HWND window) { SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0); }

TEST(WinTrayIcon, IconRefusedAtStartIsAddedWhenTheShellAnnouncesItself) {
  FakeShell shell;
  shell.refuseAdds = 1;
  int toggles = 0;
  TrayCallbacks callbacks;
  callbacks.onToggle = [&] { ++toggles; };
  std::unique_ptr<TrayIcon> tray = makeWinTrayIcon(callbacks, shell.notify());
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].message, static_cast<DWORD>(NIM_ADD));
  const HWND window = shell.calls[0].window;
  ASSERT_NE(window, nullptr) << "no icon window";

  // While the icon is not shown nothing goes to the shell, but the status
  // is kept for later.
  tray->setStatus("Keyboard on Studio PC", false);
  EXPECT_EQ(shell.calls.size(), 1u);

  announceShell(window);
  ASSERT_EQ(shell.calls.size(), 2u);
  const ShellCall& added = shell.calls[1];
  EXPECT_EQ(added.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(added.flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(added.tip, L"Zorvane \u2014 Keyboard on Studio PC");
  EXPECT_NE(added.icon, nullptr);
  EXPECT_EQ(added.callbackMessage, kTrayCallbackMessage);

  // Now it is there: status changes reach it, clicks work, and it goes
  // away with the object.
  tray->setStatus("Keyboard on Den PC", false);
  ASSERT_EQ(shell.calls.size(), 3u);
  EXPECT_EQ(shell.calls[2].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(shell.calls[2].tip, L"Zorvane \u2014 Keyboard on Den PC");
  SendMessageW(window, kTrayCallbackMessage, 1, kMouseLeftUp);
  EXPECT_EQ(toggles, 1);
  tray.reset();
  EXPECT_EQ(shell.calls.back().message, static_cast<DWORD>(NIM_DELETE));
}

TEST(WinTrayIcon, ShellRestartAddsTheIconAgainAndARepeatedAnnouncementKeepsIt) {
  FakeShell shell;
  std::unique_ptr<TrayIcon> tray = makeWinTrayIcon({}, shell.notify());
  ASSERT_EQ(shell.calls.size(), 1u);
  const HWND window = shell.calls[0].window;
  ASSERT_NE(window, nullptr);

  announceShell(window);  // a restarted shell has forgotten the icon
  ASSERT_EQ(shell.calls.size(), 2u);
  EXPECT_EQ(shell.calls[1].message, static_cast<DWORD>(NIM_ADD));

  // The icon is still there: the add is refused, a modify finds it, and it
  // counts as shown (its removal follows at the end).
  shell.refuseAdds = 1;
  announceShell(window);
  ASSERT_EQ(shell.calls.size(), 4u);
  EXPECT_EQ(shell.calls[3].message, static_cast<DWORD>(NIM_MODIFY));
  tray->setStatus("x", true);
  EXPECT_EQ(shell.calls.back().message, static_cast<DWORD>(NIM_MODIFY));
  tray.reset();
  EXPECT_EQ(shell.calls.back().message, static_cast<DWORD>(NIM_DELETE));
}

TEST(WinTrayIcon, AnIconNeverAddedIsNeverRemoved) {
  FakeShell shell;
  shell.refuseAdds = 5;
  std::unique_ptr<TrayIcon> tray = makeWinTrayIcon({}, shell.notify());
  tray->setStatus("x", true);
  tray.reset();
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].message, static_cast<DWORD>(NIM_ADD));
}

// A program running elevated gets no message from one that is not unless
// its window lets the message through: a later start's activation message
// and the restarted shell's "TaskbarCreated" must pass. Asking for the same
// again says whether the window already lets it through.
TEST(WinTrayIcon, TheActivationMessageAndTheShellsAnnouncementPassTheFilterOfAnElevatedProgram) {
  FakeShell shell;
  std::unique_ptr<TrayIcon> tray = makeWinTrayIcon({}, shell.notify());
  ASSERT_EQ(shell.calls.size(), 1u);
  const HWND window = shell.calls[0].window;
  ASSERT_NE(window, nullptr);
  const UINT messages[] = {kTrayShowMessage, RegisterWindowMessageW(L"TaskbarCreated")};
  for (UINT message : messages) {
    SCOPED_TRACE(message);
    CHANGEFILTERSTRUCT status{};
    status.cbSize = sizeof status;
    ASSERT_TRUE(ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, &status)) << GetLastError();
    if (status.ExtStatus == MSGFLTINFO_NONE) {
      GTEST_SKIP() << "Wine keeps no message filter (ChangeWindowMessageFilterEx reports nothing of it)";
    }
    EXPECT_EQ(status.ExtStatus, static_cast<DWORD>(MSGFLTINFO_ALREADYALLOWED_FORWND));
  }
}

}  // namespace
}  // namespace zorvane::ui
