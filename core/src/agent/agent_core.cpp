// AgentCore's construction, start and stop, and its periodic timers.

#include "zorvane/core/agent_core.h"

#include <chrono>
#include <system_error>

#include "core/src/agent/agent_impl.h"
#include "core/src/agent/agent_monitors.h"
#include "core/src/agent/agent_text.h"
#include "core/src/json/parse_position.h"
#include "core/src/process/thread_name.h"
#include "core/src/storage/stored_files.h"
#include "core/src/time/tick_grid.h"
#include "zorvane/core/data_dir.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/identity.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/json.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_status.h"
#include "zorvane/core/secret_protector.h"

namespace zorvane::core {
namespace {

constexpr auto kFocusPeriod = std::chrono::milliseconds(100);
constexpr auto kStatusPeriod = std::chrono::milliseconds(2000);
constexpr auto kDeckPeriod = std::chrono::milliseconds(50);
constexpr uint16_t kBeaconPort = 47804;

// The notice for a stored file that was refused (damaged, in a format this
// version cannot read, or unreadable): what was wrong, the file, what the
// start went on with and where the file's bytes are now. A file still in
// place was copied; one no longer there was moved (it could not be read).
std::string refusedFileNotice(const std::string& what, const std::filesystem::path& file,
                              const std::string& startedWith, const Result<std::filesystem::path>& kept) {
  std::string text = what + " (" + pathToUtf8(file) + "): Zorvane started with " + startedWith + ". ";
  if (kept) {
    std::error_code ec;
    const bool moved = std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found;
    return text + (moved ? "The file was moved to " : "The file was copied to ") + pathToUtf8(*kept) + ".";
  }
  return text + "It could not be kept aside (" + kept.error() +
         "), so it stays in place and is not replaced until it can be.";
}

// The route map as the start found it: its entries, or why it was not used
// (with where in the text, for a file that is not JSON).
Result<std::vector<display::RouteEntry>> readRouteMap(const std::filesystem::path& path) {
  const std::string name = pathToUtf8(path.filename());
  const Result<std::optional<std::string>> text = readStoredFile(path);
  if (!text) return fail(name + " cannot be read: " + text.error());
  if (!*text) return std::vector<display::RouteEntry>();
  json::ParseError parseError;
  const std::optional<json::Value> root = json::parse(**text, &parseError);
  if (!root) {
    return fail(name + " is not valid JSON: " + parseError.message + " at " + json::parsePosition(**text, parseError));
  }
  std::string why;
  std::optional<std::vector<display::RouteEntry>> entries = display::parseRouteMap(*root, &why);
  if (!entries) return fail(name + " is not a valid route map: " + why);
  return std::move(*entries);
}

// What the start tells the user about the stored files: each is logged
// and shown in the window.
struct StartNotices {
  std::vector<std::string> texts;
  void warn(std::string text) {
    log(LogLevel::Warn, "agent", text);
    texts.push_back(std::move(text));
  }
};

// The data folder and, unless the options keep the log in memory, the log
// file in it.
void openDataFolder(AgentCore::Impl& s) {
  s.dataDir = s.options.dataDir.empty() ? defaultDataDir() : s.options.dataDir;
  createFolders(s.dataDir, true);
  Logger& logger = Logger::instance();
  logger.setEcho(s.options.logToStderr);
  if (s.options.logToFile) logger.openFile(s.dataDir / "logs" / "agent.jsonl");
}

struct StartSettings {
  Config config;
  bool existed = false;      // a config.json was there, readable or not
  bool toMoveAside = false;  // unreadable, and still in place: moved aside before the first save
};

// config.json, read once: its settings, the defaults when there is none or
// it cannot be read (then it is moved out of the way of the next save, or
// kept from it), or an error when its text is not settings.
Result<StartSettings> readStartSettings(const std::filesystem::path& path, StartNotices& notices) {
  StartSettings settings;
  const Result<std::optional<std::string>> read = readStoredFile(path);
  if (!read) {
    // Settings that could not be read are never written over.
    const Result<std::filesystem::path> moved = moveUnreadableAside(path);
    settings.existed = true;
    settings.toMoveAside = !moved;
    notices.warn(refusedFileNotice("config.json cannot be read: " + read.error(), path, "the default settings", moved));
    return settings;
  }
  if (!*read) return settings;
  Result<Config> parsed = parseConfig(**read, path);
  if (!parsed) return fail(parsed.error());
  settings.config = std::move(*parsed);
  settings.existed = true;
  return settings;
}

// The settings this start runs with: the command line's name and port over
// the stored ones, and on a first start the computer's host name as its
// name, stored at once.
Config settingsForThisStart(StartSettings settings, const AgentOptions& options, const std::filesystem::path& path,
                            StartNotices& notices) {
  Config& config = settings.config;
  if (options.displayName) {
    config.display_name = *options.displayName;
  } else if (!settings.existed) {
    std::error_code hostError;
    std::string host = asio::ip::host_name(hostError);
    if (!hostError && !host.empty()) {
      if (host.size() > 1024) host.resize(1024);
      config.display_name = std::move(host);
    }
  }
  if (options.port) config.port = *options.port;
  if (!settings.existed) {
    if (const Status saved = config.save(path); !saved) {
      notices.warn("The settings could not be stored: " + saved.error() +
                   ". Zorvane runs with them and stores them with the next change that can be saved.");
    }
  }
  return std::move(settings.config);
}

void loadPeers(AgentCore::Impl& s, StartNotices& notices) {
  s.peerStore = std::make_unique<PeerStore>(s.dataDir);
  if (const Status loaded = s.peerStore->load(); !loaded) {
    // Kept aside now, so that the copy exists before anything could
    // replace the file and the user can be told where it is.
    const Result<std::filesystem::path> copy = s.peerStore->keepDamagedFile();
    notices.warn(refusedFileNotice(loaded.error(), s.peerStore->filePath(), "no paired computers", copy));
  }
}

// The key pair (made on a first start) and the peer id that follows from it.
Status loadIdentity(AgentCore::Impl& s) {
  const std::unique_ptr<SecretProtector> protector = makeSecretProtector();
  Result<Keypair> identity = loadOrCreateIdentity(s.dataDir, *protector);
  if (!identity) return fail(identity.error());
  s.identity = *identity;
  s.selfPeerId = peerIdFromPublicKey(s.identity.publicKey.data());
  return success();
}

display::RouteMap startRouteMap(const std::filesystem::path& path, StartNotices& notices) {
  display::RouteMap routeMap;
  if (Result<std::vector<display::RouteEntry>> entries = readRouteMap(path)) {
    routeMap.entries = std::move(*entries);
  } else {
    // Written by hand: the user is told what is wrong and where.
    const std::string where = " (" + pathToUtf8(path) + ")";
    log(LogLevel::Warn, "routes", "route map ignored: " + entries.error() + where);
    notices.texts.push_back(entries.error() + where + ": Zorvane started without monitor routes.");
  }
  return routeMap;
}

std::unique_ptr<ProfileStore> loadProfiles(const std::filesystem::path& dataDir, const Config& config,
                                           StartNotices& notices) {
  auto profiles = std::make_unique<ProfileStore>();
  profiles->path =
      config.profiles.empty() ? storedFilePath(dataDir, StoredFile::Profiles) : std::filesystem::path(config.profiles);
  if (std::string why; !profiles->load(&why)) {
    const Result<std::filesystem::path> copy = profiles->keepDamagedFile();
    notices.warn(refusedFileNotice(why, profiles->path, "no scenes", copy));
  }
  return profiles;
}

// What saves cut off by a kill left beside the stored files (the identity
// key's own were recovered or removed as it loaded).
void removeLeftovers(const std::filesystem::path& dataDir, const std::filesystem::path& profilesPath) {
  const std::vector<std::filesystem::path> leftovers = removeStoredFileLeftovers(dataDir, {profilesPath});
  if (leftovers.empty()) return;
  std::string names;
  for (const std::filesystem::path& removed : leftovers) {
    names += (names.empty() ? "" : ", ") + pathToUtf8(removed.filename());
  }
  log(LogLevel::Info, "agent", "removed what saves that were cut off left behind: " + names);
}

std::vector<std::string> onlinePeerIds(const PeerManager& manager) {
  std::vector<std::string> ids;
  for (const PeerStatus& row : manager.peers()) {
    if (row.state == PeerState::Online) ids.push_back(row.peerId);
  }
  return ids;
}

}  // namespace

AgentCore::AgentCore(AgentOptions options, Platform platform)
    : impl(std::make_unique<Impl>(std::move(options), std::move(platform))) {}

AgentCore::~AgentCore() {
  stop();
  // A scene thread can only have run while the agent ran, and stop joined
  // it; joined here as well so that no path ends in a joinable thread.
  impl->joinSceneThread();
  impl->audioWorker.stop();
  // A manager left by a failed start still has its tick queued on io: stop
  // it so that nothing of it runs or dials once it is released.
  if (peers) peers->stop();
  peers.reset();
  router.reset();
}

Status AgentCore::saveConfig(const Config& config) {
  Impl& s = *impl;
  bool moveAside = false;
  {
    std::lock_guard lock(s.stateMutex);
    moveAside = s.configToMoveAside;
  }
  std::error_code ec;
  if (moveAside && (std::filesystem::exists(s.configPath, ec) || ec)) {
    // The settings the start could not read are never written over.
    const Result<std::filesystem::path> moved = moveUnreadableAside(s.configPath);
    if (!moved) return fail(moved.error() + ", so it is not replaced");
    log(LogLevel::Info, "agent", "config.json that could not be read was moved to " + pathToUtf8(*moved));
  }
  {
    std::lock_guard lock(s.stateMutex);
    s.configToMoveAside = false;
  }
  const Status saved = config.save(s.configPath);
  if (!saved) log(LogLevel::Error, "agent", "settings not saved: " + saved.error());
  return saved;
}

bool AgentCore::start(std::string* error) {
  Impl& s = *impl;
  if (s.running.load()) return true;
  // What stops the start goes to the log too: the window may be closed, or
  // never shown (a start in the background).
  auto failWith = [error](std::string text) {
    log(LogLevel::Error, "agent", "agent not started: " + text);
    if (error != nullptr) *error = std::move(text);
    return false;
  };

  (void)cryptoInit();
  openDataFolder(s);
  StartNotices notices;

  // The stored files, each read once. Nothing of the agent runs yet, so the
  // start is the only one that saves: it stores the settings of a first
  // start and keeps damaged files aside, and only then removes what cut-off
  // saves of an earlier run left behind.
  s.configPath = storedFilePath(s.dataDir, StoredFile::Config);
  Result<StartSettings> settings = readStartSettings(s.configPath, notices);
  if (!settings) return failWith(settings.error());
  const bool configToMoveAside = settings->toMoveAside;
  const Config config = settingsForThisStart(std::move(*settings), s.options, s.configPath, notices);
  {
    std::lock_guard lock(s.stateMutex);
    s.config = config;
    s.configToMoveAside = configToMoveAside;
  }
  loadPeers(s, notices);
  if (const Status loaded = loadIdentity(s); !loaded) return failWith(loaded.error());
  s.routeMapPath = config.route_map.empty() ? s.dataDir / "route-map.json" : std::filesystem::path(config.route_map);
  display::RouteMap routeMap = startRouteMap(s.routeMapPath, notices);
  std::unique_ptr<ProfileStore> profiles = loadProfiles(s.dataDir, config, notices);
  removeLeftovers(s.dataDir, profiles->path);
  {
    std::lock_guard lock(s.stateMutex);
    s.routeMap = std::move(routeMap);
    s.profiles = std::move(profiles);
    s.startNotices = std::move(notices.texts);
  }

  if (const Status linked = startPeerLink(config); !linked) return failWith(linked.error());
  startInputRouter(config);
  startClipboardSync(config);
  startDevices();
  startDiscovery(config);
  startThreads();

  log(LogLevel::Info, "agent",
      "Zorvane agent " + shortPeerId(s.selfPeerId) + " (" + config.display_name + ") on " + s.platform.name +
          ", data in " + pathToUtf8(s.dataDir));
  return true;
}

Status AgentCore::startPeerLink(const Config& config) {
  Impl& s = *impl;
  PeerCallbacks callbacks;
  callbacks.onMessage = [this](const std::string& peerId, const Message& message) { onPeerMessage(peerId, message); };
  callbacks.onPeerConnected = [this](const std::string& peerId) { onPeerConnected(peerId); };
  callbacks.onPeerDisconnected = [this](const std::string& peerId) { onPeerDisconnected(peerId); };
  callbacks.onPairingRequest = [this](const std::string& peerId, const std::string& code) {
    onPairingRequest(peerId, code);
  };
  callbacks.onStoreNotice = [this](const std::string& text, bool isError) { impl->tell(text, isError); };
  PeerOptions peerOptions;
  peerOptions.pingMs = 500;
  peerOptions.heartbeatMs = 1500;
  peerOptions.handshakeMs = 3000;
  peerOptions.allowAnyAddress = false;
  peerOptions.loopbackOnly = s.options.loopbackOnly;
  peerOptions.platform = s.platform.name;
  peerOptions.appVersion = "0.0.1";
  // A manager of an earlier, failed start must not go on ticking beside the new one.
  if (peers) peers->stop();
  peers = PeerManager::create(s.io, s.identity, s.peerStore.get(), config.display_name, config.input_source,
                              std::move(callbacks), peerOptions);
  if (!peers->listen(config.port)) {
    return fail("cannot listen on TCP port " + std::to_string(config.port) + " (another Zorvane running?)");
  }

  for (const std::string& entry : config.manual_peers) {
    if (const std::optional<agent::ManualPeer> target = agent::parseManualPeer(entry)) {
      peers->addDialTarget(target->host, target->port, true);
    }
  }
  return success();
}

void AgentCore::startInputRouter(const Config& config) {
  Impl& s = *impl;
  PeerManager* manager = peers.get();
  InputRouterCallbacks routerCallbacks;
  routerCallbacks.send = [manager](const std::string& peerId, Message message) {
    (void)manager->send(peerId, std::move(message));
  };
  routerCallbacks.readyPeers = [this, manager] {
    const std::vector<PeerStatus> rows = manager->peers();
    std::vector<std::string> ready;
    std::lock_guard lock(impl->stateMutex);
    for (const PeerStatus& row : rows) {
      if (row.state != PeerState::Online) continue;
      const auto found = impl->peerStates.find(row.peerId);
      if (found != impl->peerStates.end() && found->second.inputReady) ready.push_back(row.peerId);
    }
    return ready;
  };
  routerCallbacks.onStatus = [this](const RouterStatus& status) { onRouterStatus(status); };
  router = std::make_unique<InputRouter>(config, s.platform.capture.get(), s.platform.injector.get(),
                                         std::move(routerCallbacks), s.platform.appliesCtrlCmdRemap);
  (void)router->start();
}

void AgentCore::startClipboardSync(const Config& config) {
  Impl& s = *impl;
  PeerManager* manager = peers.get();
  ClipboardSyncCallbacks clipCallbacks;
  clipCallbacks.send = [manager](const std::string& peerId, Message message) {
    (void)manager->send(peerId, std::move(message));
  };
  clipCallbacks.onlinePeers = [manager] { return onlinePeerIds(*manager); };
  // The sync reads and writes the clipboard on a thread of its own, never on
  // the network thread; what arrives there only asks for a poll.
  clipCallbacks.wake = [this] { impl->clipboardWorker.wake(); };
  s.clipboardKeep = std::make_unique<ClipboardKeepFile>(storedFilePath(s.dataDir, StoredFile::ClipboardState), s.identity);
  clipCallbacks.recall = [this](const std::optional<ClipboardItemId>& found) {
    return impl->clipboardKeep->recall(found);
  };
  clipCallbacks.keep = [this](const ClipboardItemId& id, uint64_t sequence, const std::string& owner, int64_t atMs,
                              const std::optional<ClipboardShown>& shown) {
    (void)impl->clipboardKeep->keep(id, sequence, owner, atMs, shown);
  };
  ClipboardSettings clipSettings;
  clipSettings.enabled = config.clipboard_sync;
  clipSettings.images = config.clipboard_images;
  clipSettings.push = true;
  clipSettings.maxBytes = config.clipboard_max_bytes;
  s.clipboardSync = std::make_unique<ClipboardSync>(s.platform.clipboard.get(), s.selfPeerId,
                                                    std::move(clipCallbacks), clipSettings);
}

void AgentCore::startDevices() {
  Impl& s = *impl;
  s.streamDecks = std::make_unique<StreamDeckManager>(
      s.platform.hid.get(), [this](const std::string& action) { onStreamDeckAction(action); });
  rebuildStreamDeckBindings();
  s.streamDecks->rescan();

  if (s.platform.monitor) {
    const display::MonitorControllerSettings controllerSettings{3, 120, 50, 1500, 8000, 500};
    s.readOnlyBackend = std::make_unique<display::ReadOnlyBackend>(*s.platform.monitor);
    s.readController = std::make_unique<display::MonitorController>(s.readOnlyBackend.get(), controllerSettings);
    s.writeController = std::make_unique<display::MonitorController>(s.platform.monitor.get(), controllerSettings);
  }
  // Also without a monitor backend: switches through peers are then refused
  // with a reason, and peers' requests are answered at once.
  s.monitors = makeAgentMonitors(*this, s);
  s.monitors->start();
}

void AgentCore::startDiscovery(const Config& config) {
  Impl& s = *impl;
  if (!s.options.discovery) return;
  auto onCandidate = [this](const Candidate& candidate) { onDiscoveredPeer(candidate); };
  if (config.udp_beacon) {
    s.discovery = makeBeaconDiscovery(s.io, kBeaconPort);
    (void)s.discovery->start(s.selfPeerId, config.display_name, peers->listenPort(), onCandidate);
  }
  if (s.platform.discovery) {
    (void)s.platform.discovery->start(s.selfPeerId, config.display_name, peers->listenPort(), onCandidate);
  }
}

void AgentCore::startThreads() {
  Impl& s = *impl;
  s.focusTimer = std::make_unique<asio::steady_timer>(s.io);
  s.statusTimer = std::make_unique<asio::steady_timer>(s.io);
  s.deckTimer = std::make_unique<asio::steady_timer>(s.io);
  s.workGuard.emplace(asio::make_work_guard(s.io));
  s.running.store(true);
  armTimers();
  s.ioThread = std::thread([this] {
    process::nameThisThread("zv-network");
    impl->io.run();
  });
  s.clipboardWorker.start([this] { impl->clipboardSync->poll(); }, kClipboardPollPeriod,
                          s.platform.clipboard != nullptr);
}

void AgentCore::stop() {
  Impl& s = *impl;
  if (!s.running.exchange(false)) return;

  s.joinSceneThread();
  if (s.monitors) s.monitors->stop();
  {
    std::lock_guard lock(s.workerMutex);
    s.workerStop = true;
  }
  s.workerWake.notify_all();
  if (s.workerThread.joinable()) s.workerThread.join();
  // A default-device change that a peer asked for finishes first (the
  // platform bounds it), so no audio call outlives the agent.
  s.audioWorker.stop();

  if (router) router->stop();
  s.clipboardWorker.stop();
  if (s.discovery) s.discovery->stop();
  if (s.platform.discovery) s.platform.discovery->stop();
  if (peers) peers->stop();

  asio::post(s.io, [&s] {
    for (auto* timer : {&s.focusTimer, &s.statusTimer, &s.deckTimer}) {
      if (*timer) (*timer)->cancel();
    }
  });
  s.workGuard.reset();

  if (s.ioThread.joinable()) {
    const auto since = std::chrono::steady_clock::now();
    while (!s.io.stopped() && std::chrono::steady_clock::now() - since < std::chrono::milliseconds(2000)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    s.io.stop();
    s.ioThread.join();
  }
  log(LogLevel::Info, "agent", "agent stopped");
}

void AgentCore::armTimers() {
  Impl& s = *impl;
  s.focusTimer->expires_at(nextTickOnGrid(kFocusPeriod));
  s.focusTimer->async_wait([this](const std::error_code& ec) {
    if (!ec && impl->running.load()) onFocusTimer();
  });
  s.statusTimer->expires_at(nextTickOnGrid(kStatusPeriod));
  s.statusTimer->async_wait([this](const std::error_code& ec) {
    if (!ec && impl->running.load()) onStatusTimer();
  });
  armDeckTimer();
}

void AgentCore::armDeckTimer() {
  Impl& s = *impl;
  if (s.deckTimerArmed || !s.streamDecks || !s.streamDecks->anyOpen()) return;
  s.deckTimerArmed = true;
  s.deckTimer->expires_at(nextTickOnGrid(kDeckPeriod));
  s.deckTimer->async_wait([this](const std::error_code& ec) {
    impl->deckTimerArmed = false;
    if (!ec && impl->running.load()) onDeckTimer();
  });
}

void AgentCore::onFocusTimer() {
  if (router) router->checkOfferTimeout();
  impl->focusTimer->expires_at(nextTickOnGrid(kFocusPeriod));
  impl->focusTimer->async_wait([this](const std::error_code& ec) {
    if (!ec && impl->running.load()) onFocusTimer();
  });
}

void AgentCore::onStatusTimer() {
  if (peers) {
    for (const std::string& peerId : onlinePeerIds(*peers)) sendStatus(peerId);
  }
  impl->statusTimer->expires_at(nextTickOnGrid(kStatusPeriod));
  impl->statusTimer->async_wait([this](const std::error_code& ec) {
    if (!ec && impl->running.load()) onStatusTimer();
  });
}

void AgentCore::onDeckTimer() {
  if (impl->streamDecks) impl->streamDecks->poll(0);
  armDeckTimer();
}

}  // namespace zorvane::core
