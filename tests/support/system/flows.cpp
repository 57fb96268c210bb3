#include "tests/support/system/flows.h"

#include <array>
#include <cstdio>
#include <functional>
#include <regex>
#include <thread>

#include "tests/support/agent_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

::testing::AssertionResult failed(Computer& a, Computer& b, const std::string& what) {
  a.keepShot("failed");
  b.keepShot("failed");
  return ::testing::AssertionFailure() << what << "\n" << a.failure() << "\n" << b.failure();
}

// A pairing has no set length: on a loaded machine each of its steps
// (discovery, the handshake, the code shown, each confirmation, the paired
// session's Hello, the window drawing it) comes late, and the whole takes
// as long as its steps together, well over a minute beside a hundred busy
// processes. So a wait on it goes on while the steps come and ends when
// none has come for kPairingStall; kPairingMost ends a run whose steps go
// round and round without it ever pairing.
constexpr std::chrono::seconds kPairingStall{60};
constexpr std::chrono::minutes kPairingMost{6};

constexpr char kAllowPairing[] = "Allow pairing (2 min)";

// The lines an agent logs as a pairing moves on: pairing allowed, a
// request with its code, paired (or trusted again), the session connected.
bool pairingStep(const AgentLogEntry& entry) {
  static const char* const kSteps[] = {"pairing mode on",   "pairing request from",       "confirm code",
                                       "paired with",       "trusts this computer again", "connected to"};
  for (const char* step : kSteps) {
    if (entry.message.rfind(step, 0) == 0 || entry.message.find(" " + std::string(step)) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// How far two computers' pairing has come, as their agents' logs and their
// windows show it: a new step in either log, or a change in what the
// windows show (a code that comes up, changes or goes, the other computer
// shown online).
class PairingSteps {
 public:
  PairingSteps(const Computer& a, const Computer& b) : pcs_{&a, &b} {
    for (std::size_t i = 0; i < pcs_.size(); ++i) seen_[i] = steps(*pcs_[i]).size();
  }

  // Looks at the logs again, with what the windows show now (any text that
  // changes when they do); false once nothing has moved on for
  // kPairingStall, or the pairing has gone on for kPairingMost.
  bool advancing(const std::string& windows) {
    const auto now = std::chrono::steady_clock::now();
    bool moved = false;
    for (std::size_t i = 0; i < pcs_.size(); ++i) {
      const std::vector<AgentLogEntry> logged = steps(*pcs_[i]);
      if (logged.size() == seen_[i]) continue;
      if (logged.size() > seen_[i]) last_ = pcs_[i]->name() + " logged \"" + logged.back().message + "\"";
      seen_[i] = logged.size();
      moved = true;
    }
    if (windows != windows_) {
      windows_ = windows;
      last_ = "the windows showed " + windows;
      moved = true;
    }
    if (moved) lastStep_ = now;
    return now - lastStep_ < kPairingStall && now - start_ < kPairingMost;
  }

  // Why the wait ended, for the failure message.
  std::string story() const {
    const auto now = std::chrono::steady_clock::now();
    const auto seconds = [](auto d) {
      return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    };
    std::string why = now - start_ >= kPairingMost
                          ? "still not done after " + seconds(now - start_) + " s"
                          : "no step for " + seconds(now - lastStep_) + " s, after " + seconds(now - start_) + " s";
    return why + "; the last step: " + (last_.empty() ? "none" : last_);
  }

 private:
  static std::vector<AgentLogEntry> steps(const Computer& pc) {
    std::vector<AgentLogEntry> all = readAgentLog(pc.dataDir() / "logs" / "agent.jsonl");
    std::erase_if(all, [](const AgentLogEntry& entry) { return !pairingStep(entry); });
    return all;
  }

  std::array<const Computer*, 2> pcs_;
  std::array<std::size_t, 2> seen_{};
  std::string windows_;
  std::string last_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastStep_ = start_;
};

// "Allow pairing" stays on for two minutes, and on a loaded machine a
// pairing can take longer: the window closes before the codes are
// confirmed, its switch shows off again and the agent ends the unpaired
// session ("session with ... ended: pairing window closed"). A person turns
// it on again and goes on; so does the test, on the computers it pairs. The
// switch is looked at every few seconds, and at once after the agent logged
// the window closed (then also when the page shows no switch, scrolled
// away under cards: setSwitch finds it).
class PairingAllowed {
 public:
  PairingAllowed(Computer& a, Computer& b) : watches_{Watch{&a}, Watch{&b}} {
    for (Watch& w : watches_) w.closedSeen = closedWindows(*w.pc);
  }

  // Looks again, and turns "Allow pairing" on where it is off.
  void keepOn() {
    const auto now = std::chrono::steady_clock::now();
    for (Watch& w : watches_) {
      const std::size_t closed = closedWindows(*w.pc);
      const bool logged = closed > w.closedSeen;
      if (!logged && now - w.lastLook < kLookEvery) continue;
      w.lastLook = now;
      w.closedSeen = closed;
      const std::optional<bool> on = w.pc->switchState(kAllowPairing);
      if (on == true || (!on && !logged)) continue;
      const bool turned = w.pc->setSwitch(kAllowPairing, true);
      std::printf("%s: \"Allow pairing\" was off again (its two minutes were over); %s\n", w.pc->name().c_str(),
                  turned ? "turned on again" : ("not turned on again: " + w.pc->failure()).c_str());
    }
  }

 private:
  static constexpr std::chrono::seconds kLookEvery{5};

  struct Watch {
    Computer* pc;
    std::size_t closedSeen = 0;
    std::chrono::steady_clock::time_point lastLook{};
  };

  // How many sessions the agent has ended because the window closed.
  static std::size_t closedWindows(const Computer& pc) {
    const std::string log = pc.agentLog();
    std::size_t count = 0;
    for (std::size_t at = log.find("ended: pairing window closed"); at != std::string::npos;
         at = log.find("ended: pairing window closed", at + 1)) {
      ++count;
    }
    return count;
  }

  std::array<Watch, 2> watches_;
};

std::string shownCodes(const Computer& a, const std::optional<std::string>& codeA, const Computer& b,
                       const std::optional<std::string>& codeB) {
  return a.name() + " code " + codeA.value_or("none") + ", " + b.name() + " code " + codeB.value_or("none");
}

}  // namespace

std::optional<std::string> shownPairingCode(Computer& pc) {
  const std::optional<Image> image = pc.shot();
  if (!image) return std::nullopt;
  const std::vector<std::string> codes = pc.reader().pairingCodes(*image);
  if (codes.empty()) return std::nullopt;
  return codes.front();
}

std::vector<std::string> loggedPairingCodes(const Computer& pc) {
  const std::string log = pc.agentLog();
  static const std::regex code("confirm code ([0-9]{6})");
  std::vector<std::string> codes;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), code); it != std::sregex_iterator(); ++it) {
    codes.push_back((*it)[1].str());
  }
  return codes;
}

