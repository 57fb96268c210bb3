// Focus between routers over the in-memory wire: offers and their answers,
// the epoch, time-outs, returns, give-backs, replaced controllers and lost
// peers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/input_router/router_messages.h"
#include "tests/support/input_router/router_rig.h"
#include "tests/support/log_watch.h"

namespace zorvane::test {
namespace {

using core::RouterState;
using Trace = std::vector<std::string>;

// Config with a single edge binding, for offers with reason "screen edge" that must carry a return
// edge.
core::Config edgeConfig(const std::string& edge, const std::string& peer) {
  core::Config c;
  c.edges.push_back({edge, peer});
  return c;
}

// Full round trip on a direct wire: offer, accept, Remote with the cursor clipped; then
// returnFocusToLocal sends a release, drops the clip and clears A's controller.
TEST(InputRouterFocus, AcceptedOfferMakesTheControllerRemoteAndLocksItsCursor) {
  // LogWatch collects the log entries made while it lives; it is created first so that the offer's
  // log line is captured.
  LogWatch watch;
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  RouterNode& a = rig.add(kPeerA);

  // On the direct wire, the offer, A's accept and the controller's move to Remote all complete
  // inside this call.
  home.router->offerFocus(kPeerA, "app");

  EXPECT_EQ(rig.trace(kHome, kPeerA), (Trace{"FocusOffer e=1 r=app"}));
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1"}));
  const core::RouterStatus s = home.status();
  EXPECT_EQ(s.state, RouterState::Remote);
  EXPECT_EQ(s.focusPeer, kPeerA);
  // The first offer opens epoch 1; each later offer from this router takes the next epoch (see the
  // switching case).
  EXPECT_EQ(s.epoch, 1u);
  EXPECT_EQ(s.reason, "accepted");
  EXPECT_TRUE(home.host->clip().has_value()) << "the cursor is locked while remote";
  EXPECT_EQ(a.status().controlledBy, kHome);
  EXPECT_EQ(a.status().reason, "controlled by 0000aaaa");
  EXPECT_EQ(watch.count("offering input focus to 1111aaaa (app)", "input"), 1) << watch.dump();
  // At least one release-all when the offer is accepted; the exact count is not fixed.
  EXPECT_GE(a.injector->releases(), 1) << "an accepted offer starts from nothing held";

  // The release carries the same epoch, 1, and the reason given here.
  home.router->returnFocusToLocal("app");
  EXPECT_EQ(rig.trace(kHome, kPeerA), (Trace{"FocusOffer e=1 r=app", "FocusRelease e=1 r=app"}));
  EXPECT_EQ(home.status().state, RouterState::Local);
  EXPECT_FALSE(home.host->clip().has_value());
  EXPECT_TRUE(a.status().controlledBy.empty());
  EXPECT_EQ(watch.count("input focus returned to this computer (app)", "input"), 1);
}

// A repeated offer to the peer already being offered (Held) or already controlled (Direct) does
// nothing: no message, no status change, no notification, no log line.
TEST(InputRouterFocus, OfferToThePeerAlreadyOfferedOrControlledDoesNothing) {
  for (WireMode mode : {WireMode::Held, WireMode::Direct}) {
    SCOPED_TRACE(mode == WireMode::Held ? "offering" : "remote");
    LogWatch watch;
    RouterRig rig(mode);
    RouterNode& home = rig.add(kHome);
    rig.add(kPeerA);
    home.router->offerFocus(kPeerA, "app");
    // rig.mark() is an index into rig.sent(), so an equal mark afterwards means nothing was sent.
    const std::size_t mark = rig.mark();
    // statuses() holds one entry per status notification, so its size is the notification count.
    const std::size_t notes = home.statuses().size();
    const core::RouterStatus before = home.status();

    home.router->offerFocus(kPeerA, "hotkey");

    EXPECT_EQ(rig.mark(), mark) << "no message";
    // Compares the whole RouterStatus, so the epoch and the reason are unchanged too.
    EXPECT_EQ(home.status(), before) << "no new epoch";
    EXPECT_EQ(home.statuses().size(), notes) << "no notification";
    EXPECT_EQ(watch.count("offering input focus", "input"), 1) << "no second log line";
  }
}

// Moving from A to B: A first gets key-ups for every key forwarded as held, then a release, and
// only then is B offered, at the next epoch.
TEST(InputRouterFocus, SwitchingPeersReleasesTheFirstThenOffersTheSecond) {
  LogWatch watch;
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  RouterNode& a = rig.add(kPeerA);
  rig.add(kPeerB);
  home.router->offerFocus(kPeerA, "app");
  // press returns true when the key is swallowed here, that is, forwarded to A instead of typed
  // locally.
  EXPECT_TRUE(home.press(kUsageCtrl));
  EXPECT_TRUE(home.press(kUsageC));
  ASSERT_EQ(a.injector->pressed(), (std::set<uint16_t>{kUsageC, kUsageCtrl}));
  // Mark taken after the key presses, so the traces below show only what the switch sent.
  const std::size_t mark = rig.mark();

  home.router->offerFocus(kPeerB, "app");

  // Key-ups in ascending usage order, then the release; the new offer counts on.
  EXPECT_EQ(rig.trace(kHome, kPeerA, mark),
            (Trace{"Key 0x06 up e=1", "Key 0xE0 up e=1", "FocusRelease e=1 r=switching to another peer"}));
  EXPECT_EQ(rig.trace(kHome, kPeerB, mark), (Trace{"FocusOffer e=2 r=app"}));
  // And A hears all of it before B is offered anything.
  Trace order;
  // Copies all messages; the loop keeps only kHome's from the mark onwards, so the interleaving
  // across both peers can be checked.
  const std::vector<WireMessage> all = rig.sent();
  for (std::size_t i = mark; i < all.size(); ++i) {
    // The first four characters of the target id are enough to tell A from B in the expected list.
    if (all[i].from == kHome) order.push_back(all[i].to.substr(0, 4) + " " + describe(all[i].message));
  }
  EXPECT_EQ(order, (Trace{"1111 Key 0x06 up e=1", "1111 Key 0xE0 up e=1",
                          "1111 FocusRelease e=1 r=switching to another peer", "2222 FocusOffer e=2 r=app"}));
  EXPECT_TRUE(a.injector->pressed().empty());
  EXPECT_EQ(home.status().focusPeer, kPeerB);
  EXPECT_EQ(home.status().epoch, 2u);
  EXPECT_EQ(watch.count("input focus returned to this computer (switching to another peer)", "input"), 1);
  EXPECT_EQ(watch.count("offering input focus to 2222bbbb (app)", "input"), 1);
  // The key-ups sent when focus returned are not counted as forwarded events.
  EXPECT_EQ(home.status().eventsSent, 2u);
}

// The held wire lets messages arrive one at a time, so A's accept of epoch 1 can come in after
// epoch 2 was offered; the router ignores it and stays Offering until the accept of epoch 2.
TEST(InputRouterFocus, AnAcceptForAnOlderOfferIsIgnored) {
  RouterRig rig(WireMode::Held);
  RouterNode& home = rig.add(kHome);
  rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");  // epoch 1
  home.router->returnFocusToLocal("app");  // withdrawn before any answer
  home.router->offerFocus(kPeerA, "app");  // epoch 2
  EXPECT_EQ(rig.trace(kHome, kPeerA),
            (Trace{"FocusOffer e=1 r=app", "FocusRelease e=1 r=app", "FocusOffer e=2 r=app"}));
  // deliverNext hands over the oldest held message and returns true when it delivered one.
  ASSERT_TRUE(rig.deliverNext());  // offer 1 reaches A, which accepts it
  ASSERT_TRUE(rig.deliverNext());  // and lets go of it at the release
  EXPECT_TRUE(rig.node(kPeerA).status().controlledBy.empty());
  ASSERT_TRUE(rig.deliverNext());  // offer 2 reaches A, which accepts it too
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1", "FocusAccept e=2"}));

  // A's first accept names epoch 1, which no longer matches the current offer at epoch 2.
  ASSERT_TRUE(rig.deliverNext());  // the late accept of offer 1
  EXPECT_EQ(home.status().state, RouterState::Offering);
  ASSERT_TRUE(rig.deliverNext());
  EXPECT_EQ(home.status().state, RouterState::Remote);
  EXPECT_EQ(home.status().epoch, 2u);
}

// A refusal from a peer other than the offered one is ignored; one from the offered peer returns
// to Local with "refused: " plus its reason, or "not ready" when it has no reason field, and its
// epoch is not compared, since epoch 7 against an offer at 1 still ends it.
TEST(InputRouterFocus, RefusalsGiveTheirReason) {
  struct Case {
    const char* name;
    core::Message refuse;
    const char* reason;
  };
  // Built by hand with only the epoch field, so it lacks the reason field that makeFocusRefuse
  // adds.
  core::Message bare(core::MsgType::FocusRefuse);
  bare.setU64(15, 1);
  const std::vector<Case> cases = {
      {"with reason", core::router::makeFocusRefuse("busy", 1), "refused: busy"},
      {"without reason tag", bare, "refused: not ready"},
      {"another epoch", core::router::makeFocusRefuse("late", 7), "refused: late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterRig rig(WireMode::Held);
    RouterNode& home = rig.add(kHome);
    rig.add(kPeerA);
    rig.add(kPeerB);
    home.router->offerFocus(kPeerA, "app");
    // B was never offered anything, so its refusal leaves the offer standing.
    home.router->onMessage(kPeerB, c.refuse);  // not the peer offered to
    EXPECT_EQ(home.status().state, RouterState::Offering);
    home.router->onMessage(kPeerA, c.refuse);
    EXPECT_EQ(home.status().state, RouterState::Local);
    EXPECT_TRUE(home.status().focusPeer.empty());
    EXPECT_EQ(home.status().reason, c.reason);
  }
}

// A peer whose injection permission is Denied or NotDetermined refuses every offer, echoing its
// epoch (1, then 2); with no injector inputReady is false, and it is true only in the Granted case
// shown.
TEST(InputRouterFocus, AComputerThatMayNotInjectRefusesWithTheOffersEpoch) {
  for (core::PermissionState p : {core::PermissionState::Denied, core::PermissionState::NotDetermined}) {
    RouterRig rig;
    RouterNode& home = rig.add(kHome);
    RouterNode& a = rig.add(kPeerA, {.injectPermission = p});
    home.router->offerFocus(kPeerA, "app");
    home.router->returnFocusToLocal("app");
    // The second offer opens epoch 2 and is refused again, with that epoch.
    home.router->offerFocus(kPeerA, "app");

    EXPECT_FALSE(a.router->inputReady());
    EXPECT_EQ(rig.trace(kPeerA, kHome),
              (Trace{"FocusRefuse e=1 r=input injection permission missing on this computer",
                     "FocusRefuse e=2 r=input injection permission missing on this computer"}));
    EXPECT_EQ(home.status().reason, "refused: input injection permission missing on this computer");
    EXPECT_TRUE(a.status().controlledBy.empty());
  }
  RouterRig rig;
  // A node built without any injector.
  RouterNode& none = rig.add(kPeerA, {.injector = false});
  EXPECT_FALSE(none.router->inputReady());
  RouterNode& granted = rig.add(kPeerB, {.injectPermission = core::PermissionState::Granted});
  EXPECT_TRUE(granted.router->inputReady());
}

// The offer lapses strictly after 1 s, but only when checkOfferTimeout is called; polling every
// 100 ms from a phase of 0 to 99 ms, the lapse is seen after more than 1000 ms and at most 1100
// ms.
TEST(InputRouterFocus, AnUnansweredOfferLapsesAfterOneSecondAndALateAcceptIsIgnored) {
  // The agent's 100 ms timer ticks at some phase relative to the offer.
  for (int phaseMs : {0, 1, 30, 99}) {
    SCOPED_TRACE(phaseMs);
    LogWatch watch;
    RouterRig rig(WireMode::Held);
    RouterNode& home = rig.add(kHome);
    rig.add(kPeerA);
    home.router->offerFocus(kPeerA, "app");
    rig.clock().advanceMs(phaseMs);
    int elapsed = phaseMs;
    // The 5000 ms bound ends the loop if the offer never lapses, so the case fails instead of
    // hanging.
    while (home.status().state == RouterState::Offering && elapsed < 5000) {
      home.router->checkOfferTimeout();
      // Breaks before advancing, so elapsed is the time of the check that saw the lapse.
      if (home.status().state != RouterState::Offering) break;
      rig.clock().advanceMs(100);
      elapsed += 100;
    }
    EXPECT_GT(elapsed, 1000);
    EXPECT_LE(elapsed, 1100);
    EXPECT_EQ(home.status().state, RouterState::Local);
    EXPECT_EQ(home.status().reason, "peer did not accept focus within 1 s");
    EXPECT_EQ(watch.count("focus offer timed out", "input"), 1);
    ASSERT_TRUE(watch.find("focus offer timed out", "input").has_value());
    EXPECT_EQ(watch.find("focus offer timed out", "input")->level, core::LogLevel::Warn);

    // The lapsed offer is withdrawn: A, answering late, does not stay controlled.
    EXPECT_EQ(rig.trace(kHome, kPeerA),
              (Trace{"FocusOffer e=1 r=app", "FocusRelease e=1 r=peer did not accept focus within 1 s"}));
    // Delivers everything still held: A accepts the old offer and then takes the release, while
    // the router, already Local, ignores the accept.
    rig.deliverHeld();  // A accepts now
    EXPECT_EQ(home.status().state, RouterState::Local);
    EXPECT_TRUE(rig.node(kPeerA).status().controlledBy.empty());
    // A further check while Local neither logs nor changes anything.
    home.router->checkOfferTimeout();
    EXPECT_EQ(watch.count("focus offer timed out", "input"), 1) << "lapses once";
  }
}

// Cutting the link: the controlled side releases the keys and button it held, clears its
// controller and logs a warning; the controller goes Local with "session lost" and sends only a
// release, with no key-ups.
TEST(InputRouterFocus, TheControllersDisconnectReleasesEverythingItHeldDown) {
  LogWatch watch;
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  home.press(kUsageCtrl);
  home.press(kUsageA);
  home.mouse(core::MouseMessage::LeftDown);
  ASSERT_EQ(a.injector->pressed().size(), 2u);
  ASSERT_EQ(a.injector->heldButtons(), core::kButtonLeft);
  const std::size_t mark = rig.mark();

  rig.cut(kHome, kPeerA);

  EXPECT_TRUE(a.injector->pressed().empty());
  EXPECT_EQ(a.injector->heldButtons(), 0);
  EXPECT_TRUE(a.status().controlledBy.empty());
  const auto warn = watch.find("controlling peer disconnected: released all keys", "input");
  ASSERT_TRUE(warn.has_value()) << watch.dump();
  EXPECT_EQ(warn->level, core::LogLevel::Warn);
  // The controller lost its peer: back to local, no key-ups to a peer that is gone.
  EXPECT_EQ(home.status().state, RouterState::Local);
  EXPECT_EQ(home.status().reason, "session lost");
  EXPECT_EQ(rig.trace(kHome, kPeerA, mark), (Trace{"FocusRelease e=1 r=session lost"}));
  EXPECT_FALSE(home.host->clip().has_value());
  // A disconnect of some other peer changes nothing.
  home.router->offerFocus(kPeerB, "app");
  home.router->onPeerDisconnected(kPeerC);
  EXPECT_EQ(home.status().state, RouterState::Offering);
}

TEST(InputRouterFocus, TheVirtualCursorStartsAtTheScreenCentre) {
  // Bounds {-1920, 0, 1920, 1080}: the centre is (0, 540), and the return edge
  // "left" lies 1920 pixels away: exactly there is still inside.
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.config = edgeConfig("right", kPeerA)});
  RouterNode& a = rig.add(kPeerA, {.screen = {-1920, 0, 1920, 1080}});
  home.router->offerFocus(kPeerA, "screen edge");
  ASSERT_EQ(rig.trace(kHome, kPeerA), (Trace{"FocusOffer e=1 r=screen edge edge=left"}));

