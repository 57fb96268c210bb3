#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/input/input_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/sim/input/input_line.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"
#include "zorvane/core/logger.h"

namespace zorvane::platform::sim {
namespace {

int64_t monotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One count per process, so that (pid, seq) names a line even when two
// journals of one process write to one file.
std::atomic<int64_t> journalSeq{0};

}  // namespace

core::Result<std::unique_ptr<SimInputJournal>> SimInputJournal::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    return core::fail("Simulated input: the journal " + core::pathToUtf8(path) +
                      " cannot be opened: " + std::strerror(errno));
  }
  return std::unique_ptr<SimInputJournal>(new SimInputJournal(path, fd));
}

SimInputJournal::SimInputJournal(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

SimInputJournal::~SimInputJournal() { ::close(fd_); }

void SimInputJournal::append(const core::SendInputItem& item) {
  const std::optional<SimInputEvent> event = simInputEventOf(item);
  json::Value line = json::Value::object();
  line.set("pid", static_cast<int64_t>(::getpid()));
  line.set("seq", journalSeq.fetch_add(1) + 1);
  line.set("t_ms", monotonicMs());
  line.set("event", event ? formatSimInputEvent(*event) : std::string("other"));
  const std::string text = line.dump(false) + "\n";
  // One write: with O_APPEND the line lands whole at the end, whoever else
  // appends. A line is far below what a regular file takes in one write.
  ssize_t written = -1;
  do {
    written = ::write(fd_, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(text.size())) return;
  const std::string why = written < 0 ? std::strerror(errno) : "short write";
  std::lock_guard lock(mutex_);
  if (failed_) return;
  failed_ = true;
  core::log(core::LogLevel::Error, "input",
            "Simulated input: the journal " + core::pathToUtf8(path_) + " cannot be written: " + why);
}

core::Result<std::vector<SimInputJournalEntry>> readSimInputJournal(const std::filesystem::path& path) {
  // A journal grows with every event of a long run: it is not held to the
  // size of a stored file.
  const core::Result<std::string> text = core::readFile(path, std::size_t{1} << 30);
  if (!text) return core::fail(text.error());
  std::vector<SimInputJournalEntry> entries;
  std::size_t start = 0;
  std::size_t lineNo = 0;
  for (std::size_t end = text->find('\n'); end != std::string::npos; end = text->find('\n', start)) {
    const std::string_view line(text->data() + start, end - start);
    start = end + 1;
    ++lineNo;
    if (line.empty()) continue;
    const std::optional<json::Value> doc = json::parse(line, nullptr);
    const json::Value* pid = doc ? doc->find("pid") : nullptr;
    const json::Value* seq = doc ? doc->find("seq") : nullptr;
    const json::Value* t = doc ? doc->find("t_ms") : nullptr;
    const json::Value* event = doc ? doc->find("event") : nullptr;
    if (pid == nullptr || seq == nullptr || t == nullptr || event == nullptr ||
        pid->kind() != json::ValueKind::Int || seq->kind() != json::ValueKind::Int ||
        t->kind() != json::ValueKind::Int || event->kind() != json::ValueKind::String) {
      return core::fail(core::pathToUtf8(path) + ": line " + std::to_string(lineNo) + " is not a journal line");
    }
    entries.push_back({pid->intValue(), seq->intValue(), t->intValue(), event->stringValue()});
  }
  return entries;
}

}  // namespace zorvane::platform::sim
