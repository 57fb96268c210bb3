// Test equipment: one PeerManager in a process of its own, driven over
// standard input, so tests can stop, kill and restart a peer for real.
//
//   zv_peer_tool --data <folder> [--port <n>] [--name <text>] [--any-interface] [--discovery]
//
// --discovery runs beacon discovery on UDP 47804 beside the manager and, as
// the agent does, dials a candidate that is paired or arrives while the
// pairing window is open.
//
// Commands, one per line:        Replies and events, one line each on stdout:
//   pair on [seconds] | pair off   ready <peer id> <port>     (once, before any event)
//   confirm <peer> yes|no [code]   pairing <peer id> <code>
//   dial <host>:<port>             connected <peer id>
//   send <peer> <type>             disconnected <peer id>
//   clip <peer> <place> <text>     message <peer id> <type name> <id>
//   status                         peer <id> <state> rtt=<ms> code=<c> address=<a> name=<n>
//   quit                           status end | ok <command> | error <text> | bye
//                                  candidate <peer id> <address> <port> <name>
// confirm answers the code given, or else the code the status list shows for
// the peer at that moment. <peer> is a peer id or a unique prefix of one; <type> a type name (Status)
// or a code (0x02). clip sends the rest of the line as a text clipboard item (a ClipOffer and one
// ClipChunk: a line is far below a chunk's size) at the place in the order given in decimal,
// whatever it is, as a peer whose clock or code is wrong would. Log lines are echoed to standard
// error as "[level] comp: msg", and kept with their times in <folder>/logs/agent.jsonl, where the
// agent keeps its log.

#include "zorvane/core/asio.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zorvane/core/clipboard.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/discovery.h"
#include "zorvane/core/host_platform.h"
#include "zorvane/core/identity.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/message.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_store.h"
#include "zorvane/core/secret_protector.h"

namespace {

using namespace zorvane;

std::mutex outMutex;
constexpr uint16_t kBeaconPort = 47804;

void say(const std::string& line) {
  std::lock_guard lock(outMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct ToolOptions {
  std::string dataDir;
  uint16_t port = 0;
  std::string name = "zv-peer-tool";
  bool anyInterface = false;
  bool discovery = false;
};

// One entry per command-line option; new switches are one more row.
struct OptionSpec {
  const char* flag;
  bool takesValue;
  std::function<bool(ToolOptions&, const std::string&)> apply;
};

const std::vector<OptionSpec>& optionSpecs() {
  static const std::vector<OptionSpec> specs = {
      {"--data", true, [](ToolOptions& o, const std::string& v) { o.dataDir = v; return !v.empty(); }},
      {"--port", true,
       [](ToolOptions& o, const std::string& v) {
         char* end = nullptr;
         const unsigned long port = std::strtoul(v.c_str(), &end, 10);
         if (v.empty() || *end != '\0' || port > 65535) return false;
         o.port = static_cast<uint16_t>(port);
         return true;
       }},
      {"--name", true, [](ToolOptions& o, const std::string& v) { o.name = v; return true; }},
      {"--any-interface", false, [](ToolOptions& o, const std::string&) { o.anyInterface = true; return true; }},
      {"--discovery", false, [](ToolOptions& o, const std::string&) { o.discovery = true; return true; }},
  };
  return specs;
}

bool parseOptions(int argc, char** argv, ToolOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : optionSpecs()) {
      if (arg == s.flag) spec = &s;
    }
    if (!spec) {
      error = "unknown option " + arg;
      return false;
    }
    std::string value;
    if (spec->takesValue) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!spec->apply(options, value)) {
      error = "bad value for " + arg;
      return false;
    }
  }
  if (options.dataDir.empty()) {
    error = "--data is required";
    return false;
  }
  return true;
}

std::optional<core::MsgType> parseType(const std::string& text) {
  if (text.rfind("0x", 0) == 0) {
    char* end = nullptr;
    const unsigned long code = std::strtoul(text.c_str() + 2, &end, 16);
    if (*end != '\0' || code > 0xFF || text.size() == 2) return std::nullopt;
    return static_cast<core::MsgType>(code);
  }
  for (unsigned code = 0; code < 256; ++code) {
    if (text == core::messageTypeName(static_cast<uint8_t>(code)) && text != "?") {
      return static_cast<core::MsgType>(code);
    }
  }
  return std::nullopt;
}

