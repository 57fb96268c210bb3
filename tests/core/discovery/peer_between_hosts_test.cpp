// The peer link end to end between two hosts: two network namespaces joined
// by a veth pair (a LAN of two computers), one zv_peer_tool process in each
// with an empty data folder and beacon discovery on. Nothing is ever dialled
// by hand: every connection starts from a beacon or a stored address.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process/child_process.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/net/wire_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kBeaconPort = 47804;
const std::string kTcpPort = "47803";

std::unique_ptr<NetNamespacePair> makeNet(std::string& skip) {
  std::string reason;
  bool canSkip = false;
  auto net = NetNamespacePair::create(reason, canSkip);
  if (!net && canSkip) skip = reason;
  if (!net && !canSkip) ADD_FAILURE() << "cannot build the two-host LAN: " << reason;
  return net;
}

struct ToolPeer {
  std::string id;
  std::string port;
};

std::optional<ToolPeer> startTool(ChildProcess& child, const NetNamespacePair& net, int side, const TempDir& dir,
                                  const std::string& name) {
  std::vector<std::string> args = net.execArgs(side);
  for (const std::string& a : {std::string(ZV_TOOL_zv_peer_tool), std::string("--data"), dir.path().string(),
                               std::string("--name"), name, std::string("--port"), kTcpPort,
                               std::string("--any-interface"), std::string("--discovery")}) {
    args.push_back(a);
  }
  if (!child.start(NetNamespacePair::ipProgram(), args)) return std::nullopt;
  // Log lines come on the same stream ("... already in use" holds "ready "
  // too): the reply is the line that starts with it.
  auto line = child.waitForReply("ready ", kOutcomeWait);
  if (!line) return std::nullopt;
  std::istringstream in(*line);
  std::string word;
  ToolPeer peer;
  in >> word >> peer.id >> peer.port;
  return peer;
}

