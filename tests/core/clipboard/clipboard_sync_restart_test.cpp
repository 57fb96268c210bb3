// What a program started again makes of the item it finds and the place it
// kept (clipboard-state.json, here the node's kept record), and what a
// setting changed while it runs lets go out: cases the simulated world
// (clip_world.h) found, each as a user would meet it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/clipboard/sync_net.h"
#include "zorvane/core/clipboard_sync.h"

// A namespace of its own: this file is compiled in one batch with the other
// clipboard tests, whose helpers have the same names.
namespace zorvane::core::clipboard_restart {
namespace {

using testing::SyncNet;
using testing::SyncNode;

const std::string& kA = testing::kSyncIdA;
const std::string& kB = testing::kSyncIdB;
constexpr int64_t kNowMs = testing::kSyncNowMs;
constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 60 * kMinuteMs;

void copyNow(SyncNet& net, SyncNode& node, const std::string& text) {
  node.copyText(text);
  node.sync->poll();
  net.settle();
}

// B's clock runs an hour slow when it keeps A's item; it is set right while
// the program runs, and the program is stopped and started again soon
// after. The time since the item was kept is what the steady clock says,
// not the hour the clock was set by: B's next copy is placed by its clock
// as set, not an hour ahead, and a copy made twenty minutes later on A,
// cut off from B meanwhile, wins once they are linked again.
TEST(ClipboardSyncRestart, AClockSetRightBeforeARestartMovesNoPlaceOn) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  a.clockMs = kNowMs;
  b.clockMs = kNowMs - kHourMs;
  b.steadyMs = 1000;
  net.connect(a, b);
  copyNow(net, a, "held");
  ASSERT_EQ(b.clipboardText(), "held");

  // A second later the clock is set right, and a poll sees it.
  b.steadyMs = 2000;
  b.clockMs = kNowMs + 1000;
  b.sync->poll();
  net.restart(b);

  b.steadyMs = 12'000;
  b.clockMs = kNowMs + 11'000;
  copyNow(net, b, "from B after the restart");
  a.clockMs = kNowMs + 20 * kMinuteMs;
  b.steadyMs = 20 * kMinuteMs + 1000;
  b.clockMs = kNowMs + 20 * kMinuteMs;
  copyNow(net, a, "from A twenty minutes later");
  net.reconnect(a, b);
  net.settle();
  EXPECT_EQ(b.clipboardText(), "from A twenty minutes later");
  EXPECT_EQ(a.clipboardText(), "from A twenty minutes later");
}

// B held an image when its program stopped, and starts again with images
// off and a small size limit: the image on its clipboard reads as no item.
// A copies a long text, which B hears of but does not take. Once B turns
// images on, the image is judged as the item found at start (the one B
// kept), not as a copy made now: A keeps its later text, and B takes it
// once its limit is back.
TEST(ClipboardSyncRestart, AnImageFoundAtStartAndReadOnceImagesAreOnIsNoNewCopy) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  a.clockMs = kNowMs;
  b.clockMs = kNowMs;
  net.connect(a, b);
  b.copyImage(4, 3, 0x40);
  b.sync->poll();
  net.settle();
  ASSERT_TRUE(a.clipboardItem().has_value());
  ASSERT_EQ(a.clipboardItem()->mime, std::string(kClipboardImageMime));

  ClipboardSettings narrow = b.sync->settings();
  narrow.images = false;
  narrow.maxBytes = 10;
  b.sync->setSettings(narrow);
  net.restart(b);
  net.reconnect(a, b);
  net.settle();

  a.clockMs = kNowMs + 5000;
  b.clockMs = kNowMs + 5000;
  copyNow(net, a, "a text longer than B takes");
  ASSERT_EQ(b.clipboardText(), "<none>") << "B holds the image still";

  b.clockMs = kNowMs + 10'000;
  ClipboardSettings images = b.sync->settings();
  images.images = true;
  b.sync->setSettings(images);
  b.sync->poll();
  net.settle();
  EXPECT_EQ(a.clipboardText(), "a text longer than B takes");
  ClipboardSettings back = b.sync->settings();
  back.maxBytes = 1000;
  b.sync->setSettings(back);
  b.sync->poll();
  net.settle();
  EXPECT_EQ(a.clipboardText(), "a text longer than B takes");
  EXPECT_EQ(b.clipboardText(), "a text longer than B takes");
}

// A's own item was too large for A's limit, so it went nowhere; once A's
// limit grows, it goes to the peers without a new copy.
TEST(ClipboardSyncRestart, AnOwnItemOverTheLimitGoesOutOnceTheLimitGrows) {
  SyncNet net;
  ClipboardSettings small = testing::syncOn();
  small.maxBytes = 10;
  SyncNode& a = net.add(kA, small);
  SyncNode& b = net.add(kB);
  a.clockMs = kNowMs;
  b.clockMs = kNowMs;
  net.connect(a, b);
  copyNow(net, a, "far too long to send");
  ASSERT_EQ(b.clipboardText(), "<none>");
  ClipboardSettings larger = a.sync->settings();
  larger.maxBytes = 1000;
  a.sync->setSettings(larger);
  a.sync->poll();
  net.settle();
  EXPECT_EQ(b.clipboardText(), "far too long to send");
}

}  // namespace
}  // namespace zorvane::core::clipboard_restart
