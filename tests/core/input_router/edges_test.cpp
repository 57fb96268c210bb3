// Screen edges: a pointer pressing against a bound edge for 150 ms offers
// focus with the return edge; the controlled computer hands control back when
// its virtual cursor leaves through that edge.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/input_router/router_messages.h"
#include "tests/support/input_router/router_rig.h"

namespace zorvane::test {
namespace {

using core::RouterState;
using Trace = std::vector<std::string>;

// Builds a Config whose only content is the edge bindings, kept in the given order; the order
// matters, because the router picks the first touched binding (see the corner case below).
core::Config edgesConfig(std::vector<core::EdgeBinding> bindings) {
  core::Config c;
  c.edges = std::move(bindings);
  return c;
}

// Puts the cursor on `edge` of a 1920x1080 screen and pushes it outwards.
struct EdgePusher {
  // Reference to a node owned by the rig, so the pusher must not outlive the RouterRig that made
  // it.
  RouterNode& node;
  // Compared exactly against lowercase names: any other string makes place() do nothing and push()
  // move downwards.
  std::string edge;
  // Puts the cursor on a pixel of the chosen edge of a 1920x1080 screen: x is 0 or 1919, or y is 0
  // or 1079, and the other coordinate sits away from the corners.
  void place() {
    if (edge == "left") node.host->setCursor({0, 500});
    if (edge == "right") node.host->setCursor({1919, 500});
    if (edge == "top") node.host->setCursor({900, 0});
    if (edge == "bottom") node.host->setCursor({900, 1079});
  }
  // Moves 5 pixels past the edge and returns node.move's result, which these cases read as whether
  // the event was swallowed; the final branch covers "bottom" and any unknown name.
  bool push() {
    if (edge == "left") return node.move(-5, 0);
    if (edge == "right") return node.move(5, 0);
    if (edge == "top") return node.move(0, -5);
    return node.move(0, 5);
  }
};

TEST(InputRouterEdges, PressingAgainstAnEdgeFor150MsOffersWithTheOppositeEdge) {
  // One case per edge, with the edge the offer must name back: pressing right offers with
  // edge=left.
  struct Case {
    const char* edge;
    const char* opposite;
  };
  // Each case builds a fresh rig, so the clock, the trace and the router state do not carry over
  // between edges.
  for (const Case& c : {Case{"right", "left"}, Case{"left", "right"}, Case{"top", "bottom"}, Case{"bottom", "top"}}) {
    SCOPED_TRACE(c.edge);
    RouterRig rig;
    RouterNode& home = rig.add(kHome, {.capture = true, .config = edgesConfig({{c.edge, kPeerA}})});
    rig.add(kPeerA);
    EdgePusher pusher{home, c.edge};
    pusher.place();
    // This push starts the dwell at the current clock time.
    EXPECT_FALSE(pusher.push());  // first touch
    // Pushes 10 ms apart up to 140 ms after the first touch; each stays below the threshold, so
    // none is swallowed and nothing is sent.
    for (int t = 10; t < 149; t += 10) {
      rig.clock().advanceMs(10);
      EXPECT_FALSE(pusher.push());
    }
    // 140 + 9 = 149 ms after the first touch, one short of the threshold.
    rig.clock().advanceMs(9);  // 149 ms
    EXPECT_FALSE(pusher.push());
    EXPECT_EQ(home.status().state, RouterState::Local) << "149 ms is not enough";
    EXPECT_TRUE(rig.sent().empty());
    // Exactly 150 ms: the threshold is inclusive, so this push triggers the offer.
    rig.clock().advanceMs(1);  // 150 ms
    EXPECT_FALSE(pusher.push()) << "the event itself still reaches this computer";
    // The default rig delivers at once, so A has already accepted and the state checked next is
    // Remote.
    EXPECT_EQ(rig.trace(kHome, kPeerA), (Trace{std::string("FocusOffer e=1 r=screen edge edge=") + c.opposite}));
    EXPECT_EQ(home.status().state, RouterState::Remote);
  }
}

// A held left button stops the crossing for 300 ms of pushing, and the release restarts the dwell:
// 149 ms after LeftUp is still too early, and 150 ms triggers.
TEST(InputRouterEdges, AHeldButtonDoesNotCrossAndTheDwellStartsAgainAfterIt) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true, .config = edgesConfig({{"right", kPeerA}})});
  rig.add(kPeerA);
  EdgePusher pusher{home, "right"};
  pusher.place();
  home.mouse(core::MouseMessage::LeftDown);
  // Thirty pushes 10 ms apart with the button down make 300 ms, twice the threshold, and still
  // nothing is sent.
  for (int t = 0; t < 300; t += 10) {
    pusher.push();
    rig.clock().advanceMs(10);
  }
  EXPECT_TRUE(rig.sent().empty()) << "dragging along the edge moves nothing";
  home.mouse(core::MouseMessage::LeftUp);  // at the edge, no button: the dwell starts here
  // Counted from the release, not from the first push made while the button was held.
  rig.clock().advanceMs(149);
  pusher.push();
  EXPECT_TRUE(rig.sent().empty());
  rig.clock().advanceMs(1);
  pusher.push();
  EXPECT_EQ(rig.trace(kHome, kPeerA), (Trace{"FocusOffer e=1 r=screen edge edge=left"}));
}

