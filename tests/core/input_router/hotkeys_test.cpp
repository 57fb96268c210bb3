// Hotkeys and key forwarding, driven through the simulated hooks: which key
// events are swallowed, what each hotkey does, what the controlled peer gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/input_router/router_rig.h"

namespace zorvane::test {
namespace {

using core::RouterState;
using Trace = std::vector<std::string>;

// One key event in a sequence: down or up, its usage, and whether the hook must swallow it, so
// that it never reaches this computer.
struct Step {
  bool down;
  uint16_t usage;
  bool swallowed;
};
// Shorthands so that a case reads as a list of presses and releases.
Step dn(uint16_t usage, bool swallowed) { return {true, usage, swallowed}; }
Step up(uint16_t usage, bool swallowed) { return {false, usage, swallowed}; }

// One scenario: how it starts, whether all hotkeys share one binding, the key steps, and the
// expected status once they are done.
struct HotkeyCase {
  const char* name;
  // When true, home offers to A before the steps and must already be Remote.
  bool startRemoteOnA = false;
  bool sameBindings = false;  // emergency, next and previous all Ctrl+Alt+Right
  std::vector<Step> steps;
  RouterState state;
  std::string focusPeer;
  std::string reason;
  // What A received from home after the start (empty: not checked).
  Trace toA = {};
};

TEST(InputRouterHotkeys, KeySequences) {
  // While local, modifiers pass through and only the hotkey's key is swallowed, both down and up,
  // even when the modifiers are released first; while remote every key is swallowed and the
  // modifiers are forwarded. An extra Shift breaks the match. Ctrl+Shift+Alt+Esc is the emergency
  // hotkey, and it wins when all three hotkeys share one binding.
  const std::vector<HotkeyCase> cases = {
      {.name = "Ctrl+Alt+Right is next",
       .steps = {dn(kUsageCtrl, false), dn(kUsageAlt, false), dn(kUsageRight, true), up(kUsageRight, true),
                 up(kUsageAlt, false), up(kUsageCtrl, false)},
       .state = RouterState::Remote, .focusPeer = kPeerA, .reason = "accepted",
       .toA = {"FocusOffer e=1 r=hotkey"}},
      {.name = "right-hand modifiers count the same",
       .steps = {dn(0xE4, false), dn(0xE6, false), dn(kUsageRight, true), up(kUsageRight, true)},
       .state = RouterState::Remote, .focusPeer = kPeerA, .reason = "accepted"},
      {.name = "Ctrl+Alt+Shift+Right is not a hotkey",
       .steps = {dn(kUsageCtrl, false), dn(kUsageAlt, false), dn(kUsageShift, false), dn(kUsageRight, false),
                 up(kUsageRight, false)},
       .state = RouterState::Local, .focusPeer = "", .reason = ""},
      {.name = "Ctrl+Right alone is not a hotkey",
       .steps = {dn(kUsageCtrl, false), dn(kUsageRight, false), up(kUsageRight, false)},
       .state = RouterState::Local, .focusPeer = "", .reason = ""},
      {.name = "the release is swallowed after the modifiers were released first",
       .steps = {dn(kUsageCtrl, false), dn(kUsageAlt, false), dn(kUsageRight, true), up(kUsageCtrl, false),
                 up(kUsageAlt, false), up(kUsageRight, true)},
       .state = RouterState::Remote, .focusPeer = kPeerA, .reason = "accepted"},
      {.name = "auto-repeat of the hotkey is swallowed and does not cycle again",
       .steps = {dn(kUsageCtrl, false), dn(kUsageAlt, false), dn(kUsageRight, true), dn(kUsageRight, true),
                 dn(kUsageRight, true), up(kUsageRight, true)},
       .state = RouterState::Remote, .focusPeer = kPeerA, .reason = "accepted"},
      {.name = "Ctrl+Alt+Left from local is previous: the last peer",
       .steps = {dn(kUsageCtrl, false), dn(kUsageAlt, false), dn(kUsageLeft, true), up(kUsageLeft, true)},
       .state = RouterState::Remote, .focusPeer = kPeerB, .reason = "accepted"},
      {.name = "the emergency hotkey wins on equal bindings",
       .startRemoteOnA = true, .sameBindings = true,
       .steps = {dn(kUsageCtrl, true), dn(kUsageAlt, true), dn(kUsageRight, true), up(kUsageRight, true),
                 up(kUsageAlt, false), up(kUsageCtrl, false)},
       .state = RouterState::Local, .focusPeer = "", .reason = "emergency hotkey",
       .toA = {"Key 0xE0 down e=1", "Key 0xE2 down e=1", "Key 0xE0 up e=1", "Key 0xE2 up e=1",
               "FocusRelease e=1 r=emergency hotkey"}},
      {.name = "modifiers pressed while remote are forwarded, the hotkey's key is not",
       .startRemoteOnA = true,
       .steps = {dn(kUsageCtrl, true), dn(kUsageAlt, true), dn(kUsageRight, true), up(kUsageRight, true),
                 up(kUsageAlt, false), up(kUsageCtrl, false)},
       .state = RouterState::Remote, .focusPeer = kPeerB, .reason = "accepted",
       .toA = {"Key 0xE0 down e=1", "Key 0xE2 down e=1", "Key 0xE0 up e=1", "Key 0xE2 up e=1",
               "FocusRelease e=1 r=switching to another peer"}},
      {.name = "emergency while remote sends key-ups for every key still held",
       .startRemoteOnA = true,
       .steps = {dn(kUsageC, true), dn(kUsageCtrl, true), dn(kUsageShift, true), dn(kUsageAlt, true),
                 dn(kUsageEsc, true), up(kUsageEsc, true), up(kUsageC, false)},
       .state = RouterState::Local, .focusPeer = "", .reason = "emergency hotkey",
       .toA = {"Key 0x06 down e=1", "Key 0xE0 down e=1", "Key 0xE1 down e=1", "Key 0xE2 down e=1",
               "Key 0x06 up e=1", "Key 0xE0 up e=1", "Key 0xE1 up e=1", "Key 0xE2 up e=1",
               "FocusRelease e=1 r=emergency hotkey"}},
      {.name = "a key pressed before control moved is released locally",
       .steps = {dn(kUsageA, false), dn(kUsageCtrl, false), dn(kUsageAlt, false), dn(kUsageRight, true),
                 up(kUsageA, false), up(kUsageRight, true)},
       .state = RouterState::Remote, .focusPeer = kPeerA, .reason = "accepted",
       .toA = {"FocusOffer e=1 r=hotkey"}},
      {.name = "keys while remote are forwarded, with auto-repeat",
       .startRemoteOnA = true,
       .steps = {dn(kUsageA, true), dn(kUsageA, true), up(kUsageA, true)},
       .state = RouterState::Remote, .focusPeer = kPeerA, .reason = "accepted",
       .toA = {"Key 0x04 down e=1", "Key 0x04 down e=1", "Key 0x04 up e=1"}},
      {.name = "the emergency hotkey while local changes nothing",
       .steps = {dn(kUsageCtrl, false), dn(kUsageShift, false), dn(kUsageAlt, false), dn(kUsageEsc, true),
                 up(kUsageEsc, true)},
       .state = RouterState::Local, .focusPeer = "", .reason = ""},
  };
  // Each case gets a fresh rig and config, so no pressed key or state carries over.
  for (const HotkeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::Config config;
    if (c.sameBindings) {
      // All three hotkeys on one binding, so only their priority decides what happens.
      config.hotkey_next = config.hotkey_prev = config.hotkey_emergency = core::Hotkey{5, kUsageRight};
    }
    RouterRig rig;
    RouterNode& home = rig.add(kHome, {.capture = true, .config = config});
    rig.add(kPeerA);
    rig.add(kPeerB);
    // The ready peers, in order A then B, which is the order next cycles through.
    home.setReady({kPeerA, kPeerB});
    if (c.startRemoteOnA) {
      home.router->offerFocus(kPeerA, "app");
      ASSERT_EQ(home.status().state, RouterState::Remote);
    }
    const std::size_t mark = rig.mark();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      // press and release return whether the hook swallowed the event.
      const bool swallowed = s.down ? home.press(s.usage) : home.release(s.usage);
      EXPECT_EQ(swallowed, s.swallowed) << "step " << i << (s.down ? " press " : " release ") << std::hex
                                        << s.usage;
    }
    const core::RouterStatus st = home.status();
    EXPECT_EQ(st.state, c.state);
    EXPECT_EQ(st.focusPeer, c.focusPeer);
    EXPECT_EQ(st.reason, c.reason);
    // An empty toA means A's messages are not checked for this case.
    if (!c.toA.empty()) {
      EXPECT_EQ(rig.trace(kHome, kPeerA, mark), c.toA);
    }
    // Nothing of a hotkey's own key ever leaves this computer.
    for (const WireMessage& m : rig.sent()) {
      if (m.message.type != core::MsgType::Key) continue;
      // Field 31 holds the key usage (see the last case of this file); a message without it reads
      // as 0.
      const uint64_t usage = m.message.getU64(31).value_or(0);
      EXPECT_TRUE(usage != kUsageRight && usage != kUsageLeft && usage != kUsageEsc) << describe(m.message);
    }
  }
}

// Next from Local goes to A, then B, then back to Local with reason "hotkey"; previous, through
// cycleFocus(-1), walks the other way: B, A, Local.
TEST(InputRouterHotkeys, CyclingOverReadyPeers) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  rig.add(kPeerA);
  rig.add(kPeerB);
  home.setReady({kPeerA, kPeerB});
  // A full Ctrl+Alt+Right press and release; Right is swallowed both down and up.
  auto next = [&] {
    home.press(kUsageCtrl);
    home.press(kUsageAlt);
    EXPECT_TRUE(home.press(kUsageRight));
    EXPECT_TRUE(home.release(kUsageRight));
    home.release(kUsageAlt);
    home.release(kUsageCtrl);
    return home.status();
  };
  core::RouterStatus s = next();
  EXPECT_EQ(s.focusPeer, kPeerA);
  s = next();
  EXPECT_EQ(s.focusPeer, kPeerB);
  s = next();
  EXPECT_EQ(s.state, RouterState::Local);
  EXPECT_EQ(s.reason, "hotkey");
  // The hotkey's modifiers went to B while it was controlled; they come back up.
  EXPECT_EQ(rig.trace(kHome, kPeerB),
            (Trace{"FocusOffer e=2 r=hotkey", "Key 0xE0 down e=2", "Key 0xE2 down e=2", "Key 0xE0 up e=2",
                   "Key 0xE2 up e=2", "FocusRelease e=2 r=hotkey"}));

