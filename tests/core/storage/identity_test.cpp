/*
 * Tests loadOrCreateIdentity against a temporary data folder: what it creates on a first run,
 * reloads later, recovers from leftover temporary files, moves to a newly installed protector, and
 * refuses to replace when the stored key cannot be used. The IdentityTest fixture owns the folder,
 * a log watch and the current protector. useProtector swaps the protector before a later load.
 * Each test then checks the key file's bytes, its mode, the temporary files beside it and the
 * lines logged under "identity".
 */
#include "zorvane/core/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/temp_dir.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/secret_protector.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;

using test::modeOf;

// The key's 32 bytes as a string, so they can be compared directly with the key file's contents.
std::string bytesOf(const std::array<uint8_t, 32>& key) {
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// Stands in for a real protector: stored form is "ZVT1" + the secret with
// every byte flipped. `acceptPlain` makes unprotect take a bare 32-byte key as
// it is, which is what leads to migration; `protectFails` makes every protect
// fail.
class TestProtector final : public SecretProtector {
 public:
  explicit TestProtector(bool acceptPlain, bool protectFails = false)
      : acceptPlain_(acceptPlain), protectFails_(protectFails) {}
  // A 32-byte secret becomes 4 + 32 = 36 bytes, which is why the tests expect a 36-byte file with
  // a "ZVT1" start; for example the bytes {0x00, 0xFF} are stored as "ZVT1" followed by 0xFF,
  // 0x00.
  std::optional<std::vector<uint8_t>> protect(const std::vector<uint8_t>& s) const override {
    if (protectFails_) return std::nullopt;
    std::vector<uint8_t> out = {'Z', 'V', 'T', '1'};
    for (uint8_t b : s) out.push_back(static_cast<uint8_t>(~b));
    return out;
  }
  std::optional<std::vector<uint8_t>> unprotect(const std::vector<uint8_t>& s) const override {
    // The marker is checked before the plain case, so any blob starting with "ZVT1" is flipped
    // back whatever its length.
    if (s.size() >= 4 && std::equal(s.begin(), s.begin() + 4, "ZVT1")) {
      std::vector<uint8_t> out;
      for (auto it = s.begin() + 4; it != s.end(); ++it) out.push_back(static_cast<uint8_t>(~*it));
      return out;
    }
    // Only exactly 32 bytes pass as a plain key; 31 or 33 bytes give nullopt like any other
    // unknown blob.
    if (acceptPlain_ && s.size() == 32) return s;
    return std::nullopt;
  }
  // This name shows up in log lines and errors, for example "identity key moved to test-wrap" or
  // "(protector test-strict)".
  std::string name() const override { return acceptPlain_ ? "test-wrap" : "test-strict"; }

 private:
  bool acceptPlain_;
  bool protectFails_;
};

// Members are initialised in declaration order, so tmp exists before the paths built from it.
struct IdentityTest : ::testing::Test {
  // Sees only this test's lines of the process-wide log.
  test::LogWatch watch;
  test::TempDir tmp;
  // Not created here: the first load has to make the data folder, and its mode is checked as 0700.
  fs::path dataDir = tmp / "data" / "Zorvane";
  fs::path keyPath = dataDir / "identity.key";
  fs::path tmpPath = dataDir / "identity.key.tmp";
  // The default protector; its name "file-0600" appears in the expected messages, and it stores
  // the raw 32 key bytes.
  std::unique_ptr<SecretProtector> protector = makeFileSecretProtector();
  // Later calls to load use the new protector; the key file on disk stays as it is until load
  // rewrites it.
  void useProtector(std::unique_ptr<SecretProtector> p) { protector = std::move(p); }
  Result<Keypair> load(const fs::path& dir) { return loadOrCreateIdentity(dir, *protector); }
  // Only messages from the "identity" source are kept, in logged order.
  std::vector<std::string> identityLog() const {
    std::vector<std::string> lines;
    for (const LogEntry& e : watch.entries("identity")) lines.push_back(e.message);
    return lines;
  }
};

TEST_F(IdentityTest, FirstRunCreatesOwnerOnlyKeyAndLogsPeerId) {
  auto pair = load(dataDir);
  ASSERT_TRUE(pair) << pair.error();
  // The file holds exactly the private key's bytes, so the default protector adds nothing around
  // them.
  EXPECT_EQ(test::readText(keyPath), bytesOf(pair->privateKey));
  EXPECT_EQ(modeOf(keyPath), 0600u);
  EXPECT_EQ(modeOf(dataDir), 0700u);
  EXPECT_FALSE(fs::exists(tmpPath));
  const std::string id = peerIdFromPublicKey(pair->publicKey.data());
  EXPECT_EQ(identityLog(),
            std::vector<std::string>{"created new identity " + id + " (key protection: file-0600)"});
  // The private key never reaches the log, in any form.
  const std::string secretHex = hexEncode(pair->privateKey);
  // Every source is scanned, not only "identity", for both the hex form and the raw bytes of the
  // secret.
  for (const LogEntry& e : watch.entries()) {
    EXPECT_EQ(e.message.find(secretHex), std::string::npos);
    EXPECT_EQ(e.message.find(bytesOf(pair->privateKey)), std::string::npos);
  }
}

TEST_F(IdentityTest, SecondRunLoadsSamePairWithoutLogging) {
  auto first = load(dataDir);
  ASSERT_TRUE(first);
  const std::string before = test::readText(keyPath);
  auto second = load(dataDir);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->privateKey, first->privateKey);
  EXPECT_EQ(second->publicKey, first->publicKey);
  EXPECT_EQ(peerIdFromPublicKey(second->publicKey.data()),
            peerIdFromPublicKey(first->publicKey.data()));
  // A second load only reads: the file is byte-for-byte the same and no new line is logged.
  EXPECT_EQ(test::readText(keyPath), before);
  EXPECT_EQ(identityLog().size(), 1u);  // only the creation line
}

