// Test equipment: one AgentCore in a process of its own, with the Linux
// platform bundle and simulated devices, driven over standard input, so
// end-to-end tests can run two or three computers and stop, kill and restart
// them for real.
//
//   zv_agent --data <folder> [--name <text>] [--port <n>] [--discovery] [--any-interface]
//            [--sim-input <fixture>] [--sim-clipboard <fixture>] [--sim-audio <file>]
//            [--sim-monitors <fixture>]
//
// The --sim-* switches set the ZV_SIM_* variables (docs/simulated-devices.md)
// for this process and its children. Without --any-interface the peer link
// listens on 127.0.0.1 only; --port 0 (the default here) lets the system
// choose. The agent's log lines are echoed to standard error.
//
// Commands, one per line; each answers one line on standard output:
//   snapshot                          snapshot <json>         (fields: see snapshotJson)
//   pair on|off                       ok pair
//   confirm <peer> yes|no [code]      ok confirm        (no code: the one shown for the peer now)
//   dial <host> <port>                ok dial
//   forget <peer>                     ok forget
//   focus <peer>|local                ok focus
//   key <usage> down|up               ok key swallowed|passed (usage: 0x04 or 4)
//   injected                          injected <json [{"usage": n, "down": b}, ...]>
//   clipboard on|off [images]         ok clipboard
//   copy-text <text>                  ok copy-text
//   copy-image <width> <height>       ok copy-image <digest>   (a generated RGBA picture)
//   paste                             paste text <text> | paste image <digest> <bytes> | paste none
//   scene-save <id> <name> <target>   ok scene-save | error <text>
//   scene <id>                        ok scene | error scene refused
//   audio-select <peer> <device>      ok audio-select         (sends a peer the AudioSelect message)
//   monitors, switch, switch-back, writes, follow, monitor-scene: see tests/support/agent/monitor_commands.h
//   stop                              bye                     (after the agent stopped; then exits 0)
// Before any command: "ready <peer id> <port>", or "error <text>" and exit 2.
// <peer> is a peer id or a unique prefix of one. Unknown commands answer
// "error unknown command <name>". A test adds a command by adding a row to
// the table in main.

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/src/clipboard/clipboard_text.h"
#include "core/src/clipboard/rgba_image.h"
#include "core/src/input/hook_events.h"
#include "core/src/input/send_input_port.h"
#include "platform/sim/clipboard/clipboard.h"
#include "platform/sim/input/input_fixture.h"
#include "tests/support/agent/agent_access.h"
#include "tests/support/agent/monitor_commands.h"
#include "zorvane/core/agent_core.h"
#include "zorvane/core/audio_child.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/ddc_worker.h"
#include "zorvane/core/json.h"
#include "zorvane/core/key_map.h"
#include "zorvane/core/platform.h"

