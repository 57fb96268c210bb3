#include "tests/support/log_watch.h"

#include "tests/support/wait_for.h"

namespace zorvane::test {

LogWatch::LogWatch()
    : startMs_(core::unixTimeMs()), previousLevel_(core::Logger::instance().minimumLevel()) {
  core::Logger::instance().setMinimumLevel(core::LogLevel::Debug);
}

LogWatch::~LogWatch() { core::Logger::instance().setMinimumLevel(previousLevel_); }

std::vector<core::LogEntry> LogWatch::entries(const std::string& component) const {
  std::vector<core::LogEntry> out;
  for (core::LogEntry& e : core::Logger::instance().recent(core::Logger::kRingSize)) {
    if (e.tMs < startMs_) continue;
    if (!component.empty() && e.component != component) continue;
    out.push_back(std::move(e));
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
