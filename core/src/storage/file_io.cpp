#include "zorvane/core/file_io.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <system_error>
#include <thread>

#include "core/src/storage/file_io_port.h"

namespace zorvane::core {
namespace {

// A replace fails for a moment while a virus scanner or an indexer has the
// target open (Windows); about half a second in all covers that.
constexpr int kReplaceAttempts = 5;
constexpr int kFirstRetryDelayMs = 30;
// Far more damaged copies of one file than anyone keeps.
constexpr int kMaxDamagedCopies = 999;

// 64 bits, random per process, then counted: names differ between the
// writes of one process and, but for a chance of 2^-64, between processes.
std::string uniqueToken() {
  static const uint64_t base = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  static std::atomic<uint64_t> counter{0};
  // The counter is spread over all bits so that neighbouring writes do not
  // share a prefix.
  const uint64_t value = base + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 0; i < 16; ++i) text[static_cast<std::size_t>(i)] = kDigits[(value >> (60 - 4 * i)) & 0xF];
  return text;
}

std::filesystem::path temporaryNameFor(const std::filesystem::path& path) {
  std::filesystem::path tmp = path;
  tmp += ".tmp." + uniqueToken();
  return tmp;
}

std::filesystem::path damagedCopyName(const std::filesystem::path& path, int number) {
  std::filesystem::path copy = path;
  copy += number == 1 ? std::string(".corrupt") : ".corrupt-" + std::to_string(number);
  return copy;
}

bool nameTaken(const std::filesystem::path& path) {
  std::error_code ec;
  // Anything but a clear "not there" (no access to look) counts as taken.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

Result<std::string> readFileWith(IFileIoPort& port, const std::filesystem::path& path) {
  std::optional<std::string> text = port.readWhole(path);
  if (!text) return fail("could not read " + pathToUtf8(path));
  return std::move(*text);
}

Status writeFileAtomicWith(IFileIoPort& port, const std::filesystem::path& path,
                           std::string_view content, bool ownerOnly, int replaceAttempts,
                           int retryDelayMs) {
  const Failure failed = fail("could not write " + pathToUtf8(path));
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) port.createFolders(folder, ownerOnly);

  const std::filesystem::path tmp = temporaryNameFor(path);
  // A partial temporary file is of no use to anyone, and its unique name
  // would never be written over: it goes. The old file is untouched.
  if (!port.writeDurably(tmp, content, ownerOnly)) {
    port.discard(tmp);
    return failed;
  }

  // Never delete the old file to make room: if the process died between the
  // delete and the move, only the temporary file would be left, and a
  // missing identity.key means a new identity and every pairing gone.
  int delayMs = retryDelayMs;
  for (int attempt = 1; attempt <= replaceAttempts; ++attempt) {
    if (port.replace(tmp, path)) {
      port.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
      return success();
    }
    if (attempt < replaceAttempts && delayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      delayMs *= 2;
    }
  }
  return failed;  // the new content stays in the temporary file
}

Result<std::filesystem::path> keepDamagedCopyWith(IFileIoPort& port, const std::filesystem::path& path) {
  const Failure failed = fail("could not keep a copy of " + pathToUtf8(path));
  const std::optional<std::string> damaged = port.readWhole(path);
  if (!damaged) return failed;
  const std::filesystem::path folder = path.parent_path();
  for (int number = 1; number <= kMaxDamagedCopies; ++number) {
    const std::filesystem::path copy = damagedCopyName(path, number);
    if (nameTaken(copy)) {
      if (port.readWhole(copy) == damaged) return copy;
      continue;
    }
    const std::filesystem::path tmp = temporaryNameFor(copy);
    if (!port.writeDurably(tmp, *damaged, true)) {
      port.discard(tmp);
      return failed;
    }
    if (port.placeNew(tmp, copy)) {
      port.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
      return copy;
    }
    port.discard(tmp);
    // Another program took the name in the meantime: try the next one.
    if (!nameTaken(copy)) return failed;
  }
  return failed;
}

Result<std::string> readFile(const std::filesystem::path& path) {
  return readFileWith(*makeFileIoPort(), path);
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view content, bool ownerOnly) {
  return writeFileAtomicWith(*makeFileIoPort(), path, content, ownerOnly, kReplaceAttempts,
                             kFirstRetryDelayMs);
}

Result<std::filesystem::path> keepDamagedCopy(const std::filesystem::path& path) {
  return keepDamagedCopyWith(*makeFileIoPort(), path);
}

std::vector<std::filesystem::path> temporaryFilesOf(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> found;
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::filesystem::path::string_type name = path.filename().native();
  std::filesystem::path::string_type single = name;
  single += std::filesystem::path(".tmp").native();
  std::filesystem::path::string_type prefix = single;
  prefix += std::filesystem::path(".").native();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path::string_type entry = it->path().filename().native();
    if (entry == single || (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)) {
      found.push_back(folder / entry);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void createFolders(const std::filesystem::path& folder, bool ownerOnly) {
  makeFileIoPort()->createFolders(folder, ownerOnly);
}

}  // namespace zorvane::core
