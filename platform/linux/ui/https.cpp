#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

// The update transfers over libcurl, with the limits of the Windows side:
// the same time-outs per phase, the same deadlines (transfer_deadline.h),
// certificate checks on, https-only redirects once a transfer started on
// https.

#include "app/src/ui/https/https.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvane::ui {
namespace {

constexpr const char* kUserAgent = "Zorvane-Updater/1.0";

// Name resolution and connecting; the wait for the answer is the
// transfer's stall limit (TransferDeadline::stallLimit).
struct Timeouts {
  long resolveMs;
  long connectMs;
};
constexpr Timeouts kGetTimeouts{8000, 8000};
constexpr Timeouts kDownloadTimeouts{10000, 10000};

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The options both transfers share. allowPlainHttp is only ever true for a
// transfer that itself started on plain http.
void applyCommon(CURL* curl, const Timeouts& timeouts, const TransferDeadline& deadline, bool allowPlainHttp,
                 const TransferPolicy& policy) {
  const char* protocols = allowPlainHttp ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!policy.caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, policy.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  // Loopback never goes through a proxy taken from the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  // WinHTTP limits name resolution and the connection separately; curl has
  // one limit for both.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts.resolveMs + timeouts.connectMs);
  // WinHTTP's receive time-out is the longest wait for the next data: here,
  // less than one byte per second of the body over that long ends the
  // transfer (curl does not count the headers).
  const long stallSeconds =
      static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(deadline.stallLimit()).count());
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, stallSeconds));
}

// curl calls this about once a second even while nothing arrives, and after
// every chunk: the transfer ends at its deadline however the server paces it.
int onProgressTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* deadline = static_cast<TransferDeadline*>(user);
  return deadline->expired(TransferDeadline::Clock::now()) ? 1 : 0;
}

void applyDeadline(CURL* curl, TransferDeadline& deadline) {
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgressTick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &deadline);
}

// A wait of curl's own ended the transfer after the server was reached:
// the answer stalled (or the connection's handshake did).
bool stalled(CURL* curl, CURLcode code) {
  curl_off_t connectedAfter = 0;
  return code == CURLE_OPERATION_TIMEDOUT &&
         curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectedAfter) == CURLE_OK && connectedAfter > 0;
}

bool isConnectFailure(CURLcode code) {
  return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY;
}

// A connection refused as not secure: the certificate failed its check, or
// a redirect pointed at plain http (not among the allowed protocols).
bool isInsecure(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_UNSUPPORTED_PROTOCOL ||
         code == CURLE_SSL_PINNEDPUBKEYNOTMATCH || code == CURLE_SSL_INVALIDCERTSTATUS;
}

long responseCode(CURL* curl) {
  long code = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

struct GetSink {
  std::string* body;
  TransferDeadline* deadline;
};

size_t onGetData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<GetSink*>(user);
  const size_t bytes = size * count;
  sink->body->append(data, bytes);
  sink->deadline->received(bytes, TransferDeadline::Clock::now());
  // Stop reading once the document has passed its limit; what was read is
  // kept (the reader then rejects it as a document).
  if (sink->body->size() > kMaxReleaseDocumentBytes) return 0;
  return bytes;
}

struct DownloadSink {
  CURL* curl = nullptr;
  std::filesystem::path target;
  const ProgressCallback* progress = nullptr;
  TransferDeadline* deadline = nullptr;
  std::uint64_t cap = 0;
  int fd = -1;
  bool opened = false;
  bool badStatus = false;
  bool writeFailed = false;
  bool tooLarge = false;
  std::uint64_t total = 0;
  std::uint64_t expected = 0;  // 0 = not announced
};

