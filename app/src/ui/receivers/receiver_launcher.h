#pragma once
// Starting and stopping the network-display receiver program next to this
// one: one child for the network display, one for the Mac's audio alone.

#include <string>

namespace zorvane::ui {

struct ReceiverStatus {
  bool executablePresent = false;
  bool running = false;
  std::string status;
  std::string lastError;
};

void initReceivers();
bool startRavOzeradeReceiver(const std::string& host, int monitor, std::string& error);
bool startMacAudioReceiver(const std::string& host, std::string& error);
void stopRavOzeradeReceiver();
void stopMacAudioReceiver();
ReceiverStatus ravOzeradeReceiverStatus();
ReceiverStatus macAudioReceiverStatus();

}  // namespace zorvane::ui
