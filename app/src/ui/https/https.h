#pragma once
// The update manager's traffic with the outside world: a GET of the release
// information into memory, an installer download to disk with progress, and
// opening a link or a file with the system's opener.
//
// Does:
//   [X] certificate checks always on (the system's trust store; tests name a
//       CA file of their own through setTransferPolicyForTesting)
//   [X] redirects followed, but never from https to plain http
//   [X] the release document kept to just over 2 MiB, downloads capped
//   [X] a download that ends short of its announced length is a failure
//   [X] each transfer ends by its deadline, however slowly the server sends
//       (transfer_deadline.h), and then says it timed out
// Not:
//   [ ] retries, resuming, proxies named by hand (the system's are used)
//
// Implementations: platform/win/ui/https.cpp (WinHTTP, ShellExecuteW),
// platform/linux/ui/https.cpp (libcurl, xdg-open). The transfers block their
// thread for their whole duration: call them from worker threads only.
// Every failure is one short sentence that is shown to the user unchanged.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/src/ui/https/transfer_deadline.h"

namespace zorvane::ui {

// The fraction of a download done, 0 to 1. May be empty.
using ProgressCallback = std::function<void(float)>;

// The release document stops growing once it has passed this size (it may
// exceed it by the last chunk read).
inline constexpr std::uint64_t kMaxReleaseDocumentBytes = 2097152;
// An installer larger than this is refused: far above any real installer,
// small enough that a misbehaving server cannot fill the disk.
inline constexpr std::uint64_t kMaxDownloadBytes = 512ull * 1024 * 1024;

// GET of host:port + path (path with its query, starting with '/'), over TLS
// when secure. True when a response arrived, whatever its status code; the
// body is then in body and the code in status (0 when unreadable).
[[nodiscard]] bool httpsGet(const std::string& host, const std::string& path, std::uint16_t port, bool secure,
                            std::string& body, int& status, std::string& error);

// Downloads url to target (parent folders are created). The target is made
// new, without following links: a file or link already there under that name
// is refused ("Could not write installer file") and left as it is. True when
// a 2xx answer arrived and its whole body (at least one byte) was written; on
// failure no partial file is left at target.
[[nodiscard]] bool downloadFile(const std::string& url, const std::filesystem::path& target,
                                const ProgressCallback& progress, std::string& error);

// What the transfers say when they refused a connection as not secure: a
// certificate that no trusted authority signed (or that is not valid for the
// host), or a redirect from https to plain http.
inline constexpr const char* kInsecureCheckText =
    "The connection to the update server was refused because it was not secure.";
inline constexpr const char* kInsecureDownloadText =
    "The download was refused because its connection was not secure.";

// Opens a web link, a Store link or a file with the system's opener. An empty
// text does nothing; the result is not checked.
void openExternal(const std::string& target);

// What the transfers trust, how much they take and how long they may run.
// The program never changes it; tests point the transfers at a loopback
// server with a CA of their own, a small download cap and short deadlines.
struct TransferPolicy {
  std::string caFile;  // PEM file of the only CAs trusted; empty: the system's store
  std::uint64_t maxDownloadBytes = kMaxDownloadBytes;
  TransferLimits limits;
};
void setTransferPolicyForTesting(TransferPolicy policy);
TransferPolicy transferPolicy();

}  // namespace zorvane::ui