namespace {

using namespace zorvane;

std::mutex outMutex;

void say(const std::string& line) {
  std::lock_guard lock(outMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

struct Tool {
  std::unique_ptr<core::AgentCore> agent;
  std::shared_ptr<platform::sim::SimHookHost> hooks;
  std::shared_ptr<platform::sim::RecordingSender> injected;
  std::unique_ptr<core::IClipboard> clipboard;  // the tool's own view of the simulated clipboard
  // The simulated clipboard itself: a copy is placed there as another
  // program places one, never as a write of the agent's backend, whose
  // own writes are not copies.
  std::shared_ptr<platform::sim::SimClipboard> sim;

  // A peer id, or the one peer id that starts with the text; empty when none or several.
  std::string resolvePeer(const std::string& text) const {
    std::string found;
    for (const core::PeerStatus& row : agent->snapshot().peers) {
      if (row.peerId == text) return text;
      if (row.peerId.rfind(text, 0) == 0) {
        if (!found.empty()) return {};
        found = row.peerId;
      }
    }
    return found;
  }
};

json::Value snapshotJson(const core::AgentSnapshot& snap) {
  json::Value root = json::Value::object();
  root.set("self", snap.selfPeerId);
  root.set("name", snap.displayName);
  root.set("platform", snap.platformName);
  root.set("port", snap.port);
  root.set("pairing", snap.pairingMode);
  json::Value peers = json::Value::array();
  for (const core::PeerStatus& row : snap.peers) {
    json::Value p = json::Value::object();
    p.set("id", row.peerId);
    p.set("name", row.name);
    p.set("state", core::peerStateName(row.state));
    p.set("paired", row.paired);
    p.set("address", row.address);
    p.set("code", row.pairingCode);
    p.set("notTrusted", row.notTrustedByPeer);
    peers.append(std::move(p));
  }
  root.set("peers", std::move(peers));
  json::Value remote = json::Value::object();
  for (const auto& [id, state] : snap.remotePeers) {
    json::Value r = json::Value::object();
    r.set("inputReady", state.inputReady);
    r.set("awake", state.awake);
    r.set("platform", state.platform);
    r.set("monitors", static_cast<int64_t>(state.monitors.size()));
    remote.set(id, std::move(r));
  }
  root.set("remote", std::move(remote));
  json::Value router = json::Value::object();
  router.set("state", core::routerStateName(snap.router.state));
  router.set("focus", snap.router.focusPeer);
  router.set("controlledBy", snap.router.controlledBy);
  router.set("sent", static_cast<int64_t>(snap.router.eventsSent));
  router.set("received", static_cast<int64_t>(snap.router.eventsReceived));
  root.set("router", std::move(router));
  json::Value clip = json::Value::object();
  clip.set("enabled", snap.clipboardSettings.enabled);
  clip.set("images", snap.clipboardSettings.images);
  clip.set("sent", static_cast<int64_t>(snap.clipboardStats.sent));
  clip.set("received", static_cast<int64_t>(snap.clipboardStats.received));
  clip.set("backend", snap.clipboardBackend);
  root.set("clipboard", std::move(clip));
  json::Value audio = json::Value::array();
  for (const core::AudioDevice& d : snap.audioDevices) {
    json::Value a = json::Value::object();
    a.set("id", d.id);
    a.set("name", d.name);
    a.set("output", d.output);
    a.set("default", d.isDefault);
    audio.append(std::move(a));
  }
  root.set("audio", std::move(audio));
  json::Value monitors = json::Value::array();
  for (const core::LocalMonitorStatus& m : snap.monitors) {
    json::Value v = json::Value::object();
    v.set("id", m.id);
    v.set("name", m.name);
    v.set("availability", m.availability);
    if (m.lastInput) v.set("input", *m.lastInput);
    monitors.append(std::move(v));
  }
  root.set("monitors", std::move(monitors));
  json::Value monitorSwitch = json::Value::object();
  monitorSwitch.set("state", static_cast<int32_t>(snap.monitorSwitch.state));
  monitorSwitch.set("monitor", snap.monitorSwitch.monitorId);
  monitorSwitch.set("result", snap.monitorSwitch.result);
  monitorSwitch.set("message", snap.monitorSwitch.message);
  root.set("monitorSwitch", std::move(monitorSwitch));
  root.set("sceneRunning", snap.sceneRunning);
  root.set("lastScene", snap.lastScene ? json::Value(snap.lastScene->summary) : json::Value());
  return root;
}

std::optional<uint16_t> usageFromText(const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
  } catch (...) {
    return std::nullopt;
  }
}

// A picture whose every byte depends on its place, so a cut or shifted copy shows.
core::ClipboardItem generatedImage(uint32_t width, uint32_t height) {
  core::ClipboardItem item;
  item.mime = std::string(core::kClipboardImageMime);
  for (uint32_t v : {width, height}) {
    for (int i = 0; i < 4; ++i) item.data.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      item.data.push_back(static_cast<uint8_t>(x * 7 + y));
      item.data.push_back(static_cast<uint8_t>(y * 3 + x / 2));
      item.data.push_back(static_cast<uint8_t>((x ^ y) & 0xFF));
      item.data.push_back(255);  // opaque: the clipboard keeps no alpha for opaque pictures
    }
  }
  return item;
}

using Command = std::function<void(Tool&, std::istringstream&)>;

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string mode = argv[1];
    if (mode == "--zv-ddc-worker") return core::ddc_ipc::runDdcWorker();
    if (mode == "--zv-audio-selftest") return core::runAudioSelftestMode();
    if (mode == "--zv-audio-set") {
      std::vector<std::string> arguments(argv + 2, argv + argc);
      return core::runAudioSetMode(arguments);
    }
  }

  core::AgentOptions options;
  options.port = 0;
  options.discovery = false;
  options.loopbackOnly = true;
  options.logToStderr = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    auto setEnv = [&](const char* variable) { setenv(variable, argv[++i], 1); };
    if (arg == "--data" && hasValue) {
      options.dataDir = argv[++i];
    } else if (arg == "--name" && hasValue) {
      options.displayName = argv[++i];
    } else if (arg == "--port" && hasValue) {
      options.port = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--discovery") {
      options.discovery = true;
    } else if (arg == "--any-interface") {
      options.loopbackOnly = false;
    } else if (arg == "--sim-input" && hasValue) {
      setEnv(platform::sim::kSimInputVariable);
    } else if (arg == "--sim-clipboard" && hasValue) {
      setEnv(platform::sim::kSimClipboardVariable);
    } else if (arg == "--sim-audio" && hasValue) {
      setEnv("ZV_SIM_AUDIO");
    } else if (arg == "--sim-monitors" && hasValue) {
      setEnv("ZV_SIM_MONITORS");
    } else {
      say("error unknown argument " + arg);
      return 2;
    }
  }
  if (options.dataDir.empty()) {
    say("error --data is required");
    return 2;
  }

  Tool tool;
  core::Platform bundle = platform::makePlatform();
  // The bundle's simulated devices are made again here, the same way, so
  // that this program holds the hook host and the injector's record.
  if (const char* path = std::getenv(platform::sim::kSimInputVariable); path != nullptr && *path != '\0') {
    if (core::Result<platform::sim::SimInputFixture> fixture = platform::sim::loadSimInput(path)) {
      const platform::sim::SimInput input = platform::sim::makeSimInput(*fixture);
      tool.hooks = input.host;
      tool.injected = input.sender;
      bundle.capture = platform::sim::makeInputCapture(input.host);
      bundle.injector = platform::sim::makeInputInjector(input.sender);
    }
  }
  if (const char* path = std::getenv(platform::sim::kSimClipboardVariable); path != nullptr && *path != '\0') {
    if (core::Result<std::shared_ptr<platform::sim::SimClipboard>> sim = platform::sim::loadSimClipboard(path)) {
      bundle.clipboard = platform::sim::makeSimClipboard(*sim);
      tool.clipboard = platform::sim::makeSimClipboard(*sim);
      tool.sim = *sim;
    }
  }
  tool.agent = std::make_unique<core::AgentCore>(options, std::move(bundle));
  std::string error;
  if (!tool.agent->start(&error)) {
    say("error " + error);
    return 2;
  }
  const core::AgentSnapshot first = tool.agent->snapshot();
  say("ready " + first.selfPeerId + " " + std::to_string(first.port));

  std::map<std::string, Command> commands;
  commands["snapshot"] = [](Tool& t, std::istringstream&) {
    say("snapshot " + snapshotJson(t.agent->snapshot()).dump(false));
  };
  commands["pair"] = [](Tool& t, std::istringstream& in) {
    std::string mode;
    in >> mode;
    t.agent->setPairingMode(mode == "on");
    say("ok pair");
  };
  commands["confirm"] = [](Tool& t, std::istringstream& in) {
    std::string peer, answer, code;
    in >> peer >> answer >> code;
    const std::string id = t.resolvePeer(peer);
    if (id.empty()) return say("error no such peer " + peer);
    if (code.empty()) {
      for (const core::PeerStatus& row : t.agent->snapshot().peers) {
        if (row.peerId == id) code = row.pairingCode;
      }
    }
    t.agent->confirmPairing(id, code, answer == "yes");
    say("ok confirm");
  };
  commands["dial"] = [](Tool& t, std::istringstream& in) {
    std::string host;
    unsigned port = 0;
    in >> host >> port;
    t.agent->addManualPeer(host, static_cast<unsigned short>(port));
    say("ok dial");
  };
  commands["forget"] = [](Tool& t, std::istringstream& in) {
    std::string peer;
    in >> peer;
    const std::string id = t.resolvePeer(peer);
    if (id.empty()) return say("error no such peer " + peer);
    t.agent->forgetPeer(id);
    say("ok forget");
  };
  commands["focus"] = [](Tool& t, std::istringstream& in) {
    std::string peer;
    in >> peer;
    if (peer == "local") {
      t.agent->returnFocusToLocal();
      return say("ok focus");
    }
    const std::string id = t.resolvePeer(peer);
    if (id.empty()) return say("error no such peer " + peer);
    t.agent->offerFocusTo(id);
    say("ok focus");
  };
  commands["key"] = [](Tool& t, std::istringstream& in) {
    std::string usageText, direction;
    in >> usageText >> direction;
    const std::optional<uint16_t> usage = usageFromText(usageText);
    const std::optional<uint16_t> scan = usage ? core::hidUsageToScanCode(*usage) : std::nullopt;
    if (!t.hooks) return say("error no simulated keyboard (--sim-input)");
    if (!scan) return say("error no scan code for usage " + usageText);
    core::RawKeyHook raw;
    raw.message = direction == "up" ? core::KeyMessage::KeyUp : core::KeyMessage::KeyDown;
    raw.scanCode = *scan & 0xFF;
    raw.extended = (*scan & 0xFF00) == 0xE000;
    if (*usage == 0xE5) raw.vkCode = core::kVkRightShift;
    const bool swallowed = t.hooks->pushKey(raw);
    say(std::string("ok key ") + (swallowed ? "swallowed" : "passed"));
  };
  commands["injected"] = [](Tool& t, std::istringstream&) {
    json::Value keys = json::Value::array();
    if (t.injected) {
      for (const core::SendInputItem& item : t.injected->inserted()) {
        if (item.kind != core::SendInputItem::Kind::Keyboard) continue;
        const uint16_t scan = static_cast<uint16_t>(item.scan | ((item.flags & core::kKeyEventExtendedKey) ? 0xE000 : 0));
        json::Value k = json::Value::object();
        k.set("usage", core::scanCodeToHidUsage(scan).value_or(0));
        k.set("down", (item.flags & core::kKeyEventKeyUp) == 0);
        keys.append(std::move(k));
      }
    }
    say("injected " + keys.dump(false));
  };
  commands["clipboard"] = [](Tool& t, std::istringstream& in) {
    std::string mode, images;
    in >> mode >> images;
    t.agent->setClipboardSync(mode == "on", images == "images");
    say("ok clipboard");
  };
  commands["copy-text"] = [](Tool& t, std::istringstream& in) {
    std::string text;
    std::getline(in >> std::ws, text);
    if (!t.sim) return say("error no simulated clipboard (--sim-clipboard)");
    platform::sim::SimClipboardContent content;
    content.text = platform::utf8ToUtf16(text);
    t.sim->place(std::move(content));
    say("ok copy-text");
  };
  commands["copy-image"] = [](Tool& t, std::istringstream& in) {
    uint32_t width = 0, height = 0;
    in >> width >> height;
    if (!t.sim) return say("error no simulated clipboard (--sim-clipboard)");
    const core::ClipboardItem item = generatedImage(width, height);
    const core::Result<platform::RgbaView> rgba = platform::parseRgbaItem(item.data);
    if (!rgba) return say("error clipboard refused the image");
    platform::sim::SimClipboardContent content;
    content.image = platform::ClipImage{platform::rgbaSpec(width, height),
                                        std::vector<uint8_t>(rgba->pixels.begin(), rgba->pixels.end())};
    t.sim->place(std::move(content));
    say("ok copy-image " + hex(core::blake2b256(item.data)));
  };
  commands["paste"] = [](Tool& t, std::istringstream&) {
    if (!t.clipboard) return say("error no simulated clipboard (--sim-clipboard)");
    const std::optional<core::ClipboardItem> item = t.clipboard->read(true, 64u << 20);
    if (!item) return say("paste none");
    if (item->mime == core::kClipboardTextMime) {
      return say("paste text " + std::string(item->data.begin(), item->data.end()));
    }
    say("paste image " + hex(core::blake2b256(item->data)) + " " + std::to_string(item->data.size()));
  };
  commands["scene-save"] = [](Tool& t, std::istringstream& in) {
    core::Scene scene;
    in >> scene.id >> scene.name >> scene.target;
    scene.switch_monitors = false;
    std::string why;
    say(t.agent->saveScene(scene, why) ? "ok scene-save" : "error " + why);
  };
  commands["scene"] = [](Tool& t, std::istringstream& in) {
    std::string id;
    in >> id;
    say(t.agent->activateScene(id) ? "ok scene" : "error scene refused");
  };
  commands["audio-select"] = [](Tool& t, std::istringstream& in) {
    std::string peer, device;
    in >> peer;
    std::getline(in >> std::ws, device);
    const std::string id = t.resolvePeer(peer);
    const std::shared_ptr<core::PeerManager> manager = core::AgentCoreTestAccess::peers(*t.agent);
    if (id.empty() || !manager) return say("error no such peer " + peer);
    core::Message message(core::MsgType::AudioSelect);
    message.setString(70, device);
    (void)manager->send(id, std::move(message));
    say("ok audio-select");
  };

  // The monitor commands (tests/support/agent/monitor_commands.h).
  for (auto& [name, run] : test::monitorCommands()) {
    commands[name] = [run](Tool& t, std::istringstream& in) {
      say(run(*t.agent, in, [&t](const std::string& peer) { return t.resolvePeer(peer); }));
    };
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    if (name.empty()) continue;
    if (name == "stop" || name == "quit") break;
    const auto found = commands.find(name);
    if (found == commands.end()) {
      say("error unknown command " + name);
      continue;
    }
    found->second(tool, in);
  }
  tool.agent->stop();
  say("bye");
  tool.agent.reset();
  return 0;
}