  // Moving 1920 left from x 0 lands exactly on the left bound, which is still inside, so the move
  // is injected and nothing is released.
  a.router->onMessage(kHome, core::router::makePointer(-1920, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(a.injector->pointers().size(), 1u);
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1"}));

  // One more pixel left crosses the return edge: focus is released with reason edge and the motion
  // is not injected.
  a.router->onMessage(kHome, core::router::makePointer(-1, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(a.injector->pointers().size(), 1u) << "leaving through the return edge injects nothing";
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1", "FocusRelease e=1 r=edge"}));
  // The controller answers with its own release, which ends the control.
  EXPECT_EQ(home.status().state, RouterState::Local);
  // The controller reports a release that came from its target as "released by target (" plus the
  // target's reason ")".
  EXPECT_EQ(home.status().reason, "released by target (edge)");
  EXPECT_TRUE(a.status().controlledBy.empty());
}

// giveControlBack returns false and sends nothing while uncontrolled; while controlled it releases
// the held keys, sends a release with the given reason and returns true, and the controller then
// goes Local and sends key-ups and a release of its own.
TEST(InputRouterFocus, GivingControlBack) {
  LogWatch watch;
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  RouterNode& a = rig.add(kPeerA);

  // Not controlled yet: false, and nothing is sent.
  EXPECT_FALSE(a.router->giveControlBack("returned from this computer"));
  EXPECT_TRUE(rig.sent().empty());

  home.router->offerFocus(kPeerA, "app");
  home.press(kUsageShift);
  ASSERT_FALSE(a.injector->pressed().empty());
  const std::size_t mark = rig.mark();
  // Mark taken after the Shift press, so the traces below start at the give-back.
  EXPECT_TRUE(a.router->giveControlBack("returned from this computer"));

  EXPECT_TRUE(a.injector->pressed().empty());
  EXPECT_EQ(rig.trace(kPeerA, kHome, mark), (Trace{"FocusRelease e=1 r=returned from this computer"}));
  EXPECT_EQ(a.status().reason, "gave control back (returned from this computer)");
  EXPECT_EQ(home.status().state, RouterState::Local);
  EXPECT_EQ(home.status().reason, "released by target (returned from this computer)");
  EXPECT_EQ(watch.count("gave keyboard and mouse back to 0000aaaa (returned from this computer)", "input"), 1);
  // The controller's release that follows finds A no longer controlled.
  EXPECT_EQ(rig.trace(kHome, kPeerA, mark),
            (Trace{"Key 0xE1 up e=1", "FocusRelease e=1 r=released by target (returned from this computer)"}));
  // Control was already given back, so a second call returns false.
  EXPECT_FALSE(a.router->giveControlBack("again"));
}

// returnFocusToLocal while already Local sends no status notification, writes no input log entry
// and sends no message.
TEST(InputRouterFocus, ReturningWhileLocalLogsAndNotifiesNothing) {
  LogWatch watch;
  RouterRig rig;
  RouterNode& home = rig.add(kHome);
  home.router->returnFocusToLocal("app");
  EXPECT_TRUE(home.statuses().empty());
  EXPECT_EQ(watch.entries("input").size(), 0u) << watch.dump();
  EXPECT_TRUE(rig.sent().empty());
}

// C offers to A while home controls it: A accepts C, releases what home held and tells home to let
// go; home's key-ups and release, arriving afterwards, do not end C's control.
TEST(InputRouterFocus, ANewControllerReplacesTheOldOneWhichIsToldToLetGo) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  RouterNode& a = rig.add(kPeerA);
  RouterNode& other = rig.add(kPeerC);
  home.router->offerFocus(kPeerA, "app");
  home.press(kUsageCtrl);
  const std::size_t mark = rig.mark();

  // On the direct wire the takeover, A's release to home and home's answer all complete inside
  // this call.
  other.router->offerFocus(kPeerA, "app");

  EXPECT_EQ(a.status().controlledBy, kPeerC);
  EXPECT_TRUE(a.injector->pressed().empty());
  EXPECT_EQ(rig.trace(kPeerA, kHome, mark), (Trace{"FocusRelease e=1 r=controlled by another computer"}));
  EXPECT_EQ(home.status().state, RouterState::Local);
  EXPECT_EQ(home.status().reason, "released by target (controlled by another computer)");
  // The old controller's key-ups reach A but are not its controller's.
  EXPECT_EQ(rig.trace(kHome, kPeerA, mark),
            (Trace{"Key 0xE0 up e=1", "FocusRelease e=1 r=released by target (controlled by another computer)"}));
  EXPECT_EQ(a.status().controlledBy, kPeerC) << "the old controller's release does not end the new control";
  // Its user's keyboard works locally again.
  EXPECT_FALSE(home.press(kUsageA));
  EXPECT_FALSE(home.host->clip().has_value());
}

// A fresh offer at epoch 5 from the current controller is accepted without a release; after it, a
// key at the old epoch 1 is dropped and one at epoch 5 is injected.
TEST(InputRouterFocus, ARepeatedOfferFromTheSameControllerTakesTheNewEpochWithoutARelease) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome);
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  const std::size_t mark = rig.mark();
  // Sent straight to A, bypassing home's own epoch counter.
  a.router->onMessage(kHome, core::router::makeFocusOffer(5, "app", ""));
  EXPECT_EQ(rig.trace(kPeerA, kHome, mark), (Trace{"FocusAccept e=5"}));
  a.router->onMessage(kHome, core::router::makeKey(7, kUsageA, true, 1));
  EXPECT_TRUE(a.injector->keys().empty()) << "the old epoch no longer counts";
  a.router->onMessage(kHome, core::router::makeKey(7, kUsageA, true, 5));
  EXPECT_EQ(a.injector->keys().size(), 1u);
}

// ReleaseAll is honoured from the controller, or from any peer when nobody controls; while
// controlled, one from another peer is ignored.
TEST(InputRouterFocus, ReleaseAllIsHonouredFromTheControllerOrWhenThereIsNone) {
  struct Case {
    const char* name;
    bool controlled;
    std::string from;
    bool released;
  };
  const std::vector<Case> cases = {
      {"from the controller", true, kHome, true},
      {"from another paired computer", true, kPeerB, false},
      {"nobody controls", false, kPeerB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterRig rig;
    RouterNode& home = rig.add(kHome);
    RouterNode& a = rig.add(kPeerA);
    if (c.controlled) {
      home.router->offerFocus(kPeerA, "app");
      a.router->onMessage(kHome, core::router::makeKey(7, kUsageA, true, 1));
    } else {
      // Injected directly, so a key is held with no controller.
      ASSERT_TRUE(a.injector->injectKey({7, kUsageA, true}));
    }
    ASSERT_FALSE(a.injector->pressed().empty());
    a.router->onMessage(c.from, core::Message(core::MsgType::ReleaseAll));
    EXPECT_EQ(a.injector->pressed().empty(), c.released);
  }
}

// Keys and pointers are dropped when they come from another peer, carry an epoch other than the
// current one (lower or higher), or carry none; eventsReceived stays 0.
TEST(InputRouterFocus, KeysAndPointersFromAnyoneButTheControllerAtItsEpochAreDropped) {
  struct Case {
    const char* name;
    std::string from;
    std::optional<uint64_t> epoch;
  };
  const std::vector<Case> cases = {
      {"another peer", kPeerB, 1},
      {"a later epoch", kHome, 2},
      {"an earlier epoch", kHome, 0},
      {"no epoch field", kHome, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterRig rig;
    RouterNode& home = rig.add(kHome);
    RouterNode& a = rig.add(kPeerA);
    home.router->offerFocus(kPeerA, "app");
    core::Message key = core::router::makeKey(7, kUsageA, true, 0);
    core::Message pointer = core::router::makePointer(5, 5, 0, 0, 0, 0, 0);
    // Drops the last field the helper appended; field 15 is then set only when the case has an
    // epoch, so the no-epoch case has none.
    key.fields.pop_back();
    pointer.fields.pop_back();
    if (c.epoch) {
      key.setU64(15, *c.epoch);
      pointer.setU64(15, *c.epoch);
    }
    a.router->onMessage(c.from, key);
    a.router->onMessage(c.from, pointer);
    EXPECT_TRUE(a.injector->keys().empty());
    EXPECT_TRUE(a.injector->pointers().empty());
    EXPECT_EQ(a.status().eventsReceived, 0u);
  }
}

// FocusActive, Status and an unknown type, sent to a router in Remote, leave its status unchanged
// and send nothing.
TEST(InputRouterFocus, TypesTheRouterDoesNotHandleChangeNothing) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome);
  rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  const core::RouterStatus before = home.status();
  const std::size_t mark = rig.mark();
  core::Message odd;
  // A type value the router has no handling for.
  odd.type = static_cast<core::MsgType>(0x99);
  const core::Message others[] = {core::Message(core::MsgType::FocusActive), core::Message(core::MsgType::Status),
                                  odd};
  for (const core::Message& m : others) {
    home.router->onMessage(kPeerA, m);
  }
  EXPECT_EQ(home.status(), before);
  EXPECT_EQ(rig.mark(), mark);
}

// Names for the state values 0 to 2; any other value, such as 3 or -1, gives "?".
TEST(InputRouterFocus, StateNames) {
  EXPECT_STREQ(core::routerStateName(0), "local");
  EXPECT_STREQ(core::routerStateName(1), "offering");
  EXPECT_STREQ(core::routerStateName(2), "remote");
  EXPECT_STREQ(core::routerStateName(3), "?");
  EXPECT_STREQ(core::routerStateName(-1), "?");
}

}  // namespace
}  // namespace zorvane::test
