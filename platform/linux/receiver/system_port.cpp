#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "ravozerade/src/program/system_port.h"

namespace zorvane::ravozerade {
namespace {

// Linux timers are precise without asking, and there is no COM.
class LinuxSystemPort final : public ISystemPort {
 public:
  void raiseTimerResolution() override {}
  void lowerTimerResolution() override {}
  bool enterComApartment() override { return false; }
  void leaveComApartment() override {}
};

}  // namespace

std::unique_ptr<ISystemPort> makeSystemPort() { return std::make_unique<LinuxSystemPort>(); }

}  // namespace zorvane::ravozerade
