#pragma once
// A host of the system tests' LAN where no ZorvaneApp runs but the test tool
// zv_peer_tool (tests/tools/zv_peer_tool.cpp) plays a peer: a PeerManager of
// its own identity and data folder, listening on the LAN, driven over its
// standard input. It pairs with a computer as another computer would, and
// then sends what the test tells it to, whatever a ZorvaneApp would send.
//
//   auto faulty = PeerToolHost::start(lan, toolHost(0), "Faulty PC", reason);
//   std::string idOfA;
//   ASSERT_TRUE(faulty->pairWith(pc(0), idOfA));
//   ASSERT_TRUE(faulty->sendClip(idOfA, place, "text"));
//
// What the tool prints is read at each of these calls and by drain(), so
// that its pipe never fills while the test watches the computers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/net/namespace_lan.h"
#include "tests/support/process/child_process.h"
#include "tests/support/system/computer.h"
#include "tests/support/temp_dir.h"

namespace zorvane::test {

class PeerToolHost {
 public:
  // The tool started on host `index` of the LAN as the computer named
  // `name`; null with the reason when it does not start.
  static std::unique_ptr<PeerToolHost> start(const NamespaceLan& lan, int index, const std::string& name,
                                             std::string& reason);
  ~PeerToolHost();  // quits the tool (killed when it does not end)
  PeerToolHost(const PeerToolHost&) = delete;
  PeerToolHost& operator=(const PeerToolHost&) = delete;

  const std::string& name() const { return name_; }
  const std::string& id() const { return id_; }

  // Pairs with pc, whose program runs: pairing turned on in its window
  // (Computers page) and at the tool, the tool dials it; once the request
  // card in pc's window shows the code the tool was given, "Codes match"
  // there and the code confirmed at the tool; done when the tool is
  // connected to it. pcId is pc's peer id as the tool heard it. pc's window
  // is left on its Computers page.
  ::testing::AssertionResult pairWith(Computer& pc, std::string& pcId);

  // A text clipboard item at `place` in the order, sent to the peer as one
  // ClipOffer and its ClipChunk; false when the tool does not take the
  // command.
  bool sendClip(const std::string& peerId, uint64_t place, const std::string& text);

  // Reads what the tool has printed so far.
  void drain();
  // Everything it printed, for failure messages.
  const std::string& transcript();

 private:
  PeerToolHost(std::string name) : name_(std::move(name)) {}

  std::string name_;
  std::string id_;
  TempDir dir_;
  ChildProcess tool_;
};

}  // namespace zorvane::test
