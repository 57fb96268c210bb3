// zv-netdisplay-receiver run as a real process with a data folder of the
// test's own: the exit codes and texts of start-up, then, in audio-only mode
// against zv_mac_peer (the Mac's side), how the connection loop ends,
// reconnects and paces its attempts. Runs that reach the network happen in a
// network namespace of their own (with only loopback), the Mac's peer beside
// the receiver, so nothing leaves the test and name lookups fail at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/net/net_namespaces.h"
#include "tests/support/net/silent_address.h"
#include "tests/support/process/child_process.h"
#include "tests/support/receiver/audio_sink_file.h"
#include "tests/support/receiver/mac_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/json_value.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ChildProcess;
using test::MacPeer;
using test::NetNamespacePair;
using test::TempDir;

constexpr char kUsage[] =
    "usage: zv-netdisplay-receiver --host <mac address> [--port 47805] [--monitor N] [--windowed]\n";

// LOCALAPPDATA for the receiver; its data folder is <temp>/Zorvane.
class DataFolder {
 public:
  std::filesystem::path dir() const { return temp_.path() / "Zorvane"; }
  std::string localAppData() const { return temp_.path().string(); }

  // identity.key as the desktop program stores it here: the raw private key.
  core::Keypair writeIdentity() {
    core::Keypair pair = core::generateKeypair();
    writeKeyBytes(std::string(pair.privateKey.begin(), pair.privateKey.end()));
    return pair;
  }
  void writeKeyBytes(const std::string& bytes) {
    std::filesystem::create_directories(dir());
    test::writeText(dir() / "identity.key", bytes);
    std::filesystem::permissions(dir() / "identity.key", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
  }
  void writePeers(const std::vector<std::pair<core::PublicKey, std::string>>& peers) {
    json::Value list = json::Value::array();
    for (const auto& [key, name] : peers) {
      json::Value entry = json::Value::object();
      entry.set("public_key", core::hexEncode(key));
      entry.set("name", name);
      list.append(std::move(entry));
    }
    json::Value root = json::Value::object();
    root.set("peers", std::move(list));
    writePeersText(root.dump(true));
  }
  void writePeersText(const std::string& text) {
    std::filesystem::create_directories(dir());
    test::writeText(dir() / "peers.json", text);
  }

 private:
  TempDir temp_;
};

// The receiver's command: env sets the data folder (and any further
// variables), then the program.
std::vector<std::string> receiverArgs(const DataFolder& data, const std::vector<std::string>& args,
                                      const std::vector<std::string>& env = {}) {
  std::vector<std::string> out = {"LOCALAPPDATA=" + data.localAppData()};
  out.insert(out.end(), env.begin(), env.end());
  out.push_back(ZV_RECEIVER_PATH);
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

enum class Stream { Out, Err };

// Runs the receiver to its end outside any namespace (for runs that end
// before the network starts); the exit code and one of its two streams.
std::pair<std::optional<int>, std::string> runToEnd(const DataFolder& data, const std::vector<std::string>& args,
                                                    Stream which) {
  ChildProcess child;
  std::vector<std::string> shArgs = {"-c", which == Stream::Out ? "exec \"$0\" \"$@\" 2>/dev/null"
                                                               : "exec \"$0\" \"$@\" 2>&1 >/dev/null",
                                     "/usr/bin/env"};
  for (const std::string& a : receiverArgs(data, args)) shArgs.push_back(a);
  if (!child.start("/bin/sh", shArgs)) return {std::nullopt, "cannot start"};
  auto code = child.wait(60s);
  if (!code) child.signal(SIGKILL);
  return {code, child.fullTranscript()};
}

struct EarlyEnd {
  const char* name;
  std::vector<std::string> args;
  std::function<void(DataFolder&)> prepare;
  // The whole of standard error for the case's folder; null: the
  // unreadable-key text.
  std::function<std::string(const DataFolder&)> stderrText;
};

// A text that does not name the folder.
std::function<std::string(const DataFolder&)> said(std::string text) {
  return [text = std::move(text)](const DataFolder&) { return text; };
}

// What was wrong with the command line, above the usage line.
std::string wrongLine(const std::string& what) { return "zv-netdisplay-receiver: " + what + "\n" + kUsage; }

// The key's file, why it could not be read at all (when it could not), and
// the way out, as the desktop program says it too.
std::string unreadableKeyLine(const DataFolder& data, const std::string& why = "") {
  return "Zorvane identity: identity key unreadable (protector file-0600): " +
         (data.dir() / "identity.key").string() + (why.empty() ? "" : ": " + why) +
         ". To start with a new identity, stop Zorvane, remove identity.key and start Zorvane again; "
         "every paired computer must then pair again.\n";
}

TEST(ReceiverStartup, EndsWithCodeOneAndTheExactLine) {
  const std::vector<std::string> ok = {"--audio-only", "--host", "127.0.0.1"};
  const std::vector<EarlyEnd> cases = {
      {"no arguments", {}, nullptr, said(kUsage)},
      {"empty host", {"--host", ""}, nullptr, said(kUsage)},
      {"host standing last", {"--audio-only", "--host"}, nullptr, said(wrongLine("--host needs a value"))},
      // Values that are not a port, and options that are not the
      // receiver's, end the start as a missing host does, saying which.
      {"port of text", {"--audio-only", "--host", "127.0.0.1", "--port", "abc"}, nullptr,
       said(wrongLine("--port \"abc\" is not a port (1-65535)"))},
      {"port -1", {"--audio-only", "--host", "127.0.0.1", "--port", "-1"}, nullptr,
       said(wrongLine("--port \"-1\" is not a port (1-65535)"))},
      {"port 99999999999", {"--audio-only", "--host", "127.0.0.1", "--port", "99999999999"}, nullptr,
       said(wrongLine("--port \"99999999999\" is not a port (1-65535)"))},
      {"port 113341", {"--audio-only", "--host", "127.0.0.1", "--port", "113341"}, nullptr,
       said(wrongLine("--port \"113341\" is not a port (1-65535)"))},
      {"port 0", {"--host", "127.0.0.1", "--port", "0"}, nullptr,
       said(wrongLine("--port \"0\" is not a port (1-65535)"))},
      {"port standing last", {"--audio-only", "--host", "127.0.0.1", "--port"}, nullptr,
       said(wrongLine("--port needs a value"))},
      {"unknown option --prot", {"--audio-only", "--host", "127.0.0.1", "--prot", "5000"}, nullptr,
       said(wrongLine("unknown option \"--prot\""))},
      {"stray value", {"--host", "127.0.0.1", "--monitor", "2", "left"}, nullptr,
       said(wrongLine("unknown option \"left\""))},
      // identity.key damaged as the desktop program's start is tested with:
      // the same text, and the file left as it is.
      {"31-byte identity key", ok, [](DataFolder& d) { d.writeKeyBytes(std::string(31, '\x11')); },
       nullptr},
      {"empty identity key", ok, [](DataFolder& d) { d.writeKeyBytes(""); }, nullptr},
      {"binary identity key", ok,
       [](DataFolder& d) { d.writeKeyBytes(std::string("\x00\xff\x13\x9c{", 5) + std::string(35, '\x7f')); },
       nullptr},
      {"identity key in another format (64 hex digits)", ok,
       [](DataFolder& d) { d.writeKeyBytes(std::string(64, 'a')); }, nullptr},
      {"a folder in place of identity.key", ok,
       [](DataFolder& d) { std::filesystem::create_directories(d.dir() / "identity.key" / "inside"); },
       [](const DataFolder& d) { return unreadableKeyLine(d, "Is a directory"); }},
      // No data folder can be made where a file stands in its way: the
      // desktop program's words, with the system's reason.
      {"a file in place of the data folder", ok, [](DataFolder& d) { test::writeText(d.dir(), "not a folder"); },
       [](const DataFolder& d) {
         return "Zorvane identity: could not store identity key in " + (d.dir() / "identity.key").string() +
                ": Not a directory\n";
       }},
      {"corrupt peers.json",
       ok,
       [](DataFolder& d) {
         d.writeIdentity();
         d.writePeersText("{\"peers\": [ {\"public_key\": ");
       },
       said("Zorvane identity: peers.json is corrupt: unexpected end at line 1, column 28\n")},
      {"peers.json without a peer list",
       ok,
       [](DataFolder& d) {
         d.writeIdentity();
         d.writePeersText("[1, 2, 3]");
       },
       said("Zorvane identity: peers.json is corrupt\n")},
      {"empty peers.json",
       ok,
       [](DataFolder& d) {
         d.writeIdentity();
         d.writePeersText("");
       },
       said("Zorvane identity: peers.json is corrupt: unexpected end at line 1, column 1\n")},
      // Pairings a later version wrote are not read by half.
      {"peers.json of a later format",
       ok,
       [](DataFolder& d) {
         d.writeIdentity();
         d.writePeersText(R"({"format": "zorvane-peers/2", "peers": []})");
       },
       said("Zorvane identity: peers.json has a format this version of Zorvane cannot read: \"zorvane-peers/2\"\n")},
  };
  for (const EarlyEnd& c : cases) {
    DataFolder data;
    if (c.prepare) c.prepare(data);
    const std::string peersBefore =
        std::filesystem::exists(data.dir() / "peers.json") ? test::readText(data.dir() / "peers.json") : "";
    const std::filesystem::path key = data.dir() / "identity.key";
    const std::string keyBefore = std::filesystem::is_regular_file(key) ? test::readText(key) : "";
    const auto [code, err] = runToEnd(data, c.args, Stream::Err);
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(err, c.stderrText ? c.stderrText(data) : unreadableKeyLine(data)) << c.name;
    const auto [code2, out] = runToEnd(data, c.args, Stream::Out);
    EXPECT_EQ(code2, 1) << c.name;
    EXPECT_EQ(out, "") << c.name << ": nothing on standard output";
    // The receiver never writes the store, not even a corrupt one aside.
    if (!peersBefore.empty()) {
      EXPECT_EQ(test::readText(data.dir() / "peers.json"), peersBefore) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(data.dir() / "peers.json.corrupt")) << c.name;
    // An unreadable key stays as it was: no new identity replaces it.
    if (std::filesystem::is_regular_file(key)) {
      EXPECT_EQ(test::readText(key), keyBefore) << c.name;
    } else if (std::filesystem::exists(key)) {
      EXPECT_TRUE(std::filesystem::is_directory(key / "inside")) << c.name;
    }
  }
}

// One namespace with only loopback, for the receiver and the Mac's peer.
class ReceiverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    bool skip = false;
    net_ = NetNamespacePair::create(reason, skip);
    if (!net_ && skip) GTEST_SKIP() << reason;
    ASSERT_TRUE(net_) << "cannot build the namespace: " << reason;
  }

