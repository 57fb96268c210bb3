#pragma once
// Tells a test the moment a file of a folder is replaced: renamed over (a
// file written whole beside it and renamed, as core::writeFileAtomic and the
// simulated clipboard write theirs) or written and closed in place. inotify
// reports it, so a test that must act at that moment (end a program between
// two of its steps) blocks in waitFor and acts on its return, with no polling
// step between. Every replacement from construction on is queued, so none is
// missed between two waits.
//
//   std::unique_ptr<FileReplaceWatch> watch = FileReplaceWatch::start(folder, reason);
//   ...  // what makes the program replace the file
//   if (watch->waitFor("clipboard-state.json", kOutcomeWait)) program.signal(SIGKILL);

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

namespace zorvane::test {

class FileReplaceWatch {
 public:
  // Watches folder (not its subfolders) from now on; null with the reason
  // when inotify refuses.
  static std::unique_ptr<FileReplaceWatch> start(const std::filesystem::path& folder, std::string& reason);
  ~FileReplaceWatch();
  FileReplaceWatch(const FileReplaceWatch&) = delete;
  FileReplaceWatch& operator=(const FileReplaceWatch&) = delete;

  // Waits until the file of the folder named `name` is replaced: the first
  // time since the watch began, or since the last wait that saw it. False
  // when it was not within timeout.
  bool waitFor(const std::string& name, std::chrono::milliseconds timeout);

 private:
  explicit FileReplaceWatch(int fd) : fd_(fd) {}

  int fd_;
  // Names replaced that a wait read from inotify past the one it waited for.
  std::deque<std::string> replaced_;
};

}  // namespace zorvane::test
