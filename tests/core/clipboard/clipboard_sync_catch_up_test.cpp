// Clipboard synchronisation across restarts, sync switched off and on, and
// links that drop: which item wins (sequence and clock), and how a peer that
// missed an item catches up. Two or three ClipboardSync objects over
// simulated clipboards and an in-memory wire; the test sets each node's
// wall clock and drives every poll, delivery and connection event.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/log_watch.h"
#include "tests/support/clipboard/sync_net.h"
#include "zorvane/core/clipboard_sync.h"

// A namespace of its own: this file is compiled in one batch with the other
// clipboard tests, whose helpers have the same names.
namespace zorvane::core::clipboard_catch_up {
namespace {

using testing::SyncNet;
using testing::SyncNode;
using test::caseName;
using testing::WireMessage;

// B's id sorts after A's, C's after both.
const std::string kA = "aaaaaaaa000000000000000000000001";
const std::string kB = "bbbbbbbb000000000000000000000002";
const std::string kC = "cccccccc000000000000000000000003";
const std::string kText(kClipboardTextMime);

ClipboardSettings on() { return testing::syncOn(); }

ClipboardSettings off() {
  ClipboardSettings s = on();
  s.enabled = false;
  return s;
}

void setEnabled(SyncNode& node, bool enabled) {
  ClipboardSettings s = node.sync->settings();
  s.enabled = enabled;
  node.sync->setSettings(s);
}

// Delivers until nothing is left. Answers could in principle call forth
// answers; past `cap` messages the rest are dropped (which ends any such
// exchange) and the case fails.
void settle(SyncNet& net, std::size_t cap = 200) {
  std::size_t delivered = 0;
  net.deliver([&](WireMessage&) { return ++delivered <= cap; });
  EXPECT_LE(delivered, cap) << "the peers kept answering each other";
}

// A case that failed lists every message that went over the wire.
void showWireOnFailure(const SyncNet& net) {
  if (!::testing::Test::HasFailure()) return;
  std::string wire;
  for (const std::string& line : net.log()) wire += "  " + line + "\n";
  ADD_FAILURE() << "wire:\n" << wire;
}

// Another program copies `text` on `node` at wall-clock `ms`; the next poll
// sends it and everything is delivered.
void copyAt(SyncNet& net, SyncNode& node, int64_t ms, const std::string& text) {
  node.clockMs = ms;
  node.copyText(text);
  node.sync->poll();
  settle(net);
}

// Copies "<prefix>1".."<prefix>3" on `node` at ms, ms + 1, ms + 2.
void copyThrice(SyncNet& net, SyncNode& node, int64_t ms, const std::string& prefix) {
  for (int i = 0; i < 3; ++i) copyAt(net, node, ms + i, prefix + std::to_string(i + 1));
}

// Two computers copy before either polls, each at its own clock; then
// `first` polls, then `second`, and everything is delivered.
void copyAtOnce(SyncNet& net, SyncNode& first, int64_t firstMs, const std::string& firstText, SyncNode& second,
                int64_t secondMs, const std::string& secondText) {
  first.clockMs = firstMs;
  second.clockMs = secondMs;
  first.copyText(firstText);
  second.copyText(secondText);
  first.sync->poll();
  second.sync->poll();
  settle(net);
}

// `holder` copies "x" and every peer takes it; `newer` copies "y" at 2000
// and polls, so its item is on its way; before anything is delivered,
// `again` copies "x" once more at 2100; then everything is delivered.
void copyAgainWhileOnItsWay(SyncNet& net, SyncNode& holder, SyncNode& newer, SyncNode& again) {
  copyAt(net, holder, 1000, "x");
  newer.clockMs = 2000;
  newer.copyText("y");
  newer.sync->poll();
  again.clockMs = 2100;
  again.copyText("x");
  settle(net);
}

// `copier` (A or B) copies "<prefix>1".."<prefix>3" and the other takes the
// last; then copier's program restarts, its clock at 5000, the two meet
// again and copier copies "after restart".
void restartThenCopy(SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& copier, const std::string& prefix) {
  SyncNode& other = &copier == &a ? b : a;
  copyThrice(net, copier, 1000, prefix);
  ASSERT_EQ(other.clipboardText(), prefix + "3");
  net.restart(copier);
  copier.clockMs = 5000;
  net.reconnect(a, b);
  settle(net);
  copyAt(net, copier, 5000, "after restart");
}

// `copier` copies "copied" while `late` has its sync off (late's clipboard
// stays as it was); then late's sync comes on and it polls.
void missedWhileOff(SyncNet& net, SyncNode& copier, SyncNode& late) {
  const std::string before = late.clipboardText();
  copyAt(net, copier, 1000, "copied");
  ASSERT_EQ(late.clipboardText(), before);
  setEnabled(late, true);
  late.sync->poll();
  settle(net);
}

// `copier` (A or B) copies "copied" while `late` has its sync off; the link
// drops, late's sync comes on meanwhile, and then the two meet again.
void missedWhileOffAndAway(SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& copier, SyncNode& late) {
  copyAt(net, copier, 1000, "copied");
  net.disconnect(a, b);
  setEnabled(late, true);
  late.sync->poll();
  net.reconnect(a, b);
  settle(net);
}

// `late` copies "made while stopped" at `stoppedMs` while its program is
// stopped (after A copied "x-older" at 1000 and it took it), `other` copies
// "made meanwhile" at `otherMs` unless that is 0, and late's program starts
// again at 5000 and meets A and B (and C, when connected) again.
void copiedWhileStopped(SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& late, int64_t stoppedMs, SyncNode* other = nullptr,
                        int64_t otherMs = 0) {
  copyAt(net, a, 1000, "x-older");
  ASSERT_EQ(late.clipboardText(), "x-older");
  net.restart(late, [&] {
    late.clockMs = stoppedMs;
    late.copyText("made while stopped");
    if (other != nullptr) copyAt(net, *other, otherMs, "made meanwhile");
    late.clockMs = 5000;
  });
  for (SyncNode* peer : {&a, &b}) {
    if (peer != &late) net.reconnect(late, *peer);
  }
  settle(net);
}

// `off` turns its sharing off and copies "copied while off" at `offMs` (its
// poll sees the change then); `on` copies "copied while on" at `onMs`; at
// 5000 `off` turns sharing on again and polls.
void copiedWhileSharingOff(SyncNet& net, SyncNode& off, int64_t offMs, SyncNode& on, int64_t onMs) {
  setEnabled(off, false);
  copyAt(net, off, offMs, "copied while off");
  copyAt(net, on, onMs, "copied while on");
  off.clockMs = 5000;
  setEnabled(off, true);
  off.sync->poll();
  settle(net);
}

// One row: A, B and C with "before A", "before B" and "before C" on their
// clipboards (none for an empty start text) and the given settings; A and B
// are connected, C is connected to no one unless the row connects it.
// Afterwards the three clipboards must hold the given texts.
struct CatchUpCase {
  const char* name;
  ClipboardSettings settingsA;
  ClipboardSettings settingsB;
  std::function<void(SyncNet&, SyncNode& a, SyncNode& b, SyncNode& c)> act;
  std::string clipA;
  std::string clipB;
  std::string clipC = "before C";
  std::string startB = "before B";
  bool tellsCopyTime = true;  // the clipboards tell when a copy was made (the simulated one does)
  bool keeps = true;          // each computer keeps what it held between runs
};

void PrintTo(const CatchUpCase& c, std::ostream* os) { *os << c.name; }

// Which item wins after restarts, with clocks that disagree, and when two
// computers copy at the same moment.
const std::vector<CatchUpCase> kOrderCases = {
    {"the lower id restarts and copies: the higher id takes it", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { restartThenCopy(net, a, b, a, "a"); },
     "after restart", "after restart"},

    {"the higher id restarts and copies: the lower id takes it", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { restartThenCopy(net, a, b, b, "b"); },
     "after restart", "after restart"},

    {"a copy made after a restart while the peer was away wins when they meet", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyThrice(net, a, 1000, "a");
       net.restart(b);
       copyAt(net, b, 9000, "made offline");
       net.reconnect(a, b);
       settle(net);
     },
     "made offline", "made offline"},

