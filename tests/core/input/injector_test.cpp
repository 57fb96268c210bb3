#include "core/src/input/injector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/src/input/hook_events.h"
#include "platform/sim/input/send_input_port.h"

namespace zorvane::core {
namespace {

using platform::sim::RecordingSender;

SendInputItem keyUp(uint16_t scan, bool extended = false) {
  SendInputItem item;
  item.kind = SendInputItem::Kind::Keyboard;
  item.scan = scan;
  item.flags = kKeyEventScanCode | kKeyEventKeyUp | (extended ? kKeyEventExtendedKey : 0);
  item.extraInfo = kInjectedInputMarker;
  return item;
}

SendInputItem button(uint32_t flags, int32_t data = 0) {
  SendInputItem item;
  item.kind = SendInputItem::Kind::Mouse;
  item.flags = flags;
  item.mouseData = data;
  item.extraInfo = kInjectedInputMarker;
  return item;
}

PointerEvent buttons(uint8_t held, uint8_t changed) {
  PointerEvent ev;
  ev.buttons = held;
  ev.changedButtons = changed;
  return ev;
}

class InjectorTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
  InputInjector injector{platform::sim::makeSendInputPort(sender), "test-sendinput",
                         InputPermissions{}};

  // Each call's inputs, one vector per system call.
  std::vector<std::vector<SendInputItem>> batches() {
    std::vector<std::vector<SendInputItem>> out;
    for (const auto& call : sender->calls()) out.push_back(call.inputs);
    return out;
  }
};

TEST_F(InjectorTest, KeysAreSentOneByOneAndRefusedOffTheTable) {
  EXPECT_TRUE(injector.injectKey({7, 0xE4, true}));
  EXPECT_TRUE(injector.injectKey({7, 0xE4, false}));
  EXPECT_TRUE(injector.injectKey({7, 0x04, false}));  // never pressed: still sent
  EXPECT_FALSE(injector.injectKey({8, 0x04, true}));
  EXPECT_FALSE(injector.injectKey({7, 0x32, true}));
  EXPECT_FALSE(injector.injectKey({7, 0x6B, true}));
  auto b = batches();
  ASSERT_EQ(b.size(), 3u);
  ASSERT_EQ(b[0].size(), 1u);
  EXPECT_EQ(b[0][0].scan, 0x1D);
  EXPECT_EQ(b[0][0].flags, kKeyEventScanCode | kKeyEventExtendedKey);
  EXPECT_EQ(b[0][0].extraInfo, kInjectedInputMarker);
  EXPECT_EQ(b[1], std::vector<SendInputItem>{keyUp(0x1D, true)});
  EXPECT_EQ(b[2], std::vector<SendInputItem>{keyUp(0x1E)});
  EXPECT_TRUE(injector.pressedUsages().empty());
}

TEST_F(InjectorTest, OnePointerEventIsOneBatch) {
  PointerEvent ev;
  ev.dx = 4;
  ev.dy = -2;
  ev.buttons = kButtonLeft;
  ev.changedButtons = kButtonLeft;
  ev.wheel = kWheelNotch;
  EXPECT_TRUE(injector.injectPointer(ev));
  EXPECT_TRUE(injector.injectPointer(PointerEvent{}));  // nothing to send
  EXPECT_TRUE(injector.injectPointer(buttons(0, kButtonX1)));
  auto b = batches();
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(b[0].size(), 3u);
  EXPECT_EQ(b[0][0].flags, kMouseEventMove);
  EXPECT_EQ(b[0][1].flags, kMouseEventLeftDown);
  EXPECT_EQ(b[0][2].flags, kMouseEventWheel);
  EXPECT_EQ(b[1], std::vector<SendInputItem>{button(kMouseEventXUp, 1)});
}

TEST_F(InjectorTest, ReleaseAllLetsGoOfKeysThenButtonsOnce) {
  ASSERT_TRUE(injector.injectKey({7, 0xE1, true}));
  ASSERT_TRUE(injector.injectKey({7, 0x04, true}));
  ASSERT_TRUE(injector.injectKey({7, 0x04, true}));  // auto-repeat
  ASSERT_TRUE(injector.injectPointer(buttons(kButtonLeft, kButtonLeft)));
  sender->clear();

  injector.releaseAll();
  auto b = batches();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0], std::vector<SendInputItem>{keyUp(0x1E)});  // A (0x04) before Left Shift (0xE1)
  EXPECT_EQ(b[1], std::vector<SendInputItem>{keyUp(0x2A)});
  EXPECT_EQ(b[2], std::vector<SendInputItem>{button(kMouseEventLeftUp)});
  EXPECT_TRUE(injector.pressedUsages().empty());
  EXPECT_EQ(injector.heldButtons(), 0);

  sender->clear();
  injector.releaseAll();
  EXPECT_TRUE(sender->calls().empty());
}

TEST_F(InjectorTest, ReleaseAllFreesEveryHeldButtonInOneBatch) {
  ASSERT_TRUE(injector.injectPointer(buttons(kButtonRight | kButtonX2, kButtonX2)));
  sender->clear();
  injector.releaseAll();
  auto b = batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0], (std::vector<SendInputItem>{button(kMouseEventRightUp),
                                              button(kMouseEventXUp, 2)}));
}

