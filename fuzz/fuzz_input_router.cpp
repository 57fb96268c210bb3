// Peers send the router whatever they like: focus messages in any order, Key
// and Pointer messages with any fields (64-bit pointer deltas, stale epochs),
// interleaved with the local user's keys and pointer, focus commands, time
// and lost links. Nothing may crash or overflow, the focus state stays
// consistent, and once every peer is gone nothing is left pressed.
//
// Input: a sequence of operations, each an operation byte, a peer byte and
// its operands:
//   0 message    length (2 bytes) and an encoded message, from the peer
//   1 key        usage (2), down (1)
//   2 pointer    dx (4), dy (4), buttons (1), wheel (2)
//   3            the peer disconnects
//   4            focus offered to the peer ("screen edge" when the peer byte is odd)
//   5 time       milliseconds (1), then the 100 ms check
//   6            control given back
//   7            focus returned here
//   8            cycled (+1 when the peer byte is even)
// The first 8 bytes are the pointer speed (any double, NaN included).

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/src/input/injector.h"
#include "core/src/input/send_input_port.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/message.h"

namespace {

using namespace zorvane;

const std::array<std::string, 3> kPeers = {"00000000-peer-0", "11111111-peer-1", "22222222-peer-2"};

class TakesEverything final : public core::ISendInputPort {
 public:
  uint32_t send(std::span<const core::SendInputItem> batch) override { return static_cast<uint32_t>(batch.size()); }
  core::ScreenRect virtualScreen() override { return {-1920, -1080, 1920, 1080}; }
};

class ManualClock final : public core::IRouterClock {
 public:
  int64_t nowNs() override { return now; }
  void waitFor(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t) override {}
  int64_t now = 1'000'000'000;
};

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool has(size_t n) const { return size - at >= n; }
  uint64_t take(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && at < size; ++i) v = (v << 8) | data[at++];
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  core::Config config;
  if (in.has(8)) {
    const uint64_t bits = in.take(8);
    std::memcpy(&config.pointer_speed, &bits, sizeof bits);
  }
  config.edges.push_back({"right", kPeers[1]});
  config.edges.push_back({"top", kPeers[2]});

  ManualClock clock;
  core::InputInjector injector(std::make_unique<TakesEverything>(), "fuzz",
                               core::InputPermissions{core::PermissionState::NotNeeded,
                                                      core::PermissionState::NotNeeded, ""});
  core::InputRouterCallbacks callbacks;
  callbacks.readyPeers = [] { return std::vector<std::string>(kPeers.begin(), kPeers.end()); };
  core::InputRouter router(config, nullptr, &injector, std::move(callbacks), true, clock);
  if (!router.start()) std::abort();

  while (in.has(2)) {
    const uint8_t op = static_cast<uint8_t>(in.take(1));
    const uint8_t peerByte = static_cast<uint8_t>(in.take(1));
    const std::string& peer = kPeers[peerByte % kPeers.size()];
    switch (op % 9) {
      case 0: {
        const size_t length = static_cast<size_t>(in.take(2));
        const size_t n = std::min(length, size - in.at);
        if (auto message = core::Message::decode(std::span<const uint8_t>(data + in.at, n))) {
          router.onMessage(peer, *message);
        }
        in.at += n;
        break;
      }
      case 1: {
        const auto usage = static_cast<uint16_t>(in.take(2));
        router.onKey(core::KeyEvent{core::kKeyboardUsagePage, usage, in.take(1) % 2 == 1});
        break;
      }
      case 2: {
        core::PointerEvent ev;
        ev.dx = static_cast<int32_t>(static_cast<uint32_t>(in.take(4)));
        ev.dy = static_cast<int32_t>(static_cast<uint32_t>(in.take(4)));
        ev.buttons = static_cast<uint8_t>(in.take(1));
        ev.wheel = static_cast<int16_t>(static_cast<uint16_t>(in.take(2)));
        router.onPointer(ev);
        break;
      }
      case 3: router.onPeerDisconnected(peer); break;
      case 4: router.offerFocus(peer, peerByte % 2 ? "screen edge" : "hotkey"); break;
      case 5:
        clock.now += static_cast<int64_t>(in.take(1)) * 1'000'000;
        router.checkOfferTimeout();
        break;
      case 6: (void)router.giveControlBack("fuzz"); break;
      case 7: router.returnFocusToLocal("fuzz"); break;
      case 8: router.cycleFocus(peerByte % 2 == 0 ? 1 : -1); break;
    }
    const core::RouterStatus s = router.status();
    const int state = static_cast<int>(s.state);
    if (state < 0 || state > 2) std::abort();
    if ((s.state == core::RouterState::Local) != s.focusPeer.empty()) std::abort();
  }

  for (const std::string& peer : kPeers) router.onPeerDisconnected(peer);
  if (!injector.pressedUsages().empty() || injector.heldButtons() != 0) std::abort();
  if (router.status().state != core::RouterState::Local || !router.status().controlledBy.empty()) std::abort();
  return 0;
}
