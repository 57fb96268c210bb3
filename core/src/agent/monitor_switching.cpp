#include "core/src/agent/monitor_switching.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/src/agent/agent_tags.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"
#include "zorvane/core/switch_txn.h"

namespace zorvane::core {

using namespace agent_tags;

namespace {

// Vendors put their own data into the high byte of an input code.
bool sameInput(uint16_t a, uint16_t b) { return (a & 0xFF) == (b & 0xFF); }

bool accepted(display::InputSelectStatus status) {
  return status == display::InputSelectStatus::writeAcceptedUnverified ||
         status == display::InputSelectStatus::writableVerified;
}

}  // namespace

Message makeCommitted(uint32_t requestId, bool success, const std::string& text) {
  Message reply(MsgType::Committed, requestId);
  reply.setU64(kTagSuccess, success ? 1 : 0);
  reply.setString(kTagText, text);
  return reply;
}

MonitorSwitcher::MonitorSwitcher(MonitorWorker* worker, display::MonitorController* writeController,
                                 display::IMonitorBackend* backend, MonitorAgentLinks links)
    : worker_(worker), writeController_(writeController), backend_(backend), links_(std::move(links)) {}

bool MonitorSwitcher::writesAllowed() const { return links_.writesAllowed && links_.writesAllowed(); }

std::optional<display::MonitorInfo> MonitorSwitcher::localRecord(const std::string& key) const {
  if (!worker_) return std::nullopt;
  return worker_->withState([&](const MonitorWorkerState& s) -> std::optional<display::MonitorInfo> {
    const auto it = s.localMonitors.find(key);
    if (it == s.localMonitors.end()) return std::nullopt;
    return it->second;
  });
}

bool MonitorSwitcher::switchMonitorInput(const std::string& monitorKey, uint16_t input, std::string& error) {
  // What this computer knows of the monitor: its name, and whether its cable
  // is the one the monitor shows.
  struct Local {
    bool inFlight = false;
    bool active = false;
    std::string name;
    uint16_t lastInput = 0;
  };
  const auto look = [&](const MonitorWorkerState& s) {
    Local l;
    l.inFlight = switchInFlight(s.switchStatus);
    const auto record = s.localMonitors.find(monitorKey);
    if (record != s.localMonitors.end()) l.name = record->second.displayName;
    const auto tracker = s.presence.find(monitorKey);
    if (tracker != s.presence.end()) l.lastInput = tracker->second.lastInput.value_or(0);
    l.active = record != s.localMonitors.end() && tracker != s.presence.end() &&
               tracker->second.state == display::PresenceState::active;
    return l;
  };
  const Local before = worker_ ? worker_->withState(look) : Local{};
  if (before.inFlight) {
    error = kSwitchInProgress;
    return false;
  }

  if (!before.active) {
    const std::optional<RelayPeer> relay = links_.findRelayPeer ? links_.findRelayPeer(monitorKey) : std::nullopt;
    if (relay) {
      // Without a worker the relay task would never run and the record would
      // say "switching" for ever.
      if (!worker_) {
        error = kNoMonitorWorker;
        return false;
      }
      std::string peerName = links_.peerName ? links_.peerName(relay->peerId) : std::string();
      if (peerName.empty()) peerName = shortPeerId(relay->peerId);
      const std::string monitorName = before.name.empty() ? monitorKey.substr(0, 8) : before.name;
      // Taken again under the lock: another thread may have started a switch
      // since the first look, and exactly one of two must win.
      const bool taken = worker_->withState([&](MonitorWorkerState& s) {
        if (switchInFlight(s.switchStatus)) return false;
        s.switchStatus = MonitorSwitchStatus{};
        s.switchStatus.state = MonitorSwitchState::switching;
        s.switchStatus.monitorId = monitorKey;
        s.switchStatus.monitorName = monitorName;
        s.switchStatus.fromInput = relay->input;
        s.switchStatus.toInput = input;
        s.switchStatus.startedMs = unixTimeMs();
        s.switchStatus.message = "Relaying DDC command via " + peerName + "...";
        return true;
      });
      if (!taken) {
        error = kSwitchInProgress;
        return false;
      }
      log(LogLevel::Warn, "monitor",
          "USER RELAY SWITCH via " + peerName + ": " + monitorName + " -> " + formatInputCode(input));
      // The relaying peer applies its own write permission, so this
      // computer's does not matter here.
      worker_->post([this, monitorKey, input, peerId = relay->peerId, peerName] {
        runRelay(monitorKey, input, peerId, peerName);
      });
      return true;
    }
  }

  if (!writesAllowed()) {
    error = kSwitchingDisabled;
    return false;
  }

  std::string refusal;
  Local taken;
  if (!worker_) {
    refusal = kNotActiveHere;
  } else {
    taken = worker_->withState([&](MonitorWorkerState& s) {
      Local now = look(s);
      if (now.inFlight) {
        refusal = kSwitchInProgress;
        return now;
      }
      if (!now.active) {
        refusal = kNotActiveHere;
        return now;
      }
      // With fewer than two real inputs learned the monitor has told too
      // little to refuse anything.
      if (const auto known = s.knownInputs.find(monitorKey); known != s.knownInputs.end()) {
        int real = 0;
        bool listed = false;
        for (const KnownInput& k : known->second) {
          if ((k.value & 0xFF) != 0) ++real;
          if (sameInput(k.value, input)) listed = true;
        }
        if (real >= 2 && !listed) {
          refusal = kInputNotReported;
          return now;
        }
      }
      s.switchStatus = MonitorSwitchStatus{};
      s.switchStatus.state = MonitorSwitchState::switching;
      s.switchStatus.monitorId = monitorKey;
      s.switchStatus.monitorName = now.name;
      s.switchStatus.fromInput = now.lastInput;
      s.switchStatus.toInput = input;
      s.switchStatus.startedMs = unixTimeMs();
      return now;
    });
  }
  if (!refusal.empty()) {
    error = refusal;
    return false;
  }

  log(LogLevel::Warn, "monitor",
      "USER SWITCH: " + taken.name + " " + formatInputCode(taken.lastInput) + " -> " + formatInputCode(input));
  worker_->post([this, monitorKey, input, from = taken.lastInput] { runLocalSwitch(monitorKey, input, from); });
  // The pass after the task then shows the new input at once.
  worker_->requestRescan();
  return true;
}

void MonitorSwitcher::runLocalSwitch(const std::string& key, uint16_t input, uint16_t fromInput) {
  finish(localSwitch(key, input, fromInput, true));
}

void MonitorSwitcher::runRelay(const std::string& key, uint16_t input, const std::string& peerId,
                               const std::string& peerName) {
  finish(relaySwitch(key, input, peerId, peerName, true));
}

void MonitorSwitcher::finish(const Outcome& outcome) {
  worker_->withState([&](MonitorWorkerState& s) {
    s.switchStatus.state = outcome.done ? MonitorSwitchState::switched : MonitorSwitchState::switchFailed;
    s.switchStatus.finalInput = outcome.finalInput;
    s.switchStatus.result = outcome.result;
    s.switchStatus.message = outcome.message;
  });
  log(LogLevel::Info, "monitor",
      std::string(outcome.relayed ? "USER RELAY SWITCH result: " : "USER SWITCH result: ") + outcome.result + ": " +
          outcome.message);
}

MonitorSwitcher::Outcome MonitorSwitcher::localSwitch(const std::string& key, uint16_t input, uint16_t fromInput,
                                                      bool mayReroute) {
  const std::optional<display::MonitorInfo> record = localRecord(key);
  display::SwitchResult first;
  bool done = false;
  bool sentUnconfirmed = false;
  bool restored = false;
  std::string message;
  if (!record || !writeController_) {
    first.message = "The monitor is no longer visible to this computer.";
  } else {
    const display::InspectionReport report = writeController_->inspect(*record);
    if (report.ddc != display::DdcReachability::answered) {
      // The view said this cable reaches the monitor, but it has moved on
      // (switched away by a peer a moment ago): record that, and switch it
      // where it answers now.
      worker_->noteObserved(key, false, std::nullopt);
      if (mayReroute) {
        if (const std::optional<RelayPeer> peer = answeringPeer(key, {})) return relayInstead(key, input, *peer);
      }
    }
    // The input was checked when the switch was accepted, and a write always
    // goes out: the monitor may show the input without this computer knowing.
    first = verifiedSwitch(*record, key, input, report, {.allowUnlisted = true, .forceWrite = true});
    if (accepted(first.status)) {
      done = true;
    } else if (first.status == display::InputSelectStatus::writeFailed && first.inputAfter &&
               sameInput(*first.inputAfter, fromInput)) {
      done = true;
      sentUnconfirmed = true;
      message = "Command accepted. The monitor still reports " + formatInputCode(fromInput) +
                " over this cable, which some monitors do after switching away, so Zorvane cannot confirm it. "
                "Check the screen.";
    }
    // A monitor left on neither the old nor the new input shows something
    // the user never asked for: put it back where it was.
    if (!done && first.inputAfter && !sameInput(*first.inputAfter, fromInput) &&
        !sameInput(*first.inputAfter, input)) {
      const display::InspectionReport again = writeController_->inspect(*record);
      const display::SwitchResult back =
          verifiedSwitch(*record, key, fromInput, again, {.allowUnlisted = false, .forceWrite = false});
      restored = back.status == display::InputSelectStatus::writableVerified;
    }
  }
  if (message.empty()) message = first.message;
  if (restored) message += " The original input was restored.";
  Outcome outcome;
  outcome.done = done;
  outcome.finalInput = first.inputAfter;
  outcome.result =
      sentUnconfirmed ? std::string("sent_unconfirmed") : std::string(display::inputSelectStatusName(first.status));
  outcome.message = message;
  return outcome;
}

MonitorSwitcher::Outcome MonitorSwitcher::relayInstead(const std::string& key, uint16_t input,
                                                       const RelayPeer& peer) {
  const std::string name = nameOf(peer.peerId);
  worker_->withState(
      [&](MonitorWorkerState& s) { s.switchStatus.message = "Relaying DDC command via " + name + "..."; });
  log(LogLevel::Warn, "monitor",
      "USER RELAY SWITCH via " + name + ": " + key.substr(0, 8) + " -> " + formatInputCode(input) +
          " (the monitor no longer answers this computer)");
  return relaySwitch(key, input, peer.peerId, name, false);
}

MonitorSwitcher::Outcome MonitorSwitcher::relaySwitch(const std::string& key, uint16_t input,
                                                      const std::string& peerId, const std::string& peerName,
                                                      bool mayReroute) {
  Message request(MsgType::CommitMonitor);
  request.setString(kTagMonitorId, key);
  request.setU64(kTagInputCode, input);

  // The switch usually brings the monitor to this computer, whose own cable
  // then reads it long before the peer, which has just lost it, gives up its
  // own read-back. So this cable is watched while the answer is awaited.
  const std::optional<display::MonitorInfo> here = localRecord(key);
  const bool watchHere = here && here->ddcChannel;
  std::optional<uint16_t> seenHere;
  const auto arrivedHere = [&] {
    serveReads();  // the peer may ask this cable while it verifies
    if (!watchHere) return false;
    const std::optional<uint16_t> value = readHere(key);
    if (value && sameInput(*value, input)) seenHere = value;
    return seenHere.has_value();
  };
  std::optional<Message> reply;
  if (links_.requestReplyUntil) {
    reply = links_.requestReplyUntil(peerId, std::move(request), relayTimeoutMs, relayPollMs, arrivedHere);
  } else if (links_.requestReply) {
    reply = links_.requestReply(peerId, std::move(request), relayTimeoutMs);
  }

  bool success = reply && reply->getBool(kTagSuccess).value_or(false);
  std::string outcome;
  if (reply && reply->findField(kTagText)) {
    outcome = reply->getString(kTagText).value_or("");
  } else if (reply) {
    outcome = success ? "Switch command sent via " + peerName + "." : "Rejected by " + peerName + ".";
  } else {
    outcome = peerName + " did not answer within " + std::to_string(relayTimeoutMs / 1000) + " s.";
  }
  // The peer could not confirm what this cable can: the monitor is here now.
  if (!seenHere && success && outcome.rfind("Verified", 0) != 0) (void)arrivedHere();
  if (seenHere) {
    success = true;
    outcome = "Verified: monitor now reports " + display::hexValue(*seenHere) + " to this computer.";
  } else if (!success && reply && mayReroute && (outcome == display::kRefusedNoDdcAnswer || outcome == kNotConnectedHere)) {
    // The peer's view was out of date: it no longer reaches the monitor.
    // Look for it once more, over this cable first.
    if (watchHere && writesAllowed()) {
      if (const std::optional<uint16_t> value = readHere(key)) {
        log(LogLevel::Warn, "monitor",
            "USER SWITCH: " + here->displayName + " " + formatInputCode(*value) + " -> " + formatInputCode(input) +
                " (" + peerName + " no longer reaches the monitor)");
        return localSwitch(key, input, *value, false);
      }
    }
    if (const std::optional<RelayPeer> other = answeringPeer(key, peerId)) return relayInstead(key, input, *other);
  }
  Outcome result;
  result.relayed = true;
  result.done = success;
  result.result = success ? "relayed" : "relay_failed";
  result.message = "Via " + peerName + ": " + outcome;
  // Only a switch of this computer's own records its input after the write.
  result.finalInput = std::nullopt;
  return result;
}

display::SwitchResult MonitorSwitcher::verifiedSwitch(const display::MonitorInfo& record, const std::string& key,
                                                      uint16_t target, const display::InspectionReport& report,
                                                      display::SwitchOptions options) {
  // Peers that did not answer in time are busy (or are waiting for this very
  // switch) and are not asked again during it.
  std::vector<std::string> silent;
  bool confirmedElsewhere = false;
  const display::ReadElsewhere elsewhere = [&]() -> std::optional<display::ReadBackElsewhere> {
    if (!links_.sharingPeers) return std::nullopt;
    for (const std::string& peerId : links_.sharingPeers(key)) {
      if (std::find(silent.begin(), silent.end(), peerId) != silent.end()) continue;
      bool answered = false;
      const std::optional<uint16_t> value = askPeerToRead(peerId, key, answered);
      if (!answered) silent.push_back(peerId);
      if (!value) continue;
      confirmedElsewhere = sameInput(*value, target);
      return display::ReadBackElsewhere{*value, nameOf(peerId)};
    }
    return std::nullopt;
  };
  display::VerifyHooks hooks;
  hooks.elsewhere = elsewhere;
  // The peers' own switches wait for reads of this cable meanwhile.
  hooks.whileWaiting = [this] { serveReads(); };
  display::SwitchResult r = writeController_->switchInputVerified(record, target, report, {}, options, hooks);

  // What this cable showed, for the next switch's route.
  if (report.ddc != display::DdcReachability::answered) {
    worker_->noteObserved(key, false, std::nullopt);
  } else if (r.status == display::InputSelectStatus::writableVerified) {
    if (confirmedElsewhere) {
      worker_->noteObserved(key, false, std::nullopt);
    } else {
      worker_->noteObserved(key, true, r.inputAfter);
    }
  } else if (r.status == display::InputSelectStatus::writeAcceptedUnverified) {
    worker_->noteObserved(key, false, std::nullopt);
  } else if (r.status == display::InputSelectStatus::writeFailed && r.inputAfter) {
    worker_->noteObserved(key, true, r.inputAfter);
  }
  return r;
}

std::optional<RelayPeer> MonitorSwitcher::answeringPeer(const std::string& key, const std::string& except) {
  if (links_.findRelayPeer) {
    if (std::optional<RelayPeer> announced = links_.findRelayPeer(key); announced && announced->peerId != except) {
      return announced;
    }
  }
  if (!links_.sharingPeers) return std::nullopt;
  for (const std::string& peerId : links_.sharingPeers(key)) {
    if (peerId == except) continue;
    bool answered = false;
    if (const std::optional<uint16_t> value = askPeerToRead(peerId, key, answered)) return RelayPeer{peerId, *value};
  }
  return std::nullopt;
}

std::optional<uint16_t> MonitorSwitcher::askPeerToRead(const std::string& peerId, const std::string& key,
                                                      bool& answered) {
  answered = false;
  if (!links_.requestReply) return std::nullopt;
  Message request(MsgType::ReadInputReq);
  request.setString(kTagMonitorId, key);
  const std::optional<Message> reply = links_.requestReply(peerId, std::move(request), peerReadTimeoutMs);
  if (!reply) return std::nullopt;
  answered = true;
  if (!reply->findField(kTagInput)) return std::nullopt;
  return static_cast<uint16_t>(reply->getU64(kTagInput).value_or(0) & 0xFFFF);
}

std::optional<uint16_t> MonitorSwitcher::readHere(const std::string& key) {
  const std::optional<uint16_t> value = readLocalInput(key);
  if (value && worker_) worker_->noteObserved(key, true, value);
  return value;
}

std::string MonitorSwitcher::nameOf(const std::string& peerId) const {
  std::string name = links_.peerName ? links_.peerName(peerId) : std::string();
  return name.empty() ? shortPeerId(peerId) : name;
}

bool MonitorSwitcher::revertMonitorInput(std::string& error) {
  if (!worker_) {
    error = kNothingToSwitchBack;
    return false;
  }
  const auto nothing = [](const MonitorSwitchStatus& st) { return st.monitorId.empty() || switchInFlight(st); };
  if (worker_->withState([&](const MonitorWorkerState& s) { return nothing(s.switchStatus); })) {
    error = kNothingToSwitchBack;
    return false;
  }
  // A switch-back writes to the monitor like any switch, so it obeys the
  // same permission.
  if (!writesAllowed()) {
    error = kSwitchingDisabled;
    return false;
  }
  std::string key;
  std::string name;
  uint16_t from = 0;
  const bool taken = worker_->withState([&](MonitorWorkerState& s) {
    if (nothing(s.switchStatus)) return false;
    key = s.switchStatus.monitorId;
    name = s.switchStatus.monitorName;
    from = s.switchStatus.fromInput;
    s.switchStatus.state = MonitorSwitchState::switchingBack;
    return true;
  });
  if (!taken) {
    error = kNothingToSwitchBack;
    return false;
  }
  log(LogLevel::Warn, "monitor", "USER SWITCH BACK: " + name + " -> " + formatInputCode(from));
  worker_->post([this, key, from] { runSwitchBack(key, from); });
  worker_->requestRescan();
  return true;
}

void MonitorSwitcher::runSwitchBack(const std::string& key, uint16_t fromInput) {
  display::InputSelectStatus status = display::InputSelectStatus::notTested;
  std::optional<uint16_t> after;
  std::string message;
  if (!writesAllowed() || !writeController_) {
    // Turned off while the switch-back waited in the queue.
    message = kSwitchingDisabled;
  } else {
    std::optional<display::MonitorInfo> record;
    for (display::MonitorInfo& m : writeController_->enumerateMonitors()) {
      if (m.identityKey == key) record = std::move(m);  // the last one wins
    }
    if (record) {
      const display::InspectionReport report = writeController_->inspect(*record);
      // Only an input the monitor itself reported: the input before a
      // relayed switch may never have been announced.
      const display::SwitchResult r =
          verifiedSwitch(*record, key, fromInput, report, {.allowUnlisted = false, .forceWrite = true});
      status = r.status;
      after = r.inputAfter;
      message = r.message;
    } else {
      message = "The monitor is no longer visible to this computer, so it cannot be switched back from here. Use "
                "the monitor's own input button (choose " +
                formatInputCode(fromInput) + ").";
    }
  }
  const std::string result = display::inputSelectStatusName(status);
  worker_->withState([&](MonitorWorkerState& s) {
    s.switchStatus.state = accepted(status) ? MonitorSwitchState::switchedBack : MonitorSwitchState::switchBackFailed;
    s.switchStatus.finalInput = after;
    s.switchStatus.result = result;
    s.switchStatus.message = message;
  });
  log(LogLevel::Info, "monitor", "USER SWITCH BACK result: " + result + ": " + message);
}

bool MonitorSwitcher::waitMonitorSwitchIdle(int64_t timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs)) return false;
    if (!worker_ || !switchInFlight(worker_->switchStatus())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool MonitorSwitcher::executeMonitorSwitch(const std::string& monitorKey, uint16_t input, std::string& text) {
  if (!writesAllowed() || !writeController_) {
    text = kWritesDisabledHere;
    return false;
  }
  // Any monitor this computer ever enumerated qualifies: the peer saw it
  // active, and the write tells whether this cable reaches it.
  const std::optional<display::MonitorInfo> record = localRecord(monitorKey);
  if (!record) {
    text = kNotConnectedHere;
    return false;
  }
  const display::InspectionReport report = writeController_->inspect(*record);
  log(LogLevel::Warn, "monitor", "RELAY SWITCH: " + record->displayName + " -> " + formatInputCode(input));
  const display::SwitchResult r =
      verifiedSwitch(*record, monitorKey, input, report, {.allowUnlisted = true, .forceWrite = true});
  const std::string statusName = display::inputSelectStatusName(r.status);
  if (accepted(r.status)) {
    text = r.message;
    log(LogLevel::Info, "monitor", "RELAY SWITCH result: " + statusName + ": " + r.message);
    return true;
  }
  if (r.status == display::InputSelectStatus::writeFailed && r.inputAfter && report.currentInput &&
      sameInput(*r.inputAfter, *report.currentInput)) {
    text = "Command accepted. The monitor still reports " + formatInputCode(*report.currentInput) +
           " over this cable, so Zorvane cannot confirm it. Check the screen.";
    log(LogLevel::Info, "monitor", "RELAY SWITCH result: sent_unconfirmed: " + text);
    return true;
  }
  text = r.message;
  log(LogLevel::Info, "monitor", "RELAY SWITCH result: " + statusName + ": " + r.message);
  return false;
}

std::optional<uint16_t> MonitorSwitcher::readLocalInput(const std::string& monitorKey) {
  const std::optional<display::MonitorInfo> record = localRecord(monitorKey);
  if (!record || !record->ddcChannel || !backend_) return std::nullopt;
  const display::VcpResult read = backend_->readVcp(*record, 0x60);
  if (read.code != display::OperationStatus::ok) return std::nullopt;
  return read.current;
}

bool MonitorSwitcher::admitPeerRequest(const std::string& peerId) {
  bool first = false;
  {
    std::lock_guard lock(requestsMutex_);
    int& queued = queuedByPeer_[peerId];
    if (queued < maxQueuedPerPeer) {
      ++queued;
      return true;
    }
    first = floodLogged_.insert(peerId).second;
  }
  // Each request costs DDC/CI time that nobody else gets meanwhile; a peer
  // that keeps sending more than the monitors can answer loses the excess.
  if (first) {
    log(LogLevel::Warn, "monitor",
        "Ignoring monitor requests from " + shortPeerId(peerId) + ": more than " + std::to_string(maxQueuedPerPeer) +
            " of its requests are waiting (logged once)");
  }
  return false;
}

void MonitorSwitcher::donePeerRequest(const std::string& peerId) {
  std::lock_guard lock(requestsMutex_);
  const auto it = queuedByPeer_.find(peerId);
  if (it != queuedByPeer_.end() && --it->second <= 0) queuedByPeer_.erase(it);
}

void MonitorSwitcher::onCommitMonitor(const std::string& peerId, const Message& request) {
  const std::string key = request.getString(kTagMonitorId).value_or("");
  // Only the low 16 bits are an input code.
  const auto input = static_cast<uint16_t>(request.getU64(kTagInputCode).value_or(0) & 0xFFFF);
  const uint32_t id = request.id;
  auto answer = [this, peerId, key, input, id] {
    std::string text;
    const bool success = executeMonitorSwitch(key, input, text);
    if (links_.send) links_.send(peerId, makeCommitted(id, success, text));
  };
  // Without a worker no monitor is touched, so the refusal can go out at
  // once instead of leaving the peer to wait for its time-out.
  if (!worker_) {
    answer();
    return;
  }
  if (!admitPeerRequest(peerId)) return;
  worker_->post([this, peerId, answer = std::move(answer)] {
    answer();
    donePeerRequest(peerId);
  });
}

void MonitorSwitcher::onReadInputReq(const std::string& peerId, const Message& request) {
  PeerRead read{peerId, request.getString(kTagMonitorId).value_or(""), request.id};
  if (!worker_) {
    serveRead(read);
    return;
  }
  if (!admitPeerRequest(peerId)) return;
  {
    std::lock_guard lock(requestsMutex_);
    reads_.push_back(std::move(read));
  }
  // The task serves whatever reads are still waiting; a switch that waits
  // on the worker serves them earlier (serveReads).
  worker_->post([this] { serveReads(); });
}

void MonitorSwitcher::serveReads() {
  for (;;) {
    PeerRead read;
    {
      std::lock_guard lock(requestsMutex_);
      if (reads_.empty()) return;
      read = std::move(reads_.front());
      reads_.pop_front();
    }
    serveRead(read);
    donePeerRequest(read.peerId);
  }
}

void MonitorSwitcher::serveRead(const PeerRead& read) {
  Message reply(MsgType::ReadInputResp, read.id);
  // A peer asks when it just switched the monitor: what this cable reads is
  // news for every computer's view.
  if (const std::optional<uint16_t> value = readHere(read.key)) reply.setU64(kTagInput, *value);
  if (links_.send) links_.send(read.peerId, std::move(reply));
}

}  // namespace zorvane::core
