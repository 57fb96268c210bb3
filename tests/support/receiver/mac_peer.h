#pragma once
// Drives tests/tools/zv_mac_peer, the Mac's side of the network display
// stream, as a child process: starts it, waits for its "ready" line and reads
// its JSON event lines (see the top of zv_mac_peer.cpp for the commands and
// events).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process/child_process.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/json_value.h"

namespace zorvane::test {

class MacPeer {
 public:
  // Starts the tool with the options and waits for "ready"; false when it
  // did not come. launcher, when given, is a program and its arguments that
  // run the tool (`ip netns exec <name>`: the tool inside a namespace).
  bool start(const std::vector<std::string>& options, const std::vector<std::string>& launcher = {});
  // Sends one command line.
  bool command(const std::string& line) { return child_.writeLine(line); }
  // Sends one command line and waits until the tool has carried it out: its
  // "ok", or for an audio stream, which runs on, its "sent" event.
  bool commandDone(const std::string& line);

  // The next event (among those not yet taken) named `name` that satisfies
  // pred; events passed over on the way are kept in events().
  std::optional<json::Value> waitEvent(const std::string& name, std::chrono::milliseconds timeout,
                                       const std::function<bool(const json::Value&)>& pred = {});
  // Every event read so far, in order.
  const std::vector<json::Value>& events() const { return events_; }
  // Reads events until `quiet` passes without one.
  void drain(std::chrono::milliseconds quiet);

  uint16_t port() const { return port_; }
  const core::PublicKey& publicKey() const { return publicKey_; }
  std::string transcript() { return child_.fullTranscript(); }
  // Sends "quit" and waits for the exit code.
  std::optional<int> quit();

 private:
  bool readOne(std::chrono::milliseconds timeout);

  ChildProcess child_;
  std::vector<json::Value> events_;
  std::size_t taken_ = 0;  // events_[0..taken_) were matched or passed over
  uint16_t port_ = 0;
  core::PublicKey publicKey_{};
};

std::string eventName(const json::Value& event);
// When the tool wrote the event, on this process's steady clock (the tool
// stamps each event with CLOCK_MONOTONIC, the clock steady_clock reads).
std::chrono::steady_clock::time_point eventTime(const json::Value& event);
int64_t intField(const json::Value& event, const std::string& name);
std::string textField(const json::Value& event, const std::string& name);

}  // namespace zorvane::test
