// Keyboard and mouse between two computers, as a person uses them: control
// handed to PC B through PC A's window, then what the person types and
// moves on PC A (played into A's simulated hooks) is what PC B injects,
// exactly and in order; control comes back, and PC B is left with no key or
// button held, also when PC A dies while a key is held.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/support/system/flows.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// What a person does on PC A while it controls PC B: letters, Shift with a
// letter, Enter, an extended key (left arrow), a click, a right click held
// over a movement, a notch of the wheel each way, a few movements and one
// to a point of the screen (an absolute device's, a pen's or a VM's).
const std::vector<std::string> kTyped = {
    "key down scan 0x23", "key up scan 0x23",                          // h
    "key down scan 0x17", "key up scan 0x17",                          // i
    "key down scan 0x2A", "key down scan 0x1E", "key up scan 0x1E",    // Shift+a
    "key up scan 0x2A",   "key down scan 0x1C", "key up scan 0x1C",    // Enter
    "key down scan 0xE04B", "key up scan 0xE04B",                      // left arrow
    "move 40 -12",        "move 3 5",
    "move-to 1000 500",
    "button down left",   "button up left",
    "button down right",  "move -7 9", "button up right",
    "wheel -120",         "wheel 120",
    "move 25 0",
};

bool isMove(const std::string& event) { return event.rfind("move ", 0) == 0; }

// While PC B has control PC A's cursor stays where it was: the middle of
// the sample's 1920 x 1080 screen, where the simulated cursor starts (no
// line moved it before). A movement to a point is sent as the way from there.
constexpr long kLockedX = 960;
constexpr long kLockedY = 540;

// What PC A sends for the lines played into its hooks: each movement to a
// point as the relative movement from the locked cursor.
std::vector<std::string> asSentByA(const std::vector<std::string>& played) {
  std::vector<std::string> out;
  for (const std::string& e : played) {
    if (e.rfind("move-to ", 0) != 0) {
      out.push_back(e);
      continue;
    }
    std::istringstream words(e.substr(8));
    long x = 0, y = 0;
    words >> x >> y;
    out.push_back("move " + std::to_string(x - kLockedX) + " " + std::to_string(y - kLockedY));
  }
  return out;
}

// The lines that compare one to one (keys, buttons, wheel), in order.
std::vector<std::string> withoutMoves(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out), [](const std::string& e) { return !isMove(e); });
  return out;
}

// The sum of the relative movements.
std::pair<long, long> movedBy(const std::vector<std::string>& events) {
  long dx = 0, dy = 0;
  for (const std::string& e : events) {
    if (!isMove(e)) continue;
    std::istringstream words(e.substr(5));
    long x = 0, y = 0;
    words >> x >> y;
    dx += x, dy += y;
  }
  return {dx, dy};
}

// The events with each run of movements between two other events added up
// into one line: A merges the movements of a few milliseconds into one, so
// B's lines compare this way, exactly and in order; a movement that lands
// on the wrong side of a button (a drag that became a click and a move)
// shows here.
std::vector<std::string> withMovesMerged(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  std::vector<std::string> run;
  auto close = [&] {
    const auto [dx, dy] = movedBy(run);
    if (dx != 0 || dy != 0) out.push_back("move " + std::to_string(dx) + " " + std::to_string(dy));
    run.clear();
  };
  for (const std::string& e : events) {
    if (isMove(e)) {
      run.push_back(e);
    } else {
      close();
      out.push_back(e);
    }
  }
  close();
  return out;
}

// The keys and buttons pressed and not released, after all the events.
std::vector<std::string> stillDown(const std::vector<std::string>& events) {
  std::vector<std::string> down;
  for (const std::string& e : events) {
    for (const char* kind : {"key ", "button "}) {
      if (e.rfind(kind, 0) != 0) continue;
      std::string what = e;
      const bool press = what.find(" down ") != std::string::npos;
      what.replace(what.find(press ? " down " : " up "), press ? 6 : 4, " ");
      const auto it = std::find(down.begin(), down.end(), what);
      if (press && it == down.end()) down.push_back(what);
      if (!press && it != down.end()) down.erase(it);
    }
  }
  return down;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

using SystemControl = TwoComputers;

TEST_F(SystemControl, TypingOnAArrivesOnBInOrderAndNothingStaysHeld) {
  Computer& a = pc(0);
  Computer& b = pc(1);
  ASSERT_TRUE(startPairedAndOnline(a, b));

  // Control to PC B through PC A's window.
  ASSERT_TRUE(a.clickText("Switch to PC B", kButton)) << a.failure();
  ASSERT_TRUE(a.waitForText("Return control here", kButton, kOutcomeWait)) << a.failure();
  a.keepShot("controlling");
  const std::size_t before = b.injected().size();
  ASSERT_TRUE(a.play(kTyped)) << a.failure();
  const std::vector<std::string> sent = asSentByA(kTyped);
  const std::vector<std::string> expected = withoutMoves(sent);
  std::vector<std::string> got;
  waitFor(
      [&] {
        const std::vector<std::string> all = b.injected();
        got.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
        return withoutMoves(got).size() >= expected.size() && movedBy(got) == movedBy(sent);
      },
      kOutcomeWait, 50ms);
  EXPECT_EQ(withMovesMerged(got), withMovesMerged(sent)) << "PC B injected:\n" << joined(got);

  // Control back through PC A's window.
  ASSERT_TRUE(a.clickText("Return control here", kButton)) << a.failure();
  ASSERT_TRUE(a.waitForText("Switch to PC B", kButton, kOutcomeWait)) << a.failure();
  EXPECT_TRUE(stillDown(b.injected()).empty()) << "held on PC B:\n" << joined(stillDown(b.injected()));
  // Typed now, the keys stay on PC A.
  const std::size_t afterReturn = b.injected().size();
  ASSERT_TRUE(a.play({"key down scan 0x23", "key up scan 0x23"}));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(b.injected().size(), afterReturn) << "PC B still gets PC A's keys";
}

TEST_F(SystemControl, AKeyHeldWhenAIsKilledIsReleasedOnB) {
  Computer& a = pc(0);
  Computer& b = pc(1);
  ASSERT_TRUE(startPairedAndOnline(a, b));
  ASSERT_TRUE(a.clickText("Switch to PC B", kButton)) << a.failure();
  ASSERT_TRUE(a.waitForText("Return control here", kButton, kOutcomeWait)) << a.failure();

  // Shift and a mouse button held on PC A, and PC A dies.
  ASSERT_TRUE(a.play({"key down scan 0x2A", "button down left"}));
  ASSERT_TRUE(waitFor(
      [&] {
        const std::vector<std::string> held = stillDown(b.injected());
        return std::find(held.begin(), held.end(), "key scan 0x2A") != held.end() &&
               std::find(held.begin(), held.end(), "button left") != held.end();
      },
      kOutcomeWait, 50ms))
      << "PC B injected:\n" << joined(b.injected());
  a.signal(SIGKILL);
  a.waitForEnd(kOutcomeWait);
  EXPECT_TRUE(waitFor([&] { return stillDown(b.injected()).empty(); }, kOutcomeWait, 50ms))
      << "held on PC B after PC A died:\n" << joined(stillDown(b.injected()));
  EXPECT_TRUE(showsOffline(b, a, kOutcomeWait));
}

}  // namespace
}  // namespace zorvane::test
