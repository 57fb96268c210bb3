/*
 * Supplies the zv_agent program's monitor commands as a map from command word to handler. Each
 * MonitorCommand gets the AgentCore, the rest of the command line as a stream, and a PeerResolver,
 * and returns the one reply line. monitorsJson turns an AgentSnapshot into the JSON carried by the
 * "monitors" reply, which the trio tests read back through jsonMember. The config commands take
 * the current config from a snapshot, change one part and pass the whole config to updateConfig.
 * Every input value goes through monitorInputFromText.
 */
#pragma once
// The agent test program's monitor commands (tests/tools/zv_agent.cpp adds
// them to its table). Header only: the program links the engine, not the
// test drivers. Each command answers one line:
//
//   monitors                              monitors <json>   (local monitors, what peers announced,
//                                                            the switch record, the last scene's steps)
//   switch <monitor> <input>              ok switch | error <text>
//   switch-back                           ok switch-back | error <text>
//   writes on|off                         ok writes         (allow_monitor_writes, saved)
//   follow <monitor> <name> <local input> [<peer>=<input> ...]
//                                         ok follow         (monitor follows keyboard, turned on)
//   monitor-scene <id> <target> <audio output or -> <monitor>=<input> ...
//                                         ok monitor-scene | error <text>
//                                         (a scene that switches those monitor inputs first and
//                                          moves neither input nor monitors by transaction)
//
// <input> is decimal or 0x hex; <peer> a peer id or a unique prefix of one.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "zorvane/core/agent_core.h"
#include "zorvane/core/json.h"

namespace zorvane::test {

using PeerResolver = std::function<std::string(const std::string& text)>;
using MonitorCommand = std::function<std::string(core::AgentCore&, std::istringstream&, const PeerResolver&)>;

// Base 0 accepts decimal, 0x hex and also leading-zero octal: "15", "0x0F" and "017" all give 15.
// "15a" is rejected because only 2 of 3 characters were used. "0x10000" is rejected as above
// 0xFFFF. Empty text throws inside stoul and gives nullopt.
inline std::optional<uint16_t> monitorInputFromText(const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
  } catch (...) {
    return std::nullopt;
  }
}

// Each value becomes an int64 JSON number.
inline json::Value inputListJson(const std::vector<uint16_t>& inputs) {
  json::Value list = json::Value::array();
  for (uint16_t v : inputs) list.append(json::Value(static_cast<int64_t>(v)));
  return list;
}

inline json::Value monitorsJson(const core::AgentSnapshot& snap) {
  json::Value root = json::Value::object();
  json::Value local = json::Value::array();
  for (const core::LocalMonitorStatus& m : snap.monitors) {
    json::Value v = json::Value::object();
    v.set("id", m.id);
    v.set("name", m.name);
    v.set("availability", m.availability);
    // null when no last input is known.
    v.set("input", m.lastInput ? json::Value(static_cast<int64_t>(*m.lastInput)) : json::Value());
    std::vector<uint16_t> inputs;
    for (const core::KnownInput& k : m.inputs) inputs.push_back(k.value);
    v.set("inputs", inputListJson(inputs));
    local.append(std::move(v));
  }
  root.set("local", std::move(local));

  json::Value remote = json::Value::object();
  // Keyed by peer, then by monitor key. Name and inputs come from separate maps and default to ""
  // and [] when the key is absent.
  for (const auto& [peer, state] : snap.remotePeers) {
    json::Value monitors = json::Value::object();
    for (const auto& [key, monitor] : state.monitors) {
      json::Value v = json::Value::object();
      v.set("availability", monitor.availability);
      v.set("input", monitor.input ? json::Value(static_cast<int64_t>(*monitor.input)) : json::Value());
      const auto name = state.monitorNames.find(key);
      v.set("name", name == state.monitorNames.end() ? std::string() : name->second);
      const auto inputs = state.monitorInputs.find(key);
      v.set("inputs", inputListJson(inputs == state.monitorInputs.end() ? std::vector<uint16_t>{} : inputs->second));
      monitors.set(key, std::move(v));
    }
    remote.set(peer, std::move(monitors));
  }
  root.set("remote", std::move(remote));

  const core::MonitorSwitchStatus& st = snap.monitorSwitch;
  json::Value sw = json::Value::object();
  // The enum is stored as its number, which is what settledSwitch compares.
  sw.set("state", static_cast<int32_t>(st.state));
  sw.set("monitor", st.monitorId);
  sw.set("name", st.monitorName);
  sw.set("from", static_cast<int64_t>(st.fromInput));
  sw.set("to", static_cast<int64_t>(st.toInput));
  sw.set("final", st.finalInput ? json::Value(static_cast<int64_t>(*st.finalInput)) : json::Value());
  sw.set("result", st.result);
  sw.set("message", st.message);
  root.set("switch", std::move(sw));
  root.set("writes", snap.monitorWritesAllowed);

  // Stays null when the snapshot has no last scene.
  json::Value scene = json::Value();
  if (snap.lastScene) {
    scene = json::Value::object();
    scene.set("ok", snap.lastScene->ok);
    scene.set("summary", snap.lastScene->summary);
    json::Value steps = json::Value::array();
    for (const core::SceneStep& step : snap.lastScene->steps) {
      json::Value s = json::Value::object();
      s.set("name", step.name);
      s.set("ok", step.ok);
      s.set("undone", step.undone);
      s.set("message", step.message);
      steps.append(std::move(s));
    }
    scene.set("steps", std::move(steps));
  }
  root.set("lastScene", std::move(scene));
  json::Value events = json::Value::array();
  for (const core::TxnEvent& e : snap.sceneEvents) {
    json::Value v = json::Value::object();
    v.set("state", e.state);
    v.set("detail", e.detail);
    events.append(std::move(v));
  }
  root.set("sceneEvents", std::move(events));
  root.set("sceneRunning", snap.sceneRunning);
  return root;
}

