#pragma once
// Two network namespaces joined by a veth pair: a two-computer LAN inside
// this one, for tests of discovery and the peer link between hosts. Nothing
// sent there reaches the machine's own network.
//
//   namespace 0: lo, zvtest0 10.77.0.1/24  <--veth-->  namespace 1: lo, zvtest1 10.77.0.2/24
//
// Needs root (CAP_SYS_ADMIN) and iproute2. Names are unique per run; the
// namespaces (and with them the veth pair) are deleted by the destructor, and
// those of earlier runs that died before cleaning up are swept at creation.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::test {

class NetNamespacePair {
 public:
  // nullptr with the reason when the pair cannot be built. skip is set when
  // this machine cannot make namespaces at all (no root, `ip netns add`
  // refused); any later failure is a fault to report.
  static std::unique_ptr<NetNamespacePair> create(std::string& reason, bool& skip);
  ~NetNamespacePair();
  NetNamespacePair(const NetNamespacePair&) = delete;
  NetNamespacePair& operator=(const NetNamespacePair&) = delete;

  const std::string& name(int side) const { return names_.at(side); }
  static std::string interfaceName(int side) { return side == 0 ? "zvtest0" : "zvtest1"; }
  static std::string address(int side) { return side == 0 ? "10.77.0.1" : "10.77.0.2"; }
  static std::string broadcastAddress() { return "10.77.0.255"; }

  // A new thread that first enters the side's namespace (sockets it opens
  // live there, whichever thread uses them later) and then runs
  // work(entered).
  std::thread startInside(int side, std::function<void(bool entered)> work) const;

  // The full path of iproute2's ip and the arguments before a program that
  // runs it inside the side's namespace ("netns exec <name>").
  static std::string ipProgram();
  std::vector<std::string> execArgs(int side) const;

  // Takes the side's end of the veth pair down or up, as a computer that
  // leaves the network and comes back; on failure `failure` says why.
  bool setLink(int side, bool up, std::string& failure) const;
  // On: a network between the two sides that swallows every packet
  // without a word. Each side keeps for the other a link-layer address
  // that no one has (a permanent neighbour entry), so what either sends
  // leaves it and is lost on the way, and nothing says so: no "no route to
  // host" from a failed address lookup, no reset, no error of its own
  // interface. A connect waits without an answer; a link hears nothing.
  // Off: the entries go and the sides look each other up as usual.
  bool setBlackHole(bool on, std::string& failure) const;
  // The hosts file that programs run through execArgs(side) read in place of
  // /etc/hosts (`ip netns exec` mounts /etc/netns/<name>/hosts over it for
  // them alone): names of the test's own, with several addresses if need
  // be. Gone with the namespace.
  bool setHosts(int side, const std::string& text, std::string& failure) const;

 private:
  NetNamespacePair() = default;
  std::vector<std::string> names_;
};

// Deletes the namespaces of this kind (zvnet-<pid>-...) whose test process
// is gone: left by a run that died before its destructor ran.
void sweepStaleNamespaces();

// The start of names for a new set of namespaces: zvnet-<pid>-<random>-,
// the form sweepStaleNamespaces knows.
std::string freshNamespaceStem();

// Runs argv like runProgram; on failure also fills `failure` with the
// command, its exit status and what it printed.
bool runStep(const std::vector<std::string>& argv, std::string& failure);

// Waits until interface `device` in namespace `space` is operationally up
// (`ip -o link show` says "state UP"); false at the deadline, with the last
// state it read in `state`.
bool waitForLinkUp(const std::string& space, const std::string& device,
                   std::chrono::steady_clock::time_point deadline, std::string& state);

// Runs argv (searched in PATH) and waits; returns the exit status (-1 when it
// could not run or was killed) and fills output with stdout and stderr.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace zorvane::test
