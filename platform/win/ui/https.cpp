#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// The update transfers over WinHTTP, synchronous, one session per call. No
// wait of WinHTTP runs past the transfer's deadline (transfer_deadline.h):
// each is given the time left as its own time-out.

#include "app/src/ui/https/https.h"

#include <windows.h>
#include <shellapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <system_error>
#include <vector>

#include "platform/win/ui/utf8_to_wide.h"

namespace zorvane::ui {
namespace {

constexpr const wchar_t* kUserAgent = L"Zorvane-Updater/1.0";
constexpr DWORD kChunk = 65536;

// Every handle goes into one of these on the line that opens it.
class Internet {
 public:
  explicit Internet(HINTERNET handle) : handle_(handle) {}
  ~Internet() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

HINTERNET openSession() {
  return WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
}

// WinHttpSetTimeouts order: name resolution, connect, send, receive. The
// receive time-out, the longest wait for the next bytes, is the transfer's
// stall limit (TransferDeadline::stallLimit).
struct PhaseTimeouts {
  int resolveMs;
  int connectMs;
  int sendMs;
  int receiveMs;
};

PhaseTimeouts phaseTimeouts(int resolveMs, int connectMs, int sendMs, const TransferDeadline& deadline) {
  const auto stall = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.stallLimit()).count();
  return PhaseTimeouts{resolveMs, connectMs, sendMs,
                       static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(stall, 1, 0x7fffffff))};
}

PhaseTimeouts getTimeouts(const TransferDeadline& deadline) { return phaseTimeouts(8000, 8000, 8000, deadline); }
PhaseTimeouts downloadTimeouts(const TransferDeadline& deadline) {
  return phaseTimeouts(10000, 10000, 15000, deadline);
}

// Before each call that waits: every phase keeps its own limit, cut to the
// time left before the deadline. At least 1 ms: WinHTTP reads 0 as no limit.
// True when the call's wait for the next bytes (the receive limit) now ends
// at the deadline rather than at the stall limit.
bool limitWaits(HINTERNET request, const PhaseTimeouts& phases, const TransferDeadline& deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline.remaining(TransferDeadline::Clock::now()));
  const int leftMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, 0x7fffffff));
  (void)WinHttpSetTimeouts(request, std::min(phases.resolveMs, leftMs), std::min(phases.connectMs, leftMs),
                           std::min(phases.sendMs, leftMs), std::min(phases.receiveMs, leftMs));
  return leftMs < phases.receiveMs;
}

bool timedOut(TransferDeadline& deadline) { return deadline.expired(TransferDeadline::Clock::now()); }

// How far before the deadline a wait cut to it may end and still be the
// deadline's doing: the cut is whole milliseconds rounded down, Windows ends
// waits on its timer tick (15.6 ms by default, waits may end up to a tick
// early), and Wine ends such a wait with "no more data" at its own time.
// Several ticks, yet far below any stall limit: a connection that breaks
// any sooner than this keeps its own failure.
constexpr auto kDeadlineSlack = std::chrono::milliseconds(100);

// Whether a failed wait, or a body that ended short, is the deadline's
// time-out: the deadline has passed, or the wait was cut to the deadline
// (cutToDeadline, from limitWaits) and ended within kDeadlineSlack of it.
// Anything else that ends a transfer says what it was.
bool endedByDeadline(TransferDeadline& deadline, bool cutToDeadline) {
  const auto now = TransferDeadline::Clock::now();
  return deadline.expired(now) || (cutToDeadline && deadline.remaining(now) <= kDeadlineSlack);
}

// GetLastError's after a failed wait for the answer or its next bytes: the
// server was reached, and its answer stalled for the receive time-out.
bool stalled(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT; }

void refuseHttpsToHttp(HINTERNET request) {
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  (void)WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
}

// A connection WinHTTP refused as not secure: a certificate that failed its
// check, or a redirect from https to plain http (refused by the policy
// above). The codes are GetLastError's after a failed send or receive.
bool isInsecure(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return true;
    default:
      return false;
  }
}