std::optional<std::string> loggedPairingCode(const Computer& pc) {
  const std::vector<std::string> codes = loggedPairingCodes(pc);
  if (codes.empty()) return std::nullopt;
  return codes.back();
}

::testing::AssertionResult openPairing(Computer& a, Computer& b, ShownCodes& codes) {
  for (Computer* pc : {&a, &b}) {
    if (!pc->openPage("Computers")) return failed(a, b, "cannot open the Computers page");
  }
  for (Computer* pc : {&a, &b}) {
    if (!pc->setSwitch(kAllowPairing, true)) return failed(a, b, "cannot turn pairing on");
  }
  // Discovery and the handshake come first: as long as they move on.
  PairingSteps steps(a, b);
  PairingAllowed allowed(a, b);
  std::optional<std::string> codeA, codeB;
  for (;;) {
    allowed.keepOn();
    codeA = shownPairingCode(a);
    codeB = shownPairingCode(b);
    if (codeA && codeB) break;
    if (!steps.advancing(shownCodes(a, codeA, b, codeB))) {
      return failed(a, b, "no pairing code in both windows: " + steps.story());
    }
    std::this_thread::sleep_for(100ms);
  }
  codes.a = *codeA;
  codes.b = *codeB;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult confirmPairing(Computer& a, Computer& b) {
  for (Computer* pc : {&a, &b}) {
    if (!pc->clickText("Codes match", kButton)) return failed(a, b, pc->name() + " shows no \"Codes match\"");
  }
  return ::testing::AssertionSuccess();
}

namespace {

// Until a and b show each other online, as long as their pairing moves on
// (PairingSteps): once the code each shows for the other is the same and
// has held for a second, each confirms it; again when a new code comes up.
// Tells how long the pairing took from `since` (when its windows were first
// acted on).
::testing::AssertionResult confirmWhenCodesHold(Computer& a, Computer& b, std::chrono::steady_clock::time_point since,
                                               const std::function<std::optional<std::string>(Computer&, Computer&)>& code,
                                               const std::function<void(Computer&, Computer&)>& confirm) {
  auto online = [](Computer& pc, const Computer& other) { return pc.shows("Switch to " + other.name(), kButton); };
  auto bothOnline = [&] { return online(a, b) && online(b, a); };
  PairingSteps steps(a, b);
  PairingAllowed allowed(a, b);
  std::optional<std::string> held;
  auto heldSince = std::chrono::steady_clock::now();
  for (;;) {
    allowed.keepOn();
    const bool onlineA = online(a, b);
    const bool onlineB = online(b, a);
    if (onlineA && onlineB) {
      const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since);
      std::printf("%s and %s paired, %lld s after the pairing began\n", a.name().c_str(), b.name().c_str(),
                  static_cast<long long>(took.count()));
      return ::testing::AssertionSuccess();
    }
    const std::optional<std::string> codeA = code(a, b);
    const std::optional<std::string> codeB = code(b, a);
    const std::string shown = shownCodes(a, codeA, b, codeB) + (onlineA ? ", " + a.name() + " online" : "") +
                              (onlineB ? ", " + b.name() + " online" : "");
    if (!steps.advancing(shown)) break;
    if (!codeA || codeA != codeB) {
      held.reset();
      std::this_thread::sleep_for(100ms);
      continue;
    }
    if (held != codeA) {
      held = codeA;
      heldSince = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - heldSince < 1s) continue;
    confirm(a, b);
    confirm(b, a);
    held.reset();
    // The other side's confirmation and the Hello take a moment.
    waitFor(bothOnline, 8s, 200ms);
  }
  return failed(a, b, a.name() + " and " + b.name() + " not paired: " + steps.story());
}

}  // namespace