// The key's file, why it could not be read at all (when it could not), and
// the way out, which no switch of any program offers.
std::string unreadableText(const std::string& protector, const fs::path& key, const std::string& why = "") {
  // The reason is added only when given. The folder case passes "Is a directory", while
  // wrong-length keys pass none and end right after the path.
  return "identity key unreadable (protector " + protector + "): " + pathToUtf8(key) +
         (why.empty() ? "" : ": " + why) +
         ". To start with a new identity, stop Zorvane, remove identity.key and start Zorvane again; "
         "every paired computer must then pair again.";
}

TEST_F(IdentityTest, UnusableStoredKeyIsReportedAndLeftAlone) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"31 bytes", std::string(31, 'k')},
      {"33 bytes", std::string(33, 'k')},
      {"empty", ""},
  };
  // The file must be left with its content and no temporary file, so a damaged key is never
  // silently swapped for a new identity.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Harmless on later iterations: creating folders that already exist does nothing.
    fs::create_directories(dataDir);
    test::writeText(keyPath, c.content);
    Result<Keypair> pair = load(dataDir);
    EXPECT_FALSE(pair);
    EXPECT_EQ(pair.error(), unreadableText("file-0600", keyPath));
    EXPECT_EQ(test::readText(keyPath), c.content);
    EXPECT_TRUE(temporaryFilesOf(keyPath).empty());
  }
}

TEST_F(IdentityTest, KeyPathThatCannotBeReadIsNotReplaced) {
  // A non-empty folder in the key's place cannot be read as a file and must survive the load.
  fs::create_directories(keyPath / "x");  // a folder in the key's place
  Result<Keypair> pair = load(dataDir);
  EXPECT_FALSE(pair);
  EXPECT_EQ(pair.error(), unreadableText("file-0600", keyPath, "Is a directory"));
  EXPECT_TRUE(fs::is_directory(keyPath / "x"));
}

TEST_F(IdentityTest, StrictProtectorRejectsPlainKeyAndKeepsIt) {
  // As DPAPI does: a bare 32-byte file is no protected blob.
  fs::create_directories(dataDir);
  const std::string plain(32, '\x42');
  test::writeText(keyPath, plain);
  useProtector(std::make_unique<TestProtector>(false));
  Result<Keypair> pair = load(dataDir);
  EXPECT_FALSE(pair);
  EXPECT_EQ(pair.error(), unreadableText("test-strict", keyPath));
  EXPECT_EQ(test::readText(keyPath), plain);
}