  // Runs a program inside namespace `side` (0: the receiver's).
  std::vector<std::string> launcher(int side = 0) const {
    std::vector<std::string> l = {NetNamespacePair::ipProgram()};
    for (const std::string& a : net_->execArgs(side)) l.push_back(a);
    return l;
  }

  bool startReceiver(ChildProcess& child, const DataFolder& data, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = net_->execArgs(0);
    all.push_back("/usr/bin/env");
    for (const std::string& a : receiverArgs(data, args, env)) all.push_back(a);
    return child.start(NetNamespacePair::ipProgram(), all);
  }

  // A paired Mac: its peer expects this receiver's key, and the receiver's
  // store holds the Mac's key under `name`.
  bool startPairedMac(MacPeer& mac, DataFolder& data, const std::vector<std::string>& extra = {},
                      const std::string& name = "Studio Mac", int side = 0) {
    const core::Keypair receiver = data.writeIdentity();
    std::vector<std::string> options = {"--expect", core::hexEncode(receiver.publicKey)};
    options.insert(options.end(), extra.begin(), extra.end());
    if (!mac.start(options, launcher(side))) return false;
    data.writePeers({{mac.publicKey(), name}});
    return true;
  }

  std::vector<std::string> audioArgs(const MacPeer& mac) const {
    return {"--audio-only", "--host", "127.0.0.1", "--port", std::to_string(mac.port())};
  }

