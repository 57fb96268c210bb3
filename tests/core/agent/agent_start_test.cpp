// AgentCore start and stop: what a start loads, stores and starts, what a
// failed start leaves, and that stop takes everything down.

#include <gtest/gtest.h>

#include <asio/ip/host_name.hpp>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/src/agent/agent_impl.h"
#include "core/src/storage/stored_files.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/log_watch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/config.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {
namespace {

using test::FakeBundle;
using test::FakeClipboard;
using test::FakeDiscovery;
using test::LogWatch;
using test::TempDir;

std::unique_ptr<AgentCore> makeAgent(const TempDir& /*dir*/, FakeBundle& bundle, AgentOptions options) {
  return std::make_unique<AgentCore>(std::move(options), std::move(bundle.platform));
}

// The names of this process's threads, as the system shows them.
std::multiset<std::string> threadNames() {
  std::multiset<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name = test::readText(task.path() / "comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  return names;
}

TEST(AgentStartThreads, SecondStartReturnsTrueAndStartsNothingTwice) {
  TempDir dir;
  FakeBundle bundle = test::makeFakeBundle();
  FakeDiscovery* discovery = bundle.discovery;
  AgentOptions options = test::testAgentOptions(dir.path());
  options.discovery = true;
  auto agent = makeAgent(dir, bundle, options);
  std::string error;
  ASSERT_TRUE(agent->start(&error)) << error;
  const auto manager = AgentCoreTestAccess::peers(*agent);
  ASSERT_TRUE(agent->start(&error));
  EXPECT_EQ(AgentCoreTestAccess::peers(*agent), manager);
  EXPECT_EQ(discovery->starts.load(), 1);
  EXPECT_NE(agent->snapshot().port, 0);
  agent->stop();
  EXPECT_EQ(discovery->stops.load(), 1);
}

TEST(AgentStartThreads, TakenPortFailsWithTheTextAndStartsNoThread) {
  TempDir first;
  TempDir second;
  FakeBundle bundleA = test::makeFakeBundle();
  auto running = makeAgent(first, bundleA, test::testAgentOptions(first.path()));
  ASSERT_TRUE(running->start(nullptr));
  const uint16_t port = running->snapshot().port;

  LogWatch logs;
  FakeBundle bundleB = test::makeFakeBundle();
  AgentOptions options = test::testAgentOptions(second.path());
  options.port = port;
  auto agent = makeAgent(second, bundleB, options);
  std::string error;
  EXPECT_FALSE(agent->start(&error));
  EXPECT_EQ(error, "cannot listen on TCP port " + std::to_string(port) + " (another Zorvane running?)");
  EXPECT_FALSE(agent->start(nullptr));  // no error text asked for: still false
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(*agent);
  EXPECT_FALSE(impl.ioThread.joinable());
  EXPECT_FALSE(impl.running.load());
  EXPECT_EQ(AgentCoreTestAccess::router(*agent), nullptr);
  EXPECT_FALSE(agent->activateScene("anything"));
  agent->stop();  // never ran: nothing to log
  agent.reset();  // releases the manager the failed start made
  EXPECT_EQ(logs.count("agent stopped", "agent"), 0);

  // Once the port is free, a later start of a new agent succeeds.
  running->stop();
  FakeBundle bundleC = test::makeFakeBundle();
  auto retry = makeAgent(second, bundleC, options);
  EXPECT_TRUE(retry->start(&error)) << error;
}

TEST(AgentStartThreads, FirstRunStoresTheHostNameAndLaterRunsKeepTheFile) {
  std::error_code ec;
  const std::string host = asio::ip::host_name(ec);
  if (ec || host.empty()) GTEST_SKIP() << "this machine's host name cannot be read";
  TempDir dir;
  {
    FakeBundle bundle = test::makeFakeBundle();
    auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));
    ASSERT_TRUE(agent->start(nullptr));
    EXPECT_EQ(agent->snapshot().displayName, host);
  }
  Result<Config> stored = loadConfig(dir / "config.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->display_name, host);
  EXPECT_EQ(stored->port, 0);  // the overridden port of the first run

  // Later runs: the options apply in memory only.
  AgentOptions options = test::testAgentOptions(dir.path());
  options.displayName = "Desk";
  FakeBundle bundle = test::makeFakeBundle();
  auto agent = makeAgent(dir, bundle, options);
  ASSERT_TRUE(agent->start(nullptr));
  EXPECT_EQ(agent->snapshot().displayName, "Desk");
  agent->stop();
  EXPECT_EQ(loadConfig(dir / "config.json")->display_name, host);
}

TEST(AgentStartThreads, DisplayNameOptionIsStoredOnTheFirstRun) {
  TempDir dir;
  AgentOptions options = test::testAgentOptions(dir.path());
  options.displayName = "Studio";
  FakeBundle bundle = test::makeFakeBundle();
  auto agent = makeAgent(dir, bundle, options);
  ASSERT_TRUE(agent->start(nullptr));
  agent->stop();
  EXPECT_EQ(loadConfig(dir / "config.json")->display_name, "Studio");
}

TEST(AgentStartThreads, UnreadableSettingsAndIdentityFailTheStart) {
  TempDir dir;
  test::writeText(dir / "config.json", "[1, 2");
  FakeBundle bundle = test::makeFakeBundle();
  auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));
  std::string error;
  EXPECT_FALSE(agent->start(&error));
  EXPECT_NE(error.find("config is not valid JSON"), std::string::npos) << error;

  TempDir other;
  std::filesystem::create_directories(other / "identity.key");  // cannot be read as a key
  FakeBundle bundleB = test::makeFakeBundle();
  auto agentB = makeAgent(other, bundleB, test::testAgentOptions(other.path()));
  error.clear();
  EXPECT_FALSE(agentB->start(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(AgentCoreTestAccess::impl(*agentB).ioThread.joinable());
}

// The route map is written by hand: whatever keeps it from being used is
// logged and shown in the window, with where in the text for a syntax
// error, and the agent runs without routes.
TEST(AgentStartThreads, ARouteMapThatCannotBeUsedIsToldWithWhereAndIgnored) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    std::string what;
  };
  const auto text = [](std::string content) {
    return [content](const std::filesystem::path& file) { test::writeText(file, content); };
  };
  const Case cases[] = {
      {"not JSON", text("not json"), "route-map.json is not valid JSON: unexpected character at line 1, column 1"},
      {"a comma missing on line 4",
       text("{\n  \"format\": \"zorvane-route-map/1\",\n  \"routes\": [\n    {\"monitor_key\": \"a\"}\n    "
            "{\"monitor_key\": \"b\"}\n  ]\n}\n"),
       "route-map.json is not valid JSON: expected , or ] at line 5, column 5"},
      {"cut short", text("{\n  \"format\": \"zorvane-route-map/1\",\n  \"routes\": [\n"),
       "route-map.json is not valid JSON: unexpected end at line 4, column 1"},
      {"a name with accents before the error", text("{\"n\u00e9\": \"caf\u00e9\" \"x\"}"),
       "route-map.json is not valid JSON: expected , or } at line 1, column 15"},
      {"after a byte-order mark", text("\xEF\xBB\xBF{]"),
       "route-map.json is not valid JSON: expected key at line 1, column 2"},
      {"not a route map", text(R"({"routes": 5})"), ""},
      {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directories(file / "x"); },
       "route-map.json cannot be read: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path file = dir / "route-map.json";
    c.write(file);
    LogWatch logs;
    FakeBundle bundle = test::makeFakeBundle();
    auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));
    ASSERT_TRUE(agent->start(nullptr));
    const std::vector<LogEntry> lines = logs.entries("routes");
    ASSERT_EQ(lines.size(), 1u) << logs.dump();
    EXPECT_EQ(lines[0].level, LogLevel::Warn);
    const std::vector<std::string> notices = agent->snapshot().startNotices;
    ASSERT_EQ(notices.size(), 1u);
    if (!c.what.empty()) {
      EXPECT_EQ(lines[0].message, "route map ignored: " + c.what + " (" + pathToUtf8(file) + ")");
      EXPECT_EQ(notices[0], c.what + " (" + pathToUtf8(file) + "): Zorvane started without monitor routes.");
    } else {
      EXPECT_EQ(lines[0].message.rfind("route map ignored: route-map.json is not a valid route map: ", 0), 0u)
          << lines[0].message;
      EXPECT_EQ(notices[0].rfind("route-map.json is not a valid route map: ", 0), 0u) << notices[0];
    }
    EXPECT_TRUE(agent->snapshot().routes.empty());
    agent->stop();
  }
}