// Owns the installer file: closed on every path out.
class OwnedFile {
 public:
  explicit OwnedFile(HANDLE handle) : handle_(handle) {}
  ~OwnedFile() { close(); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

bool writeAll(HANDLE file, const char* data, DWORD bytes) {
  while (bytes > 0) {
    DWORD written = 0;
    if (!WriteFile(file, data, bytes, &written, nullptr) || written == 0) return false;
    data += written;
    bytes -= written;
  }
  return true;
}

DWORD statusCode(HINTERNET request) {
  DWORD code = 0;
  DWORD size = sizeof(code);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return code;
}

std::uint64_t contentLength(HINTERNET request) {
  wchar_t text[64] = {};  // 128 bytes
  DWORD size = sizeof(text);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, 10);
  return end == text ? 0 : value;
}

}  // namespace

bool httpsGet(const std::string& host, const std::string& path, std::uint16_t port, bool secure,
              std::string& body, int& status, std::string& error) {
  status = 0;
  Internet session(openSession());
  if (!session) {
    error = "WinHttpOpen failed";
    return false;
  }
  const TransferPolicy policy = transferPolicy();
  TransferDeadline deadline = TransferDeadline::forCheck(policy.limits, TransferDeadline::Clock::now());
  const PhaseTimeouts phases = getTimeouts(deadline);
  (void)WinHttpSetTimeouts(session.get(), phases.resolveMs, phases.connectMs, phases.sendMs, phases.receiveMs);
  const std::wstring wideHost = utf8ToWide(host);
  Internet connection(WinHttpConnect(session.get(), wideHost.c_str(), port, 0));
  if (!connection) {
    error = "Could not connect to update server";
    return false;
  }
  const std::wstring widePath = utf8ToWide(path);
  Internet request(WinHttpOpenRequest(connection.get(), L"GET", widePath.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    error = "WinHttpOpenRequest failed";
    return false;
  }
  refuseHttpsToHttp(request.get());
  (void)WinHttpAddRequestHeaders(request.get(), L"Accept: application/vnd.github+json\r\n",
                                 static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
  limitWaits(request.get(), phases, deadline);
  bool sent = WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  bool answered = false;
  bool answerWaitCut = false;
  if (sent) {
    answerWaitCut = limitWaits(request.get(), phases, deadline);
    answered = WinHttpReceiveResponse(request.get(), nullptr);
  }
  if (!answered) {
    const DWORD code = GetLastError();
    error = endedByDeadline(deadline, answerWaitCut) ? deadline.timedOutText()
            : sent && stalled(code)                  ? deadline.stalledText()
            : isInsecure(code)                       ? kInsecureCheckText
                                                     : "Could not reach update server (check internet connection)";
    return false;
  }
  status = static_cast<int>(statusCode(request.get()));
  std::vector<char> chunk;
  for (;;) {
    const bool untilDeadline = limitWaits(request.get(), phases, deadline);
    DWORD available = 0;
    const bool queried = WinHttpQueryDataAvailable(request.get(), &available);
    const DWORD failure = queried ? ERROR_SUCCESS : GetLastError();
    // A document cut off by the deadline, by a stall or by a broken
    // connection is no answer.
    if (timedOut(deadline) || (!queried && endedByDeadline(deadline, untilDeadline))) {
      error = deadline.timedOutText();
      return false;
    }
    if (!queried) {
      error = stalled(failure) ? deadline.stalledText()
                               : "Could not reach update server (check internet connection)";
      return false;
    }
    if (available == 0) break;
    chunk.resize(available);
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), chunk.data(), available, &read) || read == 0) break;
    body.append(chunk.data(), read);
    deadline.received(read, TransferDeadline::Clock::now());
    if (body.size() > kMaxReleaseDocumentBytes) break;
  }
  return true;
}

