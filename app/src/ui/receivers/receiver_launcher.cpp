#include "app/src/ui/receivers/receiver_launcher.h"

namespace zorvane::ui {

// The launcher comes with its own change; until then nothing starts.
namespace {
constexpr const char* kNotYet = "the receiver launcher is not built yet";
}

void initReceivers() {}
bool startRavOzeradeReceiver(const std::string&, int, std::string& error) {
  error = kNotYet;
  return false;
}
bool startMacAudioReceiver(const std::string&, std::string& error) {
  error = kNotYet;
  return false;
}
void stopRavOzeradeReceiver() {}
void stopMacAudioReceiver() {}
ReceiverStatus ravOzeradeReceiverStatus() { return {}; }
ReceiverStatus macAudioReceiverStatus() { return {}; }

}  // namespace zorvane::ui
