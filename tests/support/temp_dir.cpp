/*
 * Makes folders under the system temp folder, named after the making process's pid, through
 * mkdtemp. The first constructor in a process sweeps away such folders whose process has ended.
 * The sweep parses the pid out of each folder name and checks that the process has ended and that
 * the entry is a real directory owned by this user. It then detaches every mount at or below the
 * folder, deepest first, and deletes the folder only when all of those detaches succeeded. Small
 * whole-file read, write and mode helpers follow.
 */
#include "tests/support/temp_dir.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/process/process_table.h"

namespace zorvane::test {
namespace {

constexpr std::string_view kPrefix = "zvtest-";

void removeFolder(const std::filesystem::path& path) {
  std::error_code ec;
  // Owner permissions are added back first, so remove_all can go into a folder a test left
  // unreadable. Errors go to ec, so neither step throws, even from a destructor.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

// The process a folder named zvtest-<pid>-XXXXXX was made by; 0 for any
// other name.
pid_t ownerOf(const std::string& name) {
  // "zvtest-1234-ab12Cd" gives 1234. "zvtest-12x-..." gives 0, because the digits must end at a
  // '-'. A zero or negative number also gives 0.
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  const char* digits = name.c_str() + kPrefix.size();
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  if (end == digits || *end != '-' || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

// A mount point as /proc/self/mountinfo writes it, with its octal escapes
// ("\040" for a space) undone.
std::string unescapeMountPoint(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash is undone only when three octal digits follow it: i + 3 must still be inside the
    // field, and the first non-octal character, or npos, must lie past them.
    if (field[i] == '\\' && i + 3 < field.size() &&
        field.find_first_not_of("01234567", i + 1) >= i + 4) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The mount points at or below folder, deepest first.
std::vector<std::string> mountsWithin(const std::filesystem::path& folder) {
  // The table holds the folders' real paths.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  // When canonical fails, the path is compared as given.
  const std::string root = (ec ? folder : real).string();
  std::vector<std::string> found;
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5; ++i) fields >> field;  // the fifth: where it is mounted
    const std::string point = unescapeMountPoint(field);
    // Adding "/" to the prefix keeps "/tmp/ab" from counting as a mount inside "/tmp/a".
    if (point == root || point.rfind(root + "/", 0) == 0) found.push_back(point);
  }
  // Longer paths come first, so a mount nested inside another is detached before the one holding
  // it.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return found;
}

}  // namespace

void sweepTempDirsOfEndedRuns() {
  const uid_t self = ::geteuid();
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return;
  // With the error_code overload, a failure ends the loop instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
    const pid_t owner = ownerOf(entry.path().filename().string());
    // A name that is not in our pattern gives 0 and is skipped before any process check is made.
    if (owner == 0 || !processEnded(owner)) continue;
    struct stat st {};
    // lstat does not follow a symlink that carries our name. Folders made under another effective
    // user are left alone.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != self) continue;
    // remove_all would go on into whatever is still mounted there.
    bool mounted = false;
    for (const std::string& point : mountsWithin(entry.path())) {
      // MNT_DETACH unmounts lazily. Any failed detach leaves the whole folder in place.
      if (::umount2(point.c_str(), MNT_DETACH) != 0) mounted = true;
    }
    if (!mounted) removeFolder(entry.path());
  }
}

TempDir::TempDir() {
  static std::once_flag swept;
  // call_once runs the sweep once per process, even when TempDirs are made on several threads.
  std::call_once(swept, sweepTempDirsOfEndedRuns);
  const std::string name = std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  std::string pattern = (std::filesystem::temp_directory_path() / name).string();
  // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern then holds the created
  // folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The folder goes with all its content, and errors are ignored.
TempDir::~TempDir() { removeFolder(path_); }

std::string readText(const std::filesystem::path& path) {
  // A file that cannot be opened leaves the stream empty and returns an empty string. Binary mode
  // keeps the bytes exactly as stored.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  // Creates the file or cuts it to empty before writing.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace zorvane::test

namespace zorvane::test {

unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // The mask keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
  // stat follows symlinks.
  return st.st_mode & 07777;
}

}  // namespace zorvane::test
