#include "tests/support/system/flows.h"

#include <functional>
#include <regex>
#include <thread>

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
    if (!pc->setSwitch("Allow pairing (2 min)", true)) return failed(a, b, "cannot turn pairing on");
  }
  std::optional<std::string> codeA, codeB;
  if (!waitFor([&] { return (codeA = shownPairingCode(a)) && (codeB = shownPairingCode(b)); }, 30s, 100ms)) {
    return failed(a, b, "no pairing code in both windows");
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

// Until a and b show each other online (60 s): once the code each shows
// for the other is the same and has held for a second, each confirms it;
// again when a new code comes up.
::testing::AssertionResult confirmWhenCodesHold(Computer& a, Computer& b,
                                               const std::function<std::optional<std::string>(Computer&, Computer&)>& code,
                                               const std::function<void(Computer&, Computer&)>& confirm) {
  auto bothOnline = [&] { return a.shows("Switch to " + b.name(), kButton) && b.shows("Switch to " + a.name(), kButton); };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::optional<std::string> held;
  auto heldSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    if (bothOnline()) return ::testing::AssertionSuccess();
    const std::optional<std::string> codeA = code(a, b);
    const std::optional<std::string> codeB = code(b, a);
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
  return failed(a, b, a.name() + " and " + b.name() + " not paired within 60 s");
}

}  // namespace

::testing::AssertionResult pairThroughWindows(Computer& a, Computer& b) {
  ShownCodes codes;
  if (::testing::AssertionResult opened = openPairing(a, b, codes); !opened) return opened;
  return confirmWhenCodesHold(
      a, b, [](Computer& pc, Computer&) { return shownPairingCode(pc); },
      [](Computer& pc, Computer&) {
        if (pc.shows("Codes match", kButton)) pc.clickText("Codes match", kButton, 2s);
      });
}

namespace {

// The request card of `of` on pc's Computers page: its title's place.
std::optional<FoundText> requestCard(Computer& pc, const Computer& of, const Image& image) {
  const std::vector<FoundText> titles = pc.reader().find(image, "Pairing request \xC2\xB7 " + of.name(), kCardTitle);
  if (titles.empty()) return std::nullopt;
  return titles.front();
}

// The card's code, read below its title.
std::optional<std::string> requestCode(Computer& pc, const Computer& of) {
  const std::optional<Image> image = pc.shot();
  const std::optional<FoundText> title = image ? requestCard(pc, of, *image) : std::nullopt;
  if (!title) return std::nullopt;
  const std::vector<std::string> codes =
      pc.reader().pairingCodes(*image, WindowRect{title->box.x - 40, title->box.y, 400, 110});
  if (codes.empty()) return std::nullopt;
  return codes.front();
}

// "Codes match" on the card.
bool confirmRequest(Computer& pc, const Computer& of) {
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

}  // namespace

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
  for (Computer* pc : pcs) {
    if (!pc->openPage("Computers")) return ::testing::AssertionFailure() << pc->failure();
  }
  for (Computer* pc : pcs) {
    if (!pc->setSwitch("Allow pairing (2 min)", true)) return ::testing::AssertionFailure() << pc->failure();
  }
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    for (std::size_t j = i + 1; j < pcs.size(); ++j) {
      ::testing::AssertionResult paired = confirmWhenCodesHold(
          *pcs[i], *pcs[j], [](Computer& pc, Computer& of) { return requestCode(pc, of); },
          [](Computer& pc, Computer& of) { (void)confirmRequest(pc, of); });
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
