#pragma once
// The user's monitor input switch and everything that carries one out: the
// switch itself (on this computer's cable, or relayed through the paired
// computer that has the monitor active), the switch-back, the verified switch
// this computer performs when a peer asks for one (CommitMonitor), and the
// input read a peer asks for (ReadInputReq).
//
// The calls return at once: the work is a task on the monitor worker, and its
// outcome lands in the worker's switch record, which the status snapshot
// shows and the switch-back starts from.
//
// Threads: switchMonitorInput, revertMonitorInput and waitMonitorSwitchIdle
// run on the user-interface, scene or network thread; onCommitMonitor and
// onReadInputReq on the network thread; executeMonitorSwitch and
// readLocalInput on the monitor worker. The agent's facts come through the
// links, each of which takes the agent's own lock; no two locks are ever
// held at once, and none is held across a monitor call or a send.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/src/agent/monitor_worker.h"
#include "zorvane/core/message.h"
#include "zorvane/display/monitor_backend.h"
#include "zorvane/display/monitor_controller.h"

namespace zorvane::core {

// Texts the user sees.
inline constexpr const char* kSwitchInProgress = "A switch is already in progress.";
// Names the Settings switch that allows monitor writes, as the window shows it.
inline constexpr const char* kSwitchingDisabled =
    "Monitor input switching is disabled. Turn on \"Allow DDC/CI monitor switching\" in Settings first.";
inline constexpr const char* kNotActiveHere = "This monitor is not active on this computer.";
inline constexpr const char* kInputNotReported = "That input is not one the monitor reports.";
inline constexpr const char* kNothingToSwitchBack = "Nothing to switch back.";
inline constexpr const char* kNoMonitorWorker =
    "Monitor switching is not available: this computer has no monitor backend to run it.";
// What a peer is told.
inline constexpr const char* kWritesDisabledHere = "monitor writes are disabled on this computer";
inline constexpr const char* kNotConnectedHere = "monitor not connected to this computer";

// A paired computer that announced the monitor active, and the input it
// announced (0 when none).
struct RelayPeer {
  std::string peerId;
  uint16_t input = 0;
};

// Request-response with a peer: the message goes out and the reply is
// waited for up to timeoutMs. Nothing on time-out.
using RequestReply = std::function<std::optional<Message>(const std::string& peerId, Message message, int64_t timeoutMs)>;
// The same, asking giveUp every pollMs of the wait whether the reply is still
// wanted; a yes ends the wait as a time-out does.
using RequestReplyUntil = std::function<std::optional<Message>(const std::string& peerId, Message message,
                                                               int64_t timeoutMs, int64_t pollMs,
                                                               const std::function<bool()>& giveUp)>;

// What the switch paths need of the rest of the agent.
struct MonitorAgentLinks {
  // The configuration's allow_monitor_writes, read under the agent's state lock.
  std::function<bool()> writesAllowed;
  // The first peer, in ascending peer-id order, whose last announcement has
  // the monitor active.
  std::function<std::optional<RelayPeer>(const std::string& monitorKey)> findRelayPeer;
  // Every peer, in ascending peer-id order, whose last announcement has the
  // monitor cabled to it (any availability but absent): those that may read
  // it when this computer cannot.
  std::function<std::vector<std::string>(const std::string& monitorKey)> sharingPeers;
  // The peer's name in the peer list; empty when it has none.
  std::function<std::string(const std::string& peerId)> peerName;
  // Queues one message to one peer; never blocks.
  std::function<void(const std::string& peerId, Message message)> send;
  // The blocking request of the request-response scheme.
  RequestReply requestReply;
  // The same with a check during the wait (the relay watches this
  // computer's own cable meanwhile); when empty, requestReply is used.
  RequestReplyUntil requestReplyUntil;
};

class MonitorSwitcher {
 public:
  // None of the pointers is owned. worker is null when the platform has no
  // monitor backend (and then so are the controller and the backend).
  // writeController works over the writable backend; backend is that same
  // backend, read once without retries.
  MonitorSwitcher(MonitorWorker* worker, display::MonitorController* writeController,
                  display::IMonitorBackend* backend, MonitorAgentLinks links);

  // True when the switch was accepted and posted; else false with the
  // refusal in error. Never blocks on a monitor or a peer.
  bool switchMonitorInput(const std::string& monitorKey, uint16_t input, std::string& error);
  // Puts the monitor of the last switch back on the input it showed before,
  // through this computer's own cable.
  bool revertMonitorInput(std::string& error);
  // Waits (100 ms polls) until no switch or switch-back is in flight; false
  // after the time-out.
  bool waitMonitorSwitchIdle(int64_t timeoutMs);

