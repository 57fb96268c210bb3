// Whole-file reads and the crash-safe replacement of the agent's files with
// the Win32 calls: CreateFileW with every sharing mode, FlushFileBuffers, and
// MoveFileExW replacing the old file in one step.

#include "zorvane/core/file_io.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/win/support/win_temp_dir.h"

namespace zorvane::core {
namespace {

class WinHandle {
 public:
  explicit WinHandle(HANDLE h) : h_(h) {}
  ~WinHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

HANDLE openForReading(const std::filesystem::path& file, DWORD share) {
  return CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string readHandle(HANDLE h) {
  std::string out(256, '\0');
  DWORD got = 0;
  if (!ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr)) return "<read failed>";
  out.resize(got);
  return out;
}

TEST(WinFileIo, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
  test::WinTempDir dir;
  const std::filesystem::path file = dir / "settings.json";
  ASSERT_TRUE(writeFileAtomic(file, "old", false));
  ASSERT_TRUE(writeFileAtomic(file, std::string("new\0with zero\r\n", 16), false));
  const Result<std::string> read = readFile(file);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::string("new\0with zero\r\n", 16));
  EXPECT_TRUE(temporaryFilesOf(file).empty());
  ASSERT_TRUE(writeFileAtomic(file, "", true));
  EXPECT_EQ(readFile(file).value_or("<missing>"), "");
}

TEST(WinFileIo, CreatesMissingFoldersAndKeepsNamesOutsideTheCodePage) {
  test::WinTempDir dir;
  // "Zoë", "日本" and an emoji: characters no ANSI code page holds together.
  const std::filesystem::path folder =
      dir.path() / L"Zo\u00EB" / L"\u65E5\u672C \U0001F600";
  const std::filesystem::path file = folder / L"peers.json";
  const Status written = writeFileAtomic(file, "{}", true);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(readFile(file).value_or("<missing>"), "{}");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  const std::string text = pathToUtf8(file);
  EXPECT_NE(text.find("Zo\xC3\xAB\\\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\\peers.json"), std::string::npos)
      << text;
}

// A reader that allows deletion: Windows 10 with POSIX rename semantics lets
// the move replace the file under it, older systems (and Wine) refuse while
// the handle is open. Either way nothing is lost and the reader keeps what
// it opened.
TEST(WinFileIo, AReaderThatAllowsDeletionLosesNothing) {
  test::WinTempDir dir;
  const std::filesystem::path file = dir / "peers.json";
  ASSERT_TRUE(writeFileAtomic(file, "old", false));
  WinHandle reader(openForReading(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
  const Status written = writeFileAtomic(file, "new", false);
  if (written) {
    EXPECT_EQ(readFile(file).value_or("<missing>"), "new");
  } else {
    EXPECT_EQ(written.error().rfind("could not write " + pathToUtf8(file) + ": ", 0), 0u) << written.error();
    EXPECT_EQ(readFile(file).value_or("<missing>"), "old");
    const std::vector<std::filesystem::path> tmps = temporaryFilesOf(file);
    ASSERT_EQ(tmps.size(), 1u);
    EXPECT_EQ(readFile(tmps[0]).value_or("<missing>"), "new");
  }
  EXPECT_EQ(readHandle(reader.get()), "old");
}

// A program that holds the file open without allowing deletion (an editor,
// a virus scanner) blocks the move; the retries give up and nothing is lost.
TEST(WinFileIo, AFileHeldOpenWithoutDeleteSharingKeepsItsContentAndTheNewContentStaysInTheTemporaryFile) {
  test::WinTempDir dir;
  const std::filesystem::path file = dir / "identity.json";
  ASSERT_TRUE(writeFileAtomic(file, "old", false));
  {
    WinHandle holder(openForReading(file, FILE_SHARE_READ));
    ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
    const Status written = writeFileAtomic(file, "new", false);
    if (written) {
      GTEST_SKIP() << "Wine's MoveFileExW replaced a file that another handle holds open without "
                      "FILE_SHARE_DELETE (Windows refuses with a sharing violation)";
    }
    // The file and Windows' own words for why.
    EXPECT_EQ(written.error().rfind("could not write " + pathToUtf8(file) + ": ", 0), 0u) << written.error();
    EXPECT_GT(written.error().size(), ("could not write " + pathToUtf8(file) + ": ").size()) << written.error();
    EXPECT_NE(written.error().back(), '\n');
  }
  EXPECT_EQ(readFile(file).value_or("<missing>"), "old");
  const std::vector<std::filesystem::path> tmps = temporaryFilesOf(file);
  ASSERT_EQ(tmps.size(), 1u);
  EXPECT_EQ(readFile(tmps[0]).value_or("<missing>"), "new");
  // Once the holder lets go, the next write goes through.
  ASSERT_TRUE(writeFileAtomic(file, "newer", false));
  EXPECT_EQ(readFile(file).value_or("<missing>"), "newer");
}

// A damaged file's copy never replaces an earlier copy: the move to a free
// name fails where a file of that name exists.
TEST(WinFileIo, DamagedCopiesTakeFreeNamesOnly) {
  test::WinTempDir dir;
  const std::filesystem::path file = dir / "profiles.json";
  ASSERT_TRUE(writeFileAtomic(file, "first damage", true));
  EXPECT_EQ(keepDamagedCopy(file).value_or(std::filesystem::path()), dir / "profiles.json.corrupt");
  ASSERT_TRUE(writeFileAtomic(file, "second damage", true));
  EXPECT_EQ(keepDamagedCopy(file).value_or(std::filesystem::path()), dir / "profiles.json.corrupt-2");
  EXPECT_EQ(readFile(dir / "profiles.json.corrupt").value_or("<missing>"), "first damage");
  EXPECT_EQ(readFile(dir / "profiles.json.corrupt-2").value_or("<missing>"), "second damage");
  EXPECT_TRUE(temporaryFilesOf(dir / "profiles.json.corrupt").empty());
  EXPECT_TRUE(temporaryFilesOf(dir / "profiles.json.corrupt-2").empty());
}

TEST(WinFileIo, ReadFailuresNameThePath) {
  test::WinTempDir dir;
  const std::filesystem::path missing = dir / "missing.json";
  const Result<std::string> read = readFile(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().rfind("could not read " + pathToUtf8(missing) + ": ", 0), 0u) << read.error();
  EXPECT_GT(read.error().size(), ("could not read " + pathToUtf8(missing) + ": ").size()) << read.error();
  // A folder is not a file.
  EXPECT_FALSE(readFile(dir.path()));
  const Result<std::optional<std::string>> stored = readStoredFile(missing);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->has_value()) << "a missing file is no file, not a failure";
}

// A file larger than a stored file may be is refused, not held whole.
TEST(WinFileIo, AFileLargerThanTheLimitIsTooLarge) {
  test::WinTempDir dir;
  const std::filesystem::path file = dir / "peers.json";
  ASSERT_TRUE(writeFileAtomic(file, "{}", false));
  std::filesystem::resize_file(file, kMaxStoredFileBytes + 1);
  const Result<std::optional<std::string>> read = readStoredFile(file);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "it is larger than 16 MB");
}

}  // namespace
}  // namespace zorvane::core
