#include "zorvane/core/file_io.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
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

std::string tooLarge(std::size_t maxBytes) {
  if (maxBytes % (std::size_t{1} << 20) == 0) return "it is larger than " + std::to_string(maxBytes >> 20) + " MB";
  return "it is larger than " + std::to_string(maxBytes) + " bytes";
}

// The bytes of path within maxBytes, or why not (without the path).
Result<std::string> readWithin(IFileIoPort& port, const std::filesystem::path& path, std::size_t maxBytes) {
  Result<std::string> text = port.readWhole(path, maxBytes);
  if (text && text->size() > maxBytes) return fail(tooLarge(maxBytes));
  return text;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// True when entry is name + ".tmp" or name + ".tmp." + 16 lower-case hex
// digits: the names writeFileAtomic gives, and nothing that only resembles them.
bool isTemporaryName(std::string_view entry, std::string_view name) {
  if (entry.size() < name.size() || entry.compare(0, name.size(), name) != 0) return false;
  std::string_view rest = entry.substr(name.size());
  if (rest == ".tmp") return true;
  if (rest.size() != 5 + 16 || rest.compare(0, 5, ".tmp.") != 0) return false;
  for (char c : rest.substr(5)) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

// True when entry is a temporary name of name or of one of its kept copies
// (name + ".corrupt" or ".corrupt-<number>").
bool isLeftoverName(std::string_view entry, std::string_view name) {
  if (isTemporaryName(entry, name)) return true;
  const std::string copy = std::string(name) + ".corrupt";
  if (entry.size() < copy.size() || entry.compare(0, copy.size(), copy) != 0) return false;
  if (isTemporaryName(entry, copy)) return true;
  std::size_t end = copy.size();
  if (end >= entry.size() || entry[end] != '-') return false;
  ++end;
  const std::size_t digits = end;
  while (end < entry.size() && entry[end] >= '0' && entry[end] <= '9') ++end;
  return end > digits && isTemporaryName(entry, entry.substr(0, end));
}

// The entries of path's folder whose names pass match against path's name.
template <class Match>
std::vector<std::filesystem::path> entriesBeside(const std::filesystem::path& path, Match match) {
  std::vector<std::filesystem::path> found;
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string name = pathToUtf8(path.filename());
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path entry = it->path().filename();
    if (match(pathToUtf8(entry), name)) found.push_back(folder / entry);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

Result<std::optional<std::string>> readStoredFileWith(IFileIoPort& port, const std::filesystem::path& path,
                                                      std::size_t maxBytes) {
  // Twice at most: a file that another program's save put in place between
  // a read that found nothing and the look that finds it is read again.
  std::string why;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<std::string> text = readWithin(port, path, maxBytes);
    if (text) return std::optional<std::string>(std::move(*text));
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
      return std::optional<std::string>();
    }
    why = text.error();
  }
  return fail(why);
}

Status writeFileAtomicWith(IFileIoPort& port, const std::filesystem::path& path,
                           std::string_view content, bool ownerOnly, int replaceAttempts,
                           int retryDelayMs) {
  const std::string failed = "could not write " + pathToUtf8(path) + ": ";
  const std::filesystem::path folder = path.parent_path();
  const Status folderMade = folder.empty() ? success() : port.createFolders(folder, ownerOnly);

  const std::filesystem::path tmp = temporaryNameFor(path);
  // A partial temporary file is of no use to anyone, and its unique name
  // would never be written over: it goes. The old file is untouched.
  if (Status written = port.writeDurably(tmp, content, ownerOnly); !written) {
    port.discard(tmp);
    // In a folder that could not be made, why not ("Permission denied") is
    // the reason; the file's own ("No such file or directory") says less.
    return fail(failed + (folderMade ? written : folderMade).error());
  }

  // Never delete the old file to make room: if the process died between the
  // delete and the move, only the temporary file would be left, and a
  // missing identity.key means a new identity and every pairing gone.
  int delayMs = retryDelayMs;
  Status moved;
  for (int attempt = 1; attempt <= replaceAttempts; ++attempt) {
    moved = port.replace(tmp, path);
    if (moved) {
      port.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
      return success();
    }
    if (attempt < replaceAttempts && delayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      delayMs *= 2;
    }
  }
  return fail(failed + moved.error());  // the new content stays in the temporary file
}

Status writeWholeFileWith(IFileIoPort& port, const std::filesystem::path& path, std::string_view content) {
  const std::string failed = "could not write " + pathToUtf8(path) + ": ";
  std::error_code ec;
  // "" or a name ending in a separator names no file, and a temporary name
  // made from it would land where the user did not point (the current
  // folder, or inside the folder named).
  if (!path.has_filename()) {
    const bool folder = !path.empty() && std::filesystem::is_directory(path, ec);
    return fail(failed +
                std::make_error_code(folder ? std::errc::is_a_directory : std::errc::no_such_file_or_directory).message());
  }
  // A file moved over a device or a pipe (/dev/null run as root) would take
  // its place for every program: those are written to, as they are meant to be.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_directory(status)) {
    if (Status written = port.writeDurably(path, content, false); !written) return fail(failed + written.error());
    return success();
  }
  // Through a link the file it names is replaced; the link stays a link.
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    std::filesystem::path named = std::filesystem::canonical(path, ec);
    if (!ec) target = std::move(named);
  }
  const std::filesystem::path tmp = temporaryNameFor(target);
  if (Status written = port.writeDurably(tmp, content, false); !written) {
    port.discard(tmp);
    return fail(failed + written.error());
  }
  if (Status moved = port.replace(tmp, target); !moved) {
    port.discard(tmp);
    return fail(failed + moved.error());
  }
  const std::filesystem::path folder = target.parent_path();
  port.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
  return success();
}