  // The times at which the namespace's TCP stack opened connections
  // (ActiveOpens of its SNMP counters: one per connect the receiver makes,
  // refused ones included), polled from a thread inside the namespace. Each
  // connect happened after the start of the last poll that had not seen it
  // and no later than the end of the poll that saw it: the clock is read on
  // both sides of the counters, since this thread can be held up between the
  // two for longer than the product's shortest wait. On a busy machine the
  // poll can run late, so a lower bound on the time between two connects is
  // checked against the longest the gap can have been (longestGapsMs), never
  // against the times as seen. For the same reason the connects made before
  // a step of the test are counted by madeSoFar(), not by how many the poll
  // has seen yet.
  class ConnectWatch {
   public:
    explicit ConnectWatch(const NetNamespacePair& net) : net_(net) {
      thread_ = net.startInside(0, [this](bool entered) {
        // Counted from here: a connect made once entered() is true is seen.
        Clock::time_point notYet = Clock::now();
        long last = activeOpens();
        base_ = last;
        entered_ = entered;
        while (!done_.load()) {
          const Clock::time_point polling = Clock::now();
          const long now = activeOpens();
          const Clock::time_point polled = Clock::now();
          if (now > last && last >= 0) {
            std::lock_guard lock(mutex_);
            for (long i = last; i < now; ++i) {
              times_.push_back(polled);
              notYet_.push_back(notYet);
            }
          }
          if (now >= 0) {
            last = now;
            notYet = polling;
          }
          std::this_thread::sleep_for(2ms);
        }
      });
    }
    // From the connect at index `from` on: for each next connect, the time
    // from the start of the last poll before the earlier one to the end of
    // the poll that saw the later one.
    std::vector<long> longestGapsMs(std::size_t from = 0) {
      std::lock_guard lock(mutex_);
      std::vector<long> gaps;
      for (std::size_t i = from + 1; i < times_.size(); ++i) {
        gaps.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(times_[i] - notYet_[i - 1]).count()));
      }
      return gaps;
    }
    ~ConnectWatch() {
      done_ = true;
      thread_.join();
    }
    std::vector<Clock::time_point> times() {
      std::lock_guard lock(mutex_);
      return times_;
    }
    // The start of the last poll that had not seen the connect at `index`:
    // it came after.
    Clock::time_point notYet(std::size_t index) {
      std::lock_guard lock(mutex_);
      return notYet_.at(index);
    }
    bool entered() const { return entered_.load(); }
    // The connects made until now, read from the counters at this moment:
    // the index in times() of the next connect.
    std::size_t madeSoFar() const {
      long now = -1;
      net_.startInside(0, [&now](bool entered) {
            if (entered) now = activeOpens();
          }).join();
      if (now < 0 || base_.load() < 0) {
        ADD_FAILURE() << "cannot read the TCP counters of the namespace";
        return 0;
      }
      return static_cast<std::size_t>(now - base_.load());
    }

   private:
    static long activeOpens() {
      std::ifstream in("/proc/thread-self/net/snmp");
      std::string header, values;
      while (std::getline(in, header) && std::getline(in, values)) {
        if (header.rfind("Tcp:", 0) != 0) continue;
        std::istringstream names(header), numbers(values);
        std::string name, number;
        while (names >> name && numbers >> number) {
          if (name == "ActiveOpens") return std::stol(number);
        }
      }
      return -1;
    }
    const NetNamespacePair& net_;
    std::atomic<bool> done_{false};
    std::atomic<bool> entered_{false};
    std::atomic<long> base_{-1};
    std::mutex mutex_;
    std::vector<Clock::time_point> times_;
    std::vector<Clock::time_point> notYet_;
    std::thread thread_;
  };

  std::unique_ptr<NetNamespacePair> net_;
};

using ReceiverProgramThreads = ReceiverRun;
// The deadlines at their shipped values (10 s each): slow tests, kept in a
// suite of their own so they run beside the others.
using ReceiverDeadlineThreads = ReceiverRun;

std::vector<long> gapsMs(const std::vector<Clock::time_point>& times) {
  std::vector<long> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) {
    gaps.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count()));
  }
  return gaps;
}

long msSince(Clock::time_point from, Clock::time_point to) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

long median(std::vector<long> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

std::string join(const std::vector<long>& values) {
  std::string out;
  for (long v : values) out += std::to_string(v) + " ";
  return out;
}

TEST_F(ReceiverProgramThreads, MissingIdentityIsCreatedOwnerOnlyAndTheReceiverRuns) {
  DataFolder data;
  MacPeer mac;
  ASSERT_TRUE(mac.start({}, launcher())) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac)));
  auto line = receiver.waitForLine("Identity ", 30s);
  ASSERT_TRUE(line) << receiver.fullTranscript();

  const std::filesystem::path keyFile = data.dir() / "identity.key";
  ASSERT_TRUE(std::filesystem::exists(keyFile));
  EXPECT_EQ(test::modeOf(keyFile), 0600u);
  EXPECT_EQ(test::modeOf(data.dir()), 0700u);
  const std::string key = test::readText(keyFile);
  ASSERT_EQ(key.size(), 32u);
  auto pair = core::keypairFromPrivate(reinterpret_cast<const uint8_t*>(key.data()));
  ASSERT_TRUE(pair);
  EXPECT_EQ(*line, "Identity " + core::peerIdFromPublicKey(pair->publicKey.data()).substr(0, 8) +
                       "; 0 paired computer(s).");
  // The Mac's peer accepts any key: the handshake runs, the receiver refuses
  // the unpaired Mac, and it keeps running. Pairing the Mac now changes
  // nothing: the store was read once, at start.
  ASSERT_TRUE(mac.waitEvent("connected", 30s)) << mac.transcript();
  data.writePeers({{mac.publicKey(), "Paired Later"}});
  const std::string peersText = test::readText(data.dir() / "peers.json");
  for (int conn = 2; conn <= 3; ++conn) {
    ASSERT_TRUE(mac.waitEvent("connected", 30s, [&](const json::Value& e) { return test::intField(e, "conn") == conn; }))
        << mac.transcript();
  }
  EXPECT_FALSE(receiver.wait(100ms)) << receiver.fullTranscript();
  EXPECT_EQ(test::readText(data.dir() / "peers.json"), peersText) << "the receiver never writes the store";
}

