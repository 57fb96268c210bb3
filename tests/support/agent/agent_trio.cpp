/*
 * Sets up two or three zv_agent children that already trust each other and share one simulated
 * monitor world, and gives tests a line-based way to talk to each. The constructor creates each
 * identity in the agent's data folder and writes every peer store with the others' public keys. It
 * then starts each child with its fixture and its own input file and reads its ready line. Each
 * agent dials those after it, and the constructor polls snapshots until every agent sees all the
 * others Online. ok() is true only if every step succeeded. TrioAgent::ask is the single
 * request/reply path under monitors, snapshot, waitMonitors and settledSwitch. sharedMonitorEntry
 * and worldFixture build the fixture text.
 */
#include "tests/support/agent/agent_trio.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/sim/monitors/sim_monitors.h"
#include "tests/support/display/sim_monitors.h"
#include "tests/support/test_paths.h"
#include "zorvane/core/identity.h"
#include "zorvane/core/json.h"
#include "zorvane/core/peer_store.h"
#include "zorvane/core/secret_protector.h"

namespace zorvane::test {

using namespace std::chrono_literals;

// Never returns an empty optional. A failed write or a time-out becomes an "error ..." string, so
// callers always compare text.
std::string TrioAgent::ask(const std::string& command, std::chrono::milliseconds timeout) {
  if (!child->writeLine(command)) return "error child gone";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Besides "[level]" log lines, empty lines and lines containing "Running main()" are skipped.
    // The first other line is taken as the reply. If readLine gives nothing, the wait ends early.
    std::optional<std::string> line = child->readLine(left);
    if (!line) break;
    // Log lines echoed to standard error start with "[level]"; replies never do.
    if (!line->empty() && (*line)[0] != '[' && line->find("Running main()") == std::string::npos) return *line;
  }
  return "error no reply to " + command;
}

// Refers to a function-local static on a miss, so the returned reference outlives any call.
const json::Value& jsonMember(const json::Value& object, std::string_view key) {
  static const json::Value none;
  const json::Value* found = object.find(key);
  return found ? *found : none;
}

namespace {

// Expects "word " followed by JSON. For "monitors {...}" parsing starts at index 9. A mismatch or
// bad JSON adds a non-fatal test failure and returns a null Value, so the test goes on.
json::Value parseReply(const std::string& reply, const std::string& word) {
  if (reply.rfind(word + " ", 0) != 0) {
    ADD_FAILURE() << "expected " << word << ", got: " << reply;
    return json::Value();
  }
  std::optional<json::Value> value = json::parse(reply.substr(word.size() + 1), nullptr);
  if (!value) ADD_FAILURE() << "not JSON: " << reply;
  return value.value_or(json::Value());
}

}  // namespace

json::Value TrioAgent::monitors() { return parseReply(ask("monitors"), "monitors"); }
json::Value TrioAgent::snapshot() { return parseReply(ask("snapshot"), "snapshot"); }

