// The stores on a disk that fails as users' disks do: full, read-only, or
// holding a file of another user that this one cannot read. Each save says
// which file and why, and changes nothing that the next start would not
// find; a file that could not be read is never written over.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/storage/small_disk.h"
#include "tests/support/temp_dir.h"
#include "zorvane/core/config.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/identity.h"
#include "zorvane/core/peer_store.h"
#include "zorvane/core/scene.h"
#include "zorvane/core/secret_protector.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;

PeerRecord record(uint8_t seed, std::string name) {
  PeerRecord r;
  for (std::size_t i = 0; i < r.publicKey.size(); ++i) r.publicKey[i] = static_cast<uint8_t>(seed + i);
  r.name = std::move(name);
  return r;
}

std::string idOf(const PeerRecord& r) { return peerIdFromPublicKey(r.publicKey.data()); }

Scene scene(const std::string& id) {
  Scene s;
  s.id = id;
  s.name = id;
  s.target = "local";
  return s;
}

struct Fault {
  const char* name;
  const char* reason;
  bool (*apply)(test::SmallDisk&);
  void (*clear)(test::SmallDisk&);
};

const Fault kFaults[] = {
    {"full", "No space left on device", [](test::SmallDisk& d) { return d.fill(); },
     [](test::SmallDisk& d) { d.free(); }},
    {"read-only", "Read-only file system", [](test::SmallDisk& d) { return d.setReadOnly(true); },
     [](test::SmallDisk& d) { (void)d.setReadOnly(false); }},
};

TEST(StoredFilesOnAFailingDisk, EverySaveSaysWhichFileAndWhyAndChangesNothing) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    test::SmallDisk disk;
    if (!disk.ready()) GTEST_SKIP() << disk.why();
    const fs::path data = disk.path();
    PeerStore peers(data);
    ASSERT_TRUE(peers.load());
    const PeerRecord laptop = record(1, "Laptop");
    ASSERT_TRUE(peers.upsert(laptop));
    Config config;
    ASSERT_TRUE(config.save(data / "config.json"));
    ProfileStore profiles;
    profiles.path = data / "profiles.json";
    ASSERT_TRUE(profiles.upsert(scene("desk"), nullptr));
    ASSERT_TRUE(profiles.save(nullptr));
    const std::string peersBefore = test::readText(data / "peers.json");
    const std::string configBefore = test::readText(data / "config.json");
    const std::string profilesBefore = test::readText(data / "profiles.json");

    ASSERT_TRUE(fault.apply(disk)) << disk.why();
    auto failure = [&](const char* file) {
      return "could not write " + pathToUtf8(data / file) + ": " + fault.reason;
    };
    EXPECT_EQ(peers.upsert(record(2, "Desktop")).error(), failure("peers.json"));
    EXPECT_EQ(peers.findById(idOf(record(2, ""))), nullptr);
    EXPECT_EQ(peers.setName(idOf(laptop), "Renamed").error(), failure("peers.json"));
    EXPECT_EQ(peers.findById(idOf(laptop))->name, "Laptop");
    EXPECT_EQ(peers.remove(idOf(laptop)).error(), failure("peers.json"));
    EXPECT_EQ(peers.findById(idOf(laptop)), nullptr) << "forgotten: refused while the program runs";
    Config changed = config;
    changed.clipboard_sync = true;
    EXPECT_EQ(changed.save(data / "config.json").error(), failure("config.json"));
    std::string error;
    ASSERT_TRUE(profiles.upsert(scene("couch"), nullptr));
    EXPECT_FALSE(profiles.save(&error));
    EXPECT_EQ(error, failure("profiles.json"));

    // What a start would find: the files as they were.
    EXPECT_EQ(test::readText(data / "peers.json"), peersBefore);
    EXPECT_EQ(test::readText(data / "config.json"), configBefore);
    EXPECT_EQ(test::readText(data / "profiles.json"), profilesBefore);
    EXPECT_TRUE(temporaryFilesOf(data / "peers.json").empty());

    // Once the disk takes writes again, the forget is written by the next save.
    fault.clear(disk);
    ASSERT_TRUE(peers.save());
    PeerStore restarted(data);
    ASSERT_TRUE(restarted.load());
    EXPECT_TRUE(restarted.list().empty());
  }
}