TEST_F(InjectorTest, RecordFollowsWhatTheSystemTook) {
  // A press the system refused is not held.
  sender->planInserted({0});
  EXPECT_FALSE(injector.injectKey({7, 0x04, true}));
  EXPECT_EQ(injector.pressedUsages(), std::set<uint16_t>{});

  // A release the system refused leaves the key held.
  ASSERT_TRUE(injector.injectKey({7, 0xE0, true}));
  sender->planInserted({0});
  EXPECT_FALSE(injector.injectKey({7, 0xE0, false}));
  EXPECT_EQ(injector.pressedUsages(), std::set<uint16_t>{0xE0});

  // A refused auto-repeat does not make a held key look released.
  sender->planInserted({0});
  EXPECT_FALSE(injector.injectKey({7, 0xE0, true}));
  EXPECT_EQ(injector.pressedUsages(), std::set<uint16_t>{0xE0});

  // Of a batch inserted in part, only the inserted buttons changed:
  // move and left went in, right did not.
  PointerEvent ev = buttons(kButtonLeft | kButtonRight, kButtonLeft | kButtonRight);
  ev.dx = 1;
  sender->planInserted({2});
  EXPECT_FALSE(injector.injectPointer(ev));
  EXPECT_EQ(injector.heldButtons(), kButtonLeft);

  // A release of a held button that did not go in keeps it held.
  sender->planInserted({0});
  EXPECT_FALSE(injector.injectPointer(buttons(0, kButtonLeft)));
  EXPECT_EQ(injector.heldButtons(), kButtonLeft);

  sender->clear();
  injector.releaseAll();
  auto b = batches();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], std::vector<SendInputItem>{keyUp(0x1D)});
  EXPECT_EQ(b[1], std::vector<SendInputItem>{button(kMouseEventLeftUp)});
}

TEST_F(InjectorTest, ReleasesThatFailKeepTheirKeysForTheNextReleaseAll) {
  ASSERT_TRUE(injector.injectKey({7, 0x04, true}));
  ASSERT_TRUE(injector.injectKey({7, 0xE1, true}));
  ASSERT_TRUE(injector.injectPointer(buttons(kButtonLeft | kButtonMiddle, kButtonLeft)));
  ASSERT_TRUE(injector.injectPointer(buttons(kButtonLeft | kButtonMiddle, kButtonMiddle)));
  sender->clear();

  // A's release fails, Left Shift's goes in; the button batch goes in for
  // left only.
  sender->planInserted({0, 1, 1});
  injector.releaseAll();
  EXPECT_EQ(injector.pressedUsages(), std::set<uint16_t>{0x04});
  EXPECT_EQ(injector.heldButtons(), kButtonMiddle);

  sender->clear();
  injector.releaseAll();
  auto b = batches();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], std::vector<SendInputItem>{keyUp(0x1E)});
  EXPECT_EQ(b[1], std::vector<SendInputItem>{button(kMouseEventMiddleUp)});
  EXPECT_TRUE(injector.pressedUsages().empty());
  EXPECT_EQ(injector.heldButtons(), 0);
}

TEST_F(InjectorTest, ScreenBoundsPermissionsAndName) {
  sender->setVirtualScreen({-1280, 0, 1920, 1200});
  EXPECT_EQ(injector.screenBounds(), (ScreenRect{-1280, 0, 1920, 1200}));
  EXPECT_EQ(injector.backendName(), "test-sendinput");
  auto sim = platform::sim::makeInputInjector(sender);
  EXPECT_EQ(sim->permissions().injectPermission, PermissionState::Granted);
  EXPECT_EQ(sim->backendName(), "sim-sendinput");
}

// Keys and pointer events from the network thread while other threads
// release everything: a final release-all leaves nothing held, and every key
// press that went out was followed by a release (ThreadSanitizer checks the
// locking).
class InjectorThreads : public InjectorTest {};

TEST_F(InjectorThreads, ConcurrentInjectionAndReleaseAllLeaveNothingHeld) {
  std::atomic<bool> done{false};
  std::thread network([&] {
    for (int i = 0; i < 500; ++i) {
      uint16_t usage = static_cast<uint16_t>(0x04 + i % 20);
      (void)injector.injectKey({7, usage, true});
      (void)injector.injectPointer(buttons(kButtonLeft, kButtonLeft));
      if (i % 3 == 0) (void)injector.injectKey({7, usage, false});
      (void)injector.injectPointer(buttons(0, kButtonLeft));
    }
    done = true;
  });
  std::thread releaser([&] {
    while (!done.load()) injector.releaseAll();
  });
  network.join();
  releaser.join();
  injector.releaseAll();
  EXPECT_TRUE(injector.pressedUsages().empty());
  EXPECT_EQ(injector.heldButtons(), 0);

  // Replay what the system received: no key is left down.
  std::set<uint16_t> down;
  for (const SendInputItem& item : sender->inserted()) {
    if (item.kind != SendInputItem::Kind::Keyboard) continue;
    if ((item.flags & kKeyEventKeyUp) != 0) {
      down.erase(item.scan);
    } else {
      down.insert(item.scan);
    }
  }
  EXPECT_TRUE(down.empty());
}

}  // namespace
}  // namespace zorvane::core