TEST_F(ReceiverProgramThreads, OrderlyCloseAfterAuthenticationEndsTheProgramWithZero) {
  DataFolder data;
  MacPeer mac;
  ASSERT_TRUE(startPairedMac(mac, data)) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac)));
  auto line = receiver.waitForLine("Identity ", 30s);
  ASSERT_TRUE(line) << receiver.fullTranscript();
  EXPECT_NE(line->find("; 1 paired computer(s)."), std::string::npos) << *line;
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();

  mac.command("close orderly");
  const auto closed = Clock::now();
  EXPECT_EQ(receiver.wait(30s), 0) << receiver.fullTranscript();
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
  RecordProperty("orderly_close_to_exit_ms", static_cast<int>(tookMs));
  // No reconnection was made on the way out.
  mac.drain(300ms);
  EXPECT_EQ(std::count_if(mac.events().begin(), mac.events().end(),
                          [](const json::Value& e) { return test::eventName(e) == "connected"; }),
            1)
      << mac.transcript();
}

TEST_F(ReceiverProgramThreads, ResetReconnectsAfterASecondAndTheProgramGoesOn) {
  ConnectWatch watch(*net_);
  ASSERT_TRUE(test::waitFor([&] { return watch.entered(); }, 10s));
  DataFolder data;
  MacPeer mac;
  ASSERT_TRUE(startPairedMac(mac, data)) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac)));
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();

  // Timed from before the reset leaves the Mac and from once this thread has
  // seen it gone, to the reconnect as the watch brackets it: however late
  // this thread or the watch runs, the time between is never made shorter
  // for the lower bound nor longer for the upper one.
  const std::size_t before = watch.madeSoFar();
  const auto resetting = Clock::now();
  mac.command("close reset");
  ASSERT_TRUE(mac.waitEvent("closed", 30s)) << mac.transcript();
  const auto reset = Clock::now();
  ASSERT_TRUE(mac.waitEvent("connected", 30s)) << mac.transcript();
  ASSERT_TRUE(test::waitFor([&] { return watch.times().size() > before; }, 30s));
  EXPECT_GE(msSince(resetting, watch.times()[before]), 900) << "the retry after a close waits 1 s";
  EXPECT_LT(msSince(reset, watch.notYet(before)), 5000);
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();
  EXPECT_FALSE(receiver.wait(200ms)) << receiver.fullTranscript();

  // The second connection ends in order: authenticated once is enough.
  mac.command("close orderly");
  EXPECT_EQ(receiver.wait(30s), 0) << receiver.fullTranscript();
}

TEST_F(ReceiverProgramThreads, UnpairedMacIsRetriedEverySecondAndNeverEndsTheProgram) {
  DataFolder data;
  MacPeer mac;
  const core::Keypair receiverKey = data.writeIdentity();
  ASSERT_TRUE(mac.start({"--expect", core::hexEncode(receiverKey.publicKey)}, launcher())) << mac.transcript();
  data.writePeers({{core::generateKeypair().publicKey, "Another Mac"}});
  ConnectWatch watch(*net_);
  ASSERT_TRUE(test::waitFor([&] { return watch.entered(); }, 10s));
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac)));

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(mac.waitEvent("connected", 30s)) << mac.transcript();
  ASSERT_TRUE(test::waitFor([&] { return watch.times().size() >= 3; }, 30s));
  for (long gap : watch.longestGapsMs()) EXPECT_GE(gap, 900) << join(watch.longestGapsMs());
  // The receiver ends each of them itself, having sent no message.
  mac.drain(200ms);
  int closedCount = 0;
  for (const json::Value& e : mac.events()) {
    EXPECT_NE(test::eventName(e), "message") << mac.transcript();
    closedCount += test::eventName(e) == "closed";
  }
  EXPECT_GE(closedCount, 2) << mac.transcript();
  EXPECT_FALSE(receiver.wait(100ms)) << receiver.fullTranscript();
}

TEST_F(ReceiverProgramThreads, OrderlyCloseBeforeAnyAuthenticationReconnects) {
  DataFolder data;
  MacPeer mac;
  // The Mac ends each connection in order before its handshake reply, so
  // the receiver never authenticates it.
  ASSERT_TRUE(startPairedMac(mac, data, {"--handshake-close", "1"})) << mac.transcript();
  ConnectWatch watch(*net_);
  ASSERT_TRUE(test::waitFor([&] { return watch.entered(); }, 10s));
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac)));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(mac.waitEvent("connected", 30s)) << mac.transcript();
  ASSERT_TRUE(test::waitFor([&] { return watch.times().size() >= 2; }, 30s));
  EXPECT_GE(watch.longestGapsMs().at(0), 900);
  EXPECT_FALSE(receiver.wait(100ms)) << receiver.fullTranscript();
}