// The target is made new, owner-only: a file or a link already there under
// that name (planted in a shared folder) is refused, never written through.
bool openTarget(DownloadSink& sink) {
  std::error_code ec;
  std::filesystem::create_directories(sink.target.parent_path(), ec);
  sink.fd = ::open(sink.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (sink.fd < 0) {
    sink.writeFailed = true;
    return false;
  }
  sink.opened = true;
  return true;
}

bool writeAll(int fd, const char* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::write(fd, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// Closes the target; false when the last writes failed.
bool closeTarget(DownloadSink& sink) {
  if (sink.fd < 0) return true;
  const int fd = sink.fd;
  sink.fd = -1;
  return ::close(fd) == 0;
}

size_t onDownloadData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const size_t bytes = size * count;
  if (!sink->opened) {
    // The first data of the final answer (curl drops the bodies of the
    // redirects it follows): the status and the length are known now.
    const long code = responseCode(sink->curl);
    if (code < 200 || code > 299) {
      sink->badStatus = true;
      return 0;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
      sink->expected = static_cast<std::uint64_t>(length);
    }
    if (sink->expected > sink->cap) {
      sink->tooLarge = true;
      return 0;
    }
    if (!openTarget(*sink)) return 0;
    sink->deadline->answered(sink->expected, TransferDeadline::Clock::now());
  }
  sink->deadline->received(bytes, TransferDeadline::Clock::now());
  if (sink->total + bytes > sink->cap) {
    sink->tooLarge = true;
    return 0;
  }
  if (!writeAll(sink->fd, data, bytes)) {
    sink->writeFailed = true;
    return 0;
  }
  sink->total += bytes;
  if (sink->expected != 0 && sink->progress != nullptr && *sink->progress) {
    const float fraction = static_cast<float>(sink->total) / static_cast<float>(sink->expected);
    (*sink->progress)(std::clamp(fraction, 0.0f, 1.0f));
  }
  return bytes;
}

// Splits url into scheme and host the way the Windows side does: only http
// and https with a host name count as a download link.
bool splitUrl(const std::string& url, std::string& scheme) {
  CURLU* parts = curl_url();
  if (parts == nullptr) return false;
  bool ok = curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* text = nullptr;
  if (ok && curl_url_get(parts, CURLUPART_SCHEME, &text, 0) == CURLUE_OK) {
    scheme = text;
    curl_free(text);
    text = nullptr;
  } else {
    ok = false;
  }
  if (ok && curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    ok = text[0] != '\0';
    curl_free(text);
  } else {
    ok = false;
  }
  curl_url_cleanup(parts);
  return ok && (scheme == "https" || scheme == "http");
}

}  // namespace

bool httpsGet(const std::string& host, const std::string& path, std::uint16_t port, bool secure,
              std::string& body, int& status, std::string& error) {
  initCurlOnce();
  status = 0;
  CurlHandle curl(curl_easy_init());
  if (!curl) {
    error = "curl_easy_init failed";
    return false;
  }
  const TransferPolicy policy = transferPolicy();
  const bool bracketed = host.find(':') != std::string::npos;
  std::string url = std::string(secure ? "https://" : "http://") + (bracketed ? "[" + host + "]" : host) + ":" +
                    std::to_string(port) + (path.empty() || path.front() != '/' ? "/" : "") + path;
  TransferDeadline deadline = TransferDeadline::forCheck(policy.limits, TransferDeadline::Clock::now());
  applyCommon(curl.get(), kGetTimeouts, deadline, !secure, policy);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  Slist headers(curl_slist_append(nullptr, "Accept: application/vnd.github+json"));
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  applyDeadline(curl.get(), deadline);
  GetSink sink{&body, &deadline};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, onGetData);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);

  const CURLcode result = curl_easy_perform(curl.get());
  const bool capped = result == CURLE_WRITE_ERROR && body.size() > kMaxReleaseDocumentBytes;
  if (result == CURLE_ABORTED_BY_CALLBACK) {
    error = deadline.timedOutText();
    return false;
  }
  if (stalled(curl.get(), result)) {
    error = deadline.stalledText();
    return false;
  }
  if (result != CURLE_OK && !capped) {
    error = isConnectFailure(result) ? "Could not connect to update server"
            : isInsecure(result)     ? kInsecureCheckText
                                     : "Could not reach update server (check internet connection)";
    return false;
  }
  status = static_cast<int>(responseCode(curl.get()));
  return true;
}

bool downloadFile(const std::string& url, const std::filesystem::path& target, const ProgressCallback& progress,
                  std::string& error) {
  initCurlOnce();
  std::string scheme;
  if (!splitUrl(url, scheme)) {
    error = "Invalid download URL";
    return false;
  }
  CurlHandle curl(curl_easy_init());
  if (!curl) {
    error = "curl_easy_init failed";
    return false;
  }
  const TransferPolicy policy = transferPolicy();
  TransferDeadline deadline =
      TransferDeadline::forDownload(policy.limits, policy.maxDownloadBytes, TransferDeadline::Clock::now());
  applyCommon(curl.get(), kDownloadTimeouts, deadline, scheme == "http", policy);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  applyDeadline(curl.get(), deadline);
  DownloadSink sink;
  sink.curl = curl.get();
  sink.target = target;
  sink.progress = &progress;
  sink.deadline = &deadline;
  sink.cap = policy.maxDownloadBytes;
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, onDownloadData);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  // curl's own 64 KiB buffer: the download streams through it and never
  // grows with the installer's size.
  curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, 65536L);

  const CURLcode result = curl_easy_perform(curl.get());
  const long code = responseCode(curl.get());
  const bool closed = closeTarget(sink);

  auto failWith = [&](std::string text) {
    error = std::move(text);
    if (sink.opened) {
      std::error_code ec;
      std::filesystem::remove(target, ec);
    }
    return false;
  };
  if (sink.badStatus || (result == CURLE_OK && (code < 200 || code > 299))) {
    return failWith("Download failed (HTTP " + std::to_string(code) + ")");
  }
  if (sink.writeFailed) return failWith("Could not write installer file");
  if (sink.tooLarge) return failWith("Update download is too large.");
  if (result != CURLE_OK) {
    if (result == CURLE_ABORTED_BY_CALLBACK) return failWith(deadline.timedOutText());
    if (stalled(curl.get(), result)) return failWith(deadline.stalledText());
    if (isConnectFailure(result)) return failWith("Could not connect to download host");
    // Once bytes have arrived, a broken transfer is a short file: never
    // counted as complete.
    if (sink.total == 0 && isInsecure(result)) return failWith(kInsecureDownloadText);
    return failWith(sink.total == 0 ? "Download request failed" : "Update download failed.");
  }
  if (sink.total == 0) {
    // An empty answer: make sure the target was writable at all, so that
    // the message names the first thing that went wrong.
    if (!openTarget(sink)) return failWith("Could not write installer file");
    (void)closeTarget(sink);
    return failWith("Empty update download");
  }
  if (sink.expected != 0 && sink.total != sink.expected) return failWith("Update download failed.");
  if (!closed) return failWith("Could not write installer file");
  return true;
}

void openExternal(const std::string& target) {
  // A text that starts with '-' would reach the opener as an option.
  if (target.empty() || target.front() == '-') return;
  std::vector<char> program{'x', 'd', 'g', '-', 'o', 'p', 'e', 'n', '\0'};
  std::vector<char> argument(target.begin(), target.end());
  argument.push_back('\0');
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  // No shell: the link reaches xdg-open as one argument, whatever it holds.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  // xdg-open ends once it has handed the link on; reap it so it leaves no
  // zombie behind.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace zorvane::ui
