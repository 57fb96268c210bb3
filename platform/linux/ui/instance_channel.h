#pragma once
// The single-instance channel of the Linux build: a lock file and a local
// socket in an owner-only runtime folder ($XDG_RUNTIME_DIR/zorvane; else, and
// when XDG_RUNTIME_DIR names no folder or one too long for a socket's path,
// /tmp/zorvane-<uid>), named after the data folder, so each data folder has
// one running program (names: app/src/ui/tray/instance_names.h). The lock is an flock the kernel drops when the
// process ends, so a crash leaves no lock held; the socket file a crash
// leaves is replaced by the next lock holder.
//
// Lock files do not pile up (one per data folder ever used): a holder
// removes its file while it still holds it, and a start removes those that
// no program holds. Both only remove a file whose lock they hold, and a
// program that locked a file just removed sees that the name no longer
// leads to it and takes the new one, so two programs never both hold the
// lock of one folder.
//
// Does:
//   [X] make or check the runtime folder (a directory of this user's, not a
//       link, no access for others); refuse it otherwise
//   [X] take and give back the lock, remove lock files nobody holds
//   [X] let the lock holder listen, and a later start ask it to show its
//       window (or only to answer) and wait for the answer its loop gives;
//       both ends check that the other runs as the same user
// Not:
//   [ ] decide what a later start does with the answer: the guard and main
//       do (platform/linux/ui/single_instance.cpp, app/src/program)

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvane/core/result.h"

namespace zorvane::ui::instance {

struct Paths {
  std::filesystem::path folder;
  std::filesystem::path lock;
  std::filesystem::path socket;
};

// The paths for a data folder (made absolute first), after making or
// checking the runtime folder.
core::Result<Paths> pathsFor(const std::filesystem::path& dataDir);
// The same for the folder the program uses (core::defaultDataDir).
core::Result<Paths> defaultPaths();

// Takes the lock without waiting for it: the descriptor that holds it, or -1
// (busy set when a running program holds it, rather than the file failing
// to open). A lock held only for the moment it takes to remove its file is
// waited for.
int takeLock(const std::filesystem::path& lock, bool& busy);
// Removes the lock file while still holding it, then lets go.
void releaseLock(int fd, const std::filesystem::path& lock);
// Removes the lock files in folder that no program holds, with the socket
// file of each; how many went.
int removeStaleLocks(const std::filesystem::path& folder);

// The paths whose lock this process holds, set by the single-instance guard;
// null while it holds none. Only the holder may take over the socket.
const Paths* heldPaths();
void setHeldPaths(const Paths* paths);

// What a later start asks the lock holder: to show its window, or only to
// answer (a start in the background).
enum class Ask { Show, Ping };

enum class Answer {
  Given,   // the holder's loop took the request
  NotYet,  // nothing within the wait
  Never,   // the connection ended without one: the holder ended, or
           // dropped the request
};

// A later start's request, sent on construction. A process that is stopped
// or ending still accepts connections (the system queues them), so only its
// answer tells that a program runs.
class Request {
 public:
  // Connects without waiting and sends ask; sent() is false when nobody
  // listens there, its queue is full, or the listener runs as another user.
  Request(const std::filesystem::path& socket, Ask ask);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  bool sent() const { return fd_ >= 0; }
  // Waits up to wait for the answer; after Never, sent() is false.
  Answer await(std::chrono::milliseconds wait);

 private:
  void close();

  int fd_ = -1;
  std::string received_;
};

// The lock holder's end. A thread of its own serves the socket, asleep
// until a connection or its bytes arrive, so a hidden program need not look
// for requests on a timer: each complete request is kept and announced
// through onRequest (on that thread), and the frame loop takes it, acts on
// it and answers.
class ShowListener {
 public:
  // Replaces a socket file left behind by an earlier run and listens.
  // onRequest may be empty.
  static core::Result<std::unique_ptr<ShowListener>> open(const std::filesystem::path& socket,
                                                          std::function<void()> onRequest = {});
  // Stops the thread, closes every connection and removes the socket file.
  ~ShowListener();
  ShowListener(const ShowListener&) = delete;
  ShowListener& operator=(const ShowListener&) = delete;

  // Takes the complete requests from this user's processes since the last
  // call, runs show once for each "show" among them, then answers each one;
  // how many shows ran. Does not wait. Connections of other users, and ones
  // that say something else or stay silent too long, are closed unanswered.
  int poll(const std::function<void()>& show);

 private:
  struct Pending {
    int fd = -1;
    std::string received;
    std::int64_t since = 0;  // steady milliseconds
  };
  struct Taken {
    int fd = -1;
    Ask ask = Ask::Show;
  };
  ShowListener(int fd, int stopFd, std::filesystem::path socket, std::function<void()> onRequest);
  void serve();
  // Accepts and reads what has arrived; whether a request became complete.
  bool take();

  int fd_ = -1;
  int stopFd_ = -1;  // an eventfd the destructor writes to end serve()
  std::filesystem::path socket_;
  std::function<void()> onRequest_;
  std::vector<Pending> pending_;  // serve()'s thread only
  std::mutex takenMutex_;
  std::vector<Taken> taken_;  // complete requests waiting for poll()
  std::thread thread_;
};

}  // namespace zorvane::ui::instance
