/*
 * Implements the scripted switch environment: most calls are appended as short text lines to
 * calls, and every answer comes from the public maps and flags a test fills in beforehand. Monitor
 * inputs live in input. writeInput sets an input at once, queues it in pending_ with a due time on
 * the counted clock, or drops it when the delay is kNever. sleepFor only advances nowMs; the next
 * readInput applies each queued write whose due time has come, so a delayed write becomes visible
 * only after enough sleeping.
 */
#include "tests/support/switching/scripted_switch_env.h"

namespace zorvane::test {

namespace {

// Gives "[a,b]" for keys a and b and "[]" for none; a comma is added only once out holds more than
// the opening bracket.
std::string joinKeys(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (const std::string& k : keys) out += (out.size() > 1 ? "," : "") + k;
  return out + "]";
}

}  // namespace

// The last flag sets both reads_when_inactive and link_when_inactive, so a test sets the two
// together or not at all.
display::RouteEntry route(std::string computer, std::string key, std::optional<uint16_t> input,
                          bool readsWhenActive, bool writeVerified, bool readsAndLinkWhenInactive) {
  display::RouteEntry e;
  e.computer = std::move(computer);
  e.monitor_key = std::move(key);
  e.input = input;
  e.reads_when_active = readsWhenActive;
  e.write_verified = writeVerified;
  e.reads_when_inactive = readsAndLinkWhenInactive;
  e.link_when_inactive = readsAndLinkWhenInactive;
  return e;
}

const display::RouteMap& ScriptedSwitchEnv::routeMap() { return map; }

std::string ScriptedSwitchEnv::monitorName(const std::string& key) {
  auto it = names.find(key);
  return it == names.end() ? key : it->second;
}

// A pair that is not listed counts as 1, which the header names active.
int ScriptedSwitchEnv::monitorAvailability(const std::string& computer, const std::string& key) {
  auto it = availability.find({computer, key});
  return it == availability.end() ? 1 : it->second;
}

bool ScriptedSwitchEnv::isMonitorFlapping(const std::string& key) { return flapping.count(key) != 0; }

// Due writes are applied first, so one whose due time nowMs has reached shows here. After that,
// unreadable gives nothing, a stuck read wins over the monitor's real input, and an unknown key
// gives nothing.
std::optional<unsigned short> ScriptedSwitchEnv::readInput(const std::string& computer, const std::string& key) {
  calls.push_back("read " + computer + " " + key);
  applyDueWrites();
  if (unreadable.count({computer, key}) != 0) return std::nullopt;
  if (auto stuck = stuckReads.find({computer, key}); stuck != stuckReads.end()) return stuck->second;
  auto it = input.find(key);
  if (it == input.end()) return std::nullopt;
  return it->second;
}

bool ScriptedSwitchEnv::isPeerReady(const std::string& computer) {
  calls.push_back("ready " + computer);
  return peerReady;
}

bool ScriptedSwitchEnv::monitorWritesAllowed() {
  calls.push_back("allowed");
  return writesAllowed;
}

bool ScriptedSwitchEnv::tryLockSwitch(const std::vector<std::string>& keys) {
  calls.push_back("lock " + joinKeys(keys));
  return lockOk;
}

void ScriptedSwitchEnv::unlockSwitch(const std::vector<std::string>& keys) {
  calls.push_back("unlock " + joinKeys(keys));
}

// The exact "computer key value" text is looked up before "computer key", so a refusal for one
// value wins over a general one, and a refused write changes no input. Example: with
// effectDelayMs["m1"] = 300 and nowMs at 1000, the write is due at 1300 and shows on the first
// read after 300 ms of sleeping.
bool ScriptedSwitchEnv::writeInput(const std::string& computer, const std::string& key, unsigned short value,
                                   std::string& error) {
  calls.push_back("write " + computer + " " + key + " " + core::formatInputCode(value));
  auto refused = writeErrors.find(computer + " " + key + " " + core::formatInputCode(value));
  if (refused == writeErrors.end()) refused = writeErrors.find(computer + " " + key);
  if (refused != writeErrors.end()) {
    error = refused->second;
    return false;
  }
  auto delay = effectDelayMs.find(key);
  const uint64_t after = delay == effectDelayMs.end() ? 0 : delay->second;
  if (after == 0) {
    input[key] = value;
    // An immediate write also drops a queued one for the key, so the older value cannot land later
    // and overwrite it.
    pending_.erase(key);
  } else if (after != kNever) {
    pending_[key] = {value, nowMs + after};
  }
  return true;
}

bool ScriptedSwitchEnv::moveInputTo(const std::string& computer) {
  calls.push_back("move " + computer);
  return moveOk;
}

bool ScriptedSwitchEnv::isInputOn(const std::string& computer, uint64_t timeoutMs) {
  calls.push_back("inputOn " + computer + " " + std::to_string(timeoutMs));
  return inputOnOk;
}

void ScriptedSwitchEnv::returnInputToLocal(const std::string& reason) { calls.push_back("return " + reason); }

void ScriptedSwitchEnv::sleepFor(uint64_t ms) {
  calls.push_back("sleep " + std::to_string(ms));
  nowMs += ms;
}

// Keeps entries whose first word is word or that equal it, so "lock" matches "lock [a]" but
// neither "unlock [a]" nor "locked".
std::vector<std::string> ScriptedSwitchEnv::callsOf(const std::string& word) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (c.rfind(word + " ", 0) == 0 || c == word) out.push_back(c);
  }
  return out;
}

// A due time equal to nowMs counts as due; erase returns the next iterator, so the map is walked
// once while entries are removed.
void ScriptedSwitchEnv::applyDueWrites() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.second <= nowMs) {
      input[it->first] = it->second.first;
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zorvane::test
