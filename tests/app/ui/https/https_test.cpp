// The update transfers against a loopback HTTPS server with a CA of its own.

#include "app/src/ui/https/https.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/https/https_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::ui {
namespace {

json::Value route(int status, std::string body, json::Value extra = json::Value::object()) {
  json::Value r = json::Value::object();
  r.set("status", status);
  r.set("body", std::move(body));
  for (const auto& [key, value] : extra.asObject()) r.set(key, value);
  return r;
}

json::Value redirectTo(const std::string& location) {
  json::Value headers = json::Value::object();
  headers.set("Location", location);
  json::Value extra = json::Value::object();
  extra.set("headers", headers);
  return route(302, "", extra);
}

// A port on 127.0.0.1 that nothing listens on (bound, then released).
std::uint16_t closedPort() {
  // The address is zero-initialised, so sin_port is 0 and bind lets the kernel choose a free port,
  // which getsockname then reads back before the socket is closed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// 2 + 300000 = 300002 bytes, well over the 1000-byte download cap set in the oversize test and
// large enough to give several progress reports.
const std::string kInstallerBytes = "MZ" + std::string(300000, 'i');

class HttpsTransfers : public ::testing::Test {
 protected:
  // The route table maps a request target, query included, to a status, a body and extra options
  // that the test server reads. Redirect locations with {http} or {https} name the plain or secure
  // listener of the same server.
  void SetUp() override {
    json::Value routes = json::Value::object();
    routes.set("/doc", route(200, R"({"tag_name":"v1"})"));
    routes.set("/missing-doc", route(404, "{}"));
    json::Value big = json::Value::object();
    big.set("repeat", 3 * 1024);
    // The 1024-byte body carries a repeat option of 3 * 1024, which would make 3 MiB. That is more
    // than the kept limit the big-document test checks.
    routes.set("/big-doc", route(200, std::string(1024, 'x'), big));
    routes.set("/doc-to-http", redirectTo("{http}/doc"));
    // The key keeps the query and its %2F escape exactly, so the download only succeeds if the
    // client sends the target unchanged.
    routes.set("/files/app.exe?sig=a%2Fb&x=1", route(200, kInstallerBytes));
    routes.set("/files/hop1", redirectTo("/files/hop2"));
    routes.set("/files/hop2", redirectTo("{https}/files/final.bin"));
    routes.set("/files/final.bin", route(200, "final installer"));
    routes.set("/files/missing", route(404, "not here"));
    routes.set("/files/empty", route(200, ""));
    json::Value shortLength = json::Value::object();
    shortLength.set("length", 1000);
    // The length option announces 1000 bytes while only 500 are sent, so the download ends short
    // of what was promised.
    routes.set("/files/short", route(200, std::string(500, 's'), shortLength));
    json::Value noLength = json::Value::object();
    noLength.set("length", "none");
    // Same bytes as the query route but with no length announced, so neither progress fractions
    // nor an up-front size check are possible.
    routes.set("/files/no-length", route(200, kInstallerBytes, noLength));
    routes.set("/files/to-http", redirectTo("{http}/files/final.bin"));
    // Servers that hold a valid certificate and drip: 2 bytes a second, or
    // nothing at all for longer than any test waits.
    json::Value drip = json::Value::object();
    drip.set("rate", 2);
    json::Value late = json::Value::object();
    late.set("delay", 50);
    // About 416 bytes at 2 bytes a second would take over three minutes, far past the 1.5 s limits
    // used in the slow-server test.
    routes.set("/dripping-doc", route(200, R"({"tag_name":"v1","body":")" + std::string(400, 'x') + R"("})", drip));
    routes.set("/late-doc", route(200, R"({"tag_name":"v1"})", late));
    routes.set("/files/dripping", route(200, std::string(390, 'd'), drip));
    routes.set("/files/late", route(200, "late installer", late));
    // Servers that stall: one byte every two seconds of the body, or of the
    // status line and headers.
    json::Value trickle = json::Value::object();
    trickle.set("rate", 0.5);
    json::Value trickleHead = json::Value::object();
    trickleHead.set("head_rate", 0.5);
    routes.set("/trickling-doc", route(200, R"({"tag_name":"v1"})", trickle));
    routes.set("/trickling-head-doc", route(200, R"({"tag_name":"v1"})", trickleHead));
    routes.set("/files/trickling", route(200, std::string(390, 't'), trickle));
    routes.set("/files/trickling-head", route(200, "installer", trickleHead));
    std::string why;
    // Skipped rather than failed when the machine cannot run the test server; the reason comes
    // back through why.
    if (!test::HttpsTestServer::available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(server_.start(routes, why)) << why;
    TransferPolicy policy;
    policy.caFile = server_.caFile().string();
    // Every transfer in these tests trusts only the server's own CA file; tests that change the
    // policy rebuild it from this.
    setTransferPolicyForTesting(policy);
  }
  // Resets the process-wide policy so a CA file or short limits set here never carry into later
  // tests.
  void TearDown() override { setTransferPolicyForTesting(TransferPolicy{}); }

  // Matching " target " with spaces on both sides keeps "/doc" from also counting "/missing-doc"
  // or "/doc-to-http". A logged line reads like "https /doc application/vnd.github+json".
  std::vector<std::string> requestsFor(const std::string& target) const {
    std::vector<std::string> found;
    for (const std::string& line : server_.requests()) {
      if (line.find(" " + target + " ") != std::string::npos) found.push_back(line);
    }
    return found;
  }

  test::HttpsTestServer server_;
  test::TempDir out_;
};

TEST_F(HttpsTransfers, GetReturnsBodyAndStatusWithTheReleaseAcceptHeader) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/doc", 200, R"({"tag_name":"v1"})"},
      {"/missing-doc", 404, "{}"},
      {"/nothing-at-all", 404, ""},
  };
  // httpsGet returns true whenever an answer arrives, whatever its status. An unrouted path still
  // succeeds, with 404 and an empty body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string body, error;
    int status = -1;
    ASSERT_TRUE(httpsGet("127.0.0.1", c.path, server_.httpsPort(), true, body, status, error)) << error;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body);
  }
  // Exactly one /doc request proves the client made no retry and that only the first case hit that
  // target.
  const auto seen = requestsFor("/doc");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "https /doc application/vnd.github+json");
}

