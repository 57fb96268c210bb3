#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "app/src/ui/system/ui_system_port.h"

namespace zorvane::ui {
namespace {

class LinuxUiSystemPort final : public IUiSystemPort {
 public:
  // The window manager draws and colours the frame; GLFW has no say in it.
  void setWindowFrame(GLFWwindow*, bool, std::uint32_t) override {}
  void setWindowIcons(GLFWwindow*) override {}

  // Debian's fonts-dejavu-core; the program's own Inter faces stand in when
  // it is missing.
  std::vector<std::string> monoFontPaths() const override {
    return {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
  }
};

}  // namespace

std::unique_ptr<IUiSystemPort> makeUiSystemPort() { return std::make_unique<LinuxUiSystemPort>(); }

}  // namespace zorvane::ui
