#pragma once
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif
// The feed of the simulated keyboard and mouse: a text file that outside
// processes append lines of input to (input_line.h), followed by a thread of
// its own that hands each complete line's event on, in order. The format and
// its rules are in docs/simulated-devices.md, "Keyboard and mouse".
//
//   does:     makes the file afresh when it starts (an empty file renamed
//             into place, so nothing an earlier run left is played); plays
//             a line once its line break is there; starts again at the top
//             when the file is emptied; logs a bad line with its number and
//             goes on; holds a lock on the file, so a second process naming
//             the same file refuses to follow it; removes the file when it
//             stops, unless another file has taken its place.
//   does not: read a file put in its place (by a rename or after a removal).

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sim/input/input_line.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

class SimInputFeed {
 public:
  using Play = std::function<void(const SimInputEvent&)>;

  // Longest line played; a longer one is refused whole.
  static constexpr std::size_t kMaxLineBytes = 1024;

  // Makes the file and starts following it; `play` runs on the feed's
  // thread, one event at a time. Fails, naming the file, when another process
  // follows it or it cannot be made.
  static core::Result<std::unique_ptr<SimInputFeed>> start(const std::filesystem::path& path, Play play);

  // Stops the thread (after the event being played) and removes the file.
  ~SimInputFeed();
  SimInputFeed(const SimInputFeed&) = delete;
  SimInputFeed& operator=(const SimInputFeed&) = delete;

 private:
  SimInputFeed(std::filesystem::path path, int fd, Play play);
  void follow();
  void takeLine(std::string_view line);

  const std::filesystem::path path_;
  const int fd_;  // open on the file made at start, holding its lock
  const Play play_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::size_t lineNo_ = 0;  // the feed's thread only
  std::thread thread_;
};

}  // namespace zorvane::platform::sim
