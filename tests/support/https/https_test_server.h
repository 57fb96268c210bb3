#pragma once
// A loopback HTTPS server with a certificate authority of its own, made at
// test time with Debian's openssl and served by https_test_server.py (which
// documents the route format). The server also answers plain HTTP on a second
// port, for redirects that leave https. It stops by itself when this object
// dies or after a minute.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process/child_process.h"
#include "tests/support/temp_dir.h"
#include "zorvane/core/json_value.h"

namespace zorvane::test {

class HttpsTestServer {
 public:
  // Whether openssl and python3 are installed (why says which is missing);
  // tests skip without them.
  static bool available(std::string& why);

  // Makes the CA and the server certificate (for 127.0.0.1) and starts the
  // server with routes. False with why filled when it does not come up.
  bool start(const json::Value& routes, std::string& why);

  std::uint16_t httpsPort() const { return httpsPort_; }
  std::uint16_t httpPort() const { return httpPort_; }
  std::string httpsUrl(const std::string& target) const;
  std::string httpUrl(const std::string& target) const;

  // The CA that signed the server's certificate.
  const std::filesystem::path& caFile() const { return caFile_; }
  // A CA that did not: a client trusting only it must refuse the server.
  const std::filesystem::path& strangerCaFile() const { return strangerCaFile_; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  // The requests served so far, one "<scheme> <target> <Accept>" line each.
  std::vector<std::string> requests() const;

 private:
  TempDir dir_;
  ChildProcess server_;
  std::filesystem::path caFile_;
  std::filesystem::path strangerCaFile_;
  std::uint16_t httpsPort_ = 0;
  std::uint16_t httpPort_ = 0;
};

}  // namespace zorvane::test
