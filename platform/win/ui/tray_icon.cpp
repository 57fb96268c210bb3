#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// The notification-area icon: a hidden tool window that owns the icon and
// receives the shell's notifications and a second start's activation
// message. What it shows and how it answers are the shared rules
// (app/src/ui/tray/tray_rules.h); this file makes the Win32 calls.

#include "platform/win/ui/win_tray_icon.h"

#include <cstring>
#include <string>

#include "app/src/ui/tray/instance_names.h"
#include "app/src/ui/tray/tray_rules.h"
#include "platform/win/ui/session_end.h"

namespace zorvane::ui {
namespace {

constexpr wchar_t kWindowTitle[] = L"ZorvaneTray";
constexpr UINT kIconId = 1;

#ifdef _WIN64
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full notify record");
#endif
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is wchar_t here");

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Registered once per process, on first use.
UINT taskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

class WinTrayIcon final : public TrayIcon {
 public:
  WinTrayIcon(TrayCallbacks callbacks, ShellNotify shell);
  ~WinTrayIcon() override;
  WinTrayIcon(const WinTrayIcon&) = delete;
  WinTrayIcon& operator=(const WinTrayIcon&) = delete;

  void setStatus(const std::string& text, bool windowVisible) override;
  void pump() override {}

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void showMenu();
  void run(TrayAction action);
  void setTooltip(const std::u16string& tip);
  bool notify(DWORD message) { return shell_(message, data_); }
  void addIcon();

  TrayCallbacks callbacks_;
  ShellNotify shell_;
  HWND hwnd_ = nullptr;
  NOTIFYICONDATAW data_{};
  HBITMAP menuBitmap_ = nullptr;
  bool added_ = false;
  std::string statusText_;
  bool windowVisible_ = true;
};

WinTrayIcon::WinTrayIcon(TrayCallbacks callbacks, ShellNotify shell)
    : callbacks_(std::move(callbacks)), shell_(std::move(shell)) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = instance_names::kTrayWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when registered earlier in the process

  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, instance_names::kTrayWindowClass, kWindowTitle, WS_POPUP, 0, 0, 0, 0,
                          nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) return;
  // A program that runs elevated gets no message from a program that does
  // not, unless it lets the message through: a later start's activation
  // message and the restarted shell's announcement come from such programs.
  // A failure (a system without the filter) changes nothing.
  (void)ChangeWindowMessageFilterEx(hwnd_, kTrayShowMessage, MSGFLT_ALLOW, nullptr);
  (void)ChangeWindowMessageFilterEx(hwnd_, taskbarCreatedMessage(), MSGFLT_ALLOW, nullptr);

  data_.cbSize = sizeof data_;
  data_.hWnd = hwnd_;
  data_.uID = kIconId;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = kTrayCallbackMessage;
  const int small = GetSystemMetrics(SM_CXSMICON);
  data_.hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, small, GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (data_.hIcon == nullptr) data_.hIcon = LoadIconW(nullptr, IDI_APPLICATION);

  // The icon drawn into a 32-bit bitmap for the menu's header.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = small;
  info.bmiHeader.biHeight = -small;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  if (HDC screen = GetDC(nullptr)) {
    void* bits = nullptr;
    menuBitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (menuBitmap_ != nullptr) {
      if (HDC memory = CreateCompatibleDC(screen)) {
        HGDIOBJ previous = SelectObject(memory, menuBitmap_);
        DrawIconEx(memory, 0, 0, data_.hIcon, small, small, 0, nullptr, DI_NORMAL);
        SelectObject(memory, previous);
        DeleteDC(memory);
      }
    }
    ReleaseDC(nullptr, screen);
  }

  setTooltip(u"Zorvane");
  // Refused when the notification area is not there yet (a start at login);
  // the shell's "TaskbarCreated" then brings the icon (addIcon).
  added_ = notify(NIM_ADD);
}

