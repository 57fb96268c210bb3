#pragma once
// Several computers on one LAN inside this machine: each computer is a
// network namespace of its own with one Ethernet-like interface, and every
// interface is cabled to one switch (a Linux bridge in a namespace of its
// own, which no program under test sees). Broadcasts (the LAN beacons)
// reach every computer; nothing reaches the machine's own network.
//
//   computer i:  lo, zvlan<i> 10.78.0.<i+1>/24  <--veth-->  switch: zvport<i> in bridge zvswitch
//
// The computers' interface names are chosen for the beacon rules
// (core/src/discovery/broadcast_targets.cpp: isVirtualAdapterName): a name
// that contains "veth", "docker", "virtual" and the like, or that is "lo",
// "bridge", "tap", "tun", ... followed only by digits, counts as a virtual
// adapter and gets no beacons. "zvlan<i>" is neither, so each program
// beacons on it as on a wired LAN.
//
// Needs root (CAP_SYS_ADMIN) and iproute2, as NetNamespacePair does, and
// shares its naming (zvnet-<pid>-...), so its sweep deletes what a run that
// died left behind.

#include <memory>
#include <string>
#include <vector>

namespace zorvane::test {

class NamespaceLan {
 public:
  // nullptr with the reason when the LAN cannot be built; skip is set when
  // this machine cannot make namespaces at all.
  static std::unique_ptr<NamespaceLan> create(int computers, std::string& reason, bool& skip);
  ~NamespaceLan();
  NamespaceLan(const NamespaceLan&) = delete;
  NamespaceLan& operator=(const NamespaceLan&) = delete;

  int size() const { return static_cast<int>(computers_.size()); }
  const std::string& name(int computer) const { return computers_.at(static_cast<std::size_t>(computer)); }
  static std::string interfaceName(int computer) { return "zvlan" + std::to_string(computer); }
  static std::string address(int computer) { return "10.78.0." + std::to_string(computer + 1); }

  // The arguments of iproute2's ip (NetNamespacePair::ipProgram()) that run
  // a program inside the computer's namespace ("netns exec <name>").
  std::vector<std::string> execArgs(int computer) const;

 private:
  NamespaceLan() = default;
  std::string switch_;
  std::vector<std::string> computers_;
};

}  // namespace zorvane::test