// A first start whose new key cannot be stored says why in the system's
// words, also when the data folder itself cannot be made on that disk (the
// key's own write would only say that its folder is not there).
TEST(StoredFilesOnAFailingDisk, ANewKeyThatCannotBeStoredSaysWhy) {
  struct Case {
    const char* name;
    const char* folder;  // the data folder, under the disk
    bool (*apply)(test::SmallDisk&);
    const char* reason;
  };
  const Case cases[] = {
      {"full", "", [](test::SmallDisk& d) { return d.fill(); }, "No space left on device"},
      {"read-only", "", [](test::SmallDisk& d) { return d.setReadOnly(true); }, "Read-only file system"},
      {"read-only, data folder not made yet", "Zorvane", [](test::SmallDisk& d) { return d.setReadOnly(true); },
       "Read-only file system"},
  };
  const std::unique_ptr<SecretProtector> protector = makeFileSecretProtector();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SmallDisk disk;
    if (!disk.ready()) GTEST_SKIP() << disk.why();
    ASSERT_TRUE(c.apply(disk)) << disk.why();
    const fs::path data = *c.folder == '\0' ? disk.path() : disk.path() / c.folder;
    const Result<Keypair> made = loadOrCreateIdentity(data, *protector);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(),
              "could not store identity key in " + pathToUtf8(data / "identity.key") + ": " + c.reason);
    EXPECT_FALSE(fs::exists(data / "identity.key"));
  }
}

// A key others may read that cannot be made private (here: on a disk that
// became read-only) is not used: the start stops and says what to do.
TEST(StoredFilesOnAFailingDisk, AKeyOthersMayReadThatCannotBeMadePrivateIsRefused) {
  test::SmallDisk disk;
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  const std::unique_ptr<SecretProtector> protector = makeFileSecretProtector();
  const fs::path key = disk.path() / "identity.key";
  ASSERT_TRUE(loadOrCreateIdentity(disk.path(), *protector));
  const std::string bytes = test::readText(key);
  fs::permissions(key, fs::perms(0644));
  ASSERT_TRUE(disk.setReadOnly(true)) << disk.why();
  const Result<Keypair> loaded = loadOrCreateIdentity(disk.path(), *protector);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "identity key " + pathToUtf8(key) +
                                " may be readable by other users and could not be made readable by its owner only: "
                                "Read-only file system. Make it so (on Linux: chmod 600 " +
                                pathToUtf8(key) + ") and start Zorvane again.");
  EXPECT_EQ(test::readText(key), bytes);
  EXPECT_EQ(test::modeOf(key), 0644u);
}

// A peers.json owned by another user with mode 0600, in this user's own data
// folder: it cannot be read, but it can be moved. Run as that other user's
// opposite in a child (root sets it up, "nobody" runs the store), since root
// reads every file.
TEST(StoredFilesOfAnotherUser, AnUnreadablePeersFileIsMovedAsideBeforeTheFirstPairing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  constexpr uid_t kNobody = 65534;
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0711);  // the child passes through, sees nothing else
  const fs::path data = dir / "Zorvane";
  fs::create_directories(data);
  ASSERT_EQ(::chown(data.c_str(), kNobody, kNobody), 0);
  ::chmod(data.c_str(), 0700);
  const std::string theirs = "{\"peers\": [{\"public_key\": \"" + hexEncode(record(9, "").publicKey) + "\"}]}";
  test::writeText(data / "peers.json", theirs);
  ::chmod((data / "peers.json").c_str(), 0600);  // root's own

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
    PeerStore store(data);
    const Status loaded = store.load();
    if (loaded.error() != "peers.json cannot be read: Permission denied") ::_exit(11);
    const Result<fs::path> kept = store.keepDamagedFile();
    if (!kept || *kept != data / "peers.json.corrupt") ::_exit(12);
    if (!store.upsert(record(1, "Laptop"))) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no setuid, 11: load, 12: kept, 13: pairing";
  EXPECT_EQ(test::readText(data / "peers.json.corrupt"), theirs) << "the other user's pairings are kept whole";
  PeerStore reread(data);
  ASSERT_TRUE(reread.load());
  ASSERT_EQ(reread.list().size(), 1u);
  EXPECT_EQ(reread.list()[0].name, "Laptop");
}

}  // namespace
}  // namespace zorvane::core
