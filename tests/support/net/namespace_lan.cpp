#include "tests/support/net/namespace_lan.h"

#include <unistd.h>

#include <chrono>

#include "tests/support/net/net_namespaces.h"

namespace zorvane::test {
namespace {

constexpr char kBridge[] = "zvswitch";

std::string portName(int computer) { return "zvport" + std::to_string(computer); }

}  // namespace

std::unique_ptr<NamespaceLan> NamespaceLan::create(int computers, std::string& reason, bool& skip) {
  skip = true;
  if (::geteuid() != 0) {
    reason = "network namespaces need root";
    return nullptr;
  }
  sweepStaleNamespaces();
  std::unique_ptr<NamespaceLan> lan(new NamespaceLan());
  const std::string stem = freshNamespaceStem();
  if (!runStep({"ip", "netns", "add", stem + "switch"}, reason)) return nullptr;
  lan->switch_ = stem + "switch";
  skip = false;
  const std::string& sw = lan->switch_;
  std::string failure;
  bool ok = runStep({"ip", "-n", sw, "link", "add", kBridge, "type", "bridge"}, failure) &&
            runStep({"ip", "-n", sw, "link", "set", kBridge, "up"}, failure);
  for (int i = 0; ok && i < computers; ++i) {
    const std::string name = stem + std::to_string(i);
    if (!runStep({"ip", "netns", "add", name}, failure)) {
      ok = false;
      break;
    }
    lan->computers_.push_back(name);
    // Both ends are made inside their namespaces, so the names never meet
    // the machine's own interfaces.
    ok = runStep({"ip", "link", "add", interfaceName(i), "netns", name, "type", "veth", "peer", "name", portName(i),
              "netns", sw},
             failure) &&
         runStep({"ip", "-n", sw, "link", "set", portName(i), "master", kBridge}, failure) &&
         runStep({"ip", "-n", sw, "link", "set", portName(i), "up"}, failure) &&
         runStep({"ip", "-n", name, "addr", "add", address(i) + "/24", "dev", interfaceName(i)}, failure) &&
         runStep({"ip", "-n", name, "link", "set", "lo", "up"}, failure) &&
         runStep({"ip", "-n", name, "link", "set", interfaceName(i), "up"}, failure);
  }
  if (!ok) {
    reason = failure;
    return nullptr;
  }
  // A veth end reports carrier a moment after it is set up, and a bridge
  // port forwards only once it has passed its listening state; a program
  // that lists adapters or beacons before then would see nothing.
  for (int i = 0; i < computers; ++i) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string state;
    if (!waitForLinkUp(lan->computers_[static_cast<std::size_t>(i)], interfaceName(i), deadline, state)) {
      reason = interfaceName(i) + " never came up: " + state;
      return nullptr;
    }
    if (!waitForLinkUp(sw, portName(i), deadline, state)) {
      reason = portName(i) + " of the switch never came up: " + state;
      return nullptr;
    }
  }
  return lan;
}

NamespaceLan::~NamespaceLan() {
  for (const std::string& name : computers_) runProgram({"ip", "netns", "delete", name});
  if (!switch_.empty()) runProgram({"ip", "netns", "delete", switch_});
}

std::vector<std::string> NamespaceLan::execArgs(int computer) const { return {"netns", "exec", name(computer)}; }

}  // namespace zorvane::test
