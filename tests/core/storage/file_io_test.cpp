#include "zorvane/core/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/storage/file_io_port.h"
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
  EXPECT_EQ(missing.error(), "could not read " + pathToUtf8(dir / "missing"));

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
  EXPECT_EQ(written.error(), "could not write " + pathToUtf8(path));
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
};

class FaultyPort final : public IFileIoPort {
 public:
  explicit FaultyPort(Fault fault) : fault_(fault) {}
  std::optional<std::string> readWhole(const fs::path& file) override { return system_->readWhole(file); }
  void createFolders(const fs::path& folder, bool ownerOnly) override {
    system_->createFolders(folder, ownerOnly);
  }
  bool writeDurably(const fs::path& file, std::string_view content, bool ownerOnly) override {
    switch (fault_) {
      case Fault::OpenTmp: return false;
      case Fault::HalfWritten:
        (void)system_->writeDurably(file, content.substr(0, content.size() / 2), ownerOnly);
        return false;
      case Fault::Flush:
        (void)system_->writeDurably(file, content, ownerOnly);
        return false;
      default: return system_->writeDurably(file, content, ownerOnly);
    }
  }
  bool placeNew(const fs::path& from, const fs::path& to) override {
    if (fault_ == Fault::PlaceNew) return false;
    return system_->placeNew(from, to);
  }
  void discard(const fs::path& file) override { system_->discard(file); }
  bool replace(const fs::path& from, const fs::path& to) override {
    ++replaceCalls;
    // The old file must still be whole at every attempt: nothing deletes it
    // to make room.
    targetSeenAtReplace.push_back(readFile(to).value_or("<missing>"));
    if (fault_ == Fault::ReplaceAlways) return false;
    if (fault_ == Fault::ReplaceTwice && replaceCalls <= 2) return false;
    return system_->replace(from, to);
  }
  void syncFolder(const fs::path& folder) override {
    ++syncCalls;
    system_->syncFolder(folder);
  }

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
};

TEST(WriteFileAtomic, EveryFailingStepLeavesOldOrNewFile) {
  const std::string oldText = "old file, fully written";
  const std::string newText = "new file, fully written too";
  const FaultCase cases[] = {
      {"none", Fault::None, true, 1, nullptr},
      {"open tmp", Fault::OpenTmp, false, 0, nullptr},
      {"half written", Fault::HalfWritten, false, 0, nullptr},
      {"flush", Fault::Flush, false, 0, nullptr},
      {"replace always", Fault::ReplaceAlways, false, 3, "new file, fully written too"},
      {"replace twice", Fault::ReplaceTwice, true, 3, nullptr},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = dir / "peers.json";
    test::writeText(path, oldText);
    FaultyPort port(c.fault);
    Status ok = writeFileAtomicWith(port, path, newText, true, 3, 1);
    EXPECT_EQ(ok.ok(), c.succeeds);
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
  };
  for (const Case& c : {Case{"copy not writable", Fault::OpenTmp}, Case{"name cannot be placed", Fault::PlaceNew}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = dir / "profiles.json";
    test::writeText(path, "[damaged");
    FaultyPort port(c.fault);
    Result<fs::path> copy = keepDamagedCopyWith(port, path);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "could not keep a copy of " + pathToUtf8(path));
    EXPECT_EQ(test::readText(path), "[damaged");
    EXPECT_TRUE(corruptCopies(dir.path()).empty());
    EXPECT_TRUE(tmpsOf(dir / "profiles.json.corrupt").empty());
  }
  test::TempDir dir;
  EXPECT_FALSE(keepDamagedCopy(dir / "missing.json"));
}

}  // namespace
}  // namespace zorvane::core