TEST_F(ReceiverProgramThreads, OrderlyCloseDuringTheHandshakeOfAReconnectionEndsTheProgram) {
  DataFolder data;
  MacPeer mac;
  // Every connection after the first is ended in order before the handshake
  // completes; the first one was authenticated, which is what counts.
  ASSERT_TRUE(startPairedMac(mac, data)) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac)));
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();
  mac.command("close reset");
  ASSERT_TRUE(mac.waitEvent("closed", 30s)) << mac.transcript();
  ASSERT_TRUE(mac.waitEvent("handshake", 30s, [](const json::Value& e) {
    return test::intField(e, "conn") == 2 && test::intField(e, "message") == 1;
  })) << mac.transcript();
  mac.command("close orderly");
  EXPECT_EQ(receiver.wait(30s), 0) << receiver.fullTranscript();
}

TEST_F(ReceiverProgramThreads, RefusedConnectsComeEvery250msUntilAnAuthenticationThenEverySecond) {
  DataFolder data;
  ConnectWatch watch(*net_);
  ASSERT_TRUE(test::waitFor([&] { return watch.entered(); }, 10s));
  {
    MacPeer refusing;
    ASSERT_TRUE(startPairedMac(refusing, data, {"--not-listening"})) << refusing.transcript();
    ChildProcess receiver;
    ASSERT_TRUE(startReceiver(receiver, data, audioArgs(refusing)));
    ASSERT_TRUE(test::waitFor([&] { return watch.times().size() >= 7; }, 30s)) << receiver.fullTranscript();
    receiver.signal(SIGKILL);
    receiver.wait(10s);
    const std::vector<long> gaps = gapsMs(watch.times());
    for (long gap : watch.longestGapsMs()) EXPECT_GE(gap, 250) << join(watch.longestGapsMs());
    EXPECT_LT(median(gaps), 600) << join(gaps);
    refusing.quit();
  }

  // Authenticate once, then the Mac goes away (reset, then no listener).
  DataFolder data2;
  MacPeer mac;
  ASSERT_TRUE(startPairedMac(mac, data2)) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data2, audioArgs(mac)));
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();
  mac.command("close reset");
  ASSERT_TRUE(mac.waitEvent("closed", 30s)) << mac.transcript();
  const std::size_t before = watch.madeSoFar();
  ASSERT_TRUE(mac.quit());
  ASSERT_TRUE(test::waitFor([&] { return watch.times().size() >= before + 4; }, 30s)) << receiver.fullTranscript();
  const std::vector<long> gaps = watch.longestGapsMs(before);
  for (long gap : gaps) EXPECT_GE(gap, 1000) << join(gaps);
  EXPECT_FALSE(receiver.wait(100ms)) << receiver.fullTranscript();
}

// The Mac's audio end to end in audio-only mode, played into the simulated
// output: a stream of AudioPcm on the link, then over UDP after an offer
// (with the receiver's own "HI" sent back to it and a short datagram on the
// way), then a message in another format. The Mac's samples are one running
// ramp, and the messages come a little slower than they play, so nothing is
// dropped and the recording must hold every sample once, in order.
TEST_F(ReceiverProgramThreads, AudioOnTheLinkAndOverUdpReachesTheOutputSampleForSample) {
  DataFolder data;
  TempDir sinkDir;
  const std::filesystem::path sink = sinkDir / "audio-out.jsonl";
  MacPeer mac;
  ASSERT_TRUE(startPairedMac(mac, data)) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac), {"ZV_SIM_AUDIO_OUT=" + sink.string()}));
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();

  auto sentAll = [&](const char* via) {
    return mac.waitEvent("sent", 60s, [&](const json::Value& e) {
      return test::textField(e, "what") == "audio-stream" && test::textField(e, "via") == via;
    });
  };
  constexpr int kMessages = 30;
  constexpr int kFrames = 480;  // 10 ms at 48 kHz, one every 20 ms
  mac.command("audio-stream link 48000 2 " + std::to_string(2 * kFrames) + " " + std::to_string(kMessages) + " 20");
  ASSERT_TRUE(sentAll("link")) << mac.transcript();

  mac.command("offer");
  auto hi = mac.waitEvent("udp", 30s, [](const json::Value& e) { return test::textField(e, "text") == "HI"; });
  ASSERT_TRUE(hi) << mac.transcript();
  EXPECT_EQ(test::textField(*hi, "counterText"), "9223372036854775809");
  mac.command("reflect");
  mac.command("udp-raw " + std::string(46, '0'));
  // Neither counted as the Mac's: the keepalive goes on.
  auto second = mac.waitEvent("udp", 30s, [](const json::Value& e) { return test::textField(e, "text") == "HI"; });
  ASSERT_TRUE(second) << mac.transcript();
  EXPECT_EQ(test::textField(*second, "counterText"), "9223372036854775810");
  mac.command("audio-stream udp 48000 2 " + std::to_string(2 * kFrames) + " " + std::to_string(kMessages) + " 20");
  ASSERT_TRUE(sentAll("udp")) << mac.transcript();
  mac.command("audio 44100 1 441");

  const std::size_t total = 2u * kMessages * 2 * kFrames + 441;
  ASSERT_TRUE(test::waitFor([&] { return test::sinkSamples(test::readAudioSink(sink)).size() >= total; }, 30s))
      << test::sinkSamples(test::readAudioSink(sink)).size() << " of " << total << " samples\n"
      << receiver.fullTranscript();
  mac.command("close orderly");
  EXPECT_EQ(receiver.wait(30s), 0) << receiver.fullTranscript();

  const auto records = test::readAudioSink(sink);
  const std::vector<int16_t> samples = test::sinkSamples(records);
  ASSERT_EQ(samples.size(), total);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(static_cast<uint16_t>(samples[i]), static_cast<uint16_t>(i)) << "sample " << i;
  }
  // Opened once for 48 kHz stereo, reopened for the new format, closed at
  // the end of the program.
  std::vector<std::string> opens;
  for (const auto& r : records) {
    if (r.event == "open") opens.push_back(std::to_string(r.rate) + "/" + std::to_string(r.channels));
  }
  EXPECT_EQ(opens, (std::vector<std::string>{"48000/2", "44100/1"}));
  EXPECT_EQ(records.back().event, "close");
  // The first accepted datagram ended the keepalive: at most one HI
  // crossed it.
  mac.drain(100ms);
  const auto& events = mac.events();
  const auto firstUdpAudio = std::find_if(events.begin(), events.end(), [](const json::Value& e) {
    return test::eventName(e) == "sent" && test::textField(e, "via") == "udp";
  });
  ASSERT_NE(firstUdpAudio, events.end());
  EXPECT_LE(std::count_if(firstUdpAudio, events.end(),
                          [](const json::Value& e) {
                            return test::eventName(e) == "udp" && test::textField(e, "text") == "HI";
                          }),
            1)
      << mac.transcript();
}