TEST_F(IdentityTest, PlainKeyMigratesToInstalledProtectorOnce) {
  // With the default protector the key is stored as 32 plain bytes, which TestProtector(true) then
  // accepts.
  auto original = load(dataDir);  // stored plain
  ASSERT_TRUE(original);
  useProtector(std::make_unique<TestProtector>(true));

  auto migrated = load(dataDir);
  ASSERT_TRUE(migrated);
  EXPECT_EQ(migrated->publicKey, original->publicKey);
  const std::string stored = test::readText(keyPath);
  // 4 marker bytes plus the 32 flipped key bytes.
  ASSERT_EQ(stored.size(), 36u);
  EXPECT_EQ(stored.substr(0, 4), "ZVT1");
  EXPECT_EQ(modeOf(keyPath), 0600u);

  // The third load finds the "ZVT1" form, so nothing is rewritten and the move is logged only
  // once.
  auto again = load(dataDir);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->publicKey, original->publicKey);
  EXPECT_EQ(test::readText(keyPath), stored);
  auto lines = identityLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "identity key moved to test-wrap"), 1);
}

TEST_F(IdentityTest, CreatedWithInstalledProtector) {
  useProtector(std::make_unique<TestProtector>(false));
  auto pair = load(dataDir);
  ASSERT_TRUE(pair);
  EXPECT_EQ(test::readText(keyPath).size(), 36u);
  ASSERT_EQ(identityLog().size(), 1u);
  EXPECT_NE(identityLog()[0].find("(key protection: test-strict)"), std::string::npos);
  auto again = load(dataDir);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->publicKey, pair->publicKey);
  // A file already in the installed protector's form is not rewritten, so no second line appears.
  EXPECT_EQ(identityLog().size(), 1u);  // no migration of a protected file
}

TEST_F(IdentityTest, CompleteTmpIsRecoveredNotReplacedByNewIdentity) {
  auto original = load(dataDir);
  ASSERT_TRUE(original);
  // A save that died between a complete .tmp and the move.
  fs::rename(keyPath, tmpPath);
  auto recovered = load(dataDir);
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->publicKey, original->publicKey);
  EXPECT_EQ(test::readText(keyPath), bytesOf(original->privateKey));
  EXPECT_EQ(modeOf(keyPath), 0600u);
  EXPECT_FALSE(fs::exists(tmpPath));
  auto lines = identityLog();
  EXPECT_EQ(lines.back(), "identity key recovered from identity.key.tmp");
}

TEST_F(IdentityTest, CompleteUniqueTmpIsRecoveredAndPartialOnesRemoved) {
  auto original = load(dataDir);
  ASSERT_TRUE(original);
  // Two writes cut off: one whole, one half written with a looser mode.
  const fs::path whole = dataDir / "identity.key.tmp.00000000000000a1";
  const fs::path partial = dataDir / "identity.key.tmp.00000000000000b2";
  fs::rename(keyPath, whole);
  // 16 of the 32 bytes, a length no protector here accepts as a key.
  test::writeText(partial, bytesOf(original->privateKey).substr(0, 16));
  fs::permissions(partial, fs::perms(0644));
  auto recovered = load(dataDir);
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(recovered->publicKey, original->publicKey);
  EXPECT_EQ(test::readText(keyPath), bytesOf(original->privateKey));
  EXPECT_TRUE(temporaryFilesOf(keyPath).empty());
  EXPECT_EQ(identityLog().back(), "identity key recovered from identity.key.tmp.00000000000000a1");
}

TEST_F(IdentityTest, RecoveredPlainTmpIsAlsoMigrated) {
  auto original = load(dataDir);
  ASSERT_TRUE(original);
  fs::rename(keyPath, tmpPath);
  useProtector(std::make_unique<TestProtector>(true));
  auto recovered = load(dataDir);
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->publicKey, original->publicKey);
  // Recovery comes first, then the recovered plain key is rewritten in the installed protector's
  // form.
  EXPECT_EQ(test::readText(keyPath).substr(0, 4), "ZVT1");
  EXPECT_FALSE(fs::exists(tmpPath));
}