class Tool {
 public:
  explicit Tool(ToolOptions options) : options_(std::move(options)) {}

  int run() {
    core::Logger::instance().setEcho(true);
    // So that a test times what happened by this process's own stamps, not
    // by when it got round to reading the line.
    core::Logger::instance().openFile(std::filesystem::path(options_.dataDir) / "logs" / "agent.jsonl");
    auto identity = core::loadOrCreateIdentity(options_.dataDir, *core::makeSecretProtector());
    if (!identity) {
      say("error " + identity.error());
      return 2;
    }
    store_ = std::make_unique<core::PeerStore>(options_.dataDir);
    if (core::Status loaded = store_->load(); !loaded) say("error " + loaded.error());  // goes on with an empty store

    core::PeerCallbacks callbacks;
    callbacks.onMessage = [](const std::string& peerId, const core::Message& message) {
      say("message " + peerId + " " + core::messageTypeName(message.type) + " " + std::to_string(message.id));
    };
    callbacks.onPeerConnected = [](const std::string& peerId) { say("connected " + peerId); };
    callbacks.onPeerDisconnected = [](const std::string& peerId) { say("disconnected " + peerId); };
    callbacks.onPairingRequest = [](const std::string& peerId, const std::string& code) {
      say("pairing " + peerId + " " + code);
    };
    core::PeerOptions peerOptions;
    peerOptions.loopbackOnly = !options_.anyInterface;
    peerOptions.platform = core::hostPlatformName();
    manager_ = core::OwnedPeerManager(core::PeerManager::create(io_, *identity, store_.get(), options_.name, true,
                                                                std::move(callbacks), std::move(peerOptions)));
    if (!manager_->listen(options_.port)) {
      manager_.reset();  // stopped: its queued tick must find it so
      say("error cannot listen on port " + std::to_string(options_.port));
      return 3;
    }
    if (options_.discovery) startDiscovery();
    // Before the network thread runs: "ready" comes first, so a reader that
    // skips to it cannot skip an event (a stored peer may connect at once).
    say("ready " + manager_->selfId() + " " + std::to_string(manager_->listenPort()));
    std::thread network([this] {
      io_.run();
      ioDone_ = true;
    });

    std::string line;
    while (std::getline(std::cin, line)) {
      if (!command(line)) break;
    }
    if (discovery_) discovery_->stop();
    manager_->stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!ioDone_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    io_.stop();
    network.join();
    say("bye");
    return 0;
  }

 private:
  // A port already taken leaves the tool without discovery, as the agent
  // goes on without it; the log line says why.
  void startDiscovery() {
    discovery_ = core::makeBeaconDiscovery(io_, kBeaconPort);
    discovery_->start(manager_->selfId(), options_.name, manager_->listenPort(), [this](const core::Candidate& c) {
      say("candidate " + c.id + " " + c.address + " " + std::to_string(c.port) + " " + c.name);
      if (store_->findById(c.id) != nullptr || manager_->pairingModeActive()) {
        manager_->addBeaconTarget(c.id, c.address, c.port);
      }
    });
  }

  using Handler = std::function<void(std::istringstream&)>;

