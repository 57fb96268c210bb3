/*
 * Runs zv_peer_tool inside one host's network namespace and drives it one line at a time over its
 * standard input, waiting each time for a reply line that starts with a given prefix. start waits
 * for the tool's "ready" line and takes the tool's id from it. pairWith turns pairing on in the
 * computer's window and at the tool, then has the tool dial the computer. It then waits until the
 * window's request card shows the same code the tool reported, and confirms on both sides before
 * waiting for "connected".
 */
#include "tests/support/system/peer_tool_host.h"

#include <csignal>
#include <sstream>

#include "tests/support/net/net_namespaces.h"
#include "tests/support/system/flows.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// The port ZorvaneApp listens on when its settings do not name one.
constexpr int kAppPort = 47803;

// Each step of a pairing (the handshake, the card drawn, the session after
// the confirmations) on a loaded machine.
constexpr std::chrono::milliseconds kPairingStep = 2 * kOutcomeWait;

}  // namespace

std::unique_ptr<PeerToolHost> PeerToolHost::start(const NamespaceLan& lan, int index, const std::string& name,
                                                  std::string& reason) {
  std::unique_ptr<PeerToolHost> host(new PeerToolHost(name));
  // The command begins with the LAN's arguments for host index and runs through the ip program, so
  // the tool lives in that host's namespace. Its data folder is this host's own temporary folder.
  std::vector<std::string> argv = lan.execArgs(index);
  argv.insert(argv.end(), {ZV_TOOL_zv_peer_tool, "--data", host->dir_.path().string(), "--name", name,
                           "--any-interface"});
  if (!host->tool_.start(NetNamespacePair::ipProgram(), argv)) {
    reason = "cannot start zv_peer_tool";
    return nullptr;
  }
  const std::optional<std::string> ready = host->tool_.waitForReply("ready ", kOutcomeWait);
  if (!ready) {
    reason = "zv_peer_tool did not start:\n" + host->tool_.fullTranscript();
    return nullptr;
  }
  // The reply is split on whitespace: the first word is dropped and the second becomes the id, so
  // "ready X" sets id_ to "X".
  std::istringstream in(*ready);
  std::string word;
  in >> word >> host->id_;
  return host;
}

PeerToolHost::~PeerToolHost() {
  tool_.writeLine("quit");
  // The tool gets 5 s to leave after "quit" before it is killed.
  if (!tool_.wait(5s)) tool_.signal(SIGKILL);
}

::testing::AssertionResult PeerToolHost::pairWith(Computer& pc, std::string& pcId) {
  // Every failure keeps a picture of pc's window and adds the tool's whole transcript to the
  // message.
  const auto failed = [&](const std::string& what) {
    pc.keepShot("not_paired_with_tool");
    return ::testing::AssertionFailure() << name_ << " not paired with " << pc.name() << ": " << what << "\n"
                                         << pc.failure() << "\nthe tool printed:\n"
                                         << tool_.fullTranscript();
  };
  // Turned off first where it is on: the two minutes start again.
  if (!pc.openPage("Computers") || !pc.setSwitch("Allow pairing (2 min)", false) ||
      !pc.setSwitch("Allow pairing (2 min)", true)) {
    return failed("cannot turn pairing on");
  }
  tool_.writeLine("pair on");
  // The tool dials pc's address at kAppPort, so this depends on pc's settings naming no other
  // port.
  tool_.writeLine("dial " + pc.address() + ":" + std::to_string(kAppPort));
  const std::optional<std::string> request = tool_.waitForReply("pairing ", kPairingStep);
  if (!request) return failed("no pairing request at the tool");
  // The line "pairing X Y" sets pcId to X and code to Y.
  std::istringstream in(*request);
  std::string word, code;
  in >> word >> pcId >> code;
  std::optional<std::string> shown;
  // Polled every 200 ms for up to kPairingStep. shown keeps the last reading, so the failure
  // message names the code the window actually showed. An absent card never equals the code.
  if (!waitFor([&] { return (shown = requestCode(pc, name_)) == code; }, kPairingStep, 200ms)) {
    return failed("the tool has code " + code + ", the window shows " + shown.value_or("no request card"));
  }
  if (!confirmRequest(pc, name_)) return failed("cannot click \"Codes match\" on the request card");
  // The tool confirms only after the click in the window has succeeded, and it sends the code it
  // was given.
  tool_.writeLine("confirm " + pcId + " yes " + code);
  if (!tool_.waitForReply("connected " + pcId, kPairingStep)) return failed("not connected after the codes matched");
  // Only the tool's pairing is turned off here; pc's window is left with "Allow pairing" on.
  tool_.writeLine("pair off");
  return ::testing::AssertionSuccess();
}

bool PeerToolHost::sendClip(const std::string& peerId, uint64_t place, const std::string& text) {
  // The text comes last on the command line, after the peer id and the place in decimal.
  tool_.writeLine("clip " + peerId + " " + std::to_string(place) + " " + text);
  return tool_.waitForReply("ok clip", kOutcomeWait).has_value();
}

void PeerToolHost::drain() {
  // Each read waits at most 1 ms, so drain returns as soon as the tool has nothing new to print.
  while (tool_.readLine(1ms)) {
  }
}

const std::string& PeerToolHost::transcript() { return tool_.fullTranscript(); }

}  // namespace zorvane::test
