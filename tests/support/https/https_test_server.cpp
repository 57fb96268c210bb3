#include "tests/support/https/https_test_server.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/test_paths.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

std::string findTool(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    std::error_code ec;
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    if (std::filesystem::exists(path, ec)) return path;
  }
  return {};
}

bool runTool(const std::string& program, const std::vector<std::string>& args, std::string& why) {
  ChildProcess tool;
  if (!tool.start(program, args)) {
    why = "could not start " + program;
    return false;
  }
  // Lines are read until readLine returns false, then the exit is awaited for up to 30 s. Both a
  // missing exit code and a non-zero one fail with the transcript.
  while (tool.readLine(30s)) {
  }
  const auto code = tool.wait(30s);
  if (!code || *code != 0) {
    why = program + " failed: " + tool.transcript();
    return false;
  }
  return true;
}

// A self-signed CA: key and certificate under prefix.key / prefix.pem.
bool makeCa(const std::string& openssl, const std::filesystem::path& prefix, const std::string& name,
            std::string& why) {
  return runTool(openssl,
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  prefix.string() + ".key", "-out", prefix.string() + ".pem", "-days", "2", "-subj", "/CN=" + name,
                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                 why);
}

std::string opensslPath() { return findTool({"/usr/bin/openssl"}); }
std::string pythonPath() { return findTool({"/usr/bin/python3", "/usr/local/bin/python3"}); }

}  // namespace

bool HttpsTestServer::available(std::string& why) {
  // The reason is written only when false is returned.
  if (opensslPath().empty()) why = "openssl is not installed (Debian package openssl)";
  else if (pythonPath().empty()) why = "python3 is not installed";
  else return true;
  return false;
}

bool HttpsTestServer::start(const json::Value& routes, std::string& why) {
  if (!available(why)) return false;
  const std::string openssl = opensslPath();
  const std::string python = pythonPath();
  const std::filesystem::path dir = dir_.path();
  caFile_ = dir / "ca.pem";
  strangerCaFile_ = dir / "stranger.pem";
  // The server certificate below is signed with ca.key, so this CA must exist first; ca.pem is the
  // file tests trust.
  if (!makeCa(openssl, dir / "ca", "Zorvane Test CA", why)) return false;
  if (!makeCa(openssl, dir / "stranger", "Unrelated Test CA", why)) return false;
  if (!runTool(openssl,
               {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                (dir / "server.key").string(), "-out", (dir / "server.csr").string(), "-subj", "/CN=127.0.0.1"},
               why)) {
    return false;
  }
  writeText(dir / "server.ext",
            "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  if (!runTool(openssl,
               {"x509", "-req", "-in", (dir / "server.csr").string(), "-CA", caFile_.string(), "-CAkey",
                (dir / "ca.key").string(), "-CAcreateserial", "-out", (dir / "server.pem").string(), "-days", "2",
                "-extfile", (dir / "server.ext").string()},
               why)) {
    return false;
  }
  writeText(dir / "routes.json", routes.dump(false));
  // The log is created empty, so requests() finds the file, with no lines, before any request
  // arrives.
  writeText(dir / "requests.log", "");
  const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/support/https/https_test_server.py";
  if (!server_.start(python, {script, (dir / "server.pem").string(), (dir / "server.key").string(),
                              (dir / "routes.json").string(), (dir / "requests.log").string(), "60"})) {
    why = "could not start the test server";
    return false;
  }
  const auto line = server_.waitForReply("ports ", 30s);
  if (!line) {
    why = "the test server did not start: " + server_.fullTranscript();
    return false;
  }
  // substr(6) skips the six characters of "ports "; for example, "ports 40123 40124" gives 40123
  // for HTTPS and 40124 for HTTP.
  std::istringstream in(line->substr(6));
  unsigned secure = 0, plain = 0;
  in >> secure >> plain;
  httpsPort_ = static_cast<std::uint16_t>(secure);
  httpPort_ = static_cast<std::uint16_t>(plain);
  // A number that is missing or fails to parse leaves its variable at 0, which fails the start
  // here.
  if (httpsPort_ == 0 || httpPort_ == 0) {
    why = "the test server named no ports: " + *line;
    return false;
  }
  return true;
}

std::string HttpsTestServer::httpsUrl(const std::string& target) const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_) + target;
}

std::string HttpsTestServer::httpUrl(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + target;
}

std::vector<std::string> HttpsTestServer::requests() const {
  std::vector<std::string> lines;
  // The log is read again on every call, so the result reflects requests logged up to that moment.
  std::ifstream in(dir_.path() / "requests.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace zorvane::test