// A host name with two addresses: nothing answers on the first (it swallows
// the connect, or refuses it), the Mac is on the second. The stream link
// reaches the Mac there; its UDP audio must come from there too, so the
// "HI" datagrams go to that address, not to the name's first one.
TEST_F(ReceiverProgramThreads, UdpAudioGoesToTheAddressOfANameThatTheLinkReached) {
  // Not 127.0.0.1: the system sorts a name's addresses, and one that is the
  // computer's own address would come first whatever the file says.
  const std::string dead = "127.0.0.3", macAddress = "127.0.0.2", name = "mac.zvtest";
  std::string failure;
  ASSERT_TRUE(net_->setHosts(0, dead + " " + name + "\n" + macAddress + " " + name + "\n", failure)) << failure;
  std::string order;
  std::vector<std::string> lookup = launcher();
  lookup.insert(lookup.end(), {"getent", "ahostsv4", name});
  ASSERT_EQ(test::runProgram(lookup, &order), 0) << order;
  ASSERT_EQ(order.rfind(dead + " ", 0), 0u) << "the dead address must come first:\n" << order;

  constexpr int kMessages = 10;
  constexpr int kFrames = 480;
  auto run = [&](bool silent) {
    DataFolder data;
    TempDir sinkDir;
    const std::filesystem::path sink = sinkDir / "audio-out.jsonl";
    MacPeer mac;
    ASSERT_TRUE(startPairedMac(mac, data, {"--address", macAddress})) << mac.transcript();
    asio::io_context io;
    test::SilentAddress swallower(io);
    if (silent) {
      std::string opened = "the namespace was not entered";
      net_->startInside(0, [&](bool entered) {
            if (entered) opened = swallower.open(asio::ip::make_address(dead), mac.port());
          }).join();
      ASSERT_EQ(opened, "");
    }
    ChildProcess receiver;
    ASSERT_TRUE(startReceiver(receiver, data,
                              {"--audio-only", "--host", name, "--port", std::to_string(mac.port())},
                              {"ZV_SIM_AUDIO_OUT=" + sink.string()}));
    ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript() << receiver.fullTranscript();
    mac.command("offer");
    auto hi = mac.waitEvent("udp", 30s, [](const json::Value& e) { return test::textField(e, "text") == "HI"; });
    ASSERT_TRUE(hi) << "no HI reached the Mac's address\n" << mac.transcript() << receiver.fullTranscript();
    mac.command("audio-stream udp 48000 2 " + std::to_string(2 * kFrames) + " " + std::to_string(kMessages) + " 20");
    const std::size_t total = std::size_t{2} * kMessages * kFrames;
    EXPECT_TRUE(test::waitFor([&] { return test::sinkSamples(test::readAudioSink(sink)).size() >= total; }, 30s))
        << test::sinkSamples(test::readAudioSink(sink)).size() << " of " << total << " samples\n"
        << mac.transcript() << receiver.fullTranscript();
    mac.command("close orderly");
    EXPECT_EQ(receiver.wait(30s), 0) << receiver.fullTranscript();
  };
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "a silent first address" : "a refusing first address");
    run(silent);
  }
}

// A Mac that accepts, reads handshake message 1 and never answers: the
// receiver gives the connection up 10 s after it was made and is back 1 s
// later, again and again, never ending.
TEST_F(ReceiverDeadlineThreads, HandshakeThatStallsIsAbandonedAfterTenSecondsAndTriedAgain) {
  DataFolder data;
  MacPeer mac;
  ASSERT_TRUE(startPairedMac(mac, data, {"--hold"})) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac)));
  auto isConn = [](int conn) { return [conn](const json::Value& e) { return test::intField(e, "conn") == conn; }; };
  // Timed by the Mac's own stamps: a test thread that reads the events can
  // be held up on a loaded machine.
  auto connected = mac.waitEvent("connected", 30s, isConn(1));
  ASSERT_TRUE(connected) << mac.transcript();
  auto closed = mac.waitEvent("closed", 30s, isConn(1));
  ASSERT_TRUE(closed) << mac.transcript();
  EXPECT_EQ(test::textField(*closed, "reason"), "receiver closed the connection");
  auto reconnected = mac.waitEvent("connected", 30s, isConn(2));
  ASSERT_TRUE(reconnected) << mac.transcript();
  const auto opened = test::eventTime(*connected);
  const auto dropped = test::eventTime(*closed);
  const auto again = test::eventTime(*reconnected);
  RecordProperty("handshake_deadline_ms", static_cast<int>(msSince(opened, dropped)));
  // Never before the deadline; after it by less than a doubled deadline.
  EXPECT_GE(msSince(opened, dropped), 10000 - 100);
  EXPECT_LT(msSince(opened, dropped), 10000 + 3000);
  EXPECT_GE(msSince(opened, again), 11000 - 100);
  EXPECT_LT(msSince(opened, again), 11000 + 3000) << "within the deadline plus 1 s";
  EXPECT_FALSE(receiver.wait(100ms)) << receiver.fullTranscript();
}

