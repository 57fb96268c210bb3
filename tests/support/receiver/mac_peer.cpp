/*
 * MacPeer runs zv_mac_peer through a ChildProcess and keeps its JSON event lines in events_.
 * readOne appends the next event line; waitEvent scans forward from the taken_ cursor and reads
 * more only when the kept events run out, so each event is matched or passed over at most once.
 * start comes first: its "ready" event supplies the port and public key. quit sends "quit", reads
 * the trailing events and waits for the exit. The free helpers read fields with defaults: -1 for a
 * number that is absent or not an integer, and empty text.
 */
#include "tests/support/receiver/mac_peer.h"

#include <algorithm>

#include "zorvane/core/json.h"
#include "tests/support/test_paths.h"

namespace zorvane::test {

bool MacPeer::start(const std::vector<std::string>& options, const std::vector<std::string>& launcher) {
  if (launcher.empty()) {
    if (!child_.start(ZV_TOOL_zv_mac_peer, options)) return false;
  } else {
    // The launcher's first element is the program, and the rest, then the tool path and options,
    // become its arguments. For example, {"ip","netns","exec","ns1"} runs ip with netns exec ns1
    // <tool> <options>.
    std::vector<std::string> args(launcher.begin() + 1, launcher.end());
    args.push_back(ZV_TOOL_zv_mac_peer);
    args.insert(args.end(), options.begin(), options.end());
    if (!child_.start(launcher.front(), args)) return false;
  }
  auto ready = waitEvent("ready", std::chrono::seconds(60));
  if (!ready) return false;
  port_ = static_cast<uint16_t>(intField(*ready, "port"));
  auto key = core::hexDecode(textField(*ready, "public"));
  // The key must decode to exactly the size of publicKey_; bad hex or a wrong length fails the
  // start.
  if (!key || key->size() != publicKey_.size()) return false;
  std::copy(key->begin(), key->end(), publicKey_.begin());
  return port_ != 0;
}

bool MacPeer::readOne(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time left is recomputed on each pass, so lines that are not events count against the one
    // overall deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto line = child_.readLine(left);
    if (!line) return false;
    // Anything that is not an event line (a sanitizer report) stays in the
    // transcript only.
    auto value = json::parse(*line, nullptr);
    // A line must parse and carry an "event" member to be kept; anything else is dropped here.
    if (value && value->find("event") != nullptr) {
      events_.push_back(std::move(*value));
      return true;
    }
  }
}

std::optional<json::Value> MacPeer::waitEvent(const std::string& name, std::chrono::milliseconds timeout,
                                              const std::function<bool(const json::Value&)>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // taken_ also moves past events that do not match, so a later wait for another name will not
    // see them; they stay in events_.
    while (taken_ < events_.size()) {
      const json::Value& e = events_[taken_++];
      if (eventName(e) == name && (!pred || pred(e))) return e;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // An event readOne appends lands at the end, where the inner loop looks next.
    if (left.count() <= 0 || !readOne(left)) return std::nullopt;
  }
}

void MacPeer::drain(std::chrono::milliseconds quiet) {
  // Stops at the first read that gets no event within quiet.
  while (readOne(quiet)) {
  }
}

bool MacPeer::commandDone(const std::string& line) {
  using namespace std::chrono_literals;
  if (!command(line)) return false;
  // rfind at position 0 is a prefix test: "audio-stream 5" matches.
  if (line.rfind("audio-stream", 0) == 0) {
    return waitEvent("sent", 30s, [](const json::Value& e) { return textField(e, "what") == "audio-stream"; })
        .has_value();
  }
  return waitEvent("ok", 10s).has_value();
}

std::optional<int> MacPeer::quit() {
  command("quit");
  // Reads what the tool writes before exiting, so those events stay in events().
  drain(std::chrono::milliseconds(200));
  return child_.wait(std::chrono::seconds(30));
}

std::string eventName(const json::Value& event) {
  const json::Value* v = event.find("event");
  return v != nullptr ? v->asString("") : std::string();
}

std::chrono::steady_clock::time_point eventTime(const json::Value& event) {
  // atUs counts microseconds from the steady clock's epoch; an absent field gives -1 µs.
  return std::chrono::steady_clock::time_point(std::chrono::microseconds(intField(event, "atUs")));
}

int64_t intField(const json::Value& event, const std::string& name) {
  const json::Value* v = event.find(name);
  // Only an Int counts: a string or other kind gives -1, the same as an absent field.
  return v != nullptr && v->kind() == json::ValueKind::Int ? v->intValue() : -1;
}

std::string textField(const json::Value& event, const std::string& name) {
  const json::Value* v = event.find(name);
  return v != nullptr ? v->asString("") : std::string();
}

}  // namespace zorvane::test
