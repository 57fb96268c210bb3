#include "tests/support/process/process_table.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zorvane::test {
namespace {

// A process that ends while its file is read makes the read fail with ESRCH,
// which libstdc++'s stream buffer throws as an exception: such a process is
// gone, so its file reads as empty.
std::string readProcFile(const std::filesystem::path& path) {
  try {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::vector<ChildInfo> ownChildren() {
  std::vector<ChildInfo> children;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = readProcFile(entry.path() / "stat");
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = '?';
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid != self) continue;
    ChildInfo info;
    info.pid = static_cast<pid_t>(std::stol(name));
    info.state = state;
    std::string args = readProcFile(entry.path() / "cmdline");
    for (char& c : args) {
      if (c == '\0') c = ' ';
    }
    info.commandLine = args;
    children.push_back(info);
  }
  return children;
}

std::vector<pid_t> ownZombies() {
  std::vector<pid_t> zombies;
  for (const ChildInfo& child : ownChildren()) {
    if (child.state == 'Z') zombies.push_back(child.pid);
  }
  return zombies;
}

std::vector<pid_t> ownChildrenRunning(const std::string& text) {
  std::vector<pid_t> found;
  for (const ChildInfo& child : ownChildren()) {
    if (child.state != 'Z' && child.commandLine.find(text) != std::string::npos) found.push_back(child.pid);
  }
  return found;
}

bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool processEnded(pid_t pid) {
  const std::string stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

}  // namespace zorvane::test