std::string lastWord(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

TEST(PeerBetweenHosts, FindPairReconnectAfterRestartByBeaconsAlone) {
  std::string skip;
  auto net = makeNet(skip);
  if (!net) {
    if (!skip.empty()) GTEST_SKIP() << skip;
    return;
  }
  WireListener wire(*net, 1, kBeaconPort);
  ASSERT_TRUE(wire.bound());
  TempDir dirA, dirB;
  ChildProcess a, b;
  auto pa = startTool(a, *net, 0, dirA, "Side A");
  auto pb = startTool(b, *net, 1, dirB, "Side B");
  ASSERT_TRUE(pa && pb) << a.fullTranscript() << b.fullTranscript();

  // Each finds the other by beacon, from the other's veth address.
  auto heardByA = a.waitForLine("candidate " + pb->id, kOutcomeWait);
  auto heardByB = b.waitForLine("candidate " + pa->id, kOutcomeWait);
  ASSERT_TRUE(heardByA && heardByB) << a.fullTranscript() << b.fullTranscript();
  EXPECT_NE(heardByA->find(" " + NetNamespacePair::address(1) + " " + kTcpPort + " Side B"), std::string::npos)
      << *heardByA;
  EXPECT_NE(heardByB->find(" " + NetNamespacePair::address(0) + " " + kTcpPort + " Side A"), std::string::npos)
      << *heardByB;
  EXPECT_EQ(a.transcript().find("candidate " + pa->id), std::string::npos) << "own beacon reported";

  // Pairing window open on both: the next beacon is dialled and both show
  // the same code.
  a.writeLine("pair on");
  b.writeLine("pair on");
  ASSERT_TRUE(a.waitForLine("ok pair", kOutcomeWait));
  ASSERT_TRUE(b.waitForLine("ok pair", kOutcomeWait));
  auto requestOnA = a.waitForLine("pairing " + pb->id, kOutcomeWait);
  auto requestOnB = b.waitForLine("pairing " + pa->id, kOutcomeWait);
  ASSERT_TRUE(requestOnA && requestOnB) << a.fullTranscript() << b.fullTranscript();
  const std::string code = lastWord(*requestOnA);
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(lastWord(*requestOnB), code);

  a.writeLine("confirm " + pb->id + " yes " + code);
  b.writeLine("confirm " + pa->id + " yes " + code);
  ASSERT_TRUE(a.waitForLine("connected " + pb->id, kOutcomeWait)) << a.fullTranscript() << b.fullTranscript();
  ASSERT_TRUE(b.waitForLine("connected " + pa->id, kOutcomeWait)) << b.fullTranscript() << a.fullTranscript();
  a.writeLine("pair off");
  b.writeLine("pair off");
  for (ChildProcess* p : {&a, &b}) {
    p->writeLine("status");
    auto row = p->waitForLine(std::string("peer ") + (p == &a ? pb->id : pa->id), kOutcomeWait);
    ASSERT_TRUE(row) << p->transcript();
    EXPECT_NE(row->find(" Online "), std::string::npos) << *row;
    // Whichever side dialled, each shows the other as plain IPv4 (the link
    // listens on IPv6 and IPv4 at once) with the port the other listens on,
    // not the passing port its connection came from.
    const std::string other = NetNamespacePair::address(p == &a ? 1 : 0);
    EXPECT_NE(row->find(" address=" + other + ":" + kTcpPort + " "), std::string::npos) << *row;
  }

  // B dies without a word and comes back with the same folder: Online again
  // on both sides with the pairing window closed and no dial command.
  b.signal(SIGKILL);
  b.wait(kOutcomeWait);
  ASSERT_TRUE(a.waitForLine("disconnected " + pb->id, kOutcomeWait)) << a.fullTranscript();
  ChildProcess b2;
  auto pb2 = startTool(b2, *net, 1, dirB, "Side B");
  ASSERT_TRUE(pb2) << b2.fullTranscript();
  EXPECT_EQ(pb2->id, pb->id);
  ASSERT_TRUE(a.waitForLine("connected " + pb->id, 5s + kOutcomeWait)) << a.fullTranscript() << b2.fullTranscript();
  ASSERT_TRUE(b2.waitForLine("connected " + pa->id, 5s + kOutcomeWait)) << b2.fullTranscript() << a.fullTranscript();
  a.writeLine("status");
  auto row = a.waitForLine("peer " + pb->id, kOutcomeWait);
  ASSERT_TRUE(row) << a.fullTranscript();
  EXPECT_NE(row->find(" Online "), std::string::npos) << *row << "\n" << a.fullTranscript() << b2.fullTranscript();
  for (const std::string* transcript : {&a.transcript(), &b.transcript(), &b2.transcript()}) {
    EXPECT_EQ(transcript->find("ok dial"), std::string::npos);
  }

  // On the wire in B's namespace: A's beacon, as text, every 2 s.
  const auto wireDeadline = Clock::now() + 6s + kOutcomeWait;
  while (wire.gaps(NetNamespacePair::address(0)).size() < 2 && Clock::now() < wireDeadline) {
    std::this_thread::sleep_for(50ms);
  }
  const auto beacons = wire.from(NetNamespacePair::address(0));
  ASSERT_GE(beacons.size(), 3u);
  for (std::size_t k = 0; k < beacons.size(); ++k) {
    EXPECT_EQ(beacons[k].text, "ZVB1|" + pa->id + "|" + kTcpPort + "|Side A") << "beacon " << k;
  }
  const auto gaps = wire.gaps(NetNamespacePair::address(0));
  ASSERT_GE(gaps.size(), 2u) << "too few arrivals placed on the steady clock";
  for (std::size_t k = 0; k < gaps.size(); ++k) {
    // The period counts from the send, whenever that ran: never less.
    // Above it the 100 ms grid and up to 1.4 s for a sending thread that a
    // loaded machine ran late; a doubled period (4 s) still fails.
    EXPECT_GE(gaps[k].count(), 1500) << "gap " << k;
    EXPECT_LE(gaps[k].count(), 2000 + 100 + 1400) << "gap " << k;
  }

  a.writeLine("quit");
  b2.writeLine("quit");
  EXPECT_EQ(a.wait(kOutcomeWait), 0) << a.fullTranscript();
  EXPECT_EQ(b2.wait(kOutcomeWait), 0) << b2.fullTranscript();
}

TEST(PeerBetweenHosts, TakenBeaconPortLeavesThePeerLinkServing) {
  std::string skip;
  auto net = makeNet(skip);
  if (!net) {
    if (!skip.empty()) GTEST_SKIP() << skip;
    return;
  }
  // Another program holds UDP 47804 in A's namespace, without sharing it.
  int holder = -1;
  net->startInside(0, [&holder](bool entered) {
       if (!entered) return;
       holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
       sockaddr_in any{};
       any.sin_family = AF_INET;
       any.sin_port = htons(kBeaconPort);
       if (holder >= 0 && ::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
         ::close(holder);
         holder = -1;
       }
     }).join();
  ASSERT_GE(holder, 0);

  TempDir dirA, dirB;
  ChildProcess a, b;
  auto pa = startTool(a, *net, 0, dirA, "Side A");
  ASSERT_TRUE(pa) << a.fullTranscript();
  EXPECT_NE(a.transcript().find("[warn] discovery: beacon port 47804 unavailable: "), std::string::npos)
      << a.fullTranscript();

  // B cannot learn of A by beacon, but a manual dial reaches A's link.
  auto pb = startTool(b, *net, 1, dirB, "Side B");
  ASSERT_TRUE(pb) << b.fullTranscript();
  a.writeLine("pair on");
  b.writeLine("pair on");
  ASSERT_TRUE(a.waitForLine("ok pair", kOutcomeWait));
  ASSERT_TRUE(b.waitForLine("ok pair", kOutcomeWait));
  b.writeLine("dial " + NetNamespacePair::address(0) + ":" + pa->port);
  auto requestOnA = a.waitForLine("pairing " + pb->id, kOutcomeWait);
  auto requestOnB = b.waitForLine("pairing " + pa->id, kOutcomeWait);
  ASSERT_TRUE(requestOnA && requestOnB) << a.fullTranscript() << b.fullTranscript();
  EXPECT_EQ(lastWord(*requestOnA), lastWord(*requestOnB));

  a.writeLine("quit");
  b.writeLine("quit");
  EXPECT_EQ(a.wait(kOutcomeWait), 0) << a.fullTranscript();
  EXPECT_EQ(b.wait(kOutcomeWait), 0) << b.fullTranscript();
  ::close(holder);
}

}  // namespace
}  // namespace zorvane::test
