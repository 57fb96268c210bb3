// ClipboardSync from the threads that call it in the agent: poll and
// messages on the network thread, pushTo on the router's thread, settings
// and stats from the user interface, while other programs copy.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clipboard/sync_net.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/clipboard_sync.h"

namespace zorvane::core {
namespace {

using testing::SyncNet;
using testing::SyncNode;
using testing::WireMessage;

const std::string kA = "aaaaaaaa000000000000000000000001";
const std::string kB = "bbbbbbbb000000000000000000000002";

// Set once, waited for with a deadline.
class Flag {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

std::vector<uint8_t> idOfText(const std::string& text) {
  const ClipboardItemId id = clipboardItemId(kClipboardTextMime, std::vector<uint8_t>(text.begin(), text.end()));
  return std::vector<uint8_t>(id.begin(), id.end());
}

bool isOfferOf(const WireMessage& m, const std::vector<uint8_t>& id) {
  return m.message.type == MsgType::ClipOffer && m.message.getBytes(kClipTagId) != nullptr &&
         *m.message.getBytes(kClipTagId) == id;
}

// A focus push of the old item and a poll that found a new one send at the
// same moment. Were their messages to interleave (X's offer between Y's
// offer and Y's chunk), the peer would drop Y for X and end with the older
// item. The hooks try to force exactly that interleaving; whole items in
// turn leave the peer with Y.
TEST(ClipboardSyncThreads, ConcurrentSendsKeepItemsWhole) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  net.connect(a, b);
  a.copyText("X");
  a.sync->poll();
  net.deliver();
  ASSERT_EQ(b.clipboardText(), "X");

  const std::vector<uint8_t> idX = idOfText("X");
  const std::vector<uint8_t> idY = idOfText("Y");
  Flag xHeld, xOfferQueued, yOfferQueued;
  // A bound on each hold: with whole items one sender waits for the other
  // to finish, and the hold must give way.
  const auto hold = std::chrono::milliseconds(1000);
  net.setSendHooks(
      [&](const WireMessage& m) {
        if (!isOfferOf(m, idX)) return;
        xHeld.set();
        (void)yOfferQueued.waitFor(hold);
      },
      [&](const WireMessage& m) {
        if (isOfferOf(m, idX)) xOfferQueued.set();
        if (isOfferOf(m, idY)) {
          yOfferQueued.set();
          (void)xOfferQueued.waitFor(hold);
        }
      });

  std::thread router([&] { a.sync->pushTo(kB); });
  ASSERT_TRUE(xHeld.waitFor(std::chrono::seconds(10)));
  a.copyText("Y");
  std::thread network([&] { a.sync->poll(); });
  router.join();
  network.join();
  net.deliver();

  EXPECT_EQ(b.clipboardText(), "Y");
  EXPECT_EQ(a.sync->stats().sent, 3u);
}

TEST(ClipboardSyncThreads, EveryThreadAtOnceThenTheLastCopyWins) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  net.connect(a, b);

  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  // The network thread: A's and B's timers and both ends of the wire.
  std::thread network([&] {
    while (!stop.load()) {
      a.sync->poll();
      b.sync->poll();
      net.deliver();
    }
  });
  std::thread router([&] {
    for (int i = 0; i < 200; ++i) {
      a.sync->pushTo(kB);
      if (i % 50 == 0) a.sync->onPeerConnected(kB);
    }
  });
  std::thread ui([&] {
    for (int i = 0; i < 200; ++i) {
      ClipboardSettings s = a.sync->settings();
      s.images = i % 2 == 0;
      a.sync->setSettings(s);
      (void)a.sync->stats();
      (void)b.sync->stats();
    }
  });
  std::thread otherProgram([&] {
    for (int i = 0; i < 100; ++i) {
      a.copyText("copy " + std::to_string(i));
      copies++;
      std::this_thread::yield();
    }
  });
  router.join();
  ui.join();
  otherProgram.join();
  // Let the network thread see the last copy at least once more.
  const uint64_t sentBefore = a.sync->stats().sent;
  EXPECT_TRUE(test::waitFor([&] { return b.clipboardText() == "copy 99"; }, std::chrono::seconds(20)))
      << "B holds \"" << b.clipboardText() << "\" after " << (a.sync->stats().sent - sentBefore) << " more sends";
  stop = true;
  network.join();
  net.deliver();

  EXPECT_EQ(b.clipboardText(), "copy 99");
  EXPECT_EQ(a.clipboardText(), "copy 99");
  EXPECT_EQ(a.sync->stats().digestMismatches + b.sync->stats().digestMismatches, 0u);
}

}  // namespace
}  // namespace zorvane::core