bool downloadFile(const std::string& url, const std::filesystem::path& target, const ProgressCallback& progress,
                  std::string& error) {
  std::wstring wideUrl = utf8ToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wideUrl.empty() || !WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts) || parts.dwHostNameLength == 0) {
    error = "Invalid download URL";
    return false;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const TransferPolicy policy = transferPolicy();

  Internet session(openSession());
  if (!session) {
    error = "WinHttpOpen failed";
    return false;
  }
  TransferDeadline deadline =
      TransferDeadline::forDownload(policy.limits, policy.maxDownloadBytes, TransferDeadline::Clock::now());
  const PhaseTimeouts phases = downloadTimeouts(deadline);
  (void)WinHttpSetTimeouts(session.get(), phases.resolveMs, phases.connectMs, phases.sendMs, phases.receiveMs);
  Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) {
    error = "Could not connect to download host";
    return false;
  }
  Internet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    error = "WinHttpOpenRequest failed";
    return false;
  }
  // Redirects are followed, but a transfer that started on https stays on
  // https: the installer never travels in the clear.
  refuseHttpsToHttp(request.get());
  limitWaits(request.get(), phases, deadline);
  bool sent = WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  bool answered = false;
  bool answerWaitCut = false;
  if (sent) {
    answerWaitCut = limitWaits(request.get(), phases, deadline);
    answered = WinHttpReceiveResponse(request.get(), nullptr);
  }
  if (!answered) {
    const DWORD code = GetLastError();
    error = endedByDeadline(deadline, answerWaitCut) ? deadline.timedOutText()
            : sent && stalled(code)                  ? deadline.stalledText()
            : isInsecure(code)                       ? kInsecureDownloadText
                                                     : "Download request failed";
    return false;
  }
  const DWORD code = statusCode(request.get());
  if (code < 200 || code > 299) {
    error = "Download failed (HTTP " + std::to_string(code) + ")";
    return false;
  }
  const std::uint64_t expected = contentLength(request.get());
  if (expected > policy.maxDownloadBytes) {
    error = "Update download is too large.";
    return false;
  }
  deadline.answered(expected, TransferDeadline::Clock::now());

  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  // Made new, and never through a link: a file, link or junction already
  // there under that name makes CREATE_NEW fail, and it is left as it is.
  // No sharing while it is written.
  OwnedFile out(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) {
    error = "Could not write installer file";
    return false;
  }
  auto failWith = [&](std::string text) {
    out.close();
    (void)DeleteFileW(target.c_str());
    error = std::move(text);
    return false;
  };
  std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  bool broken = false;
  bool untilDeadline = false;
  for (;;) {
    untilDeadline = limitWaits(request.get(), phases, deadline);
    DWORD available = 0;
    const bool queried = WinHttpQueryDataAvailable(request.get(), &available);
    const DWORD failure = queried ? ERROR_SUCCESS : GetLastError();
    if (timedOut(deadline) || (!queried && endedByDeadline(deadline, untilDeadline))) {
      return failWith(deadline.timedOutText());
    }
    if (!queried && stalled(failure)) return failWith(deadline.stalledText());
    if (!queried) {
      broken = true;
      break;
    }
    if (available == 0) break;
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), std::min(available, kChunk), &read)) {
      broken = true;
      break;
    }
    if (read == 0) break;
    if (total + read > policy.maxDownloadBytes) return failWith("Update download is too large.");
    if (!writeAll(out.get(), buffer.data(), read)) return failWith("Could not write installer file");
    total += read;
    deadline.received(read, TransferDeadline::Clock::now());
    if (expected != 0 && progress) {
      progress(std::clamp(static_cast<float>(total) / static_cast<float>(expected), 0.0f, 1.0f));
    }
  }
  const bool cutShort = broken || (expected != 0 && total != expected);
  if (cutShort && endedByDeadline(deadline, untilDeadline)) return failWith(deadline.timedOutText());
  if (total == 0) return failWith(broken ? "Download request failed" : "Empty update download");
  // A transfer that broke off, or ended short of its announced length, is
  // not an installer.
  if (broken || (expected != 0 && total != expected)) return failWith("Update download failed.");
  if (!out.close()) return failWith("Could not write installer file");
  return true;
}

void openExternal(const std::string& target) {
  if (target.empty()) return;
  const std::wstring wide = utf8ToWide(target);
  (void)ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace zorvane::ui