TEST_F(HttpsTransfers, GetKeepsJustOverTwoMebibytesOfALargeDocument) {
  std::string body, error;
  int status = 0;
  ASSERT_TRUE(httpsGet("127.0.0.1", "/big-doc", server_.httpsPort(), true, body, status, error)) << error;
  EXPECT_EQ(status, 200);
  // Bounded on both sides: more than the kept limit, but at most 128 KiB past it, so reading stops
  // soon after the limit.
  EXPECT_GT(body.size(), kMaxReleaseDocumentBytes);
  EXPECT_LE(body.size(), kMaxReleaseDocumentBytes + 128 * 1024);
}

TEST_F(HttpsTransfers, GetFailuresGiveTheirSentences) {
  struct Case {
    const char* name;
    std::uint16_t port;
    std::string path;
    std::string caFile;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nothing listens", closedPort(), "/doc", server_.caFile().string(), "Could not connect to update server"},
      // Refused as not secure, and said so: the internet connection is fine.
      {"certificate from an unknown CA", server_.httpsPort(), "/doc", server_.strangerCaFile().string(),
       "The connection to the update server was refused because it was not secure."},
      {"redirect to plain http", server_.httpsPort(), "/doc-to-http", server_.caFile().string(),
       "The connection to the update server was refused because it was not secure."},
  };
  // The policy is reset per case because the second case swaps in the stranger CA and the third
  // needs the real one back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferPolicy policy;
    policy.caFile = c.caFile;
    setTransferPolicyForTesting(policy);
    std::string body, error;
    int status = -1;
    // The third case gets its 302 over HTTPS, then must refuse the plain-http location without
    // requesting it.
    EXPECT_FALSE(httpsGet("127.0.0.1", c.path, c.port, true, body, status, error));
    EXPECT_EQ(error, c.error);
  }
  // The redirect case asked for /doc-to-http, not /doc; the other two never got a request through.
  // Any /doc line would mean a request crossed a refused connection.
  EXPECT_TRUE(requestsFor("/doc").empty()) << "no request may reach plain http or pass a bad certificate";
}

