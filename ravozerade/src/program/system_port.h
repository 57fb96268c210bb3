#pragma once
// The two process-wide services the receiver asks of the OS around its
// threads: a 1 ms system timer resolution for the whole run (so its short
// sleeps and waits end close to their due time), and COM in the
// multithreaded apartment on each thread that uses the media platform.
// Windows: timeBeginPeriod/timeEndPeriod and CoInitializeEx/CoUninitialize.
// Elsewhere there is nothing to do: the implementation does nothing.

#include <memory>

namespace zorvane::ravozerade {

class ISystemPort {
 public:
  virtual ~ISystemPort() = default;
  virtual void raiseTimerResolution() = 0;
  virtual void lowerTimerResolution() = 0;
  // For the calling thread; true when it must be matched by leaveComApartment.
  virtual bool enterComApartment() = 0;
  virtual void leaveComApartment() = 0;
};

// This OS's implementation (platform/<os>/receiver/system_port.cpp).
std::unique_ptr<ISystemPort> makeSystemPort();

// COM for the calling thread, for the scope.
class ComApartment {
 public:
  explicit ComApartment(ISystemPort& port) : port_(port), entered_(port.enterComApartment()) {}
  ~ComApartment() {
    if (entered_) port_.leaveComApartment();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  ISystemPort& port_;
  bool entered_;
};

}  // namespace zorvane::ravozerade
