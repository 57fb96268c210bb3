/*
 * Builds and drives Linux network namespaces by running iproute2's ip as child processes.
 * runProgram spawns a program, captures its output through a pipe and returns its exit status.
 * runStep turns a failed run into a message, and waitForLinkUp polls a device until it shows state
 * UP. NetNamespacePair::create sweeps namespaces left by dead runs, makes two under a fresh stem,
 * joins them with a veth pair and one /24 address each, and waits for both ends. The destructor
 * deletes each namespace with its /etc/netns folder.
 */
#include "tests/support/net/net_namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tests/support/process/tied_spawn.h"

namespace zorvane::test {

namespace {

constexpr const char* kPrefix = "zvnet-";

// Where `ip netns exec <name>` finds the files it mounts over /etc's.
std::filesystem::path etcFolder(const std::string& name) { return std::filesystem::path("/etc/netns") / name; }

// ip's exit status is ignored; the folder is removed as well so that hosts files written by
// setHosts do not outlive the namespace.
void deleteNamespace(const std::string& name) {
  runProgram({"ip", "netns", "delete", name});
  std::error_code ignored;
  std::filesystem::remove_all(etcFolder(name), ignored);
}

}  // namespace

// Namespaces named zvnet-<pid>-<n> whose process is gone were left by a run
// that died before its destructor ran.
void sweepStaleNamespaces() {
  std::error_code error;
  // With the error_code form, a missing /run/netns gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    // strtol stops at the next '-', so "zvnet-4242-17-0" yields 4242. Signal 0 only probes: the
    // namespace is deleted when the pid cannot be parsed or kill reports ESRCH. Other errors, such
    // as EPERM, keep it.
    const long pid = std::strtol(name.c_str() + std::char_traits<char>::length(kPrefix), nullptr, 10);
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) deleteNamespace(name);
  }
}

std::string freshNamespaceStem() {
  std::random_device random;
  // The random part, 0 to 99999, keeps two sets of namespaces made by the same process apart.
  return kPrefix + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000) + "-";
}

bool runStep(const std::vector<std::string>& argv, std::string& failure) {
  std::string output;
  const int status = runProgram(argv, &output);
  // failure is replaced only on failure, as "<argv joined by spaces> failed (<status>): <output>".
  // A status of -1 means the spawn failed or the program did not exit normally.
  if (status == 0) return true;
  failure.clear();
  for (const std::string& a : argv) failure += a + " ";
  failure += "failed (" + std::to_string(status) + "): " + output;
  return false;
}

bool NetNamespacePair::setLink(int side, bool up, std::string& failure) const {
  return runStep({ipProgram(), "-n", name(side), "link", "set", interfaceName(side), up ? "up" : "down"}, failure);
}

bool NetNamespacePair::setBlackHole(bool on, std::string& failure) const {
  // Each side's neighbour entry for the other side's address is replaced or removed, so packets
  // stop or flow again while both links stay up.
  for (int side = 0; side < 2; ++side) {
    std::vector<std::string> step = {ipProgram(), "-n", name(side), "neigh"};
    if (on) {
      // A locally administered unicast address that neither end has.
      step.insert(step.end(), {"replace", address(1 - side), "lladdr", "02:00:5e:00:00:01", "dev",
                               interfaceName(side), "nud", "permanent"});
    } else {
      step.insert(step.end(), {"del", address(1 - side), "dev", interfaceName(side)});
    }
    if (!runStep(step, failure)) return false;
  }
  return true;
}