// A kill during a save leaves its temporary file beside the stored file;
// the next start removes those of every stored file, and nothing else.
TEST(AgentStartThreads, LeftoversOfSavesCutOffGoAtTheNextStart) {
  TempDir dir;
  std::vector<std::string> leftovers = {"profiles.json.tmp", "clipboard-state.json.tmp.5f3a9c0e1b2d4f68"};
  for (const std::filesystem::path& file : storedFilePaths(dir.path())) {
    const std::string name = pathToUtf8(file.filename());
    leftovers.push_back(name + ".tmp.0123456789abcdef");
    leftovers.push_back(name + ".corrupt.tmp.0a0a0a0a0a0a0a0a");
    leftovers.push_back(name + ".corrupt-2.tmp.00000000000000a1");
  }
  const std::vector<std::string> kept = {"peers.json.tmp.notours", "notes.txt.tmp.0123456789abcdef",
                                         "peers.json.corrupt"};
  {
    FakeBundle bundle = test::makeFakeBundle();
    auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));
    ASSERT_TRUE(agent->start(nullptr));  // an identity to keep
    agent->stop();
  }
  for (const std::string& name : leftovers) test::writeText(dir / name, "cut off");
  for (const std::string& name : kept) test::writeText(dir / name, "keep");
  LogWatch logs;
  FakeBundle bundle = test::makeFakeBundle();
  auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));
  ASSERT_TRUE(agent->start(nullptr));
  for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(test::readText(dir / name), "keep") << name;
  EXPECT_EQ(logs.count("removed what saves that were cut off left behind: ", "agent"), 1) << logs.dump();
  agent->stop();
}

