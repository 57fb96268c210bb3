// Random route maps and monitor behaviour through planning and execution.
// Checked on every run: the switch lock is released exactly once by every
// path that took it, nothing is written before the checks pass, and no input
// write ever goes to a monitor the plan did not name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zorvane/core/switch_txn.h"

namespace {

using namespace zorvane;

// Bytes hands out the fuzz input one byte at a time; past the end every read gives 0, so flag() is
// false and the environment keeps answering on short inputs.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool flag() { return (next() & 1) != 0; }
  bool more() const { return pos_ < size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Few fixed names make routes, requests and monitor calls collide often: a byte picks one by
// modulo 3 or 4.
const char* const kComputers[] = {"A", "B", "C"};
const char* const kKeys[] = {"m0", "m1", "m2", "m3"};

// FuzzEnv answers every query from the same byte stream, so the order in which SwitchTxn calls it
// decides which byte each answer takes; it counts lock and unlock calls and records every key
// written, for the checks after execute.
class FuzzEnv : public core::ISwitchEnv {
 public:
  explicit FuzzEnv(Bytes& in) : in_(in) {}
  display::RouteMap map;
  int locks = 0, unlocks = 0;
  bool wroteBeforeLock = false;
  std::set<std::string> writtenKeys;

  const display::RouteMap& routeMap() override { return map; }
  std::string monitorName(const std::string& key) override { return "name of " + key; }
  int monitorAvailability(const std::string&, const std::string&) override { return in_.next() % 5; }
  bool isMonitorFlapping(const std::string&) override { return in_.next() == 0xFF; }
  // Byte 0 means no reading, 1..127 report the value last stored for the key, and 128..255 report
  // the byte itself, which may differ from what was written.
  std::optional<unsigned short> readInput(const std::string&, const std::string& key) override {
    const uint8_t b = in_.next();
    if (b == 0) return std::nullopt;
    if (b < 128) return static_cast<unsigned short>(input_[key]);
    return static_cast<unsigned short>(b);
  }
  bool isPeerReady(const std::string&) override { return in_.next() != 1; }
  bool monitorWritesAllowed() override { return in_.next() != 1; }
  bool tryLockSwitch(const std::vector<std::string>&) override {
    const bool ok = in_.next() != 1;
    if (ok) ++locks;
    return ok;
  }
  void unlockSwitch(const std::vector<std::string>&) override { ++unlocks; }
  bool writeInput(const std::string&, const std::string& key, unsigned short value, std::string& error) override {
    if (locks == 0) wroteBeforeLock = true;
    writtenKeys.insert(key);
    // Byte 2 refuses the write; otherwise a flag decides whether the monitor takes the value, so a
    // write can succeed yet leave the old input for readInput to report.
    if (in_.next() == 2) {
      error = "refused";
      return false;
    }
    if (in_.flag()) input_[key] = value;
    return true;
  }
  bool moveInputTo(const std::string&) override { return in_.next() != 1; }
  bool isInputOn(const std::string&, uint64_t) override { return in_.next() != 1; }
  void returnInputToLocal(const std::string&) override {}
  void sleepFor(uint64_t) override {}

  void setInput(const std::string& key, uint16_t value) { input_[key] = value; }

 private:
  Bytes& in_;
  std::map<std::string, uint16_t> input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  FuzzEnv env(in);
  // Up to 11 routes; an input, when present, is a byte plus 0x100 if a further flag is set, so it
  // spans 0..511.
  const int routes = in.next() % 12;
  for (int i = 0; i < routes; ++i) {
    display::RouteEntry e;
    e.computer = kComputers[in.next() % 3];
    e.monitor_key = kKeys[in.next() % 4];
    if (in.flag()) e.input = static_cast<uint16_t>(in.next() | (in.flag() ? 0x100 : 0));
    const uint8_t f = in.next();
    e.reads_when_active = f & 1;
    e.write_verified = f & 2;
    e.reads_when_inactive = f & 4;
    e.link_when_inactive = f & 8;
    env.map.entries.push_back(e);
  }
  // Each of the four monitors starts on an input taken from one byte.
  for (const char* key : kKeys) env.setInput(key, in.next());

  core::SwitchRequest request;
  request.source = "A";
  request.target = "B";
  const int requested = in.next() % 4;
  // Zero to three monitor keys, repeats allowed.
  for (int i = 0; i < requested; ++i) request.monitors.push_back(kKeys[in.next() % 4]);
  request.moveInput = in.flag();
  request.allowWithoutReturnPath = in.flag();

  core::SwitchTxn txn(env);
  // Zero settle time, a 1 ms poll and a 0..3 ms verify timeout keep each run short, as sleepFor
  // does nothing.
  txn.settleMs = 0;
  txn.pollMs = 1;
  txn.verifyTimeoutMs = in.next() % 4;
  const core::SwitchPlan plan = txn.plan(request);
  const core::TxnResult result = txn.execute(plan, nullptr);

  std::set<std::string> planned;
  for (const core::TxnMonitor& m : plan.entries) planned.insert(m.monitorKey);
  bool passedPreflight = false;
  for (const core::TxnEvent& e : result.events) passedPreflight = passedPreflight || e.state == core::TxnState::Preflight;

  // A result must end on the state of its last event.
  if (result.events.empty() || result.state != result.events.back().state) std::abort();
  // Reaching Preflight must release the lock exactly once, and not reaching it must release
  // nothing.
  if (passedPreflight ? env.unlocks != 1 : env.unlocks != 0) std::abort();
  if (env.locks > 1 || (env.locks == 1 && env.unlocks != 1)) std::abort();
  if (!plan.entries.empty() && env.wroteBeforeLock) std::abort();
  // No write may happen unless Preflight was reached, and every key written must belong to the
  // plan.
  if (!passedPreflight && !env.writtenKeys.empty()) std::abort();
  for (const std::string& key : env.writtenKeys) {
    if (planned.count(key) == 0) std::abort();
  }
  return 0;
}