// Whether the pointer had dwelt 20 ms or 149 ms, and whether it kept pushing while the button was
// held, the press discards that dwell; only the 150 ms after LeftUp counts.
TEST(InputRouterEdges, APressAtTheEdgeEndsTheDwellBegunBeforeItAndTheReleaseStartsANewOne) {
  struct Case {
    const char* name;
    int dwellBeforePressMs;  // how long the pointer pressed against the edge before the button
    bool pushWhileHeld;      // the pointer keeps pushing along the edge while the button is held
  };
  // The 149 ms cases check that the press cancels even a dwell one millisecond short of crossing.
  for (const Case& c : {Case{"pressed early, held still", 20, false}, Case{"pressed early, pushed", 20, true},
                        Case{"pressed at 149 ms, held still", 149, false},
                        Case{"pressed at 149 ms, pushed", 149, true}}) {
    SCOPED_TRACE(c.name);
    RouterRig rig;
    RouterNode& home = rig.add(kHome, {.capture = true, .config = edgesConfig({{"right", kPeerA}})});
    rig.add(kPeerA);
    EdgePusher pusher{home, "right"};
    pusher.place();
    pusher.push();  // the dwell begins
    rig.clock().advanceMs(c.dwellBeforePressMs);
    // Keeps the pointer against the edge at the press time, so the dwell is live when the button
    // goes down.
    pusher.push();
    home.mouse(core::MouseMessage::LeftDown);
    for (int t = 0; t < 300; t += 10) {
      rig.clock().advanceMs(10);
      if (c.pushWhileHeld) pusher.push();
    }
    home.mouse(core::MouseMessage::LeftUp);
    EXPECT_EQ(home.status().state, RouterState::Local) << "the release itself hands nothing over";
    EXPECT_TRUE(rig.sent().empty());
    // No push follows the release until here, yet the time still counts from LeftUp.
    rig.clock().advanceMs(149);
    pusher.push();
    EXPECT_TRUE(rig.sent().empty()) << "149 ms since the release";
    rig.clock().advanceMs(1);
    pusher.push();
    EXPECT_EQ(rig.trace(kHome, kPeerA), (Trace{"FocusOffer e=1 r=screen edge edge=left"}));
  }
}

// Leaving the edge resets the dwell: the second touch at 120 ms starts a new count, so 140 ms
// later (260 ms after the first touch) nothing is sent, and 150 ms after the second touch the
// offer goes out.
TEST(InputRouterEdges, LeavingTheEdgeStartsTheDwellAgain) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true, .config = edgesConfig({{"right", kPeerA}})});
  rig.add(kPeerA);
  EdgePusher pusher{home, "right"};
  pusher.place();
  pusher.push();
  rig.clock().advanceMs(100);
  // From x 1919, 50 pixels left puts the cursor at 1869, off the edge.
  home.move(-50, 0);  // off the edge
  rig.clock().advanceMs(20);
  // 60 pixels right of 1869 is beyond 1919; this case relies on the move ending against the right
  // edge again.
  home.move(60, 0);  // back, touching again: 120 ms after the first touch
  rig.clock().advanceMs(140);
  pusher.push();
  EXPECT_TRUE(rig.sent().empty()) << "only 140 ms since the edge was touched again";
  rig.clock().advanceMs(10);
  pusher.push();
  // Exactly one message to A: the offer.
  EXPECT_EQ(rig.trace(kHome, kPeerA).size(), 1u);
}