WinTrayIcon::~WinTrayIcon() {
  if (added_) notify(NIM_DELETE);
  if (menuBitmap_ != nullptr) DeleteObject(menuBitmap_);
  if (hwnd_ != nullptr) {
    // No message of the window's last moments may reach a half-destroyed object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void WinTrayIcon::setTooltip(const std::u16string& tip) {
  const std::wstring text = wide(tip);
  const std::size_t units = std::min(text.size(), kTooltipUnits - 1);
  std::memcpy(data_.szTip, text.data(), units * sizeof(wchar_t));
  data_.szTip[units] = L'\0';
}

void WinTrayIcon::setStatus(const std::string& text, bool windowVisible) {
  if (text == statusText_ && windowVisible == windowVisible_) return;
  statusText_ = text;
  windowVisible_ = windowVisible;
  // Kept in the record also while the icon is not shown, so an icon added
  // later comes with the current status.
  setTooltip(trayTooltip(statusText_));
  if (!added_) return;
  data_.uFlags = NIF_TIP;
  notify(NIM_MODIFY);  // a failure leaves the old tooltip
}

void WinTrayIcon::addIcon() {
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // An announcement while the icon is still there (the shell repeats it, for
  // instance after a display change) refuses the add; the icon is there when
  // it can be modified.
  added_ = notify(NIM_ADD) || notify(NIM_MODIFY);
}

LRESULT CALLBACK WinTrayIcon::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<WinTrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  // The session's end: this window is one the program is sure to have.
  if (LRESULT answer = 0; app::answerSessionEnd(message, wParam, answer)) return answer;
  const TrayAction action = trayMessageAction(message, static_cast<std::uint64_t>(lParam), taskbarCreatedMessage());
  switch (action) {
    case TrayAction::Show:
      self->run(action);
      // Tells a later start that this program took its request: a window
      // left to the system's default would answer 0.
      return static_cast<LRESULT>(kTrayShowMessage);
    case TrayAction::Toggle: self->run(action); return 0;
    case TrayAction::Quit:
      // A close from outside can come while the menu is open, whose own
      // loop would hold the program until someone dismissed it.
      EndMenu();
      self->run(action);
      return 0;
    case TrayAction::ShowMenu: self->showMenu(); return 0;
    case TrayAction::Readd:
      // The shell restarted and forgot the icon, or was not there when the
      // icon was first added.
      self->addIcon();
      return 0;
    case TrayAction::None:
    case TrayAction::Default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void WinTrayIcon::showMenu() {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (const TrayMenuItem& item : trayMenu(statusText_, windowVisible_)) {
    const std::wstring text = wide(item.text);
    switch (item.kind) {
      case TrayMenuKind::Separator: AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); break;
      case TrayMenuKind::Header:
      case TrayMenuKind::Status: AppendMenuW(menu, MF_STRING | MF_DISABLED | MF_GRAYED, 0, text.c_str()); break;
      case TrayMenuKind::Command:
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(item.id), text.c_str());
        break;
    }
  }
  if (menuBitmap_ != nullptr) {
    MENUITEMINFOW bitmap{};
    bitmap.cbSize = sizeof bitmap;
    bitmap.fMask = MIIM_BITMAP;
    bitmap.hbmpItem = menuBitmap_;
    SetMenuItemInfoW(menu, 0, TRUE, &bitmap);
  }
  POINT cursor{};
  GetCursorPos(&cursor);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd_);
  const int command = static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, hwnd_, nullptr));
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  run(trayCommandAction(command));
}

void WinTrayIcon::run(TrayAction action) {
  switch (action) {
    case TrayAction::Show:
      if (callbacks_.onShow) callbacks_.onShow();
      break;
    case TrayAction::Toggle:
      if (callbacks_.onToggle) callbacks_.onToggle();
      break;
    case TrayAction::Quit:
      if (callbacks_.onQuit) callbacks_.onQuit();
      break;
    case TrayAction::ShowMenu:
    case TrayAction::Readd:
    case TrayAction::Default:
    case TrayAction::None: break;
  }
}

}  // namespace

std::unique_ptr<TrayIcon> makeWinTrayIcon(TrayCallbacks callbacks, ShellNotify shell) {
  return std::make_unique<WinTrayIcon>(std::move(callbacks), std::move(shell));
}

std::unique_ptr<TrayIcon> makeTrayIcon(TrayCallbacks callbacks) {
  return makeWinTrayIcon(std::move(callbacks), [](DWORD message, NOTIFYICONDATAW& data) {
    return Shell_NotifyIconW(message, &data) == TRUE;
  });
}

}  // namespace zorvane::ui
