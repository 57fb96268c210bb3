#include "zorvane/core/file_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/storage/file_io_port.h"
#include "tests/support/storage/small_disk.h"
#include "tests/support/temp_dir.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;

using test::modeOf;

// The temporary files writes of path left beside it.
std::vector<fs::path> tmpsOf(const fs::path& p) { return temporaryFilesOf(p); }

// The only temporary file of path; fails the test when there is not
// exactly one.
fs::path onlyTmpOf(const fs::path& p) {
  const std::vector<fs::path> found = tmpsOf(p);
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? fs::path(p.string() + ".tmp.<none>") : found.front();
}

TEST(ReadFile, MissingEmptyBinaryAndFolder) {
  test::TempDir dir;
  Result<std::string> missing = readFile(dir / "missing");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), "could not read " + pathToUtf8(dir / "missing") + ": No such file or directory");

  test::writeText(dir / "empty", "");
  auto empty = readFile(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");

  const std::string binary("a\0b\r\n\xff", 6);
  test::writeText(dir / "bin", binary);
  EXPECT_EQ(readFile(dir / "bin").value_or("<unreadable>"), binary);

  // A folder where a file is expected (a user mistake) reads as unreadable.
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(readFile(dir / "folder"));
}

TEST(ReadFile, LargerThanOneChunk) {
  test::TempDir dir;
  std::string big(100000, 'x');
  big[99999] = 'y';
  test::writeText(dir / "big", big);
  EXPECT_EQ(readFile(dir / "big").value_or("<unreadable>"), big);
}

TEST(WriteFileAtomic, CreatesMissingFoldersOwnerOnly) {
  test::TempDir dir;
  const fs::path path = dir / "a" / "b" / "config.json";
  ASSERT_TRUE(writeFileAtomic(path, "{}", true));
  EXPECT_EQ(test::readText(path), "{}");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir / "a"), 0700u);
  EXPECT_EQ(modeOf(dir / "a" / "b"), 0700u);
  EXPECT_TRUE(tmpsOf(path).empty());
}

TEST(WriteFileAtomic, ExistingFolderKeepsItsMode) {
  // A folder the user made (or chose as the data folder) is never re-moded.
  test::TempDir dir;
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms(0755));
  ASSERT_TRUE(writeFileAtomic(dir / "shared" / "peers.json", "x", true));
  EXPECT_EQ(modeOf(dir / "shared"), 0755u);
  EXPECT_EQ(modeOf(dir / "shared" / "peers.json"), 0600u);
}

TEST(WriteFileAtomic, ReplacesOldContentAndLeavesNoTmp) {
  test::TempDir dir;
  const fs::path path = dir / "peers.json";
  test::writeText(path, "old content that is longer than the new one");
  fs::permissions(path, fs::perms(0644));
  ASSERT_TRUE(writeFileAtomic(path, "new", true));
  EXPECT_EQ(test::readText(path), "new");
  EXPECT_EQ(modeOf(path), 0600u);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "peers.json") << entry.path();
  }
}

TEST(WriteFileAtomic, SecretGoesIntoANewOwnerOnlyFileNeverAnOldTmp) {
  test::TempDir dir;
  const fs::path path = dir / "identity.key";
  fs::path stale = path;
  stale += ".tmp";
  test::writeText(stale, "stale partial write");
  fs::permissions(stale, fs::perms(0644));
  // Someone opened the old .tmp while its mode let them.
  FILE* early = std::fopen(stale.c_str(), "rb");
  ASSERT_NE(early, nullptr);

  // Make the move fail so the new temporary file can be looked at
  // afterwards: a non-empty folder in the target's place (a failure that
  // holds for root too).
  fs::create_directories(path / "inside");
  EXPECT_FALSE(writeFileAtomic(path, "secret", true));
  std::vector<fs::path> tmps = tmpsOf(path);
  ASSERT_EQ(tmps.size(), 2u);
  std::erase(tmps, stale);
  ASSERT_EQ(tmps.size(), 1u);
  EXPECT_EQ(modeOf(tmps[0]), 0600u);
  EXPECT_EQ(test::readText(tmps[0]), "secret");
  // The secret went into a new file: that early handle cannot see it.
  char buf[64] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf, early);
  std::fclose(early);
  EXPECT_EQ(std::string(buf, n), "stale partial write");
  EXPECT_EQ(test::readText(stale), "stale partial write");

  fs::remove_all(path);
  ASSERT_TRUE(writeFileAtomic(path, "secret", true));
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST(WriteFileAtomic, FailedMoveKeepsTargetAndTmp) {
  test::TempDir dir;
  const fs::path path = dir / "config.json";
  fs::create_directories(path / "keep");
  test::writeText(path / "keep" / "data", "untouched");
  Status written = writeFileAtomic(path, "new settings", true);
  EXPECT_FALSE(written);
  EXPECT_EQ(written.error(), "could not write " + pathToUtf8(path) + ": Is a directory");
  EXPECT_EQ(test::readText(path / "keep" / "data"), "untouched");
  EXPECT_EQ(test::readText(onlyTmpOf(path)), "new settings");
}