// A Mac that vanishes from the network without closing (the link on its side
// of the veth pair goes down) is given up within 10 s of when it was last
// heard (its machine answers keepalive probes after 5 s of quiet), and the
// receiver tries again 1 s later; once the Mac is back the retries reach it.
TEST_F(ReceiverDeadlineThreads, MacThatStopsAnsweringIsGivenUpWithinTenSeconds) {
  ConnectWatch watch(*net_);
  ASSERT_TRUE(test::waitFor([&] { return watch.entered(); }, 10s));
  DataFolder data;
  TempDir sinkDir;
  const std::filesystem::path sink = sinkDir / "audio-out.jsonl";
  MacPeer mac;
  const std::string macAddress = NetNamespacePair::address(1);
  ASSERT_TRUE(startPairedMac(mac, data, {"--address", macAddress}, "Studio Mac", 1)) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data,
                            {"--audio-only", "--host", macAddress, "--port", std::to_string(mac.port())},
                            {"ZV_SIM_AUDIO_OUT=" + sink.string()}));
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();

  std::string failure;
  // The receiver last hears the Mac when this audio arrives (the Mac sends
  // nothing after it): after `sending`, and before the link goes down, so
  // before `gone`. On a busy machine the two can be far apart.
  const auto sending = Clock::now();
  mac.command("audio 48000 2 960");
  ASSERT_TRUE(test::waitFor([&] { return test::sinkSamples(test::readAudioSink(sink)).size() >= 960; }, 30s))
      << receiver.fullTranscript();
  // The connects the receiver makes from now on.
  const std::size_t before = watch.madeSoFar();
  ASSERT_TRUE(net_->setLink(1, false, failure)) << failure;
  const auto gone = Clock::now();
  ASSERT_TRUE(test::waitFor([&] { return watch.times().size() > before; }, 30s)) << receiver.fullTranscript();
  // The retry came after the last poll that had not seen it, and no later
  // than the poll that saw it.
  const Clock::time_point retriedAfter = watch.notYet(before);
  const Clock::time_point retriedBy = watch.times()[before];
  RecordProperty("vanished_to_retry_ms", static_cast<int>(msSince(gone, retriedBy)));
  EXPECT_LE(msSince(gone, retriedAfter), 11000 + 3000) << "the deadline plus 1 s";
  // Given up a second before the deadline at the earliest.
  EXPECT_GE(msSince(sending, retriedBy), 9000 + 1000 - 100);
  ASSERT_TRUE(net_->setLink(1, true, failure)) << failure;
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s, [](const json::Value& e) { return test::intField(e, "conn") == 2; }))
      << mac.transcript();
  EXPECT_FALSE(receiver.wait(100ms)) << receiver.fullTranscript();
}

// A Mac whose program stops in the middle of a message after the handshake,
// its kernel still acknowledging: after 30 whole messages a frame header
// promising 1,000 bytes and 10 of them, or 4,096 bytes of no frame at all
// (their first two read as a length longer than what follows). The
// receiver closes the link 10 s after the message's first byte, at the
// latest a second after that as the Mac sees it, and is back 1 s later.
// Timed by the Mac's own clock: from a moment before its first byte left
// and the moment its write was done to the moment it saw the close.
TEST_F(ReceiverDeadlineThreads, MessageLeftIncompleteIsGivenUpTenSecondsAfterItsFirstByte) {
  std::string junk;
  for (int i = 0; i < 4096; ++i) {
    junk += core::hexEncode(std::vector<uint8_t>{static_cast<uint8_t>((i * 73 + 11) % 251)});
  }
  junk.replace(0, 2, "f0");  // a length of 61,440 and more
  struct Stall {
    const char* name;
    std::vector<std::string> before;
    std::string firstBytes;
  };
  const std::vector<Stall> stalls = {
      {"header promising 1,000 bytes and 10 of them",
       {"audio-stream link 48000 2 480 30 0", "hold", "raw " + std::string(2 * 984, 'a')},
       "flush 12"},
      {"4,096 bytes of no frame", {}, "bytes " + junk},
  };
  // Each row on its own: a failed step ends only its row.
  auto run = [&](const Stall& stall) {
    DataFolder data;
    TempDir sinkDir;
    MacPeer mac;
    ASSERT_TRUE(startPairedMac(mac, data)) << mac.transcript();
    ChildProcess receiver;
    ASSERT_TRUE(
        startReceiver(receiver, data, audioArgs(mac), {"ZV_SIM_AUDIO_OUT=" + (sinkDir / "out.jsonl").string()}));
    auto isConn = [](int conn) { return [conn](const json::Value& e) { return test::intField(e, "conn") == conn; }; };
    ASSERT_TRUE(mac.waitEvent("authenticated", 30s, isConn(1))) << mac.transcript();
    for (const std::string& command : stall.before) {
      ASSERT_TRUE(mac.commandDone(command)) << mac.transcript();
    }
    const auto sending = Clock::now();
    mac.command(stall.firstBytes);
    auto sent = mac.waitEvent("ok", 10s);
    ASSERT_TRUE(sent) << mac.transcript();
    auto closed = mac.waitEvent("closed", 30s, isConn(1));
    ASSERT_TRUE(closed) << mac.transcript();
    EXPECT_EQ(test::textField(*closed, "reason"), "receiver closed the connection");
    auto again = mac.waitEvent("authenticated", 30s, isConn(2));
    ASSERT_TRUE(again) << mac.transcript();
    const auto closedAt = test::eventTime(*closed);
    RecordProperty("incomplete_message_given_up_ms", static_cast<int>(msSince(test::eventTime(*sent), closedAt)));
    std::printf("%s: closed %ld ms after the first byte was written, back %ld ms after the close\n", stall.name,
                msSince(test::eventTime(*sent), closedAt), msSince(closedAt, test::eventTime(*again)));
    EXPECT_GE(closedAt - sending, 10s);
    EXPECT_LE(closedAt - test::eventTime(*sent), 10s + 3s) << "within the deadline, by less than doubled";
    EXPECT_LE(test::eventTime(*again) - closedAt, 5s) << "back after the retry's second";
    EXPECT_FALSE(receiver.wait(100ms)) << receiver.fullTranscript();
  };
  for (const Stall& stall : stalls) {
    SCOPED_TRACE(stall.name);
    run(stall);
  }
}