TEST_F(IdentityTest, IncompleteTmpGivesNewOwnerOnlyIdentity) {
  // A first save that died half way: no identity ever existed.
  fs::create_directories(dataDir);
  // 16 bytes is no usable key, so a new identity is made and the .tmp is removed. Only the
  // creation line is logged, with no recovery line.
  test::writeText(tmpPath, std::string(16, 'h'));
  fs::permissions(tmpPath, fs::perms(0644));
  auto pair = load(dataDir);
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(test::readText(keyPath), bytesOf(pair->privateKey));
  EXPECT_EQ(modeOf(keyPath), 0600u);
  EXPECT_FALSE(fs::exists(tmpPath));
  EXPECT_EQ(identityLog().size(), 1u);
}

TEST_F(IdentityTest, ExistingKeyWinsOverTmp) {
  auto original = load(dataDir);
  ASSERT_TRUE(original);
  // A complete-looking 32-byte .tmp does not win over an existing key file.
  test::writeText(tmpPath, std::string(32, '\x01'));  // left by some failed save
  auto loaded = load(dataDir);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->publicKey, original->publicKey);
}

// A key file others may read (copied without its mode, restored from a
// backup) is made private again before the key is used, and the log says
// what its mode was; the key itself is unchanged.
TEST_F(IdentityTest, AKeyOthersMayReadIsMadePrivateAndLogged) {
  auto original = load(dataDir);
  ASSERT_TRUE(original);
  const std::string bytes = test::readText(keyPath);
  for (const char* mode : {"0644", "0640", "0604", "0666"}) {
    SCOPED_TRACE(mode);
    // Base 8 turns "0644" into the mode 0644, the same text the log message is expected to quote.
    fs::permissions(keyPath, fs::perms(std::stoul(mode, nullptr, 8)));
    // Counting before the load lets each iteration expect exactly one new warning.
    const std::size_t linesBefore = watch.entries("identity").size();
    auto loaded = load(dataDir);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->publicKey, original->publicKey);
    EXPECT_EQ(modeOf(keyPath), 0600u);
    EXPECT_EQ(test::readText(keyPath), bytes);
    const std::vector<LogEntry> lines = watch.entries("identity");
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_EQ(lines.back().level, LogLevel::Warn);
    EXPECT_EQ(lines.back().message, "identity key " + pathToUtf8(keyPath) + " was open to other users (mode " + mode +
                                        "); it is now readable by its owner only (mode 0600)");
    // Now at 0600, a further load logs nothing, checked against the same count.
    ASSERT_TRUE(load(dataDir));
    EXPECT_EQ(watch.entries("identity").size(), linesBefore + 1) << "a private key file is used without a word";
  }
}

TEST_F(IdentityTest, NewKeyThatCannotBeStoredIsAnError) {
  struct Case {
    const char* name;
    bool protectFails;
    std::string reason;  // the system's, after the path
  };
  // The folder case appends the system's reason after the path. A failing protect has no system
  // reason, so the message ends at the path.
  for (const Case& c : {Case{"folder blocked by a file", false, ": Not a directory"},
                        Case{"protect fails", true, ""}}) {
    SCOPED_TRACE(c.name);
    test::TempDir local;
    fs::path dir = local / "Zorvane";
    if (c.protectFails) {
      useProtector(std::make_unique<TestProtector>(false, true));
    } else {
      // A regular file named Zorvane stands where the data folder should be created.
      test::writeText(dir, "a file where the data folder should be");
    }
    Result<Keypair> pair = load(dir);
    EXPECT_FALSE(pair);
    EXPECT_EQ(pair.error(), "could not store identity key in " + pathToUtf8(dir / "identity.key") + c.reason);
    EXPECT_FALSE(fs::exists(dir / "identity.key"));
    EXPECT_TRUE(identityLog().empty());
    // Restores the default protector so each case starts from it and the fixture ends as it began.
    useProtector(makeFileSecretProtector());
  }
}

}  // namespace
}  // namespace zorvane::core