    {"a peer's copy made while this computer was away wins over the item it kept", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyThrice(net, a, 1000, "a");
       net.restart(b);  // B's clipboard keeps a3, of unknown age at B's start
       copyAt(net, a, 9000, "made meanwhile");
       b.clockMs = 9500;
       net.reconnect(a, b);
       settle(net);
     },
     "made meanwhile", "made meanwhile"},

    {"the clock stepped back across a restart: the item kept at start learns the peer's count", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyThrice(net, a, 10000, "a");
       net.restart(b);
       b.clockMs = 2000;
       net.reconnect(a, b);
       settle(net);
       copyAt(net, b, 2000, "clock behind");
     },
     "clock behind", "clock behind"},

    {"skewed clocks: a copy made after taking the peer's item wins over it", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       a.clockMs = 100000;  // A's clock runs far ahead of B's
       copyAt(net, a, 100000, "ahead");
       copyAt(net, b, 1000, "behind, but later");
       ASSERT_EQ(a.clipboardText(), "behind, but later");
       copyAt(net, a, 100000, "ahead again");  // A's clock stands still
     },
     "ahead again", "ahead again"},

    {"copies in the same millisecond settle on the greater id", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copyAtOnce(net, a, 5000, "from A", b, 5000, "from B"); },
     "from B", "from B"},

    {"copies a millisecond apart settle on the later one, also from the lower id", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copyAtOnce(net, b, 5000, "from B", a, 5001, "from A"); },
     "from A", "from A"},

    {"copies at the same moment right after a restart settle on one item", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyThrice(net, a, 1000, "a");
       net.restart(a);
       net.reconnect(a, b);
       settle(net);
       copyAtOnce(net, a, 6000, "from A", b, 6000, "from B");
     },
     "from B", "from B"},

    {"an owner may still resend its item after a restart", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyThrice(net, b, 1000, "b");
       net.restart(a);
       net.reconnect(a, b);
       settle(net);
       copyAt(net, a, 7000, "resent");
       const ClipboardStats before = b.sync->stats();
       a.sync->pushTo(b.id);  // the same item again, at its own sequence
       settle(net);
       EXPECT_EQ(b.sync->stats().received, before.received + 1);
       EXPECT_EQ(b.sync->stats().stale, before.stale);
     },
     "resent", "resent"},

    {"three peers: C restarts and copies, A and B take it", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& c) {
       net.connect(a, c);
       net.connect(b, c);
       copyThrice(net, a, 1000, "a");
       copyThrice(net, c, 2000, "c");
       net.restart(c);
       net.reconnect(a, c);
       net.reconnect(b, c);
       settle(net);
       copyAt(net, c, 8000, "after restart");
     },
     "after restart", "after restart", "after restart"},

    // A copy is what the user did: the text held, copied again after the
    // peer's copy, is the newest copy.
    {"A copies the text both hold again after B's copy, before it arrives: A's copy wins", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       // A's poll sees its copy and B's item together.
       copyAgainWhileOnItsWay(net, a, b, a);
     },
     "x", "x"},

    {"the same, A's copy seen before B's item arrives", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       b.clockMs = 1000;
       copyAt(net, a, 1000, "x");
       copyAtOnce(net, b, 2000, "y", a, 2100, "x");
     },
     "x", "x"},

    {"the same with the roles turned: B copies the text both hold again after A's copy", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copyAgainWhileOnItsWay(net, a, a, b); },
     "x", "x"},

    {"the text both hold copied again before B's copy: B's later copy wins", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, a, 1000, "x");
       copyAtOnce(net, a, 2000, "x", b, 2100, "y");
     },
     "y", "y"},

    {"a text taken from the peer, copied again here after the peer's next copy, wins", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAgainWhileOnItsWay(net, b, b, a);  // A holds "x" as B's item
     },
     "x", "x"},

    {"three peers: A and C hold B's text, B copies anew, then A copies the old text again: all hold it", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& c) {
       net.connect(a, c);
       net.connect(b, c);
       copyAgainWhileOnItsWay(net, b, b, a);
     },
     "x", "x", "x"},

    {"three peers: A restarts and copies, B and C take it", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& c) {
       net.connect(a, c);
       net.connect(b, c);
       copyThrice(net, c, 1000, "c");
       net.restart(a);
       net.reconnect(a, b);
       net.reconnect(a, c);
       settle(net);
       copyAt(net, a, 8000, "after restart");
     },
     "after restart", "after restart", "after restart"},

    {"three peers: A and C copy at the same moment, all settle on C's", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& c) {
       net.connect(a, c);
       net.connect(b, c);
       copyThrice(net, b, 1000, "b");
       copyAtOnce(net, a, 8000, "from A", c, 8000, "from C");
     },
     "from C", "from C", "from C"},

    {"three peers: B's clock is behind and it restarted; its copy after hearing from A still wins", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& c) {
       net.connect(a, c);
       net.connect(b, c);
       copyThrice(net, a, 50000, "a");
       net.restart(b);
       b.clockMs = 1000;
       net.reconnect(a, b);
       net.reconnect(b, c);
       settle(net);
       copyAt(net, b, 1000, "from B");
     },
     "from B", "from B", "from B"},
};

