/*
 * Drives one zv_agent child over its standard input and output for end-to-end tests. start
 * launches it with a temporary folder for its data and its simulated input and clipboard files,
 * then reads the "ready <id> <port>" line. command writes one line and reads until it sees a reply
 * with the expected prefix or an "error " line. snapshot, waitForSnapshot and pairAgents are built
 * on command. Lines that command reads past are kept in lines_, so transcript can show them ahead
 * of the child's own output. start must succeed before command, stop, id or port give anything
 * useful.
 */
#include "tests/support/agent/agent_process.h"

#include <csignal>
#include <thread>

#include "zorvane/core/json.h"
#include "tests/support/test_paths.h"

namespace zorvane::test {

AgentProcess::AgentProcess(std::string name) : name_(std::move(name)) {
  // Both simulated device files exist as valid empty JSON before start hands their paths to the
  // program.
  writeText(dir_ / "input.json", "{}");
  writeText(dir_ / "clipboard.json", "{}");
}

AgentProcess::~AgentProcess() {
  // Sends SIGKILL without waiting for the exit, so destruction never blocks on the child; use
  // stop() for an orderly shutdown with an exit code.
  if (process_) process_->signal(SIGKILL);
}

bool AgentProcess::start(std::vector<std::string> extraArgs, uint16_t port) {
  std::vector<std::string> args = {"--data",        (dir_ / "data").string(),
                                   "--name",        name_,
                                   "--port",        std::to_string(port),
                                   "--sim-input",   (dir_ / "input.json").string(),
                                   "--sim-clipboard", (dir_ / "clipboard.json").string()};
  // Extra arguments always follow the fixed ones.
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  process_ = std::make_unique<ChildProcess>();
  if (!process_->start(ZV_TOOL_zv_agent, args)) return false;
  const std::optional<std::string> ready = process_->waitForReply("ready ", std::chrono::seconds(20));
  if (!ready) return false;
  // waitForReply returns the whole line, so the id starts after the 6 characters of "ready ". For
  // example, with "ready K7Q 40123" the search from index 6 finds the space at 9, giving id_ "K7Q"
  // and port_ 40123. That is the port actually used, which matters when 0 was passed.
  const std::size_t space = ready->find(' ', 6);
  if (space == std::string::npos) return false;
  id_ = ready->substr(6, space - 6);
  port_ = static_cast<uint16_t>(std::stoul(ready->substr(space + 1)));
  return true;
}

bool AgentProcess::stop() {
  if (!process_) return true;
  if (!process_->writeLine("stop")) return false;
  const bool said = process_->waitForReply("bye", std::chrono::seconds(10)).has_value();
  const std::optional<int> code = process_->wait(std::chrono::seconds(10));
  // Both conditions are required. If wait times out it returns an empty optional, which never
  // equals 0.
  return said && code == 0;
}

void AgentProcess::kill() {
  if (!process_) return;
  process_->signal(SIGKILL);
  (void)process_->wait(std::chrono::seconds(10));
}

// The remaining time is recomputed on each pass, so many non-matching lines still cannot stretch
// the total wait past timeout.
std::optional<std::string> AgentProcess::command(const std::string& line, const std::string& replyPrefix,
                                                 std::chrono::milliseconds timeout) {
  if (!process_ || !process_->writeLine(line)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const std::optional<std::string> next = process_->readLine(left);
    if (!next) return std::nullopt;
    // Snapshot replies are kept out of lines_, since waitForSnapshot may request one every 100 ms.
    if (next->rfind("snapshot ", 0) != 0) lines_ += *next + "\n";
    // Returns the text after the prefix. A bare "ok dial" therefore yields an empty string, which
    // still counts as a reply.
    if (next->rfind(replyPrefix, 0) == 0) return next->substr(replyPrefix.size());
    // An error line also ends the wait. It comes back whole, "error " included, so a caller tells
    // it apart from a match by that start.
    if (next->rfind("error ", 0) == 0) return next;
  }
}

std::optional<json::Value> AgentProcess::snapshot() {
  const std::optional<std::string> text = command("snapshot", "snapshot ");
  if (!text) return std::nullopt;
  // Gives nullopt on time-out, and also when the reply text does not parse.
  return json::parse(*text, nullptr);
}

bool AgentProcess::waitForSnapshot(const std::function<bool(const json::Value&)>& pred,
                                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each snapshot() call may itself wait up to 10 s, so the loop can finish later than timeout by
  // up to one command's wait.
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<json::Value> snap = snapshot();
    if (snap && pred(*snap)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Linear search of the "peers" array by "id". The returned pointer points into snapshot and is
// valid only while snapshot lives.
const json::Value* AgentProcess::peerRow(const json::Value& snapshot, const std::string& peerId) {
  const json::Value* peers = snapshot.find("peers");
  if (peers == nullptr) return nullptr;
  for (const json::Value& row : peers->asArray()) {
    const json::Value* id = row.find("id");
    if (id != nullptr && id->stringValue() == peerId) return &row;
  }
  return nullptr;
}

std::string AgentProcess::peerState(const json::Value& snapshot, const std::string& peerId) {
  const json::Value* row = peerRow(snapshot, peerId);
  const json::Value* state = row != nullptr ? row->find("state") : nullptr;
  // Returns an empty string when the peer row or its "state" member is missing.
  return state != nullptr ? state->stringValue() : std::string();
}

std::string AgentProcess::transcript() {
  return lines_ + (process_ ? process_->fullTranscript() : std::string());
}

bool pairAgents(AgentProcess& a, AgentProcess& b, std::string* why) {
  auto failed = [why](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
  };
  // Because of short-circuit evaluation, b is not switched on if a fails.
  if (!a.command("pair on", "ok pair") || !b.command("pair on", "ok pair")) return failed("pair on");
  // Only a dials; b sees a through the incoming connection.
  if (!a.command("dial 127.0.0.1 " + std::to_string(b.port()), "ok dial")) return failed("dial");
  std::string codeA;
  std::string codeB;
  auto codeOf = [](const json::Value& snap, const std::string& peer, std::string& code) {
    const json::Value* row = AgentProcess::peerRow(snap, peer);
    const json::Value* c = row != nullptr ? row->find("code") : nullptr;
    code = c != nullptr ? c->stringValue() : std::string();
    // The predicate writes code as a side effect, so the last value seen remains once the wait
    // ends. It succeeds only for exactly 6 characters.
    return code.size() == 6;
  };
  if (!a.waitForSnapshot([&](const json::Value& s) { return codeOf(s, b.id(), codeA); })) {
    return failed("no pairing code on " + a.name());
  }
  if (!b.waitForSnapshot([&](const json::Value& s) { return codeOf(s, a.id(), codeB); })) {
    return failed("no pairing code on " + b.name());
  }
  if (codeA != codeB) return failed("codes differ: " + codeA + " and " + codeB);
  // Each side confirms the other's id with "yes" and the code it showed.
  if (!a.command("confirm " + b.id() + " yes " + codeA, "ok confirm") ||
      !b.command("confirm " + a.id() + " yes " + codeB, "ok confirm")) {
    return failed("confirm");
  }
  auto online = [](AgentProcess& self, const std::string& peer) {
    return self.waitForSnapshot([&](const json::Value& s) {
      const json::Value* row = AgentProcess::peerRow(s, peer);
      // Requires both state "Online" and "paired" true on the other peer's row.
      return row != nullptr && AgentProcess::peerState(s, peer) == "Online" && row->find("paired")->boolValue();
    });
  };
  if (!online(a, b.id()) || !online(b, a.id())) return failed("not both Online");
  return true;
}

}  // namespace zorvane::test
