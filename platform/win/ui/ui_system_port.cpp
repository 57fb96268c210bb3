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

  std::vector<std::string> monoFontPaths() const override {
    return {"C:\\Windows\\Fonts\\CascadiaMono.ttf", "C:\\Windows\\Fonts\\consola.ttf"};
  }
};

}  // namespace

std::unique_ptr<IUiSystemPort> makeUiSystemPort() { return std::make_unique<WinUiSystemPort>(); }

}  // namespace zorvane::ui