// A copy made while a computer's program was not running, or while its
// sharing was off: its place is when it was made (where the clipboard can
// tell), else when the program first saw it; never behind an item made
// before it.
const std::vector<CatchUpCase> kOffCases = {
    {"B copied while its program was stopped: at its start both hold B's copy", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileStopped(net, a, b, b, 3000); },
     "made while stopped", "made while stopped"},

    {"the same where the clipboard cannot tell when: the copy counts from B's start", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileStopped(net, a, b, b, 3000); },
     "made while stopped", "made while stopped", "before C", "before B", false},

    {"A copied while its program was stopped: at its start both hold A's copy", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, b, 900, "b first");
       copiedWhileStopped(net, a, b, a, 3000);
     },
     "made while stopped", "made while stopped"},

    {"three computers: B copied while stopped, all three hold B's copy", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& c) {
       net.connect(a, c);
       net.connect(b, c);
       copyAt(net, a, 1000, "x-older");
       net.restart(b, [&] {
         b.clockMs = 3000;
         b.copyText("made while stopped");
         b.clockMs = 5000;
       });
       net.reconnect(a, b);
       net.reconnect(b, c);
       settle(net);
       EXPECT_EQ(b.sync->stats().received, 0u);
     },
     "made while stopped", "made while stopped", "made while stopped"},

    {"A copied later while B's program was stopped: both hold A's, the later copy", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileStopped(net, a, b, b, 3000, &a, 4000); },
     "made meanwhile", "made meanwhile"},

    {"A copied earlier while B's program was stopped: both hold B's, the later copy", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileStopped(net, a, b, b, 3000, &a, 2000); },
     "made while stopped", "made while stopped"},

    {"where the clipboard cannot tell when, B's copy counts from its start, after A's made meanwhile", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileStopped(net, a, b, b, 3000, &a, 4000); },
     "made while stopped", "made while stopped", "before C", "before B", false},

    {"B restarts with the item it held: it keeps its place, A's copy made meanwhile wins", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, a, 1000, "x-older");
       net.restart(b, [&] { copyAt(net, a, 2000, "made meanwhile"); });
       b.clockMs = 9000;
       net.reconnect(a, b);
       settle(net);
     },
     "made meanwhile", "made meanwhile", "before C", "before B", false},

    {"B restarts with the item it held, A's copy is older still: nothing changes", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, a, 1000, "a older");
       copyAt(net, b, 2000, "b newer");
       net.restart(b);
       b.clockMs = 9000;
       net.reconnect(a, b);
       settle(net);
       EXPECT_EQ(a.sync->stats().sent, 1u);
       EXPECT_EQ(b.sync->stats().sent, 0u) << "after its restart B sends nothing whole";
     },
     "b newer", "b newer", "before C", "before B", false},

    {"nothing kept and no time: what B found at its start is older than any copy", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileStopped(net, a, b, b, 3000); },
     "x-older", "x-older", "before C", "before B", false, false},

    {"B's sharing is off when it copies, A copies later: both hold A's", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileSharingOff(net, b, 1000, a, 3000); },
     "copied while on", "copied while on"},

    {"the same where the clipboard cannot tell when: the poll saw B's copy when it was made", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileSharingOff(net, b, 1000, a, 3000); },
     "copied while on", "copied while on", "before C", "before B", false},

    {"A's sharing is off when it copies, B copies later: both hold B's", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileSharingOff(net, a, 1000, b, 3000); },
     "copied while on", "copied while on", "before C", "before B", false},

    {"B's sharing is off when it copies, after A's copy: both hold B's", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { copiedWhileSharingOff(net, b, 3000, a, 1000); },
     "copied while off", "copied while off", "before C", "before B", false},

    {"three computers: C's sharing is off when it copies, A copies later: all hold A's", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& c) {
       net.connect(a, c);
       net.connect(b, c);
       copiedWhileSharingOff(net, c, 1000, a, 3000);
     },
     "copied while on", "copied while on", "copied while on"},
};