TEST(WriteFileAtomic, EachWriteHasATemporaryNameOfItsOwn) {
  // A name an earlier version (or another program) holds, here as a folder
  // that cannot be opened as a file, does not block the save.
  test::TempDir dir;
  const fs::path path = dir / "config.json";
  test::writeText(path, "old");
  fs::path taken = path;
  taken += ".tmp";
  fs::create_directories(taken / "x");
  EXPECT_TRUE(writeFileAtomic(path, "new", true));
  EXPECT_EQ(test::readText(path), "new");
  EXPECT_EQ(tmpsOf(path), std::vector<fs::path>{taken});

  // Two failed moves leave two temporary files: neither wrote into the other.
  fs::remove(path);
  fs::create_directories(path / "inside");
  EXPECT_FALSE(writeFileAtomic(path, "first", true));
  EXPECT_FALSE(writeFileAtomic(path, "second", true));
  std::vector<std::string> contents;
  for (const fs::path& tmp : tmpsOf(path)) {
    if (tmp != taken) contents.push_back(test::readText(tmp));
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST(WriteFileAtomic, NotOwnerOnlyFollowsUmask) {
  test::TempDir dir;
  const fs::path path = dir / "sub" / "plain.txt";
  mode_t old = ::umask(022);
  Status ok = writeFileAtomic(path, "x", false);
  ::umask(old);
  ASSERT_TRUE(ok);
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(modeOf(dir / "sub"), 0755u);
}

TEST(PathToUtf8, KeepsUtf8Bytes) {
  const std::string text = "/home/\xC3\xA9l\xC3\xA8ve/Zorvane";
  EXPECT_EQ(pathToUtf8(fs::path(text)), text);
}

// Wraps the real port and fails one chosen step, the way a crash or a full
// disk at that point would leave things.
enum class Fault {
  None,
  OpenTmp,       // the .tmp cannot be created
  HalfWritten,   // the process dies half way through writing the .tmp
  Flush,         // everything written but the flush to disk fails
  ReplaceAlways, // every move fails (target locked for good)
  ReplaceTwice,  // the first two moves fail (a scanner holds the target)
  PlaceNew,      // a move to a free name fails
  MakeFolder,    // a missing folder cannot be made (no access to its parent)
};

// Each fault fails with the words a system would give for it.
class FaultyPort final : public IFileIoPort {
 public:
  explicit FaultyPort(Fault fault) : fault_(fault) {}
  Result<std::string> readWhole(const fs::path& file, std::size_t maxBytes) override {
    return system_->readWhole(file, maxBytes);
  }
  Status createFolders(const fs::path& folder, bool ownerOnly) override {
    if (fault_ == Fault::MakeFolder) return fail("Permission denied");
    return system_->createFolders(folder, ownerOnly);
  }
  Status writeDurably(const fs::path& file, std::string_view content, bool ownerOnly) override {
    switch (fault_) {
      case Fault::OpenTmp: return fail("Read-only file system");
      case Fault::HalfWritten:
        (void)system_->writeDurably(file, content.substr(0, content.size() / 2), ownerOnly);
        return fail("No space left on device");
      case Fault::Flush:
        (void)system_->writeDurably(file, content, ownerOnly);
        return fail("Input/output error");
      default: return system_->writeDurably(file, content, ownerOnly);
    }
  }
  Status placeNew(const fs::path& from, const fs::path& to) override {
    if (fault_ == Fault::PlaceNew) return fail("Permission denied");
    return system_->placeNew(from, to);
  }
  void discard(const fs::path& file) override { system_->discard(file); }
  Status replace(const fs::path& from, const fs::path& to) override {
    ++replaceCalls;
    // The old file must still be whole at every attempt: nothing deletes it
    // to make room.
    targetSeenAtReplace.push_back(readFile(to).value_or("<missing>"));
    if (fault_ == Fault::ReplaceAlways) return fail("Permission denied");
    if (fault_ == Fault::ReplaceTwice && replaceCalls <= 2) return fail("Device or resource busy");
    return system_->replace(from, to);
  }
  void syncFolder(const fs::path& folder) override {
    ++syncCalls;
    system_->syncFolder(folder);
  }
  Result<unsigned> restrictToOwner(const fs::path& file) override { return system_->restrictToOwner(file); }

  int replaceCalls = 0;
  int syncCalls = 0;
  std::vector<std::string> targetSeenAtReplace;

 private:
  Fault fault_;
  std::unique_ptr<IFileIoPort> system_ = makeFileIoPort();
};

struct FaultCase {
  const char* name;
  Fault fault;
  bool succeeds;
  int replaceCalls;
  const char* tmpContent;  // null: no temporary file left
  const char* reason;      // what the failure says after the path
};

TEST(WriteFileAtomic, EveryFailingStepLeavesOldOrNewFile) {
  const std::string oldText = "old file, fully written";
  const std::string newText = "new file, fully written too";
  const FaultCase cases[] = {
      {"none", Fault::None, true, 1, nullptr, ""},
      {"open tmp", Fault::OpenTmp, false, 0, nullptr, "Read-only file system"},
      {"half written", Fault::HalfWritten, false, 0, nullptr, "No space left on device"},
      {"flush", Fault::Flush, false, 0, nullptr, "Input/output error"},
      {"replace always", Fault::ReplaceAlways, false, 3, "new file, fully written too", "Permission denied"},
      {"replace twice", Fault::ReplaceTwice, true, 3, nullptr, ""},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = dir / "peers.json";
    test::writeText(path, oldText);
    FaultyPort port(c.fault);
    Status ok = writeFileAtomicWith(port, path, newText, true, 3, 1);
    EXPECT_EQ(ok.ok(), c.succeeds);
    // The user is told the file and why, in the system's words.
    if (!c.succeeds) {
      EXPECT_EQ(ok.error(), "could not write " + pathToUtf8(path) + ": " + c.reason);
    }
    EXPECT_EQ(port.replaceCalls, c.replaceCalls);
    for (const std::string& seen : port.targetSeenAtReplace) EXPECT_EQ(seen, oldText);
    EXPECT_EQ(readFile(path).value_or("<missing>"), c.succeeds ? newText : oldText);
    EXPECT_EQ(port.syncCalls, c.succeeds ? 1 : 0);
    if (c.tmpContent == nullptr) {
      EXPECT_TRUE(tmpsOf(path).empty());
    } else {
      EXPECT_EQ(readFile(onlyTmpOf(path)).value_or("<missing>"), std::string(c.tmpContent));
    }
  }
}

TEST(WriteFileAtomic, FirstWriteThatFailsLeavesNoTarget) {
  // No old file: a failed first save must not leave a half file under the
  // real name, where it would be read as the real thing.
  test::TempDir dir;
  const fs::path path = dir / "identity.key";
  FaultyPort port(Fault::HalfWritten);
  EXPECT_FALSE(writeFileAtomicWith(port, path, "0123456789", true, 2, 1));
  EXPECT_FALSE(fs::exists(path));
}

// A file cannot be opened in a folder that is not there: why the folder
// could not be made is what the user needs to hear.
TEST(WriteFileAtomic, AFolderThatCannotBeMadeGivesItsReason) {
  test::TempDir dir;
  const fs::path path = dir / "Zorvane" / "identity.key";
  FaultyPort port(Fault::MakeFolder);
  const Status written = writeFileAtomicWith(port, path, "0123456789", true, 2, 1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "could not write " + pathToUtf8(path) + ": Permission denied");
  EXPECT_FALSE(fs::exists(dir / "Zorvane"));
}

// A socket file: no program can open it for writing, and moving a file over
// it would take its place.
bool makeSocketFile(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) {
    ::close(fd);
    return false;
  }
  std::copy(text.begin(), text.end(), address.sun_path);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The names in folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteWholeFile, WritesOrSaysWhyInTheSystemsWords) {
  test::TempDir dir;
  test::writeText(dir / "file", "a regular file");
  test::writeText(dir / "named", "the file a link names");
  fs::create_symlink("named", dir / "link");
  fs::create_directories(dir / "folder");
  ASSERT_TRUE(makeSocketFile(dir / "socket"));
  struct Case {
    const char* name;
    fs::path path;
    const char* reason;  // null: written
  };
  const Case cases[] = {
      {"new file", dir / "new.ppm", nullptr},
      {"existing longer file", dir / "file", nullptr},
      {"through a link", dir / "link", nullptr},
      {"missing folder", dir / "missing" / "a.ppm", "No such file or directory"},
      {"a folder", dir / "folder", "Is a directory"},
      {"a folder, with a separator at its end", dir / "folder" / "", "Is a directory"},
      {"under a regular file", dir / "file" / "a.ppm", "Not a directory"},
      {"a socket", dir / "socket", "No such device or address"},
      {"empty path", fs::path(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status written = writeWholeFile(c.path, "picture");
    if (c.reason == nullptr) {
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(test::readText(c.path), "picture");
    } else {
      EXPECT_EQ(written.error(), "could not write " + pathToUtf8(c.path) + ": " + c.reason);
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link")) << "the link stays and the file it names is replaced";
  EXPECT_EQ(test::readText(dir / "named"), "picture");
  EXPECT_EQ(fs::status(dir / "socket").type(), fs::file_type::socket);
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  // No folder made, no temporary file left.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"file", "folder", "link", "named", "new.ppm", "socket"}));
}

// Whichever step fails, the file under the name is the old one, whole, or
// there is none; the temporary file is gone.
TEST(WriteWholeFile, AWriteThatFailsLeavesTheOldFileOrNone) {
  struct FailedStep {
    const char* name;
    Fault fault;
    const char* reason;
  };
  const FailedStep steps[] = {
      {"open", Fault::OpenTmp, "Read-only file system"},
      {"half written", Fault::HalfWritten, "No space left on device"},
      {"flush", Fault::Flush, "Input/output error"},
      {"replace", Fault::ReplaceAlways, "Permission denied"},
  };
  for (const FailedStep& step : steps) {
    for (const bool old : {true, false}) {
      SCOPED_TRACE(std::string(step.name) + (old ? ", over an old file" : ", no old file"));
      test::TempDir dir;
      const fs::path path = dir / "shot.ppm";
      if (old) test::writeText(path, "old picture");
      FaultyPort port(step.fault);
      const Status written = writeWholeFileWith(port, path, "a new picture, longer than the old one");
      EXPECT_EQ(written.error(), "could not write " + pathToUtf8(path) + ": " + step.reason);
      if (old) {
        EXPECT_EQ(test::readText(path), "old picture");
      } else {
        EXPECT_FALSE(fs::exists(path));
      }
      EXPECT_EQ(namesIn(dir.path()).size(), old ? 1u : 0u);
    }
  }
}

// On a disk that fills up part-way through the picture.
TEST(WriteWholeFile, OnAFullDiskTheOldFileStaysWhole) {
  test::SmallDisk disk;
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  const fs::path old = disk.path() / "shot.ppm";
  const fs::path fresh = disk.path() / "new.ppm";
  test::writeText(old, "old picture");
  const std::vector<std::string> before = namesIn(disk.path());
  const std::string picture(std::size_t{1} << 20, 'p');  // twice the disk
  for (const fs::path& path : {old, fresh}) {
    SCOPED_TRACE(path.filename().string());
    const Status written = writeWholeFile(path, picture);
    EXPECT_EQ(written.error(), "could not write " + pathToUtf8(path) + ": No space left on device");
  }
  const std::string left = test::readText(old);
  EXPECT_TRUE(left == "old picture") << left.size() << " bytes: " << left.substr(0, 40);
  EXPECT_EQ(namesIn(disk.path()), before) << "no new file and no temporary file";
}

// The copies a damaged file leaves, in the order they were made.
std::vector<std::string> corruptCopies(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".corrupt") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeepDamagedCopy, EveryDamageGetsACopyOfItsOwnAndNoneIsOverwritten) {
  test::TempDir dir;
  const fs::path path = dir / "peers.json";
  test::writeText(path, "{ first damage");
  Result<fs::path> first = keepDamagedCopy(path);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, dir / "peers.json.corrupt");
  EXPECT_EQ(modeOf(*first), 0600u);

  // The same damaged file again (a second start): no second copy.
  EXPECT_EQ(keepDamagedCopy(path).value_or(fs::path()), dir / "peers.json.corrupt");

  test::writeText(path, "{ second damage");
  EXPECT_EQ(keepDamagedCopy(path).value_or(fs::path()), dir / "peers.json.corrupt-2");
  test::writeText(path, "");
  EXPECT_EQ(keepDamagedCopy(path).value_or(fs::path()), dir / "peers.json.corrupt-3");

  EXPECT_EQ(test::readText(dir / "peers.json.corrupt"), "{ first damage");
  EXPECT_EQ(test::readText(dir / "peers.json.corrupt-2"), "{ second damage");
  EXPECT_EQ(test::readText(dir / "peers.json.corrupt-3"), "");
  EXPECT_EQ(corruptCopies(dir.path()),
            (std::vector<std::string>{"peers.json.corrupt", "peers.json.corrupt-2", "peers.json.corrupt-3"}));
  EXPECT_TRUE(tmpsOf(dir / "peers.json.corrupt").empty());
}

TEST(KeepDamagedCopy, FailsWithoutTouchingAnythingWhenNoCopyCanBeMade) {
  struct Case {
    const char* name;
    Fault fault;
    const char* reason;
  };
  for (const Case& c : {Case{"copy not writable", Fault::OpenTmp, "Read-only file system"},
                        Case{"name cannot be placed", Fault::PlaceNew, "Permission denied"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = dir / "profiles.json";
    test::writeText(path, "[damaged");
    FaultyPort port(c.fault);
    Result<fs::path> copy = keepDamagedCopyWith(port, path);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "could not keep a copy of " + pathToUtf8(path) + ": " + c.reason);
    EXPECT_EQ(test::readText(path), "[damaged");
    EXPECT_TRUE(corruptCopies(dir.path()).empty());
    EXPECT_TRUE(tmpsOf(dir / "profiles.json.corrupt").empty());
  }
  test::TempDir dir;
  EXPECT_FALSE(keepDamagedCopy(dir / "missing.json"));
}

// What stands in a stored file's place and what reading it says: never
// more than the limit is held, whatever the file claims to be.
TEST(ReadStoredFile, MissingTooLargeEndlessAndUnreadable) {
  test::TempDir dir;
  std::unique_ptr<IFileIoPort> port = makeFileIoPort();
  const fs::path path = dir / "peers.json";

  Result<std::optional<std::string>> read = readStoredFileWith(*port, path, 10);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value()) << "a missing file is no file, not a failure";

  test::writeText(path, "0123456789");
  read = readStoredFileWith(*port, path, 10);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->value_or("<none>"), "0123456789");
  test::writeText(path, "0123456789a");
  read = readStoredFileWith(*port, path, 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "it is larger than 10 bytes");

  // A link to a device that never ends: a file users could not have meant.
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
  read = readStoredFile(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "it is larger than 16 MB");
  Result<std::string> whole = readFile(path);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error(), "could not read " + pathToUtf8(path) + ": it is larger than 16 MB");

  fs::remove(path);
  fs::create_symlink(dir / "gone", path);
  read = readStoredFile(path);
  ASSERT_FALSE(read) << "a link to nothing is there, and cannot be read";
  EXPECT_EQ(read.error(), "No such file or directory");

  fs::remove(path);
  fs::create_directories(path / "inside");
  read = readStoredFile(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Is a directory");
}

TEST(MoveUnreadableAside, TakesTheFirstFreeCopyNameAndNeverReplacesOne) {
  test::TempDir dir;
  const fs::path path = dir / "peers.json";
  fs::create_directories(path / "inside");
  test::writeText(path / "inside" / "pairings", "mine");
  test::writeText(dir / "peers.json.corrupt", "an earlier copy");
  Result<fs::path> moved = moveUnreadableAside(path);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, dir / "peers.json.corrupt-2");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(test::readText(*moved / "inside" / "pairings"), "mine");
  EXPECT_EQ(test::readText(dir / "peers.json.corrupt"), "an earlier copy");

  fs::create_directories(path);
  FaultyPort port(Fault::PlaceNew);
  moved = moveUnreadableAsideWith(port, path);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "could not move " + pathToUtf8(path) + " aside: Permission denied");
  EXPECT_TRUE(fs::is_directory(path));
}

