// The receiver launcher through real processes: tests/tools/zv_receiver_stub
// stands in for the receiver under its file name in a folder of the test's
// own and records what each start received; the last test starts the real
// receiver in audio-only mode against the Mac's side (zv_mac_peer) inside a
// network namespace of its own.

#include "app/src/ui/receivers/receiver_launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/receiver/audio_sink_file.h"
#include "tests/support/receiver/mac_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/json_value.h"

namespace zorvane::ui {
namespace {

using namespace std::chrono_literals;

const std::string kDot = "\xC2\xB7";

// Reads a command line back by the rules of CommandLineToArgvW: the program
// name runs to the next quote (no escapes in it); 2n backslashes and a quote
// give n backslashes and open or close a quoted part, 2n+1 give n and a
// literal quote; other backslashes are literal; blanks outside quotes part
// the arguments; two quotes inside a quoted part give one.
std::vector<std::string> splitLikeWindows(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    out.push_back(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    out.push_back(line.substr(0, i));
  }
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg.push_back(line[i++]);
      }
    }
    out.push_back(arg);
  }
  return out;
}

TEST(ReceiverCommandLine, ExactLinesForTheLaunchersOptions) {
  const std::string program = R"(C:\Program Files\Zorvane\zv-netdisplay-receiver.exe)";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--host", "192.168.1.20", "--monitor", "2"}, "\"" + program + "\" --host 192.168.1.20 --monitor 2"},
      {{"--host", "fe80::1", "--monitor", "-1"}, "\"" + program + "\" --host fe80::1 --monitor -1"},
      {{"--audio-only", "--host", "Studio-Mac.local"}, "\"" + program + "\" --audio-only --host Studio-Mac.local"},
      {{"--host", "1.2.3.4 --port 9"}, "\"" + program + "\" --host \"1.2.3.4 --port 9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(receiverCommandLine(program, c.args), c.line);
}

TEST(ReceiverCommandLine, EveryHostComesBackAsExactlyOneArgument) {
  const std::string program = R"(C:\Program Files\Zorvane\zv-netdisplay-receiver.exe)";
  const std::vector<std::string> hosts = {
      "1.2.3.4 --port 9", "a\"b", "a\" --monitor 7 \"", "trailing\\", "two\\\\\" --x", "\\\"", "",
      " ", "\t--audio-only", "m\xC3\xA4" "c.local", "\"\"", "x\"\"y z", "--host",
  };
  for (const std::string& host : hosts) {
    const std::vector<std::string> args = {"--host", host, "--monitor", "3"};
    const std::string line = receiverCommandLine(program, args);
    std::vector<std::string> expected = {program};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(splitLikeWindows(line), expected) << "host [" << host << "] line " << line;
  }
}

TEST(ReceiverDecimal, UnsignedNumbers) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "0"}, {5, "5"}, {13, "13"}, {1000, "1000"}, {4294967295u, "4294967295"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(toDecimalString(value), text);
}

bool processGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Ended, or a zombie that nobody has reaped yet (a killed program's
// children go to an init that may reap late, or never).
bool processEnded(long pid) {
  if (processGone(pid)) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A folder with the stub under the receiver's name, set as the launcher's
// folder for the test.
class ReceiverLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    initReceivers();
    testing::resetReceivers();
    program_ = dir_ / receiverFileName();
    std::filesystem::create_symlink(ZV_TOOL_zv_receiver_stub, program_);
    testing::setReceiverFolder(dir_.path());
  }
  void TearDown() override {
    testing::resetReceivers();
    testing::setReceiverFolder({});
  }

  struct Start {
    long pid = 0;
    int othersAlive = 0;
  };
  // The starts the stub recorded, in order.
  std::vector<Start> starts() const {
    std::vector<Start> out;
    std::ifstream log(program_.string() + ".log");
    Start s;
    while (log >> s.pid >> s.othersAlive) out.push_back(s);
    return out;
  }
  bool waitStarts(std::size_t n) const {
    return test::waitFor([&] { return starts().size() >= n; }, 30s);
  }
  std::vector<std::string> argsOf(long pid) const {
    const std::string text = test::readText(program_.string() + "." + std::to_string(pid) + ".args");
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', from)) {
      out.push_back(text.substr(from, at - from));
      from = at + 1;
    }
    return out;
  }

  void endWithBothReceivers(bool killed);

  test::TempDir dir_;
  std::filesystem::path program_;
};