// A computer that missed an item while a sync was off or a link was down.
const std::vector<CatchUpCase> kCatchUpCases = {
    {"B's sync was off when A copied: B's sync comes on and B gets it", on(), off(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { missedWhileOff(net, a, b); },
     "copied", "copied"},

    {"B's sync was off when A copied, B's clipboard empty: B's sync comes on and B gets it", on(), off(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { missedWhileOff(net, a, b); },
     "copied", "copied", "before C", ""},

    {"A's sync was off when B copied: A's sync comes on and A gets it", off(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { missedWhileOff(net, b, a); },
     "copied", "copied"},

    {"A copied while its own sync was off: it goes out when sync comes on", off(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&, SyncNode&) {
       copyAt(net, a, 1000, "held back");
       setEnabled(a, true);
       a.sync->poll();
       settle(net);
     },
     "held back", "held back"},

    {"sync off and on again with nothing new says what is held once, without its data", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, a, 1000, "copied");
       const std::size_t before = net.log().size();
       setEnabled(a, false);
       setEnabled(a, true);
       for (int i = 0; i < 3; ++i) a.sync->poll();
       settle(net);
       const std::vector<std::string> log = net.log();
       EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
                 (std::vector<std::string>{"A>B ClipOffer seq 1000 size 0 " + kText}))
           << "B holds the same item and has nothing to answer";
       EXPECT_EQ(b.sync->stats().received, 1u);
     },
     "copied", "copied"},

    {"A's sync came on while B was offline: A catches up when B connects", off(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { missedWhileOffAndAway(net, a, b, b, a); },
     "copied", "copied"},

    {"B's sync came on while A was offline: B catches up when they reconnect", on(), off(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { missedWhileOffAndAway(net, a, b, a, b); },
     "copied", "copied"},

    {"B's sync came on while offline, B's clipboard empty: B catches up when they reconnect", on(), off(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) { missedWhileOffAndAway(net, a, b, a, b); },
     "copied", "copied", "before C", ""},

    {"B restarts with sync on after missing A's copy: B catches up on connect", on(), off(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, a, 1000, "copied");
       setEnabled(b, true);  // its settings as the next start reads them
       net.restart(b);
       net.reconnect(a, b);
       settle(net);
     },
     "copied", "copied"},

    {"B starts again on an empty clipboard: it gets A's item on connect", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, a, 1000, "copied");
       net.restart(b, [&] { b.sim->place({}); });  // the computer itself restarted: its clipboard is empty
       net.reconnect(a, b);
       settle(net);
     },
     "copied", "copied"},

    {"a link that comes back with both holding the same item sends only what is held, without data", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, a, 1000, "copied");
       b.sync->poll();
       const std::size_t before = net.log().size();
       net.disconnect(a, b);
       net.reconnect(a, b);
       a.sync->poll();
       b.sync->poll();
       settle(net);
       const std::vector<std::string> log = net.log();
       EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
                 (std::vector<std::string>{"A>B ClipOffer seq 1000 size 0 " + kText}));
     },
     "copied", "copied"},

    {"a transfer the link dropped is sent again once the link is back", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       // B holds A's earlier item: nothing newer to say on the new link.
       copyAt(net, a, 500, "earlier");
       a.clockMs = 1000;
       a.copyText(std::string(100000, 'x'));
       a.sync->poll();
       // The link drops after the offer and one chunk.
       int passed = 0;
       net.deliver([&](WireMessage&) { return ++passed <= 2; });
       net.disconnect(a, b);
       ASSERT_EQ(b.clipboardText(), "earlier");
       net.reconnect(a, b);
       settle(net);
       EXPECT_EQ(b.sync->stats().received, 2u);
     },
     std::string(100000, 'x'), std::string(100000, 'x')},

    {"a copy made just before an older item arrives stays, and goes out", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       a.clockMs = 1000;
       a.copyText("older");
       a.sync->poll();  // on its way to B
       b.clockMs = 2000;
       b.copyText("newer");  // before B's next poll
       settle(net);
     },
     "newer", "newer"},

    {"B's sync comes on holding A's item at a lower count: A tells its count, and B's next copy wins", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode&) {
       copyAt(net, a, 10000, "kept");
       setEnabled(b, false);
       net.restart(b);  // nothing kept: the item found at start is of unknown age
       net.reconnect(a, b);
       settle(net);
       b.clockMs = 2000;  // behind A's
       setEnabled(b, true);
       b.sync->poll();
       settle(net);
       copyAt(net, b, 2000, "clock behind");
     },
     "clock behind", "clock behind", "before C", "before B", false, false},

    {"three peers: C's sync comes on after A and B copied, C gets the newest", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b, SyncNode& c) {
       c.sync->setSettings(off());
       net.connect(a, c);
       net.connect(b, c);
       copyAt(net, a, 1000, "from A");
       copyAt(net, b, 2000, "from B");
       ASSERT_EQ(c.clipboardText(), "before C");
       setEnabled(c, true);
       c.sync->poll();
       settle(net);
     },
     "from B", "from B", "from B"},
};