  // False ends the loop.
  bool command(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) return true;
    if (word == "quit") return false;
    const std::map<std::string, Handler> handlers = {
        {"pair", [this](std::istringstream& args) { pair(args); }},
        {"confirm", [this](std::istringstream& args) { confirm(args); }},
        {"dial", [this](std::istringstream& args) { dial(args); }},
        {"send", [this](std::istringstream& args) { send(args); }},
        {"clip", [this](std::istringstream& args) { clip(args); }},
        {"status", [this](std::istringstream&) { status(); }},
    };
    auto it = handlers.find(word);
    if (it == handlers.end()) {
      say("error unknown command: " + word);
    } else {
      it->second(in);
    }
    return true;
  }

  void pair(std::istringstream& args) {
    std::string mode;
    uint64_t seconds = 120;
    args >> mode;
    if (mode == "on") {
      if (!(args >> seconds)) seconds = 120;
      manager_->setPairingMode(true, seconds);
    } else if (mode == "off") {
      manager_->setPairingMode(false, 0);
    } else {
      say("error pair on|off");
      return;
    }
    say("ok pair");
  }

  // A peer id or a unique prefix of one among the listed peers.
  std::optional<std::string> resolvePeer(const std::string& text) {
    std::optional<std::string> found;
    for (const core::PeerStatus& row : manager_->peers()) {
      if (row.peerId.rfind(text, 0) != 0) continue;
      if (found) return std::nullopt;
      found = row.peerId;
    }
    return found;
  }

  void confirm(std::istringstream& args) {
    std::string peer, answer, code;
    args >> peer >> answer >> code;
    auto id = resolvePeer(peer);
    if (!id || (answer != "yes" && answer != "no")) {
      say("error confirm <peer> yes|no [code]");
      return;
    }
    if (code.empty()) {
      for (const core::PeerStatus& row : manager_->peers()) {
        if (row.peerId == *id) code = row.pairingCode;
      }
    }
    manager_->confirmPairing(*id, code, answer == "yes");
    say("ok confirm");
  }

  void dial(std::istringstream& args) {
    std::string target;
    args >> target;
    const std::size_t colon = target.rfind(':');
    char* end = nullptr;
    const unsigned long port =
        colon == std::string::npos ? 0 : std::strtoul(target.c_str() + colon + 1, &end, 10);
    if (colon == std::string::npos || colon == 0 || port == 0 || port > 65535 || *end != '\0') {
      say("error dial <host>:<port>");
      return;
    }
    manager_->addDialTarget(target.substr(0, colon), static_cast<uint16_t>(port), true);
    say("ok dial");
  }

  void send(std::istringstream& args) {
    std::string peer, typeText;
    args >> peer >> typeText;
    auto id = resolvePeer(peer);
    auto type = parseType(typeText);
    if (!id || !type) {
      say("error send <peer> <type>");
      return;
    }
    manager_->send(*id, core::Message(*type, ++sent_));
    say("ok send");
  }

  void clip(std::istringstream& args) {
    std::string peer, placeText;
    args >> peer >> placeText;
    auto id = resolvePeer(peer);
    uint64_t place = 0;
    const char* end = placeText.data() + placeText.size();
    const auto [at, error] = std::from_chars(placeText.data(), end, place);
    if (!id || placeText.empty() || error != std::errc() || at != end || args.get() != ' ') {
      say("error clip <peer> <place> <text>");
      return;
    }
    std::string text;
    std::getline(args, text);
    const std::vector<uint8_t> data(text.begin(), text.end());
    const core::ClipboardItemId itemId = core::clipboardItemId(core::kClipboardTextMime, data);
    core::Message offer(core::MsgType::ClipOffer, ++sent_);
    offer.setBytes(core::kClipTagId, itemId)
        .setU64(core::kClipTagSequence, place)
        .setU64(core::kClipTagSize, data.size())
        .setString(core::kClipTagMime, core::kClipboardTextMime);
    core::Message chunk(core::MsgType::ClipChunk, ++sent_);
    chunk.setBytes(core::kClipTagId, itemId).setU64(core::kClipTagOffset, 0).setBytes(core::kClipTagData, data);
    manager_->send(*id, std::move(offer));
    manager_->send(*id, std::move(chunk));
    say("ok clip");
  }

  void status() {
    for (const core::PeerStatus& row : manager_->peers()) {
      say("peer " + row.peerId + " " + core::peerStateName(row.state) + " rtt=" + std::to_string(row.rttMs) +
          " code=" + (row.pairingCode.empty() ? "-" : row.pairingCode) +
          " address=" + (row.address.empty() ? "-" : row.address) + " name=" + row.name);
    }
    say("status end");
  }

  ToolOptions options_;
  asio::io_context io_;
  std::unique_ptr<core::PeerStore> store_;
  core::OwnedPeerManager manager_;
  std::unique_ptr<core::IDiscovery> discovery_;  // dies before io_
  std::atomic<bool> ioDone_{false};
  uint32_t sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ToolOptions options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "zv_peer_tool: %s\n", error.c_str());
    return 1;
  }
  return Tool(std::move(options)).run();
}
