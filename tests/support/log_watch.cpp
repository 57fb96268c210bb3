/*
 * Implements LogWatch over the process-wide logger. The constructor saves the minimum level,
 * lowers it to Debug and logs a marker unique to this watch. entries reads the logger's whole
 * recent ring and keeps what follows the marker. find, count, waitFor and dump all go through
 * entries, so every call reads the ring afresh.
 */
#include "tests/support/log_watch.h"

#include <atomic>
#include <utility>

#include "tests/support/wait_for.h"

namespace zorvane::test {

namespace {
constexpr const char* kMarkerComponent = "test-log-watch";
// The atomic counter gives every watch, even on other threads, a distinct marker text.
std::atomic<uint64_t> nextWatch{1};
}  // namespace

LogWatch::LogWatch()
    : previousLevel_(core::Logger::instance().minimumLevel()),
      marker_("watch " + std::to_string(nextWatch++) + " begins") {
  // The level is lowered before the marker is logged, so the Debug marker itself is kept.
  core::Logger::instance().setMinimumLevel(core::LogLevel::Debug);
  core::Logger::instance().log(core::LogLevel::Debug, kMarkerComponent, marker_);
}

// Nested watches restore correctly only when destroyed in reverse order; otherwise the last
// destructor's saved level wins.
LogWatch::~LogWatch() { core::Logger::instance().setMinimumLevel(previousLevel_); }

std::vector<core::LogEntry> LogWatch::entries(const std::string& component) const {
  std::vector<core::LogEntry> all = core::Logger::instance().recent(core::Logger::kRingSize);
  // Everything after the marker; a marker pushed out of the ring means every
  // entry still held is newer than it.
  auto first = all.begin();
  // If the marker is not found, first stays at begin and every entry is returned.
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->component == kMarkerComponent && it->message == marker_) {
      first = it + 1;
      break;
    }
  }
  std::vector<core::LogEntry> out;
  for (auto it = first; it != all.end(); ++it) {
    if (it->component == kMarkerComponent) continue;  // this watch's or a nested one's
    if (!component.empty() && it->component != component) continue;
    out.push_back(std::move(*it));
  }
  return out;
}

std::optional<core::LogEntry> LogWatch::find(const std::string& text, const std::string& component) const {
  for (core::LogEntry& e : entries(component)) {
    if (e.message.find(text) != std::string::npos) return std::move(e);
  }
  return std::nullopt;
}

int LogWatch::count(const std::string& text, const std::string& component) const {
  int n = 0;
  for (const core::LogEntry& e : entries(component)) {
    if (e.message.find(text) != std::string::npos) ++n;
  }
  return n;
}

bool LogWatch::waitFor(const std::string& text, std::chrono::milliseconds timeout,
                       const std::string& component) const {
  // Polls find through test::waitFor, rereading the ring on each try, until a match appears or the
  // timeout passes.
  return test::waitFor([&] { return find(text, component).has_value(); }, timeout);
}

std::string LogWatch::dump() const {
  std::string out;
  for (const core::LogEntry& e : entries()) {
    out += "[" + std::string(core::logLevelName(e.level)) + "] " + e.component + ": " + e.message + "\n";
  }
  return out;
}

}  // namespace zorvane::test
