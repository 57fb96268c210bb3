// The stores on a disk that holds a file of another user that this one
// cannot read: a file that could not be read is never written over.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;

PeerRecord record(uint8_t seed, std::string name) {
  PeerRecord r;
  for (std::size_t i = 0; i < r.publicKey.size(); ++i) r.publicKey[i] = static_cast<uint8_t>(seed + i);
  r.name = std::move(name);
  return r;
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