class ClipboardSyncOrder : public ::testing::TestWithParam<CatchUpCase> {};
class ClipboardSyncWhileOff : public ::testing::TestWithParam<CatchUpCase> {};
class ClipboardSyncCatchUp : public ::testing::TestWithParam<CatchUpCase> {};

void runCase(const CatchUpCase& c) {
  SyncNet net;
  SyncNode& a = net.add(kA, c.settingsA, "before A", c.tellsCopyTime);
  SyncNode& b = net.add(kB, c.settingsB, c.startB, c.tellsCopyTime);
  SyncNode& cc = net.add(kC, on(), "before C", c.tellsCopyTime);
  for (SyncNode* node : {&a, &b, &cc}) node->keeps = c.keeps;
  net.connect(a, b);
  c.act(net, a, b, cc);
  settle(net);
  EXPECT_EQ(a.clipboardText(), c.clipA);
  EXPECT_EQ(b.clipboardText(), c.clipB);
  EXPECT_EQ(cc.clipboardText(), c.clipC);
  showWireOnFailure(net);
}

TEST_P(ClipboardSyncOrder, Case) { runCase(GetParam()); }
TEST_P(ClipboardSyncWhileOff, Case) { runCase(GetParam()); }
TEST_P(ClipboardSyncCatchUp, Case) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<CatchUpCase>& row) { return caseName(row.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncWhileOff, ::testing::ValuesIn(kOffCases),
                         [](const ::testing::TestParamInfo<CatchUpCase>& row) { return caseName(row.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncCatchUp, ::testing::ValuesIn(kCatchUpCases),
                         [](const ::testing::TestParamInfo<CatchUpCase>& row) { return caseName(row.param.name); });

// When sync comes on, an item too large to send is told without its data
// (its place still orders the peer's later copies); the peer's answer asks
// for it once, and it is refused once more, not at every poll.
TEST(ClipboardSyncCatchUpLimits, AnItemTooLargeToSendIsTriedOnceWhenSyncComesOn) {
  SyncNet net;
  ClipboardSettings small = on();
  small.maxBytes = 10;
  SyncNode& a = net.add(kA, small);
  SyncNode& b = net.add(kB);
  net.connect(a, b);
  copyAt(net, a, 1000, "far too long to send");
  EXPECT_EQ(a.sync->stats().rejected, 1u);
  setEnabled(a, false);
  setEnabled(a, true);
  for (int i = 0; i < 3; ++i) {
    a.sync->poll();
    settle(net);
  }
  EXPECT_EQ(a.sync->stats().rejected, 2u);
  EXPECT_EQ(a.sync->stats().sent, 0u);
  EXPECT_EQ(net.pending(), 0u);
}

// The sequences themselves, as they go over the wire.
TEST(ClipboardSyncSequence, ClockForCopiesAndTheItemFoundAtStartIsNotSent) {
  SyncNet net;
  SyncNode& a = net.add(kA, on(), "found at start");
  SyncNode& b = net.add(kB, on());
  net.connect(a, b);
  a.clockMs = 1'700'000'000'000;
  a.sync->poll();  // what was there at start, nothing kept: of unknown age, not sent as a copy
  a.copyText("one");
  a.sync->poll();  // a copy: the clock
  a.copyText("two");
  a.sync->poll();  // the same millisecond: one more
  a.clockMs = 1'700'000'000'000 - 3'600'000;
  a.copyText("three");
  a.sync->poll();  // the clock stepped back (by less than a day): never below the count
  net.deliver();
  EXPECT_EQ(net.log(), (std::vector<std::string>{
                           "A>B ClipOffer seq 1700000000000 size 3 " + kText, "A>B ClipChunk 0+3",
                           "A>B ClipOffer seq 1700000000001 size 3 " + kText, "A>B ClipChunk 0+3",
                           "A>B ClipOffer seq 1700000000002 size 5 " + kText, "A>B ClipChunk 0+5"}));
}

// A place in the order that no clock reads: offered by a faulty or hostile
// peer (with data or without, as an answer to the connect's offer), or kept
// by an earlier version. Taken, it would keep later copies behind it for
// good (at the top of the range).
enum class FarAheadFrom { AnswerWithoutData, ItemWithData, KeptFile };

struct FarAheadCase {
  std::string name;
  uint64_t sequence;
  FarAheadFrom from;
};

void PrintTo(const FarAheadCase& c, std::ostream* os) { *os << c.name; }

constexpr int64_t kNowMs = 1'700'000'000'000;
constexpr uint64_t kDayMs = 24ull * 60 * 60 * 1000;
// A faulty peer whose id sorts after every other, so ties go its way.
const std::string kFaulty = "ffffffff00000000000000000000000f";

std::vector<FarAheadCase> farAheadCases() {
  const uint64_t limit = uint64_t{1} << 53;
  const std::pair<const char*, uint64_t> values[] = {
      {"the top of the range", UINT64_MAX},
      {"2 to the 63 less 1", (uint64_t{1} << 63) - 1},
      {"the first place no clock reads", limit},
      {"just below that", limit - 1},
      {"two below that", limit - 2},
      {"a second below that", limit - 1000},
      {"just beyond this clock and 2 to the 52", static_cast<uint64_t>(kNowMs) + (uint64_t{1} << 52) + 1}};
  const std::pair<const char*, FarAheadFrom> sources[] = {{"answered without data", FarAheadFrom::AnswerWithoutData},
                                                           {"an item with data", FarAheadFrom::ItemWithData},
                                                           {"in the kept file", FarAheadFrom::KeptFile}};
  std::vector<FarAheadCase> cases;
  for (const auto& [source, from] : sources) {
    for (const auto& [value, sequence] : values) cases.push_back({std::string(value) + " " + source, sequence, from});
  }
  return cases;
}

class ClipboardSyncFarAhead : public ::testing::TestWithParam<FarAheadCase> {};

TEST_P(ClipboardSyncFarAhead, LaterCopiesStillWinEverywhere) {
  const FarAheadCase& c = GetParam();
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  SyncNode& cc = net.add(kC);  // away until the end
  for (SyncNode* node : {&a, &b, &cc}) node->clockMs = kNowMs;
  net.connect(a, b);
  copyAt(net, a, kNowMs, "held");
  ASSERT_EQ(b.clipboardText(), "held");
  switch (c.from) {
    case FarAheadFrom::AnswerWithoutData:
      net.injectText(kFaulty, kA, "held", c.sequence, false);
      break;
    case FarAheadFrom::ItemWithData:
      net.injectText(kFaulty, kA, "faulty", c.sequence, true);
      break;
    case FarAheadFrom::KeptFile:
      a.setKept(SyncNode::Kept{testing::textItemId("held"), c.sequence, kFaulty});
      net.restart(a);
      net.reconnect(a, b);
      break;
  }
  settle(net);
  EXPECT_EQ(a.clipboardText(), "held");

  // B copies, then A a second later: A's copy wins, though B's id sorts after.
  copyAt(net, b, kNowMs + 1000, "from B");
  copyAt(net, a, kNowMs + 2000, "from A");
  EXPECT_EQ(b.clipboardText(), "from A");
  // C, away meanwhile, copies later still: it wins when it is back.
  cc.clockMs = kNowMs + 3000;
  cc.copyText("from C");
  cc.sync->poll();
  a.clockMs = kNowMs + 3000;
  b.clockMs = kNowMs + 3000;
  net.connect(a, cc);
  net.connect(b, cc);
  net.reconnect(a, cc);
  net.reconnect(b, cc);
  settle(net);
  EXPECT_EQ(a.clipboardText(), "from C");
  EXPECT_EQ(b.clipboardText(), "from C");
  // And after A's program restarts, its next copy wins at both.
  net.restart(a);
  net.reconnect(a, b);
  net.reconnect(a, cc);
  settle(net);
  copyAt(net, a, kNowMs + 4000, "after the restart");
  EXPECT_EQ(b.clipboardText(), "after the restart");
  EXPECT_EQ(cc.clipboardText(), "after the restart");

  // Nothing the three sent was more than a day ahead of their clocks.
  for (const std::string& line : net.log()) {
    const std::size_t at = line.find(" seq ");
    if (at == std::string::npos) continue;
    EXPECT_LE(std::stoull(line.substr(at + 5)), static_cast<uint64_t>(kNowMs + 4000) + kDayMs) << line;
  }
  showWireOnFailure(net);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncFarAhead, ::testing::ValuesIn(farAheadCases()),
                         [](const ::testing::TestParamInfo<FarAheadCase>& row) { return caseName(row.param.name.c_str()); });

// A peer that keeps offering places no clock gives is refused every time;
// its chunks complete nothing, and the log says so once.
TEST(ClipboardSyncFarAheadLimits, RefusedEveryTimeAndLoggedOnce) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  a.clockMs = kNowMs;
  copyAt(net, a, kNowMs, "held");
  test::LogWatch watch;
  for (int i = 0; i < 3; ++i) {
    net.injectText(kFaulty, kA, "faulty", (uint64_t{1} << 53) - 1 - static_cast<uint64_t>(i), true);
    settle(net);
  }
  EXPECT_EQ(a.clipboardText(), "held");
  EXPECT_EQ(a.sync->stats().rejected, 3u);
  EXPECT_EQ(a.sync->stats().received, 0u);
  EXPECT_EQ(a.sync->stats().lastEvent, "ignored an item placed beyond any clock from ffffffff");
  EXPECT_EQ(watch.count("ignored an item placed beyond any clock from ffffffff", "clipboard"), 1) << watch.dump();
}

// A place far ahead, but not beyond what is taken, moves on with time like
// any lead: hours later copies still go both ways between computers whose
// clocks agree.
TEST(ClipboardSyncFarAheadLimits, AFarLeadTakenKeepsSharingForHours) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  for (SyncNode* node : {&a, &b}) node->clockMs = kNowMs;
  net.connect(a, b);
  const uint64_t far = static_cast<uint64_t>(kNowMs) + (uint64_t{1} << 52) - 60'000;
  net.injectText(kFaulty, kA, "faulty", far, true);
  settle(net);
  ASSERT_EQ(b.clipboardText(), "faulty");
  int64_t at = kNowMs;
  for (int i = 0; i < 6; ++i) {
    at += 2 * 3'600'000;
    a.clockMs = at;
    b.clockMs = at;
    SyncNode& copier = i % 2 == 0 ? a : b;
    SyncNode& other = i % 2 == 0 ? b : a;
    copyAt(net, copier, at, "copy " + std::to_string(i));
    EXPECT_EQ(other.clipboardText(), "copy " + std::to_string(i)) << (i * 2 + 2) << " h later";
  }
  EXPECT_EQ(a.sync->stats().rejected + b.sync->stats().rejected, 0u);
  showWireOnFailure(net);
}

// What current peers send still works: a place up to a day ahead of this
// clock (clocks that disagree) is taken, and the copy made after it wins.
TEST(ClipboardSyncFarAheadLimits, AClockUpToADayAheadIsTakenAndTheNextCopyWins) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  b.clockMs = kNowMs;
  net.connect(a, b);
  copyAt(net, a, kNowMs, "held");
  copyAt(net, b, kNowMs + static_cast<int64_t>(kDayMs) - 1000, "from B, its clock a day ahead");
  EXPECT_EQ(a.clipboardText(), "from B, its clock a day ahead");
  copyAt(net, a, kNowMs + 1000, "from A, later");
  EXPECT_EQ(b.clipboardText(), "from A, later");
  EXPECT_EQ(a.sync->stats().rejected, 0u);
}