// A kill during a save leaves a temporary file; the next start removes it.
// Only names of exactly the pattern our saves use go.
TEST(RemoveLeftoverTemporaryFiles, OnlyOursGo) {
  test::TempDir dir;
  const fs::path path = dir / "peers.json";
  const std::vector<std::string> ours = {
      "peers.json.tmp",
      "peers.json.tmp.0123456789abcdef",
      "peers.json.corrupt.tmp.fedcba9876543210",
      "peers.json.corrupt-12.tmp.00000000ffffffff",
  };
  const std::vector<std::string> others = {
      "peers.json",
      "peers.json.corrupt",
      "peers.json.corrupt-2",
      "peers.json.tmp.0123456789ABCDEF",
      "peers.json.tmp.0123",
      "peers.json.tmp.0123456789abcdef0",
      "peers.json.tmp.0123456789abcdef.old",
      "peers.json.tmpx",
      "peers.json.bak",
      "xpeers.json.tmp.0123456789abcdef",
      "peers.json.corrupt-.tmp.0123456789abcdef",
      "peers.json.corrupt-2x.tmp.0123456789abcdef",
      "config.json.tmp.0123456789abcdef",
  };
  for (const std::string& name : ours) test::writeText(dir / name, "partial");
  for (const std::string& name : others) test::writeText(dir / name, "keep");
  // One left the way a save leaves it: a move that failed.
  fs::create_directories(dir / "profiles.json" / "inside");
  ASSERT_FALSE(writeFileAtomic(dir / "profiles.json", "scenes", true));
  ASSERT_EQ(tmpsOf(dir / "profiles.json").size(), 1u);

  std::vector<fs::path> expected;
  for (const std::string& name : ours) expected.push_back(dir / name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removeLeftoverTemporaryFiles(path), expected);
  for (const std::string& name : ours) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const std::string& name : others) EXPECT_EQ(test::readText(dir / name), "keep") << name;
  EXPECT_EQ(removeLeftoverTemporaryFiles(dir / "profiles.json").size(), 1u);
  EXPECT_TRUE(tmpsOf(dir / "profiles.json").empty());
  EXPECT_TRUE(fs::is_directory(dir / "profiles.json" / "inside"));
}

