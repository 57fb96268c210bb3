#include "ravozerade/src/program/receiver_main.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ravozerade/src/audio/audio_player.h"
#include "ravozerade/src/audio/udp_audio.h"
#include "ravozerade/src/program/mac_connection.h"
#include "ravozerade/src/program/options.h"
#include "ravozerade/src/program/receiver_state.h"
#include "ravozerade/src/program/system_port.h"
#include "ravozerade/src/video/video_pipeline.h"
#include "ravozerade/src/window/display_window.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/data_dir.h"
#include "zorvane/core/identity.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"
#include "zorvane/core/peer_store.h"
#include "zorvane/core/secret_protector.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;

constexpr const char* kComponent = "ravozerade";
// The longest the end of the run waits for the link's last writes: a Mac
// that reads nothing must not hold the program open.
constexpr std::chrono::milliseconds kShutDownLimit{1000};

// The 1 ms timer resolution for the rest of the run, on every path out.
class TimerResolution {
 public:
  explicit TimerResolution(ISystemPort& port) : port_(port) { port_.raiseTimerResolution(); }
  ~TimerResolution() { port_.lowerTimerResolution(); }
  TimerResolution(const TimerResolution&) = delete;
  TimerResolution& operator=(const TimerResolution&) = delete;

 private:
  ISystemPort& port_;
};

}  // namespace

int receiverMain(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const core::Result<ReceiverOptions> options = parseReceiverOptions(args);
  if (!options) {
    if (!options.error().empty()) std::fprintf(stderr, "zv-netdisplay-receiver: %s\n", options.error().c_str());
    std::fputs(kUsageLine, stderr);
    return 1;
  }

  std::unique_ptr<ISystemPort> system = makeSystemPort();
  ComApartment com(*system);
  TimerResolution timerResolution(*system);
  (void)core::cryptoInit();
  const std::unique_ptr<core::SecretProtector> protector = core::makeSecretProtector();

  const std::filesystem::path dataDir = core::defaultDataDir();
  core::PeerStore peers(dataDir);
  core::Result<core::Keypair> identity = core::loadOrCreateIdentity(dataDir, *protector);
  if (!identity) {
    std::fprintf(stderr, "Zorvane identity: %s\n", identity.error().c_str());
    return 1;
  }
  if (core::Status loaded = peers.load(); !loaded) {
    std::fprintf(stderr, "Zorvane identity: %s\n", loaded.error().c_str());
    return 1;
  }
  const std::string peerId = core::peerIdFromPublicKey(identity->publicKey.data());
  std::printf("Identity %s; %zu paired computer(s).\n", core::shortPeerId(peerId).c_str(), peers.list().size());
  std::fflush(stdout);

  ReceiverState state;
  // Wakes the render loop's event wait; a no-op while no window exists.
  WindowWaker waker;
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  // The player outlives both its callers (the message dispatch and UDP
  // audio); UDP audio's socket and timer go before the io_context.
  AudioPlayerHooks playerHooks;
  // Once per outage; the player retries with growing waits in between.
  playerHooks.reportFailure = [](const std::string& error) {
    core::log(core::LogLevel::Warn, kComponent, "audio output unavailable: " + error);
    std::fprintf(stderr, "Audio output unavailable: %s (trying again in the background)\n", error.c_str());
  };
  AudioPlayer player(nullptr, std::move(playerHooks));
  UdpAudio udpAudio(io, [&player](AudioPcm pcm) { player.play(pcm); });
  // Built before the pipeline that sends through it, destroyed after it.
  std::unique_ptr<MacConnection> connection;

  PipelineHooks pipelineHooks;
  pipelineHooks.sendToMac = [&connection](std::vector<uint8_t> message) {
    std::shared_ptr<SecureLink> link = connection ? connection->currentLink() : nullptr;
    if (!link) return false;
    link->send(std::move(message));
    return true;
  };
  pipelineHooks.playAudio = [&player](AudioPcm pcm) { player.play(pcm); };
  // The offer came on the link, on the network thread: its address is the Mac's.
  pipelineHooks.startUdpAudio = [&udpAudio, &connection](const AudioUdpOffer& offer) {
    udpAudio.start(offer, connection ? connection->linkAddress() : std::nullopt);
  };
  pipelineHooks.wakeMainThread = [&waker] { waker.wake(); };
  pipelineHooks.enterDecoderThread = [&system]() -> std::shared_ptr<void> {
    return std::make_shared<ComApartment>(*system);
  };
  VideoPipeline pipeline(state, std::move(pipelineHooks));

  ConnectionHooks hooks;
  hooks.onMessage = [&pipeline](std::span<const uint8_t> message) { pipeline.onMessage(message); };
  hooks.stopUdpAudio = [&udpAudio] { udpAudio.stop(); };
  hooks.wakeMainThread = [&waker] { waker.wake(); };
  hooks.onStatus = [](const std::string& text) { core::log(core::LogLevel::Info, kComponent, "status: " + text); };
  connection = std::make_unique<MacConnection>(io, state, options->host, options->port, *identity, peers,
                                               std::move(hooks));
  // Only starts a resolution or a connect; its handler runs on the network thread.
  connection->connectAttempt();
  std::thread network([&io] { io.run(); });

  if (options->audioOnly) {
    while (!state.quitRequested.load()) std::this_thread::sleep_for(100ms);
    state.stop.exchange(true);
    connection->postCloseLink("audio receiver closed");
    connection->postCancelRetry([&udpAudio] { udpAudio.stop(); });
    work.reset();
    (void)connection->waitShutDown(kShutDownLimit);
    io.stop();
    network.join();
    return 0;
  }

  pipeline.startDecoderThread();
  core::Result<std::unique_ptr<DisplayWindow>> window =
      DisplayWindow::open(state, DisplayWindowSettings{options->monitorIndex, options->windowed},
                          [&connection](std::vector<uint8_t> message) {
                            std::shared_ptr<SecureLink> link = connection->currentLink();
                            if (!link) return false;
                            link->send(std::move(message));
                            return true;
                          },
                          waker);
  if (!window) {
    // The threads are running already: stop them as at shutdown.
    pipeline.stopDecoderThread();
    work.reset();
    io.stop();
    network.join();
    return 1;
  }
  (*window)->run();

  pipeline.stopDecoderThread();
  connection->postCloseLink("receiver closed");
  connection->postCancelRetry();
  work.reset();
  // The posted close and cancel run before the io_context stops.
  (void)connection->waitShutDown(kShutDownLimit);
  io.stop();
  network.join();
  // The window goes last: nothing can wake it any more.
  window->reset();
  return 0;
}

}  // namespace zorvane::ravozerade
