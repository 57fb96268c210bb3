// The receiver's command line as a pure function: every rule of the table,
// read left to right.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ravozerade/src/program/options.h"

namespace zorvane::ravozerade {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::optional<ReceiverOptions> expected;
};

ReceiverOptions with(std::string host, uint16_t port = kDefaultVideoPort, int monitor = -1, bool windowed = false,
                     bool audioOnly = false) {
  return ReceiverOptions{std::move(host), port, monitor, windowed, audioOnly};
}

TEST(ReceiverOptions, Table) {
  const std::vector<Case> cases = {
      {"host only", {"--host", "mac.local"}, with("mac.local")},
      {"all options", {"--host", "10.0.0.5", "--port", "5000", "--monitor", "2", "--windowed"},
       with("10.0.0.5", 5000, 1, true)},
      {"audio only sets 47806", {"--audio-only", "--host", "h"}, with("h", 47806, -1, false, true)},
      {"port after audio-only wins", {"--host", "h", "--audio-only", "--port", "6000"}, with("h", 6000, -1, false, true)},
      {"port before audio-only wins", {"--port", "6000", "--audio-only", "--host", "h"},
       with("h", 6000, -1, false, true)},
      {"port right before audio-only wins", {"--host", "h", "--port", "47805", "--audio-only"},
       with("h", 47805, -1, false, true)},
      {"audio-only default after a port standing last", {"--audio-only", "--host", "h", "--port"},
       with("h", 47806, -1, false, true)},
      {"audio-only twice keeps its default", {"--audio-only", "--host", "h", "--audio-only"},
       with("h", 47806, -1, false, true)},
      {"later port wins in audio-only mode", {"--port", "1", "--audio-only", "--port", "2", "--host", "h"},
       with("h", 2, -1, false, true)},
      {"explicit port 0 is kept in audio-only mode", {"--port", "abc", "--audio-only", "--host", "h"},
       with("h", 0, -1, false, true)},
      {"later host wins", {"--host", "a", "--host", "b"}, with("b")},
      {"later port wins", {"--host", "h", "--port", "1", "--port", "2"}, with("h", 2)},
      {"port keeps the low 16 bits", {"--host", "h", "--port", "65616"}, with("h", 80)},
      {"port from leading digits", {"--host", "h", "--port", "5000abc"}, with("h", 5000)},
      {"port without digits is 0", {"--host", "h", "--port", "abc"}, with("h", 0)},
      {"monitor 1 is index 0", {"--host", "h", "--monitor", "1"}, with("h", kDefaultVideoPort, 0)},
      {"monitor 0 is none", {"--host", "h", "--monitor", "0"}, with("h")},
      {"monitor without digits is none", {"--host", "h", "--monitor", "left"}, with("h")},
      {"negative monitor is none", {"--host", "h", "--monitor", "-3"}, with("h")},
      {"monitor from leading digits", {"--host", "h", "--monitor", "3rd"}, with("h", kDefaultVideoPort, 2)},
      {"huge monitor does not overflow", {"--host", "h", "--monitor", "99999999999999999999"},
       with("h", kDefaultVideoPort, 2147483646)},
      {"huge negative monitor is none", {"--host", "h", "--monitor", "-99999999999999999999"}, with("h")},
      {"unknown options and stray values ignored", {"--fullscreen", "x", "--host", "h", "-v", "--PORT", "1"},
       with("h")},
      {"a value option takes any next argument", {"--host", "--windowed"}, with("--windowed")},
      {"port standing last is ignored", {"--host", "h", "--port"}, with("h")},
      {"monitor standing last is ignored", {"--host", "h", "--monitor"}, with("h")},
      {"no arguments", {}, std::nullopt},
      {"host standing last", {"--windowed", "--host"}, std::nullopt},
      {"empty host", {"--host", ""}, std::nullopt},
      {"later empty host", {"--host", "h", "--host", ""}, std::nullopt},
      {"no host at all", {"--port", "5000", "--audio-only"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseReceiverOptions(c.args), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zorvane::ravozerade