inline std::map<std::string, MonitorCommand> monitorCommands() {
  std::map<std::string, MonitorCommand> commands;
  commands["monitors"] = [](core::AgentCore& agent, std::istringstream&, const PeerResolver&) {
    // Takes a fresh snapshot on every call.
    return "monitors " + monitorsJson(agent.snapshot()).dump(false);
  };
  commands["switch"] = [](core::AgentCore& agent, std::istringstream& in, const PeerResolver&) {
    std::string monitor, inputText;
    in >> monitor >> inputText;
    // A missing input word leaves inputText empty, so the reply is "error bad input " with nothing
    // after it.
    const std::optional<uint16_t> input = monitorInputFromText(inputText);
    if (!input) return "error bad input " + inputText;
    std::string error;
    return agent.switchMonitorInput(monitor, *input, error) ? std::string("ok switch") : "error " + error;
  };
  commands["switch-back"] = [](core::AgentCore& agent, std::istringstream&, const PeerResolver&) {
    std::string error;
    return agent.revertMonitorInput(error) ? std::string("ok switch-back") : "error " + error;
  };
  commands["writes"] = [](core::AgentCore& agent, std::istringstream& in, const PeerResolver&) {
    std::string mode;
    in >> mode;
    core::Config config = agent.snapshot().config;
    // Any word other than "on", including none at all, turns writes off.
    config.allow_monitor_writes = mode == "on";
    std::string error;
    return agent.updateConfig(config, error) ? std::string("ok writes") : "error " + error;
  };
  commands["follow"] = [](core::AgentCore& agent, std::istringstream& in, const PeerResolver& resolve) {
    // Read-modify-write of the whole config from a snapshot. A change made between the snapshot
    // and updateConfig would be overwritten.
    core::Config config = agent.snapshot().config;
    core::MonitorFollowSettings& follow = config.monitor_follow;
    std::string localText;
    in >> follow.monitor >> follow.monitor_name >> localText;
    follow.enabled = true;
    // A bad or missing local input becomes 0 instead of an error.
    follow.local_input = monitorInputFromText(localText).value_or(0);
    // Replaces any earlier peer inputs; within one command a repeated peer keeps its last value.
    follow.peer_inputs.clear();
    std::string pair;
    while (in >> pair) {
      const std::size_t eq = pair.find('=');
      if (eq == std::string::npos) return "error bad peer input " + pair;
      // An unknown or ambiguous peer text is taken to resolve to an empty string, which is
      // rejected below.
      const std::string peer = resolve(pair.substr(0, eq));
      const std::optional<uint16_t> input = monitorInputFromText(pair.substr(eq + 1));
      if (peer.empty() || !input) return "error bad peer input " + pair;
      follow.peer_inputs[peer] = *input;
    }
    std::string error;
    return agent.updateConfig(config, error) ? std::string("ok follow") : "error " + error;
  };
  commands["monitor-scene"] = [](core::AgentCore& agent, std::istringstream& in, const PeerResolver& resolve) {
    core::Scene scene;
    std::string target, audio;
    in >> scene.id >> target >> audio;
    scene.name = scene.id;
    // "local" is kept literally; any other target must resolve to a peer id.
    scene.target = target == "local" ? target : resolve(target);
    if (scene.target.empty()) return "error no such peer " + target;
    scene.audio_output = audio == "-" ? std::string() : audio;
    scene.switch_monitors = false;
    scene.move_input = false;
    std::string pair;
    while (in >> pair) {
      const std::size_t eq = pair.find('=');
      const std::optional<uint16_t> input =
          eq == std::string::npos ? std::nullopt : monitorInputFromText(pair.substr(eq + 1));
      if (!input) return "error bad monitor input " + pair;
      scene.monitor_inputs.push_back(core::SceneMonitorInput{pair.substr(0, eq), *input});
    }
    std::string error;
    // saveScene stores the scene; nothing in this handler runs it.
    return agent.saveScene(scene, error) ? std::string("ok monitor-scene") : "error " + error;
  };
  return commands;
}

}  // namespace zorvane::test