TEST_F(HttpsTransfers, DownloadsKeepQueriesFollowRedirectsAndReportProgress) {
  struct Case {
    std::string target;
    std::string content;
    bool progressExpected;
  };
  const std::vector<Case> cases = {
      {"/files/app.exe?sig=a%2Fb&x=1", kInstallerBytes, true},
      {"/files/hop1", "final installer", true},
      {"/files/no-length", kInstallerBytes, false},
  };
  // Counter for a distinct file name per case, so no earlier download is ever in the way.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // A new name each time: a download never replaces a file.
    const auto file = out_ / "sub" / "folder" / ("installer-" + std::to_string(++n) + ".exe");
    std::vector<float> progress;
    std::string error;
    // The test makes no sub/folder beforehand, so a successful download here also shows
    // downloadFile creates missing parent folders.
    ASSERT_TRUE(downloadFile(server_.httpsUrl(c.target), file, [&](float f) { progress.push_back(f); }, error))
        << error;
    EXPECT_EQ(test::readText(file), c.content);
    if (c.progressExpected) {
      ASSERT_FALSE(progress.empty());
      // Each fraction must lie in 0..1 and never fall below the one before; the last must be
      // exactly 1.0.
      for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_GE(progress[i], 0.0f);
        EXPECT_LE(progress[i], 1.0f);
        if (i > 0) {
          EXPECT_GE(progress[i], progress[i - 1]);
        }
      }
      EXPECT_EQ(progress.back(), 1.0f);
    } else {
      EXPECT_TRUE(progress.empty()) << "no length announced: no fraction can be given";
    }
  }
  // One request per target shows the query was sent once as given and the hop1 → hop2 → final.bin
  // chain visited each step once, with no repeats.
  EXPECT_EQ(requestsFor("/files/app.exe?sig=a%2Fb&x=1").size(), 1u);
  EXPECT_EQ(requestsFor("/files/hop2").size(), 1u);
  EXPECT_EQ(requestsFor("/files/final.bin").size(), 1u);
}

