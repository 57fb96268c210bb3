/*
 * Turns a platform's backends into readable lines: one for the platform name, one per backend, and
 * one for start at login.
 */
#include "zorvane/core/platform.h"

namespace zorvane::core {

std::vector<std::string> describePlatform(const Platform& p) {
  const auto line = [](const char* what, bool present, const std::string& backend) {
    return std::string(what) + ": " + (present ? backend : std::string("none"));
  };
  std::vector<std::string> lines;
  lines.push_back("platform: " + p.name);
  // An absent backend is written as "none" and its backendName is never called; the empty string
  // passed in that case is ignored.
  lines.push_back(line("capture", p.capture != nullptr, p.capture ? p.capture->backendName() : ""));
  lines.push_back(line("injector", p.injector != nullptr, p.injector ? p.injector->backendName() : ""));
  lines.push_back(line("clipboard", p.clipboard != nullptr, p.clipboard ? p.clipboard->backendName() : ""));
  lines.push_back(line("audio", p.audio != nullptr, p.audio ? p.audio->backendName() : ""));
  lines.push_back(line("hid", p.hid != nullptr, p.hid ? p.hid->backendName() : ""));
  // Discovery is named by fixed text when present, not by a backend name.
  lines.push_back(line("discovery", p.discovery != nullptr, "platform discovery"));
  lines.push_back(line("monitor", p.monitor != nullptr, p.monitor ? p.monitor->backendName() : ""));
  lines.push_back(std::string("start at login: ") + (p.setAutostart ? "supported" : "not supported"));
  return lines;
}

}  // namespace zorvane::core
