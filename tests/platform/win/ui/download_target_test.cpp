// The WinHTTP download under Wine: its target file made new, never through a
// file, link or junction already under its name, and its deadline kept
// against a server that drips. A plain-HTTP server on loopback, run by the
// test in a thread, serves the bytes.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "app/src/ui/https/https.h"
#include "tests/platform/win/support/win_temp_dir.h"
#include "zorvane/core/file_io.h"

namespace zorvane::ui {
namespace {

// How a dripping answer is broken off part-way through its body, once `after`
// has passed since the request arrived: closed as though it were complete, or
// reset.
struct BreakOff {
  enum class How { Close, Reset };
  How how;
  std::chrono::milliseconds after;
};

// Answers every connection on 127.0.0.1 with one fixed body until stopped;
// with a drip, one byte of it every drip, until broken off if told.
class LoopbackHttp {
 public:
  explicit LoopbackHttp(std::string body, std::chrono::milliseconds drip = std::chrono::milliseconds(0),
                        std::optional<BreakOff> breakOff = std::nullopt)
      : body_(std::move(body)), drip_(drip), breakOff_(breakOff) {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(addr);
    if (listener_ == INVALID_SOCKET || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttp() {
    stopping_ = true;
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
    if (thread_.joinable()) thread_.join();
    if (started_) WSACleanup();
  }

  std::uint16_t port() const { return port_; }
  int served() const { return served_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      const auto arrived = std::chrono::steady_clock::now();
      std::string request;
      char chunk[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = ::recv(client, chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
      }
      const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                               "\r\nConnection: close\r\n\r\n";
      if (drip_.count() == 0) {
        const std::string answer = head + body_;
        (void)::send(client, answer.data(), static_cast<int>(answer.size()), 0);
      } else {
        bool open = ::send(client, head.data(), static_cast<int>(head.size()), 0) > 0;
        for (std::size_t i = 0; open && !stopping_ && i < body_.size(); ++i) {
          std::this_thread::sleep_for(drip_);
          if (breakOff_ && std::chrono::steady_clock::now() - arrived >= breakOff_->after) break;
          open = ::send(client, body_.data() + i, 1, 0) == 1;
        }
      }
      if (breakOff_ && breakOff_->how == BreakOff::How::Reset) {
        // No lingering: the close sends a reset instead of the end of the data.
        const linger abort{1, 0};
        (void)::setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof(abort));
      } else {
        ::shutdown(client, SD_SEND);
      }
      ::closesocket(client);
      ++served_;
    }
  }

  std::string body_;
  std::chrono::milliseconds drip_;
  std::optional<BreakOff> breakOff_;
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

std::string readAll(const std::filesystem::path& file) { return core::readFile(file).value_or("<unreadable>"); }

TEST(WinDownloadTarget, IsMadeNewAndNeverThroughWhatIsAlreadyThere) {
  LoopbackHttp server("MZ installer bytes");
  ASSERT_NE(server.port(), 0) << "no loopback socket";
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/Zorvane-Setup.exe";
  test::WinTempDir dir;

  std::string error;
  ASSERT_TRUE(downloadFile(url, dir / "new.exe", {}, error)) << error;
  EXPECT_EQ(readAll(dir / "new.exe"), "MZ installer bytes");

  // A file already there under the name: refused, left as it was.
  ASSERT_TRUE(core::writeFileAtomic(dir / "planted.exe", "planted", true));
  EXPECT_FALSE(downloadFile(url, dir / "planted.exe", {}, error));
  EXPECT_EQ(error, "Could not write installer file");
  EXPECT_EQ(readAll(dir / "planted.exe"), "planted");

  // A link to another file of the user's: the link is refused, the file
  // it points at keeps its content.
  ASSERT_TRUE(core::writeFileAtomic(dir / "victim.txt", "the user's own file", true));
  const std::wstring link = (dir / "linked.exe").wstring();
  const std::wstring victim = (dir / "victim.txt").wstring();
  if (CreateSymbolicLinkW(link.c_str(), victim.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0) {
    GTEST_SKIP() << "CreateSymbolicLinkW failed (error " << GetLastError()
                 << "): no symbolic link to plant here";
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "CreateSymbolicLinkW reported success but made no link (Wine lacks symbolic links)";
  }
  EXPECT_FALSE(downloadFile(url, dir / "linked.exe", {}, error));
  EXPECT_EQ(error, "Could not write installer file");
  EXPECT_EQ(readAll(dir / "victim.txt"), "the user's own file");
}

// 390 bytes at 2 bytes a second would take over three minutes: the download
// ends by its deadline (short here), says so and leaves no file.
TEST(WinDownloadDeadline, ADrippingServerEndsInATimedOutDownload) {
  LoopbackHttp server(std::string(390, 'd'), std::chrono::milliseconds(500));
  ASSERT_NE(server.port(), 0) << "no loopback socket";
  TransferPolicy policy;
  policy.limits.downloadFloor = std::chrono::milliseconds(1500);
  policy.limits.downloadMinBytesPerSecond = 1 << 20;
  setTransferPolicyForTesting(policy);
  test::WinTempDir dir;
  std::string error;
  const bool downloaded = downloadFile("http://127.0.0.1:" + std::to_string(server.port()) + "/Zorvane-Setup.exe",
                                       dir / "installer.exe", {}, error);
  setTransferPolicyForTesting(TransferPolicy{});
  EXPECT_FALSE(downloaded);
  EXPECT_EQ(error, "The update download timed out after 2 seconds.");
  EXPECT_FALSE(std::filesystem::exists(dir / "installer.exe"));
}

// A transfer whose connection breaks once its waits have been cut to the time
// left before the deadline (less than the stall limit is left), but well
// before that deadline, is broken, not timed out: it says its own failure.
struct BrokenNearDeadline {
  const char* name;
  bool download;  // else the release check
  BreakOff::How how;
  const char* error;
};

void PrintTo(const BrokenNearDeadline& row, std::ostream* out) { *out << row.name; }

class WinBrokenNearDeadline : public ::testing::TestWithParam<BrokenNearDeadline> {};

TEST_P(WinBrokenNearDeadline, SaysItBrokeNotThatItTimedOut) {
  const BrokenNearDeadline& row = GetParam();
  // A 3 s deadline and a 1.5 s stall limit: from 1.5 s on every wait ends at
  // the deadline. The server drips a byte every 100 ms and breaks off at
  // 2.2 s, far enough from both for a busy machine.
  LoopbackHttp server(std::string(390, 'd'), std::chrono::milliseconds(100),
                      BreakOff{row.how, std::chrono::milliseconds(2200)});
  ASSERT_NE(server.port(), 0) << "no loopback socket";
  TransferPolicy policy;
  policy.limits.checkTotal = std::chrono::milliseconds(3000);
  policy.limits.checkStall = std::chrono::milliseconds(1500);
  policy.limits.downloadFloor = std::chrono::milliseconds(3000);
  policy.limits.downloadMinBytesPerSecond = 1 << 20;
  policy.limits.downloadStall = std::chrono::milliseconds(1500);
  setTransferPolicyForTesting(policy);
  test::WinTempDir dir;
  std::string error;
  bool done = false;
  if (row.download) {
    done = downloadFile("http://127.0.0.1:" + std::to_string(server.port()) + "/Zorvane-Setup.exe",
                        dir / "installer.exe", {}, error);
  } else {
    std::string body;
    int status = 0;
    done = httpsGet("127.0.0.1", "/releases/latest", server.port(), false, body, status, error);
  }
  setTransferPolicyForTesting(TransferPolicy{});
  EXPECT_FALSE(done);
  EXPECT_EQ(error, row.error);
  EXPECT_FALSE(std::filesystem::exists(dir / "installer.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WinBrokenNearDeadline,
    ::testing::Values(
        BrokenNearDeadline{"DownloadClosedEarly", true, BreakOff::How::Close, "Update download failed."},
        BrokenNearDeadline{"DownloadReset", true, BreakOff::How::Reset, "Update download failed."},
        BrokenNearDeadline{"CheckReset", false, BreakOff::How::Reset,
                           "Could not reach update server (check internet connection)"}),
    [](const ::testing::TestParamInfo<BrokenNearDeadline>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorvane::ui