  // Previous, as the stream controller asks: from local to the last peer, then back.
  home.router->cycleFocus(-1);
  EXPECT_EQ(home.status().focusPeer, kPeerB);
  home.router->cycleFocus(-1);
  EXPECT_EQ(home.status().focusPeer, kPeerA);
  home.router->cycleFocus(-1);
  EXPECT_EQ(home.status().state, RouterState::Local);
}

// On the held wire offers stay unanswered: next while offering to A moves on to B and sends A a
// release; a peer that is offered but no longer ready counts as Local in the cycle; with no ready
// peers both directions stay Local.
TEST(InputRouterHotkeys, CyclingWhileOfferingMovesOnFromTheOfferedPeer) {
  RouterRig rig(WireMode::Held);
  RouterNode& home = rig.add(kHome);
  rig.add(kPeerA);
  rig.add(kPeerB);
  home.setReady({kPeerA, kPeerB});
  home.router->cycleFocus(+1);
  EXPECT_EQ(home.status().state, RouterState::Offering);
  EXPECT_EQ(home.status().focusPeer, kPeerA);
  home.router->cycleFocus(+1);
  EXPECT_EQ(home.status().state, RouterState::Offering);
  EXPECT_EQ(home.status().focusPeer, kPeerB);
  EXPECT_EQ(home.status().epoch, 2u);
  EXPECT_EQ(rig.trace(kHome, kPeerA),
            (Trace{"FocusOffer e=1 r=hotkey", "FocusRelease e=1 r=switching to another peer"}));
  // An offered peer that is no longer ready counts as this computer.
  home.setReady({kPeerA});
  // B is offered but not ready, so the cycle starts from Local and next picks A.
  home.router->cycleFocus(+1);
  EXPECT_EQ(home.status().focusPeer, kPeerA);
  // No ready peers: next and previous both stay here.
  home.setReady({});
  home.router->cycleFocus(+1);
  EXPECT_EQ(home.status().state, RouterState::Local);
  home.router->cycleFocus(-1);
  EXPECT_EQ(home.status().state, RouterState::Local);
}