// A network that swallows every packet between the receiver and the Mac
// without a word (no "no route to host", no reset): the link
// is given up at the silence deadline, and each connect attempt after it
// ends at the connect deadline and is made again, instead of one attempt
// waiting on the system's own retries for minutes; once the Mac's packets
// flow again the receiver is back within a few seconds.
TEST_F(ReceiverDeadlineThreads, ConnectToAMacWhosePacketsAreSwallowedIsTriedAgainUntilItIsBack) {
  ConnectWatch watch(*net_);
  ASSERT_TRUE(test::waitFor([&] { return watch.entered(); }, 10s));
  DataFolder data;
  MacPeer mac;
  const std::string macAddress = NetNamespacePair::address(1);
  ASSERT_TRUE(startPairedMac(mac, data, {"--address", macAddress}, "Studio Mac", 1)) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(
      startReceiver(receiver, data, {"--audio-only", "--host", macAddress, "--port", std::to_string(mac.port())}));
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();

  std::string failure;
  const std::size_t before = watch.madeSoFar();
  ASSERT_TRUE(net_->setBlackHole(true, failure)) << failure;
  const auto swallowed = Clock::now();
  // The first attempt after the link was given up; then 20 s of attempts:
  // one attempt left to the system would by then have waited through the
  // tries it resends at growing intervals (here after 1, 2, 3, 4, 6, 10 and
  // 18 s), with the next at 34 s.
  ASSERT_TRUE(test::waitFor([&] { return watch.times().size() > before; }, 60s)) << receiver.fullTranscript();
  std::this_thread::sleep_for(20s);
  const std::size_t attempts = watch.madeSoFar() - before;
  ASSERT_TRUE(net_->setBlackHole(false, failure)) << failure;
  const auto back = Clock::now();
  RecordProperty("attempts_while_swallowed", static_cast<int>(attempts));
  // One every 5 s (the 4 s deadline and the 1 s retry), never sooner; the
  // system alone would have made one.
  EXPECT_GE(attempts, 3u) << "each attempt ends at its deadline and is made again";
  for (long gap : watch.longestGapsMs(before)) EXPECT_GE(gap, 4000 + 1000) << join(watch.longestGapsMs(before));

  auto again = mac.waitEvent("authenticated", 60s, [](const json::Value& e) { return test::intField(e, "conn") == 2; });
  ASSERT_TRUE(again) << mac.transcript();
  RecordProperty("back_after_return_ms", static_cast<int>(msSince(back, test::eventTime(*again))));
  std::printf("swallowed at 0 ms; first attempt after %ld ms; %zu attempts in 20 s; back at %ld ms, "
              "reconnected %ld ms later\n",
              msSince(swallowed, watch.times().at(before)), attempts, msSince(swallowed, back),
              msSince(back, test::eventTime(*again)));
  EXPECT_LE(test::eventTime(*again) - back, 4s + 1s + 3s) << "within a connect deadline and a retry of the return";
  EXPECT_FALSE(receiver.wait(100ms)) << receiver.fullTranscript();
}

// Audio-only mode on a machine without a sound device (ALSA's default
// device made a card that does not exist): 10 s of the Mac's audio, a
// message every 10 ms, leave one line on standard error, the failure said
// once, instead of alsa-lib's lines for an open per message.
TEST_F(ReceiverProgramThreads, WithoutASoundDeviceTenSecondsOfAudioLeaveOneLineOnStandardError) {
  TempDir alsa;
  // alsa-lib itself prints "ALSA lib confmisc.c:...(snd_config_get_card) Cannot get card index" for it.
  test::writeText(alsa / "asound.conf", "pcm.!default { type hw card \"zv_no_such_card\" }\n");
  DataFolder data;
  MacPeer mac;
  ASSERT_TRUE(startPairedMac(mac, data)) << mac.transcript();
  ChildProcess receiver;
  ASSERT_TRUE(startReceiver(receiver, data, audioArgs(mac), {"ALSA_CONFIG_PATH=" + (alsa / "asound.conf").string()}));
  ASSERT_TRUE(receiver.waitForLine("Identity ", 30s)) << receiver.fullTranscript();
  ASSERT_TRUE(mac.waitEvent("authenticated", 30s)) << mac.transcript();
  mac.command("audio-stream link 48000 2 960 1000 10");
  ASSERT_TRUE(mac.waitEvent("sent", 60s, [](const json::Value& e) {
    return test::textField(e, "what") == "audio-stream";
  })) << mac.transcript();
  mac.command("close orderly");
  EXPECT_EQ(receiver.wait(30s), 0) << receiver.fullTranscript();

  // Standard output and error come merged: all but the identity line.
  std::vector<std::string> lines;
  std::istringstream all(receiver.fullTranscript());
  for (std::string line; std::getline(all, line);) {
    if (line.rfind("Identity ", 0) != 0) lines.push_back(line);
  }
  RecordProperty("stderr_lines", static_cast<int>(lines.size()));
  ASSERT_EQ(lines.size(), 1u) << receiver.fullTranscript();
  EXPECT_EQ(lines[0].rfind("Audio output unavailable: snd_pcm_open default: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("(trying again in the background)"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace zorvane::ravozerade
