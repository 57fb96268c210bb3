/*
 * Windows form of the system port: a 1 ms system timer resolution and a multithreaded COM
 * apartment.
 */
#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "ravozerade/src/program/system_port.h"

#include <windows.h>
#include <objbase.h>
#include <timeapi.h>

namespace zorvane::ravozerade {
namespace {

class WinSystemPort final : public ISystemPort {
 public:
  // Each call needs one lowerTimerResolution with the same 1 ms period, and each successful
  // enterComApartment one leaveComApartment.
  void raiseTimerResolution() override { timeBeginPeriod(1); }
  void lowerTimerResolution() override { timeEndPeriod(1); }
  bool enterComApartment() override {
    // S_FALSE (already initialised in this apartment) must be matched too.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  }
  void leaveComApartment() override { CoUninitialize(); }
};

}  // namespace

std::unique_ptr<ISystemPort> makeSystemPort() { return std::make_unique<WinSystemPort>(); }

}  // namespace zorvane::ravozerade
