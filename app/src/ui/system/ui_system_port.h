#pragma once
// The desktop window's OS facts, below the theme and font code.
//
// Does:
//   [X] colour the window frame that the system draws around the GLFW window
//       (Windows: DWM dark mode and caption colour; Linux: the window manager
//       owns the frame, nothing to do)
//   [X] give the window the program's icon (Windows: icon resource 1 at the
//       system's big and small icon sizes; Linux: nothing, the desktop takes
//       it from the program's desktop entry)
//   [X] name the monospace font files to try, in order of preference
// Not:
//   [ ] choose colours or fonts: the theme and font code above decide

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace zorvane::ui {

class IUiSystemPort {
 public:
  virtual ~IUiSystemPort() = default;
  // captionColor is a COLORREF (0x00BBGGRR). Failures leave the default frame.
  virtual void setWindowFrame(GLFWwindow* window, bool dark, std::uint32_t captionColor) = 0;
  // A missing icon leaves the system's default.
  virtual void setWindowIcons(GLFWwindow* window) = 0;
  virtual std::vector<std::string> monoFontPaths() const = 0;
};

std::unique_ptr<IUiSystemPort> makeUiSystemPort();

}  // namespace zorvane::ui