// pred is evaluated at least once, even with a zero timeout. On failure the last value is reported
// and nullopt is returned.
std::optional<json::Value> TrioAgent::waitMonitors(const std::function<bool(const json::Value&)>& pred,
                                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  json::Value last;
  for (;;) {
    last = monitors();
    if (pred(last)) return last;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << name << ": condition not met; last monitors: " << last.dump(false);
  return std::nullopt;
}

json::Value TrioAgent::settledSwitch(std::chrono::milliseconds timeout) {
  const std::optional<json::Value> m = waitMonitors(
      [](const json::Value& v) {
        const int64_t state = jsonMember(jsonMember(v, "switch"), "state").intValue();
        // Any switch state other than 1 and 4 counts as settled.
        return state != 1 && state != 4;
      },
      timeout);
  // A copy of the "switch" member, or a null Value if the wait failed.
  return m ? jsonMember(*m, "switch") : json::Value();
}

AgentTrio::AgentTrio(const std::vector<std::pair<std::string, std::string>>& nameAndFixture) {
  // Identities first, so every peers.json can name the others.
  std::vector<core::Keypair> keys;
  for (const auto& [name, fixtureJson] : nameAndFixture) {
    auto agent = std::make_unique<TrioAgent>();
    agent->name = name;
    agent->data = dir_ / ("data-" + name);
    agent->fixture = dir_ / (name + ".json");
    std::filesystem::create_directories(agent->data);
    writeText(agent->fixture, fixtureJson);
    // Created in the same folder the child later gets with --data, so it should load this key. The
    // EXPECT_EQ on the ready line checks that.
    core::Result<core::Keypair> key = core::loadOrCreateIdentity(agent->data, *core::makeSecretProtector());
    if (!key) {
      ADD_FAILURE() << key.error();
      // Returning here leaves ok_ false. The same holds for each later early return.
      return;
    }
    agent->id = core::peerIdFromPublicKey(key->publicKey.data());
    // keys is indexed in step with agents_, which the peer-store loop relies on.
    keys.push_back(*key);
    agents_.push_back(std::move(agent));
  }
  for (std::size_t i = 0; i < agents_.size(); ++i) {
    // Every agent gets a record for every other agent. With three agents that is 2 records each, 6
    // in all.
    core::PeerStore store(agents_[i]->data);
    for (std::size_t j = 0; j < agents_.size(); ++j) {
      if (i == j) continue;
      core::PeerRecord record;
      record.name = agents_[j]->name;
      record.publicKey = keys[j].publicKey;
      record.pairedAtMs = 1;
      if (!store.upsert(record)) ADD_FAILURE() << "peers.json";
    }
  }
  for (auto& agent : agents_) {
    // A keyboard and mouse of its own: the feed and journal beside the
    // fixture belong to one program.
    const std::filesystem::path input = dir_ / (agent->name + "-input.json");
    // Each program gets its own input file, while the monitor state is shared through the fixture.
    writeText(input, "{}");
    agent->child = std::make_unique<ChildProcess>();
    if (!agent->child->start(ZV_TOOL_zv_agent,
                             {"--data", agent->data.string(), "--name", agent->name, "--sim-monitors",
                              agent->fixture.string(), "--sim-input", input.string()})) {
      ADD_FAILURE() << "cannot start zv_agent";
      return;
    }
    const std::optional<std::string> ready = agent->child->waitForReply("ready ", 20s);
    if (!ready) {
      ADD_FAILURE() << agent->name << " did not start:\n" << agent->child->fullTranscript();
      return;
    }
    // Skips "ready " and reads the id and the port separated by whitespace.
    std::istringstream in(ready->substr(6));
    std::string id;
    in >> id >> agent->port;
    EXPECT_EQ(id, agent->id);
  }
  // Everyone dials those after it.
  for (std::size_t i = 0; i < agents_.size(); ++i) {
    // Since j > i, each pair is dialed once. With three agents, A dials B and C and B dials C, 3
    // dials in total.
    for (std::size_t j = i + 1; j < agents_.size(); ++j) {
      EXPECT_EQ(agents_[i]->ask("dial 127.0.0.1 " + std::to_string(agents_[j]->port)), "ok dial");
    }
  }
  // One deadline covers all agents: 20 s in total, not 20 s each.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (auto& agent : agents_) {
    for (;;) {
      const json::Value snap = agent->snapshot();
      std::size_t online = 0;
      for (const json::Value& peer : jsonMember(snap, "peers").asArray()) {
        online += jsonMember(peer, "state").stringValue() == "Online" ? 1 : 0;
      }
      // All others must be Online. For example, 3 agents need 2 Online peers each.
      if (online + 1 == agents_.size()) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << agent->name << " is not online with every peer: " << snap.dump(false);
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  ok_ = true;
}

// "stop" goes to every child before any wait, so the shutdowns overlap instead of each taking up
// to 15 s in turn.
AgentTrio::~AgentTrio() {
  for (auto& agent : agents_) {
    if (agent->child) agent->child->writeLine("stop");
  }
  for (auto& agent : agents_) {
    if (agent->child) (void)agent->child->wait(15s);
  }
  platform::sim::releaseHungMonitorCalls(std::chrono::seconds(5));
}

// Reloads computer i's fixture on each call and reads register 0x60 of that entry. Returns nullopt
// if loading or reading fails. An index out of range throws from at().
std::optional<uint32_t> AgentTrio::input(std::size_t i, const std::string& monitorId) const {
  core::Result<platform::sim::SimMonitorFixture> fixture = platform::sim::loadSimMonitorFixture(agents_.at(i)->fixture);
  if (!fixture) return std::nullopt;
  core::Result<platform::sim::SimRegister> reg = platform::sim::readSimRegister(*fixture, monitorId, 0x60);
  if (!reg) return std::nullopt;
  return reg->current;
}

std::string AgentTrio::transcripts() {
  std::string all;
  for (auto& agent : agents_) {
    // Agents that never got a child are left out.
    if (agent->child) all += "=== " + agent->name + "\n" + agent->child->fullTranscript() + "\n";
  }
  return all;
}

std::string sharedMonitorEntry(const std::string& id, const std::string& sharedId, const std::string& edidFile,
                               const std::string& input, const std::string& extra, const std::string& shows) {
  // Plain concatenation with no escaping, so the arguments must not contain quotes. extra goes
  // right after the "vcp" object, before the closing brace, so it must begin with a comma.
  return R"x({"id": ")x" + id + R"x(", "shared_id": ")x" + sharedId + R"x(", "edid": ")x" + edidHex(edidFile) +
         R"x(", "capabilities": "(prot(monitor)type(lcd)vcp(10 60(0F 11 12)))", "input": ")x" + input +
         R"x(", "vcp": {"0x60": ")x" + shows + R"x(", "0x10": 50})x" + extra + "}";
}

std::string worldFixture(const std::string& computer, const std::vector<std::string>& entries) {
  std::string list;
  // Joins the entries with ", ".
  for (const std::string& e : entries) list += (list.empty() ? "" : ", ") + e;
  // The state file and journal names are fixed. Every computer's fixture built here names the same
  // world files.
  return R"({"format": "zorvane-sim-monitors/1", "computer": ")" + computer +
         R"(", "state_file": "world.state", "journal": "world.journal", "monitors": [)" + list + "]}";
}

}  // namespace zorvane::test