// B's clock runs ahead of A's; B copies 70 kB and its item is on its way to
// A. What A's user copies once B's offer was heard at A is the later copy,
// whatever B's clock said, also when the rest of B's item arrives after it;
// a copy made on A before the offer arrived is judged by the clocks.
enum class HeardAs { OfferAndFirstChunk, ToldWithoutData, NotYet };

struct HeardCase {
  std::string name;
  int64_t aheadMs;  // how far B's clock runs ahead of A's
  HeardAs heard;    // what of B's item reached A before A's copy
};

void PrintTo(const HeardCase& c, std::ostream* os) { *os << c.name; }

std::vector<HeardCase> heardCases() {
  std::vector<HeardCase> cases;
  for (const int64_t ahead : {int64_t{3000}, int64_t{60000}}) {
    const std::string clock = "B " + std::to_string(ahead / 1000) + " s ahead, ";
    cases.push_back({clock + "the offer and first chunk heard", ahead, HeardAs::OfferAndFirstChunk});
    cases.push_back({clock + "told without its data", ahead, HeardAs::ToldWithoutData});
    cases.push_back({clock + "copied before the offer arrived", ahead, HeardAs::NotYet});
  }
  return cases;
}

class ClipboardSyncHeardOffer : public ::testing::TestWithParam<HeardCase> {};