::testing::AssertionResult pairThroughWindows(Computer& a, Computer& b) {
  const auto since = std::chrono::steady_clock::now();
  ShownCodes codes;
  if (::testing::AssertionResult opened = openPairing(a, b, codes); !opened) return opened;
  return confirmWhenCodesHold(
      a, b, since, [](Computer& pc, Computer&) { return shownPairingCode(pc); },
      [](Computer& pc, Computer&) {
        if (pc.shows("Codes match", kButton)) pc.clickText("Codes match", kButton, 2s);
      });
}

namespace {

// The request card of the computer named `of` on pc's Computers page: its
// title's place.
std::optional<FoundText> requestCard(Computer& pc, const std::string& of, const Image& image) {
  const std::vector<FoundText> titles = pc.reader().find(image, "Pairing request \xC2\xB7 " + of, kCardTitle);
  if (titles.empty()) return std::nullopt;
  return titles.front();
}

}  // namespace

std::optional<std::string> requestCode(Computer& pc, const std::string& of) {
  const std::optional<Image> image = pc.shot();
  const std::optional<FoundText> title = image ? requestCard(pc, of, *image) : std::nullopt;
  if (!title) return std::nullopt;
  const std::vector<std::string> codes =
      pc.reader().pairingCodes(*image, WindowRect{title->box.x - 40, title->box.y, 400, 110});
  if (codes.empty()) return std::nullopt;
  return codes.front();
}

bool confirmRequest(Computer& pc, const std::string& of) {
  const std::optional<Image> image = pc.shot();
  if (!image) return false;
  const std::optional<FoundText> title = requestCard(pc, of, *image);
  if (!title) return false;
  std::optional<FoundText> button;
  for (const FoundText& found : pc.reader().find(*image, "Codes match", kButton)) {
    if (found.box.y > title->box.y && (!button || found.box.y < button->box.y)) button = found;
  }
  if (!button) return false;
  pc.click(button->centreX(), button->centreY());
  return true;
}

::testing::AssertionResult startAndPair(Computer& a, Computer& b) {
  for (Computer* pc : {&a, &b}) {
    if (!pc->start()) return ::testing::AssertionFailure() << pc->failure();
  }
  return pairThroughWindows(a, b);
}

::testing::AssertionResult startPairedAndOnline(Computer& a, Computer& b) {
  if (::testing::AssertionResult paired = startAndPair(a, b); !paired) return paired;
  if (::testing::AssertionResult online = showsOnline(a, b, kOutcomeWait); !online) return online;
  return showsOnline(b, a, kOutcomeWait);
}

::testing::AssertionResult pairAll(const std::vector<Computer*>& pcs) {
  const auto since = std::chrono::steady_clock::now();
  for (Computer* pc : pcs) {
    if (!pc->openPage("Computers")) return ::testing::AssertionFailure() << pc->failure();
  }
  for (Computer* pc : pcs) {
    if (!pc->setSwitch(kAllowPairing, true)) return ::testing::AssertionFailure() << pc->failure();
  }
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    for (std::size_t j = i + 1; j < pcs.size(); ++j) {
      ::testing::AssertionResult paired = confirmWhenCodesHold(
          *pcs[i], *pcs[j], since, [](Computer& pc, Computer& of) { return requestCode(pc, of.name()); },
          [](Computer& pc, Computer& of) { (void)confirmRequest(pc, of.name()); });
      if (!paired) return paired;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult showsOnline(Computer& pc, const Computer& other, std::chrono::milliseconds timeout) {
  if (pc.waitForText("Switch to " + other.name(), kButton, timeout)) return ::testing::AssertionSuccess();
  pc.keepShot("not_online");
  return ::testing::AssertionFailure() << pc.name() << " does not show " << other.name() << " online within "
                                       << timeout.count() << " ms";
}

::testing::AssertionResult showsOffline(Computer& pc, const Computer& other, std::chrono::milliseconds timeout) {
  const bool offline = pc.waitForPicture(
      [&](const Image& image) {
        return pc.reader().find(image, "Switch to " + other.name(), kButton).empty() &&
               !pc.reader().find(image, "Offline", kInfoValue).empty();
      },
      timeout);
  if (offline) return ::testing::AssertionSuccess();
  pc.keepShot("not_offline");
  return ::testing::AssertionFailure() << pc.name() << " does not show " << other.name() << " offline within "
                                       << timeout.count() << " ms";
}

bool storesPeer(const Computer& pc, const Computer& other) {
  return readText(pc.dataDir() / "peers.json").find("\"" + other.name() + "\"") != std::string::npos;
}

}  // namespace zorvane::test