  // A peer's CommitMonitor and ReadInputReq: one worker task each, answered
  // with the request's id.
  void onCommitMonitor(const std::string& peerId, const Message& request);
  void onReadInputReq(const std::string& peerId, const Message& request);

  // The verified switch on this computer's cable on a peer's behalf (and the
  // local half of the switch environment's write). On the worker.
  bool executeMonitorSwitch(const std::string& monitorKey, uint16_t input, std::string& text);
  // VCP 0x60 read once from the backend; nothing when the monitor has no
  // record or no DDC/CI channel, or the read fails. On the worker.
  std::optional<uint16_t> readLocalInput(const std::string& monitorKey);

  // How long a relayed switch waits for the peer's answer.
  int64_t relayTimeoutMs = 25000;
  // How long a peer is given to read a monitor for a switch whose own
  // read-back got no answer; a peer that misses it is not asked again
  // during that switch.
  int64_t peerReadTimeoutMs = 2000;
  // How often a relayed switch reads this computer's own cable (and serves
  // the peers' reads) while it waits for the peer's answer.
  int64_t relayPollMs = 500;
  // How many of one peer's CommitMonitor and ReadInputReq may wait for the
  // worker at a time; more are dropped (logged once per peer).
  int maxQueuedPerPeer = 8;

 private:
  // How a switch ended, before it is written into the switch record.
  struct Outcome {
    bool done = false;
    bool relayed = false;
    std::string result;
    std::string message;
    std::optional<uint16_t> finalInput;
  };

  void runLocalSwitch(const std::string& key, uint16_t input, uint16_t fromInput);
  void runRelay(const std::string& key, uint16_t input, const std::string& peerId, const std::string& peerName);
  void runSwitchBack(const std::string& key, uint16_t fromInput);
  // mayReroute: a monitor found silent where the view said it answers is
  // looked for once more, over this cable or through another peer.
  Outcome localSwitch(const std::string& key, uint16_t input, uint16_t fromInput, bool mayReroute);
  Outcome relaySwitch(const std::string& key, uint16_t input, const std::string& peerId, const std::string& peerName,
                      bool mayReroute);
  Outcome relayInstead(const std::string& key, uint16_t input, const RelayPeer& peer);
  void finish(const Outcome& outcome);
  // The verified switch through writeController, also read back through the
  // peers when this cable goes silent; what this cable showed is recorded
  // at once.
  display::SwitchResult verifiedSwitch(const display::MonitorInfo& record, const std::string& key, uint16_t target,
                                       const display::InspectionReport& report, display::SwitchOptions options);
  // A peer other than except that can reach the monitor now: one that
  // announced it active, else the first one that reads it when asked.
  std::optional<RelayPeer> answeringPeer(const std::string& key, const std::string& except);
  // VCP 0x60 read over this computer's cable, recorded at once when it
  // answers. On the worker.
  std::optional<uint16_t> readHere(const std::string& key);
  std::optional<uint16_t> askPeerToRead(const std::string& peerId, const std::string& key, bool& answered);
  std::string nameOf(const std::string& peerId) const;
  std::optional<display::MonitorInfo> localRecord(const std::string& key) const;
  bool writesAllowed() const;

  // A peer's ReadInputReq waiting for the worker.
  struct PeerRead {
    std::string peerId;
    std::string key;
    uint32_t id = 0;
  };
  // The peers' reads take one DDC/CI read each. They are served by a task of
  // their own and, earlier, whenever a switch waits on the worker (verify
  // pauses, a relay's wait): two computers verifying a switch each through
  // the other then never hold each other up. On the worker.
  void serveReads();
  void serveRead(const PeerRead& read);
  // Counts a peer's request in, false (and logged once) over the bound.
  bool admitPeerRequest(const std::string& peerId);
  void donePeerRequest(const std::string& peerId);

  MonitorWorker* worker_;
  display::MonitorController* writeController_;
  display::IMonitorBackend* backend_;
  MonitorAgentLinks links_;

  std::mutex requestsMutex_;
  std::deque<PeerRead> reads_;
  std::map<std::string, int> queuedByPeer_;  // requests of each peer not yet served
  std::set<std::string> floodLogged_;
};

// Committed (0x58) for the CommitMonitor with this id.
Message makeCommitted(uint32_t requestId, bool success, const std::string& text);

}  // namespace zorvane::core
