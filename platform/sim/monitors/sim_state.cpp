/*
 * Keeps the simulated monitors' shared state in a JSON file, journals calls, and reads the journal
 * back. withSimState serializes every process naming the same state file behind an exclusive flock
 * on a sibling ".lock" file. It reads the document, lets the callback edit it, and replaces the
 * file through a temporary copy and a rename only when the callback reports a change.
 * appendSimJournal adds one JSON record per line. readSimMonitorJournal pairs each "end" record
 * with its start by pid and seq, and takes "event" records as calls that start and end at once.
 */
#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/monitors/sim_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/sim/monitors/sim_monitors.h"
#include "zorvane/core/json.h"

namespace zorvane::platform::sim {
namespace {

// Owns one POSIX descriptor and closes it when the scope ends; copying is deleted so two owners
// never close the same descriptor. A negative value from a failed open is kept and never closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Loops because write may accept fewer bytes than asked. It retries on EINTR and treats any other
// error, or a write of zero bytes, as failure.
bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A missing file, text that does not parse, or a top-level value other than an object all give an
// empty object, so the callback always edits an object.
json::Value readState(const std::filesystem::path& stateFile) {
  std::ifstream in(stateFile, std::ios::binary);
  if (in) {
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::optional<json::Value> doc = json::parse(buffer.str(), nullptr);
    if (doc && doc->kind() == json::ValueKind::Object) return *doc;
  }
  return json::Value::object();
}

}  // namespace

int64_t simNowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Truncates to whole milliseconds, e.g. tv_sec 5 and tv_nsec 250999999 give 5250.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

core::Status withSimState(const std::filesystem::path& stateFile, const std::function<bool(json::Value&)>& fn) {
  const std::string lockPath = stateFile.string() + ".lock";
  // The lock lives on its own file because the state file is replaced by rename. A lock taken on
  // the state file would stay on the old inode while later processes lock the new one.
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return core::fail(lockPath + ": cannot be opened: " + std::strerror(errno));
  // A blocking flock interrupted by a signal is retried; any other error gives up without touching
  // the state.
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return core::fail(lockPath + ": cannot be locked: " + std::strerror(errno));
  }
  // The lock goes with the descriptor when it is closed.
  json::Value state = readState(stateFile);
  // False means nothing changed: the file is left as it was, and the lock goes when lock closes on
  // return.
  if (!fn(state)) return core::success();

  const std::string tmpPath = stateFile.string() + ".tmp";
  {
    // The inner scope closes the temporary file before the rename below runs.
    Fd out(::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.get() < 0 || !writeAll(out.get(), state.dump(true))) {
      return core::fail(tmpPath + ": cannot be written: " + std::strerror(errno));
    }
  }
  // Rename swaps the whole document in one step, so the next holder of the lock reads either the
  // old state or the new one.
  if (::rename(tmpPath.c_str(), stateFile.c_str()) != 0) {
    return core::fail(stateFile.string() + ": cannot be replaced: " + std::strerror(errno));
  }
  return core::success();
}

void appendSimJournal(const std::filesystem::path& journal, const json::Value& line) {
  Fd fd(::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (fd.get() < 0) return;  // the journal is a test aid; the call itself goes on
  (void)writeAll(fd.get(), line.dump(false) + "\n");
}

core::Result<std::vector<SimJournalEntry>> readSimMonitorJournal(const std::filesystem::path& journal) {
  std::ifstream in(journal, std::ios::binary);
  if (!in) return core::fail(journal.string() + ": cannot be read");
  std::vector<SimJournalEntry> entries;
  std::string line;
  std::size_t lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty()) continue;
    std::optional<json::Value> doc = json::parse(line, nullptr);
    if (!doc || doc->kind() != json::ValueKind::Object) {
      return core::fail(journal.string() + ": line " + std::to_string(lineNo) + " is not a JSON object");
    }
    // num accepts only integer JSON values; a missing key or another kind gives nullopt, which the
    // callers turn into 0.
    auto num = [&](const char* key) -> std::optional<int64_t> {
      const json::Value* v = doc->find(key);
      if (v == nullptr || v->kind() != json::ValueKind::Int) return std::nullopt;
      return v->intValue();
    };
    auto str = [&](const char* key) {
      const json::Value* v = doc->find(key);
      return v == nullptr ? std::string() : v->asString("");
    };
    const int64_t pid = num("pid").value_or(0);
    const int64_t seq = num("seq").value_or(0);
    // An end record adds no entry of its own. It fills in the entry already read for the same
    // call.
    if (str("phase") == "end") {
      // Join with the start line of the same call.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Searching from the back finds the latest unfinished start with this pid and seq. An end
        // record without such a start is dropped.
        if (it->pid == pid && it->seq == seq && !it->endMs) {
          it->endMs = num("t_ms").value_or(0);
          it->result = str("result");
          break;
        }
      }
      continue;
    }
    SimJournalEntry e;
    e.pid = pid;
    e.seq = seq;
    e.computer = str("computer");
    e.op = str("op");
    e.monitor = str("monitor");
    if (auto c = num("code")) e.code = static_cast<uint8_t>(*c);
    if (auto v = num("value")) e.value = static_cast<uint32_t>(*v);
    e.startMs = num("t_ms").value_or(0);
    // An "event" record, such as a violation, has no end record, so its end time equals its start
    // time.
    if (str("phase") == "event") {
      e.endMs = e.startMs;
      e.result = str("result");
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace zorvane::platform::sim
