#pragma once
// AgentCore: the one object through which the desktop program runs the
// agent. main builds it from AgentOptions and the platform bundle, calls
// start, reads snapshot every frame, calls the operations below on the user's
// actions, and destroys it at exit (the destructor stops it).
//
// Threads: the public operations run on the caller's thread (the UI thread)
// and lock inside; the agent runs the peer link, its timers and discovery on
// one network thread it owns, the monitor worker and a scene run on threads
// of their own. Never copied or moved.

#include <cstdint>
#include <memory>
#include <string>

#include "zorvane/core/agent_control.h"
#include "zorvane/core/agent_snapshot.h"
#include "zorvane/core/agent_types.h"
#include "zorvane/core/platform.h"
#include "zorvane/display/route_map.h"

namespace zorvane::core {

class InputRouter;
class PeerManager;
struct Candidate;
struct Message;

class AgentCore final : public AgentControl {
 public:
  // The agent's private state (core/src/agent/agent_impl.h), shared by the
  // agent's own source files.
  struct Impl;

  AgentCore(AgentOptions options, Platform platform);
  ~AgentCore() override;
  AgentCore(const AgentCore&) = delete;
  AgentCore& operator=(const AgentCore&) = delete;

  // True when the agent runs (also when it already ran). False with the
  // reason in *error (when error is not null) when it could not start.
  bool start(std::string* error);
  // Stops every thread; does nothing unless the agent runs.
  void stop();

  // Copies only memory: never blocks on a monitor, a device or the network.
  AgentSnapshot snapshot() const override;

  // Peers and pairing.
  void addManualPeer(const std::string& host, unsigned short port) override;
  void setPairingMode(bool open) override;
  void confirmPairing(const std::string& peerId, const std::string& code, bool accept) override;
  void forgetPeer(const std::string& peerId) override;

  // Keyboard and mouse focus.
  void returnFocusToLocal() override;
  void offerFocusTo(const std::string& peerId) override;
  bool giveControlBack() override;

  // Scenes.
  bool activateScene(const std::string& sceneId) override;
  bool saveScene(const Scene& scene, std::string& error) override;
  bool deleteScene(const std::string& sceneId) override;

  // Receivers.
  void setRavOzeradeStateHandler(ReceiverHandler handler);
  void setAudioStreamStateHandler(ReceiverHandler handler);
  // Store this computer's flag and tell every Online peer; the previous flag.
  bool setRavOzeradeState(bool active) override;
  bool setAudioStreamState(bool active) override;

  // Devices and settings.
  void refreshMonitors() override;
  void rescanStreamDecks() override;
  bool setDefaultAudioDevice(const AudioDevice& device, bool output, std::string& error) override;
  bool isOpenAtLoginEnabled() override;
  bool canOpenAtLogin() override;
  bool setOpenAtLogin(bool enable, std::string& error) override;
  void setClipboardSync(bool enabled, bool images) override;
  bool updateConfig(const Config& newConfig, std::string& error) override;

  // Monitors. A switch of one monitor's input, on this computer's cable or
  // relayed through the paired computer that has the monitor active, and the
  // switch-back of the last switch. Both return at once: true when the work
  // was posted (its outcome shows in the snapshot's monitorSwitch), false
  // with the refusal in error.
  bool switchMonitorInput(const std::string& monitorKey, uint16_t input, std::string& error) override;
  bool revertMonitorInput(std::string& error) override;

 private:
  friend struct AgentCoreTestAccess;
  friend class AgentMonitorSide;

  // The steps of start after the stored files are read, in order. Each
  // makes its part from the settings this start runs with; startThreads
  // then sets it all going.
  Status startPeerLink(const Config& config);
  void startInputRouter(const Config& config);
  void startClipboardSync(const Config& config);
  void startDevices();
  void startDiscovery(const Config& config);
  void startThreads();

  // The peer link's callbacks, InputRouter's status callback and the
  // discovery callback (network thread, except onRouterStatus).
  void onPeerMessage(const std::string& peerId, const Message& message);
  void onPeerConnected(const std::string& peerId);
  void onPeerDisconnected(const std::string& peerId);
  void onPairingRequest(const std::string& peerId, const std::string& code);
  void onRouterStatus(const RouterStatus& status);
  void onDiscoveredPeer(const Candidate& candidate);
  void sendStatus(const std::string& peerId);
  void onAvailabilityDelta(const std::string& peerId, const Message& message);
  void onReceiverState(const std::string& peerId, const Message& message, bool ravOzerade);
  void sendToOnlinePeers(const Message& message);

  // Stream controllers (network thread for the action).
  void onStreamDeckAction(const std::string& action);
  void rebuildStreamDeckBindings();

  // The periodic timers, on the network thread.
  void armTimers();
  // The stream-controller poll runs only while a controller is open.
  void armDeckTimer();
  void onFocusTimer();
  void onStatusTimer();
  void onDeckTimer();

  // The body of the scene thread.
  void runScene(Scene scene);
  // The route map of a scene run: the agent's, with every computer named by
  // "local", a display name or a leading part of a peer id made a peer id.
  display::RouteMap sceneRouteMap();
  // Scene thread: waits (100 ms polls) until no user monitor switch or
  // switch-back is in flight; false after the time-out.
  bool waitMonitorSwitchIdle(int64_t timeoutMs);
  // Writes config as config.json, failing with the file and the system's
  // reason (logged); the caller changes the live settings only once it is
  // written, so a failed save changes nothing.
  Status saveConfig(const Config& config);

  std::unique_ptr<Impl> impl;
  std::unique_ptr<InputRouter> router;
  std::shared_ptr<PeerManager> peers;
};

}  // namespace zorvane::core