TEST_P(ClipboardSyncHeardOffer, ACopyMadeAfterTheOfferWasHeardIsTheLater) {
  const HeardCase& c = GetParam();
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  a.clockMs = kNowMs;
  b.clockMs = kNowMs + c.aheadMs;
  const std::string large(70000, 'y');
  // Everything B sends after what A is to have heard is held on the way.
  std::vector<WireMessage> held;
  const auto holdAfter = [&held](int passed) {
    return [&held, passed](WireMessage& m) mutable {
      if (m.from == kB && passed-- <= 0) {
        held.push_back(m);
        return false;
      }
      return true;
    };
  };
  if (c.heard == HeardAs::ToldWithoutData) {
    // B copies while the two are apart; they are linked while B's sync is
    // off, and once it comes on B tells A what it holds, and A's answer
    // asks for B's item.
    b.copyText(large);
    b.sync->poll();
    net.connect(a, b);
    setEnabled(b, false);
    setEnabled(b, true);
    b.sync->poll();
    net.deliver(holdAfter(1));
    ASSERT_TRUE(!held.empty() && testing::describe(held.front().message).rfind("ClipOffer", 0) == 0)
        << "B's item not asked for";
  } else {
    net.connect(a, b);
    if (c.heard == HeardAs::NotYet) {
      a.clockMs = kNowMs - 100;
      a.copyText("x");
      a.clockMs = kNowMs;
    }
    b.copyText(large);
    b.sync->poll();
    // The copy made before (NotYet) is read by the poll the offer asks for.
    net.deliver(holdAfter(2));
  }
  if (c.heard != HeardAs::NotYet) {
    a.clockMs = kNowMs + 500;
    a.copyText("x");
  }
  a.sync->poll();
  for (WireMessage& m : held) net.inject(m.from, m.to, std::move(m.message));
  settle(net);
  a.sync->poll();
  b.sync->poll();
  settle(net);
  const std::string wins = c.heard == HeardAs::NotYet ? large : "x";
  EXPECT_TRUE(a.clipboardText() == wins) << "A holds " << a.clipboardText().substr(0, 20);
  EXPECT_TRUE(b.clipboardText() == wins) << "B holds " << b.clipboardText().substr(0, 20);
  showWireOnFailure(net);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncHeardOffer, ::testing::ValuesIn(heardCases()),
                         [](const ::testing::TestParamInfo<HeardCase>& row) {
                           return caseName(row.param.name.c_str());
                         });

