#pragma once
// What a person does with two windows, in the steps the system tests share:
// pairing through both windows, and seeing the other computer online or
// offline. Each returns an AssertionResult that says what went wrong and
// keeps the pictures of both windows when it does.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/system/computer.h"

namespace zorvane::test {

// The pairing code the window shows now (read off its picture), if any.
std::optional<std::string> shownPairingCode(Computer& pc);
// The codes the agent logged for confirmation, in order (the cross-check of
// what the window shows), and the last of them.
std::vector<std::string> loggedPairingCodes(const Computer& pc);
std::optional<std::string> loggedPairingCode(const Computer& pc);

// The waits on a pairing last as long as it moves on (a new pairing step in
// either agent's log, or a change in what either window shows of it) and
// end once nothing has moved on for a minute, or after six minutes in all:
// on a loaded machine the whole pairing takes well over a minute, and may
// outlast the two minutes "Allow pairing" stays on. While they wait, a
// window that shows "Allow pairing" off again gets it turned on again, as
// its user would.

// Both windows on their Computers page, "Allow pairing" on in both, until
// both show a pairing request; the code each shows (read off its picture).
struct ShownCodes {
  std::string a, b;
};
::testing::AssertionResult openPairing(Computer& a, Computer& b, ShownCodes& codes);
// "Codes match" in both windows.
::testing::AssertionResult confirmPairing(Computer& a, Computer& b);

// Pairing as the first step of a test about something else: both windows
// on their Computers page with pairing on; once both show the same code and
// it has held for a second, "Codes match" in both, again if a new code
// comes up, until both show the other online. The tests of pairing
// itself use openPairing and confirmPairing and hold the codes to more.
::testing::AssertionResult pairThroughWindows(Computer& a, Computer& b);

// Both programs started, then paired through their windows as above.
::testing::AssertionResult startAndPair(Computer& a, Computer& b);
// As startAndPair, and then each shows the other online (15 s each).
::testing::AssertionResult startPairedAndOnline(Computer& a, Computer& b);

// Every two of the computers paired through their windows, as the people
// at them would: all turn pairing on; then for each two, each reads the
// code on its request card for the other (both must be the same) and
// confirms there.
::testing::AssertionResult pairAll(const std::vector<Computer*>& pcs);

// The pairing request card on pc's Computers page for the computer named
// `of`: the code it shows (read off its picture), and "Codes match" clicked
// on it (false when the card or its button is not shown).
std::optional<std::string> requestCode(Computer& pc, const std::string& of);
bool confirmRequest(Computer& pc, const std::string& of);

// The Computers page of pc shows other as a trusted computer that is
// online: its card offers "Switch to <other>" (drawn only for an online
// trusted computer), within timeout.
::testing::AssertionResult showsOnline(Computer& pc, const Computer& other, std::chrono::milliseconds timeout);
// The card of other shows "Offline" and no longer offers the switch.
::testing::AssertionResult showsOffline(Computer& pc, const Computer& other, std::chrono::milliseconds timeout);

// Whether the peers file of pc holds other (matched by display name).
bool storesPeer(const Computer& pc, const Computer& other);

}  // namespace zorvane::test
