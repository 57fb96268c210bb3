#pragma once
// What the desktop window may ask of the agent: the status snapshot and the
// operations behind its buttons. AgentCore is the one implementation in the
// program; the window's tests put a scripted stand-in in its place, so every
// page is drawn and clicked without a running agent.
//
// All calls come from the UI thread. The meaning of each operation is the
// one AgentCore documents.

#include <cstdint>
#include <string>

#include "zorvane/core/agent_snapshot.h"
#include "zorvane/core/audio.h"
#include "zorvane/core/config.h"
#include "zorvane/core/scene.h"

namespace zorvane::core {

class AgentControl {
 public:
  virtual ~AgentControl() = default;

  virtual AgentSnapshot snapshot() const = 0;

  // Peers and pairing.
  virtual void addManualPeer(const std::string& host, unsigned short port) = 0;
  virtual void setPairingMode(bool open) = 0;
  // The answer to the code the user saw: it counts only while that code is
  // the one shown for peerId.
  virtual void confirmPairing(const std::string& peerId, const std::string& code, bool accept) = 0;
  virtual void forgetPeer(const std::string& peerId) = 0;

  // Keyboard and mouse focus.
  virtual void returnFocusToLocal() = 0;
  virtual void offerFocusTo(const std::string& peerId) = 0;
  virtual bool giveControlBack() = 0;

  // Scenes.
  virtual bool activateScene(const std::string& sceneId) = 0;
  virtual bool saveScene(const Scene& scene, std::string& error) = 0;
  virtual bool deleteScene(const std::string& sceneId) = 0;

  // This computer's receiver flags, told to every online peer; the previous flag.
  virtual bool setRavOzeradeState(bool active) = 0;
  virtual bool setAudioStreamState(bool active) = 0;

  // Devices and settings.
  virtual void refreshMonitors() = 0;
  virtual void rescanStreamDecks() = 0;
  virtual bool setDefaultAudioDevice(const AudioDevice& device, bool output, std::string& error) = 0;
  virtual bool isOpenAtLoginEnabled() = 0;
  virtual bool canOpenAtLogin() = 0;
  virtual bool setOpenAtLogin(bool enable, std::string& error) = 0;
  virtual void setClipboardSync(bool enabled, bool images) = 0;
  virtual bool updateConfig(const Config& newConfig, std::string& error) = 0;

  // Monitors.
  virtual bool switchMonitorInput(const std::string& monitorKey, uint16_t input, std::string& error) = 0;
  virtual bool revertMonitorInput(std::string& error) = 0;

 protected:
  AgentControl() = default;
  AgentControl(const AgentControl&) = default;
  AgentControl& operator=(const AgentControl&) = default;
};

}  // namespace zorvane::core
