#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include "zorvane/core/data_dir.h"

#include <cstdlib>

namespace zorvane::core {
namespace {

// An empty variable counts as unset, as the XDG base-directory rules say.
const char* envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

std::filesystem::path defaultDataDir() {
  // LOCALAPPDATA first, as on Windows: it lets a test or a user point the
  // program at another folder the same way on both systems.
  if (const char* local = envValue("LOCALAPPDATA")) return std::filesystem::path(local) / "Zorvane";
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = envValue("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "Zorvane";
  }
  if (const char* home = envValue("HOME")) {
    return std::filesystem::path(home) / ".local" / "share" / "Zorvane";
  }
  return std::filesystem::path("ZorvaneData");
}

}  // namespace zorvane::core