// updateConfig replaces the next hotkey at once: Ctrl+Alt+Right becomes an ordinary key and GUI+A
// cycles.
TEST(InputRouterHotkeys, NewHotkeysApplyToTheNextKey) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  rig.add(kPeerA);
  home.setReady({kPeerA});
  core::Config config;
  config.hotkey_next = core::Hotkey{8, kUsageA};  // GUI+A
  home.router->updateConfig(config);
  home.press(kUsageCtrl);
  home.press(kUsageAlt);
  // False: the key passes to this computer.
  EXPECT_FALSE(home.press(kUsageRight));
  home.release(kUsageRight);
  home.release(kUsageAlt);
  home.release(kUsageCtrl);
  EXPECT_EQ(home.status().state, RouterState::Local);
  home.press(kUsageGui);
  EXPECT_TRUE(home.press(kUsageA));
  EXPECT_EQ(home.status().focusPeer, kPeerA);
}

// The receiving side swaps Ctrl and GUI only when its platform applies the remap and
// remap_ctrl_to_cmd is set; other keys pass unchanged.
TEST(InputRouterHotkeys, ReceivedKeysSwapCtrlAndGuiOnlyWhereThePlatformAsks) {
  struct Case {
    const char* name;
    bool platformRemaps;
    bool setting;
    uint16_t sent;
    uint16_t injected;
  };
  const std::vector<Case> cases = {
      {"platform and setting", true, true, kUsageCtrl, kUsageGui},
      {"right GUI to right Ctrl", true, true, 0xE7, 0xE4},
      {"other keys unchanged", true, true, kUsageA, kUsageA},
      {"setting off", true, false, kUsageCtrl, kUsageCtrl},
      {"platform without remap (Windows)", false, true, kUsageCtrl, kUsageCtrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Config config;
    config.remap_ctrl_to_cmd = c.setting;
    RouterRig rig;
    RouterNode& home = rig.add(kHome);
    // The remap depends on the receiving node's config and platform flag; home's config stays
    // default.
    RouterNode& a = rig.add(kPeerA, {.config = config, .appliesCtrlCmdRemap = c.platformRemaps});
    home.router->offerFocus(kPeerA, "app");
    home.press(c.sent);
    // Only the press was sent, so exactly one key is injected.
    ASSERT_EQ(a.injector->keys().size(), 1u);
    EXPECT_EQ(a.injector->keys()[0].usage, c.injected);
    EXPECT_TRUE(a.injector->keys()[0].down);
    EXPECT_EQ(a.status().eventsReceived, 1u);
  }
}

// A Key message carrying only the epoch injects page 7, usage 0, up; wider values keep only their
// low 16 bits, and a nonzero down field counts as down.
TEST(InputRouterHotkeys, ReceivedKeyFieldsDefaultWhenAbsent) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome);
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  core::Message bare(core::MsgType::Key);
  bare.setU64(15, 1);
  a.router->onMessage(kHome, bare);
  core::Message wide(core::MsgType::Key);
  // 0x10007 keeps 7 as the page, 0xABCD0004 keeps 0x0004 as the usage, and 5 reads as down.
  wide.setU64(30, 0x10007).setU64(31, 0xABCD0004).setU64(32, 5).setU64(15, 1);
  a.router->onMessage(kHome, wide);
  const std::vector<core::KeyEvent> keys = a.injector->keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].page, 7);
  EXPECT_EQ(keys[0].usage, 0);
  EXPECT_FALSE(keys[0].down);
  EXPECT_EQ(keys[1].page, 7) << "low 16 bits";
  EXPECT_EQ(keys[1].usage, 0x0004);
  EXPECT_TRUE(keys[1].down);
  // Both count as received, even the one that carried no key fields.
  EXPECT_EQ(a.status().eventsReceived, 2u);
}

}  // namespace
}  // namespace zorvane::test
