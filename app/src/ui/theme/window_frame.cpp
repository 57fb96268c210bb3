/*
 * Packs the light or dark variant's sidebar colour into a 0x00BBGGRR value and passes it to one
 * system port, made on first use, which also sets the window's icons.
 */
#include "app/src/ui/theme/window_frame.h"

#include <cmath>

#include "app/src/ui/system/ui_system_port.h"
#include "app/src/ui/theme/theme.h"

namespace zorvane::ui {

namespace {

// Maps 0..1 to a byte with rounding: 0.5 gives lround(127.5) = 128, 0x80.
std::uint32_t channel(float value) {
  return static_cast<std::uint32_t>(std::lround(value * 255.0f)) & 0xFFu;
}

}  // namespace

std::uint32_t windowCaptionColor(bool dark) {
  const ImVec4 c = makePalette(dark).sidebar;
  return channel(c.x) | (channel(c.y) << 8) | (channel(c.z) << 16);
}

namespace {

IUiSystemPort& uiSystemPort() {
  static const std::unique_ptr<IUiSystemPort> port = makeUiSystemPort();
  return *port;
}

}  // namespace

void applyWindowFrameTheme(GLFWwindow* window, bool dark) {
  uiSystemPort().setWindowFrame(window, dark, windowCaptionColor(dark));
}

void applyWindowIcons(GLFWwindow* window) { uiSystemPort().setWindowIcons(window); }

}  // namespace zorvane::ui