TEST_F(HttpsTransfers, FailedDownloadsGiveTheirSentencesAndLeaveNoFile) {
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {server_.httpsUrl("/files/missing"), "Download failed (HTTP 404)"},
      {server_.httpsUrl("/files/empty"), "Empty update download"},
      {server_.httpsUrl("/files/short"), "Update download failed."},
      {server_.httpsUrl("/files/to-http"), "The download was refused because its connection was not secure."},
      {"https://127.0.0.1:" + std::to_string(closedPort()) + "/files/final.bin", "Could not connect to download host"},
      {"", "Invalid download URL"},
      {"https://", "Invalid download URL"},
      {"ftp://127.0.0.1/files/final.bin", "Invalid download URL"},
      {"file:///etc/passwd", "Invalid download URL"},
      {"just some words", "Invalid download URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // All cases reuse one name. That only works because each failure must leave no file; a
    // leftover would make the next case fail as a planted file instead.
    const auto file = out_ / "installer.exe";
    std::string error;
    EXPECT_FALSE(downloadFile(c.url, file, {}, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // final.bin is only named by the plain-http redirect and the closed-port URL. Neither may reach
  // the server's log.
  EXPECT_TRUE(requestsFor("/files/final.bin").empty()) << "the plain-http target must never be asked";
}

TEST_F(HttpsTransfers, DownloadRefusesAnUntrustedServerAnUnwritableTargetAndOversizeFiles) {
  std::string error;
  test::writeText(out_ / "a-file", "x");
  // a-file is a regular file, so nothing can be created beneath it. The request is made, but the
  // write fails.
  EXPECT_FALSE(downloadFile(server_.httpsUrl("/files/final.bin"), out_ / "a-file" / "installer.exe", {}, error));
  EXPECT_EQ(error, "Could not write installer file");

  TransferPolicy policy;
  policy.caFile = server_.caFile().string();
  // With a 1000-byte cap, the 300002-byte file must be refused whether its length is announced or
  // only seen while the data arrives.
  policy.maxDownloadBytes = 1000;
  setTransferPolicyForTesting(policy);
  for (const std::string target : {"/files/app.exe?sig=a%2Fb&x=1", "/files/no-length"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(downloadFile(server_.httpsUrl(target), out_ / "big.exe", {}, error));
    EXPECT_EQ(error, "Update download is too large.");
    // An oversize download is cut off with no partial file left behind.
    EXPECT_FALSE(std::filesystem::exists(out_ / "big.exe"));
  }

  policy.caFile = server_.strangerCaFile().string();
  // The cap goes back to the program's own value so that only the stranger CA can explain the next
  // failure.
  policy.maxDownloadBytes = kMaxDownloadBytes;
  setTransferPolicyForTesting(policy);
  EXPECT_FALSE(downloadFile(server_.httpsUrl("/files/final.bin"), out_ / "installer.exe", {}, error));
  EXPECT_EQ(error, "The download was refused because its connection was not secure.");
  // Only the download to the unwritable target got as far as a request.
  EXPECT_EQ(requestsFor("/files/final.bin").size(), 1u);
}

// A file or link already under the target's name (planted in a shared
// folder) is never written through: the download is refused and leaves it.
TEST_F(HttpsTransfers, DownloadNeverWritesThroughAPlantedLinkOrFile) {
  // Three names are taken before any download: a link to a real file, a link to a missing path,
  // and a plain file.
  const auto victim = out_ / "victim.txt";
  test::writeText(victim, "the user's own file");
  std::filesystem::create_symlink(victim, out_ / "linked.exe");
  std::filesystem::create_symlink(out_ / "nowhere", out_ / "dangling.exe");
  test::writeText(out_ / "planted.exe", "planted");
  for (const std::string name : {"linked.exe", "dangling.exe", "planted.exe"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(downloadFile(server_.httpsUrl("/files/final.bin"), out_ / name, {}, error));
    EXPECT_EQ(error, "Could not write installer file");
  }
  // The victim is unchanged, both links are still links, and "nowhere" was never created. The
  // dangling link was not followed either.
  EXPECT_EQ(test::readText(victim), "the user's own file");
  EXPECT_TRUE(std::filesystem::is_symlink(out_ / "linked.exe"));
  EXPECT_TRUE(std::filesystem::is_symlink(out_ / "dangling.exe"));
  EXPECT_FALSE(std::filesystem::exists(out_ / "nowhere"));
  EXPECT_EQ(test::readText(out_ / "planted.exe"), "planted");

  // A new name: written, owner-only.
  std::string error;
  ASSERT_TRUE(downloadFile(server_.httpsUrl("/files/final.bin"), out_ / "new.exe", {}, error)) << error;
  EXPECT_EQ(test::readText(out_ / "new.exe"), "final installer");
  // A fresh name is accepted, and the file is created readable and writable by its owner only.
  EXPECT_EQ(test::modeOf(out_ / "new.exe"), 0600u);
}

// Short deadlines and stall limits stand in for the program's 12 s, 30 s
// and more: each transfer must end by the limit that applies and say so,
// however slowly the server sends. The server would take minutes (or
// never) to finish.
TEST_F(HttpsTransfers, SlowServersEndInTimedOutTransfers) {
  struct Case {
    const char* name;
    std::string target;
    bool download;
    TransferLimits limits;
    std::string error;
  };
  // Both deadlines are 1.5 s, and the 600 s low-speed window keeps that limit out of the way. The
  // expected sentences report 1500 ms as "2 seconds".
  TransferLimits total;
  total.checkTotal = std::chrono::milliseconds(1500);
  total.downloadFloor = std::chrono::milliseconds(1500);
  total.downloadMinBytesPerSecond = 1 << 20;
  total.lowSpeedWindow = std::chrono::seconds(600);
  // The download floor moves to 600 s so that only the low-speed rule can fire. Two bytes a second
  // never reaches 100 bytes in any one-second window.
  TransferLimits lowSpeed = total;
  lowSpeed.downloadFloor = std::chrono::seconds(600);
  lowSpeed.lowSpeedWindow = std::chrono::seconds(1);
  lowSpeed.lowSpeedBytes = 100;
  // Reached, but the answer stalls: ended by the stall limit, long before
  // the deadlines, and told as a time-out, never as a server not reached.
  TransferLimits stall;
  stall.checkTotal = std::chrono::seconds(600);
  stall.downloadFloor = std::chrono::seconds(600);
  stall.lowSpeedWindow = std::chrono::seconds(600);
  stall.checkStall = std::chrono::seconds(1);
  stall.downloadStall = std::chrono::seconds(1);
  // "1 second" is singular here, so the sentences check that the number and unit are written out
  // for one second.
  const std::string checkStalled = "The update check timed out: the update server's answer stalled for 1 second.";
  const std::string downloadStalled = "The update download timed out: it stalled for 1 second.";
  const std::vector<Case> cases = {
      {"a dripping release document", "/dripping-doc", false, total, "The update check timed out after 2 seconds."},
      {"a release document that never comes", "/late-doc", false, total,
       "The update check timed out after 2 seconds."},
      {"a dripping installer, by its deadline", "/files/dripping", true, total,
       "The update download timed out after 2 seconds."},
      {"a dripping installer, by the low-speed limit", "/files/dripping", true, lowSpeed,
       "The update download timed out: fewer than 100 bytes arrived in 1 second."},
      {"an installer that never comes", "/files/late", true, total, "The update download timed out after 2 seconds."},
      {"a release document whose headers trickle", "/trickling-head-doc", false, stall, checkStalled},
      {"a release document whose body trickles", "/trickling-doc", false, stall, checkStalled},
      {"an installer whose headers trickle", "/files/trickling-head", true, stall, downloadStalled},
      {"an installer whose body trickles", "/files/trickling", true, stall, downloadStalled},
  };
  // Policy and limits are set fresh for each case, since cases differ in which limit is meant to
  // fire first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferPolicy policy;
    policy.caFile = server_.caFile().string();
    policy.limits = c.limits;
    setTransferPolicyForTesting(policy);
    std::string error;
    if (c.download) {
      const auto file = out_ / "installer.exe";
      EXPECT_FALSE(downloadFile(server_.httpsUrl(c.target), file, {}, error));
      // The same target path is reused across download cases, and this check guards each one
      // against a partial installer left behind.
      EXPECT_FALSE(std::filesystem::exists(file)) << "a download cut off by its deadline leaves no file";
    } else {
      std::string body;
      int status = 0;
      EXPECT_FALSE(httpsGet("127.0.0.1", c.target, server_.httpsPort(), true, body, status, error));
    }
    EXPECT_EQ(error, c.error);
  }
}

// The opener is found through PATH; a stand-in records its arguments.
TEST(OpenExternal, HandsTheTextOverAsOneArgumentWithoutAShell) {
  test::TempDir dir;
  const auto log = dir / "opened.log";
  const auto script = dir / "xdg-open";
  test::writeText(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + log.string() + "'\nprintf '\\n' >> '" +
                              log.string() + "'\n");
  // owner_all includes execute, which the opener needs to be run from PATH.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath != nullptr ? oldPath : "";
  const test::ScopedEnvironment path{{"PATH", (dir.path().string() + ":" + saved).c_str()}};

  // The link holds a command substitution, an ampersand and a space. Passed through a shell, it
  // would create pwned or split into more than one argument.
  const std::string link = "https://example.invalid/a?b=1&c=$(touch " + (dir / "pwned").string() + ");d e";
  openExternal("");
  openExternal("--help");
  openExternal(link);
  // The opener may run after openExternal returns, so the log is polled for up to 30 s for a
  // finished line.
  const bool opened = test::waitFor([&] { return test::readText(log).find('\n') != std::string::npos; },
                                    std::chrono::seconds(30));
  ASSERT_TRUE(opened);
  // Only the link's line is expected, so neither the empty text nor "--help" reached the opener.
  // The link arrived as one argument, character for character.
  EXPECT_EQ(test::readText(log), "1|" + link + "|\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

}  // namespace
}  // namespace zorvane::ui