Result<std::filesystem::path> keepDamagedCopyWith(IFileIoPort& port, const std::filesystem::path& path) {
  const std::string failed = "could not keep a copy of " + pathToUtf8(path) + ": ";
  const Result<std::string> damaged = readWithin(port, path, kMaxStoredFileBytes);
  if (!damaged) return fail(failed + damaged.error());
  const std::filesystem::path folder = path.parent_path();
  for (int number = 1; number <= kMaxDamagedCopies; ++number) {
    const std::filesystem::path copy = damagedCopyName(path, number);
    if (nameTaken(copy)) {
      const Result<std::string> earlier = readWithin(port, copy, kMaxStoredFileBytes);
      if (earlier && *earlier == *damaged) return copy;
      continue;
    }
    const std::filesystem::path tmp = temporaryNameFor(copy);
    if (Status written = port.writeDurably(tmp, *damaged, true); !written) {
      port.discard(tmp);
      return fail(failed + written.error());
    }
    Status placed = port.placeNew(tmp, copy);
    if (placed) {
      port.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
      return copy;
    }
    port.discard(tmp);
    // Another program took the name in the meantime: try the next one.
    if (!nameTaken(copy)) return fail(failed + placed.error());
  }
  return fail(failed + "every name for a copy is taken");
}

Result<std::filesystem::path> moveUnreadableAsideWith(IFileIoPort& port, const std::filesystem::path& path) {
  const std::string failed = "could not move " + pathToUtf8(path) + " aside: ";
  const std::filesystem::path folder = path.parent_path();
  for (int number = 1; number <= kMaxDamagedCopies; ++number) {
    const std::filesystem::path copy = damagedCopyName(path, number);
    if (nameTaken(copy)) continue;
    Status placed = port.placeNew(path, copy);
    if (placed) {
      port.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
      return copy;
    }
    // Another program took the name in the meantime: try the next one.
    if (!nameTaken(copy)) return fail(failed + placed.error());
  }
  return fail(failed + "every name for a copy is taken");
}

Result<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes) {
  Result<std::string> text = readWithin(*makeFileIoPort(), path, maxBytes);
  if (!text) return fail("could not read " + pathToUtf8(path) + ": " + text.error());
  return text;
}

Result<std::optional<std::string>> readStoredFile(const std::filesystem::path& path) {
  return readStoredFileWith(*makeFileIoPort(), path, kMaxStoredFileBytes);
}

Status writeWholeFile(const std::filesystem::path& path, std::string_view content) {
  return writeWholeFileWith(*makeFileIoPort(), path, content);
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view content, bool ownerOnly) {
  return writeFileAtomicWith(*makeFileIoPort(), path, content, ownerOnly, kReplaceAttempts,
                             kFirstRetryDelayMs);
}

Result<std::filesystem::path> keepDamagedCopy(const std::filesystem::path& path) {
  return keepDamagedCopyWith(*makeFileIoPort(), path);
}

Result<std::filesystem::path> moveUnreadableAside(const std::filesystem::path& path) {
  return moveUnreadableAsideWith(*makeFileIoPort(), path);
}

std::vector<std::filesystem::path> temporaryFilesOf(const std::filesystem::path& path) {
  return entriesBeside(path, isTemporaryName);
}

std::vector<std::filesystem::path> removeLeftoverTemporaryFiles(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> removed;
  std::unique_ptr<IFileIoPort> port = makeFileIoPort();
  for (const std::filesystem::path& leftover : entriesBeside(path, isLeftoverName)) {
    port->discard(leftover);
    if (!nameTaken(leftover)) removed.push_back(leftover);
  }
  return removed;
}

void createFolders(const std::filesystem::path& folder, bool ownerOnly) {
  (void)makeFileIoPort()->createFolders(folder, ownerOnly);
}

}  // namespace zorvane::core
