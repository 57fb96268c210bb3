// The receiver's command line as a pure function: every rule of the table,
// read left to right, and every way of getting it wrong.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ravozerade/src/program/options.h"

namespace zorvane::ravozerade {
namespace {

// What was wrong, as the program says it above the usage line ("" for the
// usage line alone).
struct Wrong {
  // Compared whole against parsed.error(), so any change in quoting or wording fails the row.
  std::string text;
};

// One row of the table, holding either the exact options a good command line yields or the exact
// text a bad one fails with.
struct Case {
  const char* name;
  // The arguments after the program's name: rows start straight with options such as "--host".
  std::vector<std::string> args;
  // Which alternative is held decides which branch of the loop checks the row.
  std::variant<ReceiverOptions, Wrong> expected;
};

// Defaults match a command line giving only --host: the video port, monitor -1 for none, and both
// flags off. Arguments go into ReceiverOptions by position, so they follow its field order. For
// example, with("h", 47806, -1, false, true) is an audio-only row.
ReceiverOptions with(std::string host, uint16_t port = kDefaultVideoPort, int monitor = -1, bool windowed = false,
                     bool audioOnly = false) {
  return ReceiverOptions{std::move(host), port, monitor, windowed, audioOnly};
}

// The value is quoted as given, so an empty one reads --port "" and " 5000" keeps its leading
// space.
Wrong notAPort(const std::string& value) { return Wrong{"--port \"" + value + "\" is not a port (1-65535)"}; }

// Rows are read in order for each rule: monitor values count from 1 on the command line and from 0
// in the options ("2" gives 1), and zero, negative or digitless values leave -1. A port must be
// all digits from 1 to 65535, though leading zeros pass. --audio-only gives 47806 unless some
// --port appears before or after it. For repeated options the last one wins. Among errors, the
// first in argument order is the one reported.
TEST(ReceiverOptions, Table) {
  const std::vector<Case> cases = {
      {"host only", {"--host", "mac.local"}, with("mac.local")},
      {"all options", {"--host", "10.0.0.5", "--port", "5000", "--monitor", "2", "--windowed"},
       with("10.0.0.5", 5000, 1, true)},
      // The desktop program's two command lines.
      {"the network display as the desktop starts it", {"--host", "192.168.1.50", "--monitor", "2"},
       with("192.168.1.50", kDefaultVideoPort, 1)},
      {"the Mac's audio as the desktop starts it", {"--audio-only", "--host", "192.168.1.50"},
       with("192.168.1.50", 47806, -1, false, true)},
      {"audio only sets 47806", {"--audio-only", "--host", "h"}, with("h", 47806, -1, false, true)},
      {"port after audio-only wins", {"--host", "h", "--audio-only", "--port", "6000"}, with("h", 6000, -1, false, true)},
      {"port before audio-only wins", {"--port", "6000", "--audio-only", "--host", "h"},
       with("h", 6000, -1, false, true)},
      {"port right before audio-only wins", {"--host", "h", "--port", "47805", "--audio-only"},
       with("h", 47805, -1, false, true)},
      {"audio-only twice keeps its default", {"--audio-only", "--host", "h", "--audio-only"},
       with("h", 47806, -1, false, true)},
      {"later port wins in audio-only mode", {"--port", "1", "--audio-only", "--port", "2", "--host", "h"},
       with("h", 2, -1, false, true)},
      {"later host wins", {"--host", "a", "--host", "b"}, with("b")},
      {"later port wins", {"--host", "h", "--port", "1", "--port", "2"}, with("h", 2)},
      {"lowest port", {"--host", "h", "--port", "1"}, with("h", 1)},
      {"highest port", {"--host", "h", "--port", "65535"}, with("h", 65535)},
      {"port with leading zeros", {"--host", "h", "--port", "00080"}, with("h", 80)},
      {"monitor 1 is index 0", {"--host", "h", "--monitor", "1"}, with("h", kDefaultVideoPort, 0)},
      {"monitor 0 is none", {"--host", "h", "--monitor", "0"}, with("h")},
      {"monitor without digits is none", {"--host", "h", "--monitor", "left"}, with("h")},
      {"negative monitor is none", {"--host", "h", "--monitor", "-3"}, with("h")},
      {"monitor from leading digits", {"--host", "h", "--monitor", "3rd"}, with("h", kDefaultVideoPort, 2)},
      {"huge monitor does not overflow", {"--host", "h", "--monitor", "99999999999999999999"},
       with("h", kDefaultVideoPort, 2147483646)},
      {"huge negative monitor is none", {"--host", "h", "--monitor", "-99999999999999999999"}, with("h")},
      {"a value option takes any next argument", {"--host", "--windowed"}, with("--windowed")},

      {"port of text", {"--host", "h", "--port", "abc"}, notAPort("abc")},
      {"port -1", {"--host", "h", "--port", "-1"}, notAPort("-1")},
      {"port past 16 bits", {"--host", "h", "--port", "99999999999"}, notAPort("99999999999")},
      {"port past 65535 by its low 16 bits", {"--host", "h", "--port", "113341"}, notAPort("113341")},
      {"port 65536", {"--host", "h", "--port", "65536"}, notAPort("65536")},
      {"port 0", {"--host", "h", "--port", "0"}, notAPort("0")},
      {"port with text after its digits", {"--host", "h", "--port", "5000abc"}, notAPort("5000abc")},
      {"port with a sign", {"--host", "h", "--port", "+5000"}, notAPort("+5000")},
      {"port with white space", {"--host", "h", "--port", " 5000"}, notAPort(" 5000")},
      {"empty port", {"--host", "h", "--port", ""}, notAPort("")},
      {"port of text in audio-only mode", {"--port", "abc", "--audio-only", "--host", "h"}, notAPort("abc")},
      {"a wrong port after a good one", {"--host", "h", "--port", "5000", "--port", "x"}, notAPort("x")},
      {"misspelt option", {"--host", "h", "--prot", "5000"}, Wrong{"unknown option \"--prot\""}},
      {"option of another case", {"--host", "h", "--PORT", "1"}, Wrong{"unknown option \"--PORT\""}},
      {"short option", {"-v", "--host", "h"}, Wrong{"unknown option \"-v\""}},
      {"stray value", {"--host", "h", "x"}, Wrong{"unknown option \"x\""}},
      {"empty argument", {"--host", "h", ""}, Wrong{"unknown option \"\""}},
      {"the first mistake is named", {"--prot", "1", "--port", "abc", "--host", "h"},
       Wrong{"unknown option \"--prot\""}},
      {"port standing last", {"--host", "h", "--port"}, Wrong{"--port needs a value"}},
      {"monitor standing last", {"--host", "h", "--monitor"}, Wrong{"--monitor needs a value"}},
      {"host standing last", {"--windowed", "--host"}, Wrong{"--host needs a value"}},
      {"no arguments", {}, Wrong{""}},
      {"empty host", {"--host", ""}, Wrong{""}},
      {"later empty host", {"--host", "h", "--host", ""}, Wrong{""}},
      {"no host at all", {"--port", "5000", "--audio-only"}, Wrong{""}},
  };
  // Each row is parsed on its own. An ASSERT that fails returns from the test and skips the
  // remaining rows. An EXPECT that fails lets the loop go on.
  for (const Case& c : cases) {
    const core::Result<ReceiverOptions> parsed = parseReceiverOptions(c.args);
    if (const auto* expected = std::get_if<ReceiverOptions>(&c.expected)) {
      // gtest evaluates the streamed message only on failure, so error() is read only from a
      // Result that failed.
      ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
      // Compares all five fields at once through ReceiverOptions' equality, so a wrong monitor
      // index or port fails even when the host is right.
      EXPECT_EQ(*parsed, *expected) << c.name;
    } else {
      // A command line that should fail but parses is caught here before error() is read from a
      // successful Result.
      ASSERT_FALSE(parsed) << c.name;
      // get_if found no ReceiverOptions, so the variant holds Wrong and std::get does not throw;
      // "" stands for the usage-only failure.
      EXPECT_EQ(parsed.error(), std::get<Wrong>(c.expected).text) << c.name;
    }
  }
}

}  // namespace
}  // namespace zorvane::ravozerade