// An offer is answered with our item only when ours is the newer (a higher
// place, or at one place the id that sorts higher), the same judgement on
// both sides, so two peers cannot keep answering each other.
TEST(ClipboardSyncAnswer, EqualPlacesAreSettledAlikeAndNotAnsweredBack) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  SyncNode& c = net.add(kC);
  net.connect(a, b);
  net.connect(a, c);
  // B holds its own item at 5000; A holds C's at 5000 (C is not linked to B).
  net.connect(b, c);
  b.clockMs = 5000;
  b.copyText("from B");
  b.sync->poll();
  net.deliver([](WireMessage&) { return false; });
  net.disconnect(b, c);
  c.clockMs = 5000;
  c.copyText("from C");
  c.sync->poll();
  net.deliver();
  ASSERT_EQ(a.clipboardText(), "from C");
  const std::size_t before = net.log().size();
  // A's focus push to B: at the same place the item whose id sorts higher
  // wins, as at every computer (C's, here), and B does not answer.
  a.sync->pushTo(b.id);
  net.deliver();
  EXPECT_EQ(net.log().size(), before + 2);
  EXPECT_EQ(b.sync->stats().stale, 0u);
  EXPECT_EQ(b.clipboardText(), "from C");
}

// An item too large for B: each offer of B's is answered once, and nothing
// answers the refused item, so the two do not go on; once B's limit grows,
// B says again what it holds and A's answer is taken.
TEST(ClipboardSyncAnswer, AnOfferOurItemCannotSettleIsAnsweredOnceUntilTheLimitGrows) {
  SyncNet net;
  ClipboardSettings small = on();
  small.maxBytes = 10;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB, small, "old");
  net.connect(a, b);
  copyAt(net, a, 1000, "far too long for B");
  EXPECT_EQ(b.sync->stats().rejected, 1u);
  // B's sync goes off and on again: B says what it holds, A answers with
  // its item, too large for B again. More polls change nothing.
  setEnabled(b, false);
  setEnabled(b, true);
  for (int i = 0; i < 3; ++i) {
    a.sync->poll();
    b.sync->poll();
    settle(net);
  }
  EXPECT_EQ(a.sync->stats().sent, 2u);
  EXPECT_EQ(b.sync->stats().rejected, 2u);
  EXPECT_EQ(b.clipboardText(), "old");
  // A larger limit that still refuses it asks for nothing.
  ClipboardSettings larger = b.sync->settings();
  larger.maxBytes = 12;
  b.sync->setSettings(larger);
  b.sync->poll();
  settle(net);
  EXPECT_EQ(a.sync->stats().sent, 3u) << "asked once more, since the item was refused";
  b.sync->setSettings(larger);
  b.sync->poll();
  settle(net);
  EXPECT_EQ(a.sync->stats().sent, 3u);
  // Large enough: the item comes.
  larger.maxBytes = 1000;
  b.sync->setSettings(larger);
  b.sync->poll();
  settle(net);
  EXPECT_EQ(a.sync->stats().sent, 4u);
  EXPECT_EQ(b.clipboardText(), "far too long for B");
  showWireOnFailure(net);
}

// Images turned on at B: an image A holds, refused while they were off,
// comes without a new copy.
TEST(ClipboardSyncAnswer, AnImageRefusedWhileImagesWereOffComesOnceTheyAreOn) {
  SyncNet net;
  ClipboardSettings noImages = on();
  noImages.images = false;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB, noImages, "old");
  net.connect(a, b);
  a.clockMs = 1000;
  a.copyImage(4, 3, 0x40);
  a.sync->poll();
  settle(net);
  ASSERT_EQ(b.sync->stats().rejected, 1u);
  ASSERT_EQ(b.clipboardText(), "old");
  ClipboardSettings images = b.sync->settings();
  images.images = true;
  b.sync->setSettings(images);
  b.sync->poll();
  settle(net);
  ASSERT_TRUE(b.clipboardItem().has_value());
  EXPECT_EQ(b.clipboardItem()->mime, std::string(kClipboardImageMime));
  showWireOnFailure(net);
}

TEST(ClipboardSyncAnswer, TheSameItemAgainTakesTheCountWithoutAWrite) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  b.keeps = false;  // a program started anew on a new data folder, say
  net.connect(a, b);
  copyAt(net, a, 1000, "kept");
  net.restart(b);
  const uint64_t writesBefore = b.sim->sequenceNumber();
  net.reconnect(a, b);
  settle(net);
  // B said what it found at start, of unknown age; A answered that it holds
  // the same text at its count: B took the count (its next copy wins at A)
  // without writing, and nothing was sent with data.
  EXPECT_EQ(b.sim->sequenceNumber(), writesBefore);
  EXPECT_EQ(a.sync->stats().sent, 1u);
  copyAt(net, b, 500, "B's clock is behind");
  EXPECT_EQ(a.clipboardText(), "B's clock is behind");
}

// Two computers dialled each other at once: the session moved to the second
// connection without ending, and the first one, closed by the peer, took
// B's answer with it. Told of the move, each says what it holds again, and
// B's newer item still arrives.
TEST(ClipboardSyncAnswer, AnAnswerLostWithAReplacedConnectionIsGivenAgain) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  net.connect(a, b);
  copyAt(net, a, 1000, "held");
  net.disconnect(a, b);
  copyAt(net, b, 2000, "from B");
  net.reconnect(a, b);
  net.deliver([&](WireMessage& m) { return m.from != b.id || m.message.type != MsgType::ClipChunk; });
  ASSERT_EQ(a.clipboardText(), "held");
  a.sync->onPeerConnected(b.id);
  b.sync->onPeerConnected(a.id);
  settle(net);
  EXPECT_EQ(a.clipboardText(), "from B");
  showWireOnFailure(net);
}

}  // namespace
}  // namespace zorvane::core::clipboard_catch_up
