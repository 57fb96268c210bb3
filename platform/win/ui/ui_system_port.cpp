#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "app/src/ui/system/ui_system_port.h"

#include <windows.h>
#include <dwmapi.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace zorvane::ui {
namespace {

// Documented DWMWINDOWATTRIBUTE values (Windows 10 20H1 and Windows 11);
// older mingw headers do not name them.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr DWORD kDwmCaptionColor = 35;

class WinUiSystemPort final : public IUiSystemPort {
 public:
  void setWindowFrame(GLFWwindow* window, bool dark, std::uint32_t captionColor) override {
    if (window == nullptr) return;
    HWND hwnd = glfwGetWin32Window(window);
    if (hwnd == nullptr) return;
    // Older systems reject the attributes; the frame then keeps its default
    // look, which is all a failure can cost.
    const BOOL darkMode = dark ? TRUE : FALSE;
    (void)DwmSetWindowAttribute(hwnd, kDwmUseImmersiveDarkMode, &darkMode, sizeof(darkMode));
    const COLORREF caption = static_cast<COLORREF>(captionColor);
    (void)DwmSetWindowAttribute(hwnd, kDwmCaptionColor, &caption, sizeof(caption));
  }

  void setWindowIcons(GLFWwindow* window) override {
    if (window == nullptr) return;
    HWND hwnd = glfwGetWin32Window(window);
    if (hwnd == nullptr) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Shared: the system keeps the icons for the process's life, at the
    // standard sizes it asks for.
    const struct {
      WPARAM which;
      int width, height;
    } icons[] = {{ICON_BIG, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)},
                 {ICON_SMALL, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)}};
    for (const auto& icon : icons) {
      HANDLE loaded = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, icon.width, icon.height,
                                 LR_DEFAULTCOLOR | LR_SHARED);
      if (loaded != nullptr) SendMessageW(hwnd, WM_SETICON, icon.which, reinterpret_cast<LPARAM>(loaded));
    }
  }

  std::vector<std::string> monoFontPaths() const override {
    return {"C:\\Windows\\Fonts\\CascadiaMono.ttf", "C:\\Windows\\Fonts\\consola.ttf"};
  }
};

}  // namespace

std::unique_ptr<IUiSystemPort> makeUiSystemPort() { return std::make_unique<WinUiSystemPort>(); }

}  // namespace zorvane::ui
