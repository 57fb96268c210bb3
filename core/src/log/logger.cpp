/*
 * Keeps one process-wide logger that filters by a minimum level and then, under one mutex, echoes
 * lines to stderr, appends JSON lines to a file when one is open, and keeps a bounded ring of
 * recent entries. Entries logged while no file is open are counted as unfiled, and openFile
 * replays them into the new file. Component and message are escaped before they reach the terminal
 * or the file, while the ring keeps the raw text.
 */
#include "zorvane/core/logger.h"

#include <chrono>
#include <cstdio>

#include "core/src/json/json_escape.h"
#include "core/src/log/log_file.h"
#include "zorvane/core/file_io.h"

namespace zorvane::core {

Logger::Logger() = default;
Logger::~Logger() = default;

Logger& Logger::instance() {
  // Allocated and never deleted, so the logger still works when destructors of other statics log
  // during exit.
  static Logger* const logger = new Logger();
  return *logger;
}

const char* logLevelName(int level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
    default: return "info";
  }
}

int64_t unixTimeMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string escapeJsonText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  json::appendEscaped(out, text);
  return out;
}

namespace {

// Builds one JSON object per line; comp and msg must already be escaped, because they are pasted
// between quotes as they are.
std::string fileLine(int64_t tMs, const char* level, const std::string& comp, const std::string& msg) {
  std::string line;
  line.reserve(comp.size() + msg.size() + 64);
  line += "{\"t_ms\":";
  line += std::to_string(tMs);
  line += ",\"level\":\"";
  line += level;
  line += "\",\"comp\":\"";
  line += comp;
  line += "\",\"msg\":\"";
  line += msg;
  line += "\"}\n";
  return line;
}

}  // namespace

void Logger::log(int level, std::string component, std::string message) {
  // The level check reads the atomic minimum before taking the lock, so a filtered call costs no
  // locking.
  if (level < minimumLevel()) return;
  const int64_t tMs = unixTimeMs();
  const char* name = logLevelName(level);
  std::lock_guard lock(mutex_);
  if (echo_ || file_) {
    std::string comp = escapeJsonText(component);
    std::string msg = escapeJsonText(message);
    if (echo_) {
      // Escaped as in the file: a peer's text must never drive the terminal.
      std::fprintf(stderr, "[%s] %s: %s\n", name, comp.c_str(), msg.c_str());
    }
    if (file_) file_->append(fileLine(tMs, name, comp, msg));
  }
  // unfiled_ counts the newest ring entries that no file has received yet. It is capped at the
  // ring size below, because older entries have been dropped and can no longer be replayed.
  if (!file_) ++unfiled_;
  ring_.push_back(LogEntry{tMs, level, std::move(component), std::move(message)});
  while (ring_.size() > kRingSize) ring_.pop_front();
  if (unfiled_ > ring_.size()) unfiled_ = ring_.size();
}

std::vector<LogEntry> Logger::recent(std::size_t count) const {
  std::lock_guard lock(mutex_);
  std::size_t n = count < ring_.size() ? count : ring_.size();
  // Copies the newest n entries, oldest first; a count of zero or an empty ring gives an empty
  // vector.
  return std::vector<LogEntry>(ring_.end() - static_cast<std::ptrdiff_t>(n), ring_.end());
}

void Logger::openFile(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  // Any earlier file is closed first; an empty path leaves logging with no file.
  file_.reset();
  if (path.empty()) return;
  // The log folder sits in the data folder, which may not exist yet: create
  // it owner-only, as every other file there is made.
  if (path.has_parent_path()) createFolders(path.parent_path(), true);
  // When the file cannot be opened this is null, so entries keep going only to the ring and
  // unfiled_ keeps growing.
  file_ = openLogFile(path);
  if (!file_) return;
  // What was said while there was no file (a program's first lines, from
  // before it knows its data folder) belongs in the file too.
  for (auto it = ring_.end() - static_cast<std::ptrdiff_t>(unfiled_); it != ring_.end(); ++it) {
    file_->append(
        fileLine(it->tMs, logLevelName(it->level), escapeJsonText(it->component), escapeJsonText(it->message)));
  }
  unfiled_ = 0;
}

void Logger::setEcho(bool on) {
  std::lock_guard lock(mutex_);
  echo_ = on;
}

bool Logger::echo() const {
  std::lock_guard lock(mutex_);
  return echo_;
}

void Logger::setMinimumLevel(int level) { minimumLevel_.store(level); }

int Logger::minimumLevel() const { return minimumLevel_.load(); }

void log(int level, std::string component, std::string message) {
  Logger::instance().log(level, std::move(component), std::move(message));
}

}  // namespace zorvane::core