enum class Kind { Display, Audio };

bool startKind(Kind kind, const std::string& host, int monitor, std::string& error) {
  return kind == Kind::Display ? startRavOzeradeReceiver(host, monitor, error) : startMacAudioReceiver(host, error);
}
ReceiverStatus statusKind(Kind kind) {
  return kind == Kind::Display ? ravOzeradeReceiverStatus() : macAudioReceiverStatus();
}
void stopKind(Kind kind) { kind == Kind::Display ? stopRavOzeradeReceiver() : stopMacAudioReceiver(); }

TEST_F(ReceiverLauncher, StartsWithTheExactArgumentsAndStatus) {
  struct Case {
    Kind kind;
    std::string host;
    int monitor;
    std::vector<std::string> args;
    std::string status;
  };
  const std::vector<Case> cases = {
      {Kind::Display, "10.0.0.5", 2, {"--host", "10.0.0.5", "--monitor", "2"}, "10.0.0.5 " + kDot + " Monitor 2"},
      {Kind::Display, "10.0.0.5", -1, {"--host", "10.0.0.5", "--monitor", "-1"}, "10.0.0.5 " + kDot + " Monitor -1"},
      {Kind::Display, "1.2.3.4 --port 9", 1, {"--host", "1.2.3.4 --port 9", "--monitor", "1"},
       "1.2.3.4 --port 9 " + kDot + " Monitor 1"},
      {Kind::Display, "m\xC3\xA4" "c.local", 3, {"--host", "m\xC3\xA4" "c.local", "--monitor", "3"},
       "m\xC3\xA4" "c.local " + kDot + " Monitor 3"},
      {Kind::Audio, "10.0.0.5", 0, {"--audio-only", "--host", "10.0.0.5"}, "Playing Mac audio (10.0.0.5)"},
      {Kind::Audio, "fe80::1 --monitor 2", 0, {"--audio-only", "--host", "fe80::1 --monitor 2"},
       "Playing Mac audio (fe80::1 --monitor 2)"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    std::string error = "untouched";
    ASSERT_TRUE(startKind(c.kind, c.host, c.monitor, error)) << c.host << ": " << error;
    ASSERT_TRUE(waitStarts(++seen)) << c.host;
    const Start s = starts().back();
    EXPECT_EQ(argsOf(s.pid), c.args) << c.host;
    const ReceiverStatus st = statusKind(c.kind);
    EXPECT_TRUE(st.executablePresent);
    EXPECT_TRUE(st.running) << c.host;
    EXPECT_EQ(st.status, c.status);
    EXPECT_EQ(st.lastError, "");

    stopKind(c.kind);
    EXPECT_TRUE(processGone(s.pid)) << "stopped and reaped: " << c.host;
    const ReceiverStatus after = statusKind(c.kind);
    EXPECT_FALSE(after.running);
    EXPECT_EQ(after.status, "");
  }
}

TEST_F(ReceiverLauncher, StartingTwiceEndsTheFirstChildBeforeTheSecondStarts) {
  for (Kind kind : {Kind::Display, Kind::Audio}) {
    const std::size_t before = starts().size();
    std::string error;
    ASSERT_TRUE(startKind(kind, "10.0.0.7", 1, error)) << error;
    ASSERT_TRUE(waitStarts(before + 1));
    ASSERT_TRUE(startKind(kind, "10.0.0.8", 2, error)) << error;
    ASSERT_TRUE(waitStarts(before + 2));
    const std::vector<Start> s = starts();
    EXPECT_EQ(s[before + 1].othersAlive, 0) << "the first child was ended and reaped before the second started";
    EXPECT_TRUE(processGone(s[before].pid));
    EXPECT_FALSE(processGone(s[before + 1].pid));
    const ReceiverStatus st = statusKind(kind);
    EXPECT_TRUE(st.running);
    EXPECT_EQ(st.status, kind == Kind::Display ? "10.0.0.8 " + kDot + " Monitor 2" : "Playing Mac audio (10.0.0.8)");
    stopKind(kind);
  }
  // The two holders are independent: both run at once.
  std::string error;
  ASSERT_TRUE(startRavOzeradeReceiver("10.0.0.9", 1, error));
  ASSERT_TRUE(startMacAudioReceiver("10.0.0.9", error));
  EXPECT_TRUE(ravOzeradeReceiverStatus().running);
  EXPECT_TRUE(macAudioReceiverStatus().running);
}

TEST_F(ReceiverLauncher, FailedStartsGiveTheirTextAndLeaveNoReceiverRunning) {
  const std::string name = receiverFileName();
  struct Case {
    const char* what;
    Kind kind;
    std::string host;
    // Changes the folder after the running receiver was started.
    std::function<void(const std::filesystem::path& program)> prepare;
    std::string text;
    bool present;
  };
  auto missing = [](const std::filesystem::path& p) { std::filesystem::remove(p); };
  auto folder = [](const std::filesystem::path& p) {
    std::filesystem::remove(p);
    std::filesystem::create_directory(p);
  };
  const std::vector<Case> cases = {
      {"empty host, display", Kind::Display, "", nullptr, "Enter the Mac's IP address first", true},
      {"empty host, audio", Kind::Audio, "", nullptr, "No Mac IP address available", true},
      {"missing program, display", Kind::Display, "10.0.0.5", missing, name + " not found next to ZorvaneApp", false},
      {"missing program, audio", Kind::Audio, "10.0.0.5", missing, name + " not found next to ZorvaneApp", false},
      // A folder is present but cannot run: the system's code (EACCES).
      {"folder, display", Kind::Display, "10.0.0.5", folder,
       "Could not start Network Display receiver (error " + std::to_string(EACCES) + ")", true},
      {"folder, audio", Kind::Audio, "10.0.0.5", folder,
       "Could not start Mac audio receiver (error " + std::to_string(EACCES) + ")", true},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    std::filesystem::remove_all(program_, ec);
    std::filesystem::create_symlink(ZV_TOOL_zv_receiver_stub, program_);
    const std::size_t before = starts().size();
    std::string error;
    ASSERT_TRUE(startKind(c.kind, "10.0.0.1", 1, error)) << c.what << ": " << error;
    ASSERT_TRUE(waitStarts(before + 1)) << c.what;
    const long running = starts().back().pid;
    if (c.prepare) c.prepare(program_);

    error.clear();
    EXPECT_FALSE(startKind(c.kind, c.host, 4, error)) << c.what;
    EXPECT_EQ(error, c.text) << c.what;
    EXPECT_TRUE(processGone(running)) << c.what << ": a failed start still stops the running receiver";
    const ReceiverStatus st = statusKind(c.kind);
    EXPECT_EQ(st.executablePresent, c.present) << c.what;
    EXPECT_FALSE(st.running) << c.what;
    EXPECT_EQ(st.status, "") << c.what;
    EXPECT_EQ(st.lastError, c.text) << c.what;

    // A stop keeps the text; only a good start clears it.
    stopKind(c.kind);
    EXPECT_EQ(statusKind(c.kind).lastError, c.text) << c.what;
  }
  std::filesystem::remove_all(program_);
  std::filesystem::create_symlink(ZV_TOOL_zv_receiver_stub, program_);
  std::string error;
  ASSERT_TRUE(startMacAudioReceiver("10.0.0.2", error)) << error;
  EXPECT_EQ(macAudioReceiverStatus().lastError, "");
  // The other holder's text is its own.
  EXPECT_EQ(ravOzeradeReceiverStatus().lastError, "Could not start Network Display receiver (error " +
                                                      std::to_string(EACCES) + ")");
}

bool isZombie(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

TEST_F(ReceiverLauncher, AChildThatEndsByItselfIsSeenEndedAndReaped) {
  for (Kind kind : {Kind::Display, Kind::Audio}) {
    std::string error;
    ASSERT_FALSE(startKind(kind, "", 1, error));
    const std::string failed = statusKind(kind).lastError;
    ASSERT_FALSE(failed.empty());
    // Stopping while nothing runs only clears the status.
    stopKind(kind);
    EXPECT_EQ(statusKind(kind).lastError, failed);

    test::writeText(program_.string() + ".exit", "3");
    const std::size_t before = starts().size();
    ASSERT_TRUE(startKind(kind, "10.0.0.3", 2, error)) << error;
    ASSERT_TRUE(waitStarts(before + 1));
    const long pid = starts().back().pid;
    // It has ended but nobody has asked yet: it waits to be reaped.
    ASSERT_TRUE(test::waitFor([&] { return isZombie(pid); }, 30s));
    const ReceiverStatus st = statusKind(kind);
    EXPECT_FALSE(st.running);
    EXPECT_EQ(st.status, "");
    EXPECT_EQ(st.lastError, "") << "the good start cleared the text";
    EXPECT_TRUE(processGone(pid)) << "the status query reaped it";
    std::filesystem::remove(program_.string() + ".exit");
  }
}

// A program that starts both receivers and then exits, or is killed (a
// crash, `kill -9`: nothing of it runs any more); neither receiver may
// outlive it.
void ReceiverLauncher::endWithBothReceivers(bool killed) {
  // The dying program is a fresh run of this test; it finds this run's
  // folder in the environment it inherits (its own run of the line below
  // does not overwrite it).
  constexpr const char* kShared = "ZV_TEST_LAUNCHER_EXIT_FOLDER";
  ::setenv(kShared, dir_.path().c_str(), 0);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto dies = [&] {
    const std::filesystem::path shared = std::getenv(kShared);
    if (shared != dir_.path()) std::filesystem::remove_all(dir_.path());
    program_ = shared / receiverFileName();
    testing::setReceiverFolder(shared);
    std::string error;
    const bool a = startRavOzeradeReceiver("10.0.0.4", 2, error);
    const bool b = startMacAudioReceiver("10.0.0.4", error);
    // Both recorded before leaving, so the test knows whom to look for.
    const bool seen = test::waitFor([&] { return starts().size() >= 2; }, 30s);
    if (killed && a && b && seen) ::raise(SIGKILL);
    std::exit(a && b && seen ? 0 : 1);
  };
  if (killed) {
    EXPECT_EXIT(dies(), ::testing::KilledBySignal(SIGKILL), "");
  } else {
    EXPECT_EXIT(dies(), ::testing::ExitedWithCode(0), "");
  }
  ::unsetenv(kShared);
  GTEST_FLAG_SET(death_test_style, style);
  const std::vector<Start> s = starts();
  ASSERT_EQ(s.size(), 2u);
  for (const Start& start : s) {
    EXPECT_TRUE(test::waitFor([&] { return processEnded(start.pid); }, 10s)) << start.pid << " survived";
  }
}

TEST_F(ReceiverLauncher, NoReceiverOutlivesTheProgramThatExits) { endWithBothReceivers(false); }

TEST_F(ReceiverLauncher, NoReceiverOutlivesTheProgramThatIsKilled) { endWithBothReceivers(true); }

// Announcements from the agent's network thread, and the holders used from
// several threads at once.
using ReceiverLauncherThreads = ReceiverLauncher;

TEST_F(ReceiverLauncherThreads, AnnouncementsRunOnTheLaunchersThreadWithTheHandlersRules) {
  // While the holder is busy (its mutex held, as during a stop's wait), an
  // announcement still returns to the network thread at once.
  {
    std::unique_lock busy(ravOzeradeReceiver().mutex);
    auto call = std::async(std::launch::async, [] { announceRavOzerade("10.0.1.1", true, 2); });
    ASSERT_EQ(call.wait_for(30s), std::future_status::ready) << "the announcement waited for the launcher";
  }
  waitForReceiverWork();
  ASSERT_TRUE(waitStarts(1));
  EXPECT_EQ(argsOf(starts()[0].pid), (std::vector<std::string>{"--host", "10.0.1.1", "--monitor", "2"}));
  EXPECT_TRUE(ravOzeradeReceiverStatus().running);

  // A running receiver is left alone, whatever host is announced; an empty
  // host starts nothing.
  announceRavOzerade("10.0.1.2", true, 3);
  announceMacAudio("", true);
  waitForReceiverWork();
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(ravOzeradeReceiverStatus().status, "10.0.1.1 " + kDot + " Monitor 2");
  EXPECT_FALSE(macAudioReceiverStatus().running);
  EXPECT_EQ(macAudioReceiverStatus().lastError, "") << "an empty host is not even tried";

  announceMacAudio("10.0.1.1", true);
  waitForReceiverWork();
  ASSERT_TRUE(waitStarts(2));
  EXPECT_EQ(argsOf(starts()[1].pid), (std::vector<std::string>{"--audio-only", "--host", "10.0.1.1"}));

  announceRavOzerade("10.0.1.1", false, 0);
  announceMacAudio("10.0.1.1", false);
  announceMacAudio("10.0.1.1", false);
  waitForReceiverWork();
  EXPECT_FALSE(ravOzeradeReceiverStatus().running);
  EXPECT_FALSE(macAudioReceiverStatus().running);
  for (const Start& s : starts()) EXPECT_TRUE(processGone(s.pid));

  // A failed start from an announcement is kept for the pages.
  std::filesystem::remove(program_);
  announceRavOzerade("10.0.1.1", true, 1);
  waitForReceiverWork();
  EXPECT_EQ(ravOzeradeReceiverStatus().lastError, receiverFileName() + " not found next to ZorvaneApp");
}

TEST_F(ReceiverLauncherThreads, AFloodOfAnnouncementsLeavesOnlyTheNewestToCarryOut) {
  // The launcher is busy with the first announcement (it waits for the
  // holder) while a peer keeps toggling its network display.
  const std::uint64_t before = testing::announcementsCarriedOut();
  {
    std::unique_lock busy(ravOzeradeReceiver().mutex);
    announceRavOzerade("10.0.4.1", true, 1);
    for (int i = 0; i < 200; ++i) announceRavOzerade("10.0.4.2", i % 2 == 0, 2);  // ends with a disable
  }
  waitForReceiverWork();
  EXPECT_LE(testing::announcementsCarriedOut() - before, 2u);
  // At most the first start (when the launcher took it up before the rest
  // came), then only the newest of the rest: the receiver stops.
  EXPECT_LE(starts().size(), 1u);
  EXPECT_FALSE(ravOzeradeReceiverStatus().running);
  for (const Start& s : starts()) EXPECT_TRUE(processGone(s.pid));
}

TEST_F(ReceiverLauncherThreads, StartsStopsAndQueriesFromManyThreadsLeaveOneOrNoChild) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 6; ++i) {
        std::string error;
        const Kind kind = (t + i) % 2 ? Kind::Display : Kind::Audio;
        switch ((t * 7 + i) % 4) {
          case 0: (void)startKind(kind, "10.0.2." + std::to_string(t), i, error); break;
          case 1: stopKind(kind); break;
          case 2: (void)statusKind(kind); break;
          default: announceRavOzerade("10.0.3." + std::to_string(t), i % 2 == 0, i); break;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  waitForReceiverWork();
  // Whatever the interleaving, at most one child per kind is alive, and
  // every other one was ended and reaped.
  // (A child started last may still be on its way to recording itself.)
  auto aliveMatchesRunning = [&] {
    int alive = 0;
    for (const Start& start : starts()) alive += processGone(start.pid) ? 0 : 1;
    const int running = (ravOzeradeReceiverStatus().running ? 1 : 0) + (macAudioReceiverStatus().running ? 1 : 0);
    return alive == running;
  };
  EXPECT_TRUE(test::waitFor(aliveMatchesRunning, 30s));
  const std::vector<Start> s = starts();
  stopRavOzeradeReceiver();
  stopMacAudioReceiver();
  for (const Start& start : s) EXPECT_TRUE(processGone(start.pid));
}

// The real receiver, found by the launcher in its build folder, against the
// Mac's side on the port the receiver takes in audio-only mode (47806), in a
// namespace with only loopback. The data folder (LOCALAPPDATA) and the
// simulated audio output reach it through the environment it inherits.
TEST(ReceiverLauncherEndToEndThreads, StartsTheRealReceiverInAudioOnlyModeAgainstTheMacAndStopsIt) {
  std::string reason;
  bool skip = false;
  auto net = test::NetNamespacePair::create(reason, skip);
  if (!net && skip) GTEST_SKIP() << reason;
  ASSERT_TRUE(net) << reason;

  initReceivers();
  testing::resetReceivers();
  testing::setReceiverFolder(std::filesystem::path(ZV_RECEIVER_PATH).parent_path());
  // The launcher is the process's: the next test finds it as it was, also
  // when this one stops half-way.
  struct Reset {
    ~Reset() {
      testing::resetReceivers();
      testing::setReceiverFolder({});
    }
  } reset;

  test::TempDir data;
  const std::filesystem::path folder = data.path() / "Zorvane";
  std::filesystem::create_directories(folder);
  const core::Keypair identity = core::generateKeypair();
  test::writeText(folder / "identity.key", std::string(identity.privateKey.begin(), identity.privateKey.end()));
  std::filesystem::permissions(folder / "identity.key",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  test::MacPeer mac;
  std::vector<std::string> inside = {test::NetNamespacePair::ipProgram()};
  for (const std::string& a : net->execArgs(0)) inside.push_back(a);
  ASSERT_TRUE(mac.start({"--port", "47806", "--expect", core::hexEncode(identity.publicKey)}, inside))
      << mac.transcript();
  json::Value peer = json::Value::object();
  peer.set("public_key", core::hexEncode(mac.publicKey()));
  peer.set("name", "Studio Mac");
  json::Value peers = json::Value::array();
  peers.append(std::move(peer));
  json::Value root = json::Value::object();
  root.set("peers", std::move(peers));
  test::writeText(folder / "peers.json", root.dump(true));

  const std::filesystem::path sink = data.path() / "audio-out.jsonl";
  test::ScopedEnvironment env{{"LOCALAPPDATA", data.path().c_str()}, {"ZV_SIM_AUDIO_OUT", sink.c_str()}};

  bool started = false;
  std::string error;
  bool entered = false;
  // The thread that starts a receiver lives as long as the receiver, as the
  // program's threads do: the receiver is ended when its starting thread
  // ends (so that it never outlives a killed program).
  std::promise<void> startedThere;
  std::promise<void> stopped;
  std::thread networkThread = net->startInside(0, [&](bool in) {
    entered = in;
    if (in) started = startMacAudioReceiver("127.0.0.1", error);
    startedThere.set_value();
    stopped.get_future().wait();
  });
  struct JoinAtEnd {
    std::promise<void>& stopped;
    std::thread& thread;
    ~JoinAtEnd() {
      stopped.set_value();
      thread.join();
    }
  } joinAtEnd{stopped, networkThread};
  startedThere.get_future().wait();
  ASSERT_TRUE(entered);
  ASSERT_TRUE(started) << error;
  EXPECT_EQ(macAudioReceiverStatus().status, "Playing Mac audio (127.0.0.1)");

  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();
  mac.command("audio 48000 2 960");
  EXPECT_TRUE(test::waitFor([&] { return test::sinkSamples(test::readAudioSink(sink)).size() >= 960; }, 30s))
      << mac.transcript();
  EXPECT_TRUE(macAudioReceiverStatus().running);

  stopMacAudioReceiver();
  EXPECT_FALSE(macAudioReceiverStatus().running);
  EXPECT_TRUE(mac.waitEvent("closed", 30s)) << "the receiver's end of the link went with it\n" << mac.transcript();

  (void)mac.quit();
}

}  // namespace
}  // namespace zorvane::ui
