#pragma once
// A switch environment over a small scripted world: monitors with a current
// input, computers that can or cannot read and write them, a counted clock
// that sleepFor advances, and a journal of every call in order. Writes can
// take effect after a delay (in counted time) or never.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zorvane/core/switch_txn.h"

namespace zorvane::test {

display::RouteEntry route(std::string computer, std::string key, std::optional<uint16_t> input,
                          bool readsWhenActive = true, bool writeVerified = true,
                          bool readsAndLinkWhenInactive = false);

class ScriptedSwitchEnv : public core::ISwitchEnv {
 public:
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
  using Pair = std::pair<std::string, std::string>;  // computer, monitor key

  display::RouteMap map;
  std::map<std::string, std::string> names;  // default: the key itself
  std::map<Pair, int> availability;          // default: 1 (active)
  std::set<std::string> flapping;
  std::map<std::string, uint16_t> input;     // monitor key -> what it shows now
  std::set<Pair> unreadable;
  // Refused writes and their text, keyed "computer key" (any value) or
  // "computer key 0xVV" (that value only).
  std::map<std::string, std::string> writeErrors;
  std::map<Pair, uint16_t> stuckReads;       // reads through that computer always give this
  std::map<std::string, uint64_t> effectDelayMs;  // key -> when a write shows (kNever: never)
  bool peerReady = true;
  bool writesAllowed = true;
  bool lockOk = true;
  bool moveOk = true;
  bool inputOnOk = true;

  uint64_t nowMs = 0;
  std::vector<std::string> calls;

  const display::RouteMap& routeMap() override;
  std::string monitorName(const std::string& key) override;
  int monitorAvailability(const std::string& computer, const std::string& key) override;
  bool isMonitorFlapping(const std::string& key) override;
  std::optional<unsigned short> readInput(const std::string& computer, const std::string& key) override;
  bool isPeerReady(const std::string& computer) override;
  bool monitorWritesAllowed() override;
  bool tryLockSwitch(const std::vector<std::string>& keys) override;
  void unlockSwitch(const std::vector<std::string>& keys) override;
  bool writeInput(const std::string& computer, const std::string& key, unsigned short value,
                  std::string& error) override;
  bool moveInputTo(const std::string& computer) override;
  bool isInputOn(const std::string& computer, uint64_t timeoutMs) override;
  void returnInputToLocal(const std::string& reason) override;
  void sleepFor(uint64_t ms) override;

  // The journal entries that start with the given word ("write", "lock", ...).
  std::vector<std::string> callsOf(const std::string& word) const;

 private:
  void applyDueWrites();
  std::map<std::string, std::pair<uint16_t, uint64_t>> pending_;  // key -> value, due time
};

}  // namespace zorvane::test
