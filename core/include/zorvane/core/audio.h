#pragma once
// Audio endpoints: what the computer can play to and record from, and the
// change of the system's default device for either direction.

#include <string>
#include <vector>

namespace zorvane::core {

struct AudioDevice {
  std::string id;    // the endpoint id as the system gives it (UTF-8)
  std::string name;  // friendly name; empty when the system has none
  bool output = false;     // playback (true) or recording (false)
  bool isDefault = false;  // the default of its direction for the console role
};

class IAudioManager {
 public:
  virtual ~IAudioManager();
  virtual std::vector<AudioDevice> listDevices() = 0;
  // True once the device is the default of its direction; else error says why.
  // May block for several seconds: never call it on the network thread.
  virtual bool setDefaultDevice(const std::string& id, bool output, std::string& error) = 0;
  virtual std::string backendName() = 0;
  virtual bool canSwitchDefault() = 0;
};

}  // namespace zorvane::core