TEST(InputRouterEdges, TheFirstTouchedBindingChoosesAndTheLastNamingThePeerGivesTheReturnEdge) {
  // In the bottom-right corner both bindings are touched: the first in the
  // list wins. A is named twice: its return edge comes from the last binding.
  RouterRig rig;
  // Three bindings with A named twice; the bottom-right corner touches both the right and the
  // bottom binding.
  RouterNode& home = rig.add(
      kHome, {.capture = true, .config = edgesConfig({{"right", kPeerA}, {"bottom", kPeerB}, {"top", kPeerA}})});
  rig.add(kPeerA);
  rig.add(kPeerB);
  // The corner pixel of a 1920x1080 screen, so the diagonal push presses against the right and
  // bottom edges at once.
  home.host->setCursor({1919, 1079});
  home.move(5, 5);
  rig.clock().advanceMs(150);
  home.move(5, 5);
  // A wins by coming first, but the edge named is bottom, the opposite of A's last binding "top",
  // not left from its first.
  EXPECT_EQ(rig.trace(kHome, kPeerA), (Trace{"FocusOffer e=1 r=screen edge edge=bottom"}));
  EXPECT_TRUE(rig.trace(kHome, kPeerB).empty());
}

// Two checks: while Offering, a 500 ms dwell on a bound edge offers nothing, and edge names are
// matched case-sensitively, so "Right" never fires.
TEST(InputRouterEdges, EdgesOnlyWorkWhileLocal) {
  RouterRig rig(WireMode::Held);
  RouterNode& home = rig.add(kHome, {.capture = true, .config = edgesConfig({{"right", kPeerA}, {"left", kPeerB}})});
  rig.add(kPeerA);
  rig.add(kPeerB);
  // The held wire leaves this offer unanswered, keeping the router in Offering.
  home.router->offerFocus(kPeerB, "app");  // offering: edges wait
  EdgePusher pusher{home, "right"};
  pusher.place();
  pusher.push();
  rig.clock().advanceMs(500);
  pusher.push();
  // Still B: the right-edge dwell did not switch the offer to A.
  EXPECT_EQ(home.status().focusPeer, kPeerB);
  EXPECT_EQ(rig.trace(kHome, kPeerA).size(), 0u);
  // An unknown edge name never matches.
  home.router->returnFocusToLocal("app");
  // After the return the router is Local, so only the capitalised name can stop the offer here.
  home.router->updateConfig(edgesConfig({{"Right", kPeerA}}));
  pusher.push();
  rig.clock().advanceMs(500);
  pusher.push();
  EXPECT_EQ(home.status().state, RouterState::Local);
}

// On the controlled side, with return edge left: motion is injected in full, the virtual cursor is
// held at x 0 while a button is down, and the first button-free step past the edge releases focus
// without being injected.
TEST(InputRouterEdges, TheReturnEdgeWithAButtonHeldInjectsAndHoldsTheCursorAtTheEdge) {
  RouterRig rig;
  // No capture: the controlled side is driven by calling onMessage directly.
  RouterNode& home = rig.add(kHome, {.config = edgesConfig({{"right", kPeerA}})});
  RouterNode& a = rig.add(kPeerA);
  // The "screen edge" reason together with A's right binding makes the offer carry edge=left.
  home.router->offerFocus(kPeerA, "screen edge");  // A's return edge: left
  using core::router::makePointer;
  // A leftward move far larger than the screen, sent with the left button set.
  a.router->onMessage(kHome, makePointer(-5000, 0, core::kButtonLeft, core::kButtonLeft, 0, 0, 1));
  EXPECT_EQ(a.injector->pointers().size(), 1u);
  EXPECT_EQ(a.injector->pointers()[0].dx, -5000) << "the injected motion itself is not cut";
  // Held at x = 0: one pixel right stays inside, two back leave.
  a.router->onMessage(kHome, makePointer(1, 0, 0, core::kButtonLeft, 0, 0, 1));
  // Still injected, and the accept is the only message, so resting at the edge with a button held
  // did not release.
  EXPECT_EQ(a.injector->pointers().size(), 2u);
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1"}));
  // From x 1, moving 2 left reaches -1, outside the return edge, with no button: focus is released
  // with reason edge and this motion is not injected.
  a.router->onMessage(kHome, makePointer(-2, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(a.injector->pointers().size(), 2u);
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1", "FocusRelease e=1 r=edge"}));
  // The controller heard A's release and is back to Local.
  EXPECT_EQ(home.status().state, RouterState::Local);
}

// An offer whose reason is not "screen edge" carries no edge field, so the controlled side has no
// return edge, and even a 100000-pixel move left is injected without a release.
TEST(InputRouterEdges, AnOfferWithoutAnEdgeHasNoReturnEdge) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.config = edgesConfig({{"right", kPeerA}})});
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "hotkey");
  EXPECT_EQ(rig.trace(kHome, kPeerA), (Trace{"FocusOffer e=1 r=hotkey"}));
  a.router->onMessage(kHome, core::router::makePointer(-100000, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(a.injector->pointers().size(), 1u);
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1"}));
}

}  // namespace
}  // namespace zorvane::test