TEST(AgentStartThreads, StopIsBoundedLogsOnceAndNoTimerRunsAfterIt) {
  TempDir dir;
  Config config;
  config.clipboard_sync = true;  // so that the clipboard poll reads the clipboard
  ASSERT_TRUE(config.save(dir / "config.json"));
  FakeBundle bundle = test::makeFakeBundle();
  FakeClipboard* clipboard = bundle.clipboard;
  LogWatch logs;
  auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));
  ASSERT_TRUE(agent->start(nullptr));
  // The 300 ms clipboard poll runs.
  ASSERT_TRUE(test::waitFor([&] { return clipboard->sequenceReads.load() >= 2; }, test::kOutcomeWait));

  const auto before = std::chrono::steady_clock::now();
  agent->stop();
  // At most the 2 s that outstanding I/O may take, and the joins of the
  // agent's threads, which a loaded machine may take seconds to run: a stop
  // that hangs fails.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2) + std::chrono::seconds(3));
  const uint64_t polls = clipboard->sequenceReads.load();
  agent->stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(clipboard->sequenceReads.load(), polls);
  EXPECT_EQ(logs.count("agent stopped", "agent"), 1);
  EXPECT_FALSE(AgentCoreTestAccess::impl(*agent).ioThread.joinable());
  agent.reset();
  EXPECT_EQ(logs.count("agent stopped", "agent"), 1);
}

// What the system shows per thread (top -H, the idle script) tells the
// agent's threads apart.
TEST(AgentStartThreads, TheAgentsThreadsCarryTheirNames) {
  TempDir dir;
  FakeBundle bundle = test::makeFakeBundle();
  auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));
  ASSERT_TRUE(agent->start(nullptr));
  // Each thread names itself as it begins.
  for (const char* name : {"zv-network", "zv-clipboard"}) {
    EXPECT_TRUE(test::waitFor([&] { return threadNames().count(name) == 1; }, test::kOutcomeWait)) << name;
  }
  agent->stop();
  // Joined, a thread may still be listed for a moment while the kernel
  // takes it out of the process's list.
  EXPECT_TRUE(test::waitFor([&] { return threadNames().count("zv-network") == 0; }, test::kOutcomeWait))
      << "the network thread ends with the agent";
}

TEST(AgentStartThreads, DiscoveryOptionOffStartsNoDiscoveryWhateverTheSetting) {
  TempDir dir;
  Config config;
  config.udp_beacon = true;
  config.port = 0;
  ASSERT_TRUE(config.save(dir / "config.json"));
  FakeBundle bundle = test::makeFakeBundle();
  FakeDiscovery* discovery = bundle.discovery;
  auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));  // discovery off
  ASSERT_TRUE(agent->start(nullptr));
  EXPECT_EQ(AgentCoreTestAccess::impl(*agent).discovery, nullptr);
  EXPECT_EQ(discovery->starts.load(), 0);
}

TEST(AgentStartThreads, ManualPeersAreDialledFromTheSettings) {
  // A listener stands for the manual peer: the agent's dial reaches it.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const uint16_t port = acceptor.local_endpoint().port();

  TempDir dir;
  Config config;
  config.port = 0;
  config.manual_peers = {"", "host-without-port", "127.0.0.1:" + std::to_string(port),
                         "h:99999999999999999999999"};
  ASSERT_TRUE(config.save(dir / "config.json"));
  FakeBundle bundle = test::makeFakeBundle();
  auto agent = makeAgent(dir, bundle, test::testAgentOptions(dir.path()));
  ASSERT_TRUE(agent->start(nullptr));

  std::error_code ec;
  asio::ip::tcp::socket socket(io);
  std::atomic<bool> accepted{false};
  acceptor.async_accept(socket, [&](const std::error_code& error) { accepted = !error; });
  io.run_for(test::kOutcomeWait);  // returns once the accept has run
  EXPECT_TRUE(accepted.load());
}

}  // namespace
}  // namespace zorvane::core