bool waitForLinkUp(const std::string& space, const std::string& device,
                   std::chrono::steady_clock::time_point deadline, std::string& state) {
  // The deadline is checked only after a failed look, so there is always at least one try. state
  // keeps the last output for the caller's message.
  while (runProgram({"ip", "-n", space, "-o", "link", "show", "dev", device}, &state) != 0 ||
         state.find("state UP") == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  // Returns -1 when the pipe, spawn or wait fails, when argv is empty, or when the program did not
  // exit normally; otherwise it returns the exit code. output is set either way, and is empty when
  // nothing ran.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  int error = 0;
  const pid_t pid = argv.empty() ? -1 : spawnTied(argv[0], argv, ChildStreams{-1, pipeFds[1]}, error);
  const int rc = pid > 0 ? 0 : -1;
  ::close(pipeFds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while (rc == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  if (output != nullptr) *output = text;
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<NetNamespacePair> NetNamespacePair::create(std::string& reason, bool& skip) {
  // skip stays true until the first namespace exists, so a failed first `ip netns add` is reported
  // as a machine that cannot make namespaces; after that, failures are real failures.
  skip = true;
  if (::geteuid() != 0) {
    reason = "network namespaces need root";
    return nullptr;
  }
  sweepStaleNamespaces();
  std::unique_ptr<NetNamespacePair> pair(new NetNamespacePair());
  const std::string stem = freshNamespaceStem();
  for (int side = 0; side < 2; ++side) {
    const std::string name = stem + std::to_string(side);
    if (!runStep({"ip", "netns", "add", name}, reason)) return nullptr;  // the destructor deletes what exists
    pair->names_.push_back(name);
  }
  // Both ends are made inside their namespaces, so the names never meet the
  // machine's own interfaces.
  skip = false;
  std::string failure;
  const bool ok =
      runStep({"ip", "link", "add", interfaceName(0), "netns", pair->names_[0], "type", "veth", "peer", "name",
           interfaceName(1), "netns", pair->names_[1]},
          failure) &&
      runStep({"ip", "-n", pair->names_[0], "addr", "add", address(0) + "/24", "dev", interfaceName(0)}, failure) &&
      runStep({"ip", "-n", pair->names_[1], "addr", "add", address(1) + "/24", "dev", interfaceName(1)}, failure) &&
      runStep({"ip", "-n", pair->names_[0], "link", "set", "lo", "up"}, failure) &&
      runStep({"ip", "-n", pair->names_[1], "link", "set", "lo", "up"}, failure) &&
      runStep({"ip", "-n", pair->names_[0], "link", "set", interfaceName(0), "up"}, failure) &&
      runStep({"ip", "-n", pair->names_[1], "link", "set", interfaceName(1), "up"}, failure);
  if (!ok) {
    reason = failure;
    return nullptr;
  }
  // A veth end reports carrier (operational "UP") a moment after it is set
  // up; programs that list adapters before then would see it down.
  for (int side = 0; side < 2; ++side) {
    // Each side gets its own 5-second deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string state;
    if (!waitForLinkUp(pair->names_[side], interfaceName(side), deadline, state)) {
      reason = interfaceName(side) + " never came up: " + state;
      return nullptr;
    }
  }
  return pair;
}

NetNamespacePair::~NetNamespacePair() {
  for (const std::string& name : names_) deleteNamespace(name);
}

bool NetNamespacePair::setHosts(int side, const std::string& text, std::string& failure) const {
  const std::filesystem::path folder = etcFolder(name(side));
  std::error_code error;
  // A failure to create the folder or to write the file returns false; trunc replaces any earlier
  // hosts text.
  std::filesystem::create_directories(folder, error);
  std::ofstream out(folder / "hosts", std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!error && out) return true;
  failure = "cannot write " + (folder / "hosts").string();
  return false;
}

// Namespace membership is per thread, so only the new thread enters the namespace. work always
// runs, with entered false when open or setns failed. The caller must join or detach the returned
// thread.
std::thread NetNamespacePair::startInside(int side, std::function<void(bool entered)> work) const {
  return std::thread([path = "/run/netns/" + name(side), work = std::move(work)] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    work(entered);
  });
}

// Searches PATH first, then the appended system folders, skipping empty entries (end > start). For
// PATH unset, the first entry is empty and skipped, and /usr/sbin/ip is tried next. If no
// candidate is executable, the bare name "ip" is returned.
std::string NetNamespacePair::ipProgram() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/ip";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "ip";
}

std::vector<std::string> NetNamespacePair::execArgs(int side) const { return {"netns", "exec", name(side)}; }

}  // namespace zorvane::test
