#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "app/src/ui/updates/update_platform.h"

namespace zorvane::ui {
namespace {

class LinuxUpdatePlatform final : public IUpdatePlatform {
 public:
  bool packagedInstall() override { return false; }

  // The installers are Windows programs signed for Windows: nothing here
  // could check or start one.
  bool checksInstallers() override { return false; }

  // The installers are signed for Windows; nothing here can check them, so
  // none is ever started.
  core::Status verifyAndStart(const std::filesystem::path&, const std::string&,
                              const std::function<void(const std::string&)>&) override {
    return core::fail("installer signatures cannot be checked on this system");
  }
};

}  // namespace

std::unique_ptr<IUpdatePlatform> makeUpdatePlatform() { return std::make_unique<LinuxUpdatePlatform>(); }

}  // namespace zorvane::ui