TEST(RestrictToOwner, NarrowsOnlyWhatOthersCouldReach) {
  test::TempDir dir;
  std::unique_ptr<IFileIoPort> port = makeFileIoPort();
  const fs::path key = dir / "identity.key";
  struct Case {
    unsigned mode;
    unsigned reported;
    unsigned after;
  };
  for (const Case& c : {Case{0644, 0644, 0600}, Case{0640, 0640, 0600}, Case{0666, 0666, 0600},
                        Case{0604, 0604, 0600}, Case{0600, 0, 0600}, Case{0400, 0, 0400}, Case{0444, 0444, 0400}}) {
    SCOPED_TRACE(c.mode);
    test::writeText(key, "k");
    fs::permissions(key, fs::perms(c.mode));
    Result<unsigned> old = port->restrictToOwner(key);
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ(*old, c.reported);
    EXPECT_EQ(modeOf(key), c.after);
    fs::remove(key);
  }
  EXPECT_FALSE(port->restrictToOwner(dir / "missing"));
  // A link to a device in the file's place: the device is left as it is.
  const unsigned deviceMode = modeOf("/dev/zero");
  fs::create_symlink("/dev/zero", key);
  EXPECT_EQ(port->restrictToOwner(key).value_or(1), 0u);
  EXPECT_EQ(modeOf("/dev/zero"), deviceMode);
}

}  // namespace
}  // namespace zorvane::core
