#include "zorvane/core/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

std::string bytesOf(const std::array<uint8_t, 32>& key) {
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// Stands in for a real protector: stored form is "ZVT1" + the secret with
// every byte flipped. `acceptPlain` makes unprotect take a bare 32-byte key as
// it is, which is what leads to migration.
SecretProtector testProtector(bool acceptPlain) {
  SecretProtector p;
  p.name = acceptPlain ? "test-wrap" : "test-strict";
  p.protect = [](const std::vector<uint8_t>& s) -> std::optional<std::vector<uint8_t>> {
    std::vector<uint8_t> out = {'Z', 'V', 'T', '1'};
    for (uint8_t b : s) out.push_back(static_cast<uint8_t>(~b));
    return out;
  };
  p.unprotect = [acceptPlain](const std::vector<uint8_t>& s)
      -> std::optional<std::vector<uint8_t>> {
    if (s.size() >= 4 && std::equal(s.begin(), s.begin() + 4, "ZVT1")) {
      std::vector<uint8_t> out;
      for (auto it = s.begin() + 4; it != s.end(); ++it) out.push_back(static_cast<uint8_t>(~*it));
      return out;
    }
    if (acceptPlain && s.size() == 32) return s;
    return std::nullopt;
  };
  return p;
}

struct IdentityTest : ::testing::Test {
  // Sees only this test's lines of the process-wide log.
  test::LogWatch watch;
  test::TempDir tmp;
  fs::path dataDir = tmp / "data" / "Zorvane";
  fs::path keyPath = dataDir / "identity.key";
  fs::path tmpPath = dataDir / "identity.key.tmp";
  SecretProtector saved = secretProtector();
  void TearDown() override { secretProtector() = saved; }
  void useProtector(SecretProtector p) { secretProtector() = std::move(p); }
  std::vector<std::string> identityLog() const {
    std::vector<std::string> lines;
    for (const LogEntry& e : watch.entries("identity")) lines.push_back(e.message);
    return lines;
  }
};

TEST_F(IdentityTest, FirstRunCreatesOwnerOnlyKeyAndLogsPeerId) {
  std::string error;
  auto pair = loadOrCreateIdentity(dataDir, &error);
  ASSERT_TRUE(pair.has_value()) << error;
  EXPECT_EQ(test::readText(keyPath), bytesOf(pair->privateKey));
  EXPECT_EQ(modeOf(keyPath), 0600u);
  EXPECT_EQ(modeOf(dataDir), 0700u);
  EXPECT_FALSE(fs::exists(tmpPath));
  const std::string id = peerIdFromPublicKey(pair->publicKey.data());
  EXPECT_EQ(identityLog(),
            std::vector<std::string>{"created new identity " + id + " (key protection: file-0600)"});
  // The private key never reaches the log, in any form.
  const std::string secretHex = hexEncode(pair->privateKey);
  for (const LogEntry& e : watch.entries()) {
    EXPECT_EQ(e.message.find(secretHex), std::string::npos);
    EXPECT_EQ(e.message.find(bytesOf(pair->privateKey)), std::string::npos);
  }
}

TEST_F(IdentityTest, SecondRunLoadsSamePairWithoutLogging) {
  auto first = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(first.has_value());
  const std::string before = test::readText(keyPath);
  auto second = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->privateKey, first->privateKey);
  EXPECT_EQ(second->publicKey, first->publicKey);
  EXPECT_EQ(peerIdFromPublicKey(second->publicKey.data()),
            peerIdFromPublicKey(first->publicKey.data()));
  EXPECT_EQ(test::readText(keyPath), before);
  EXPECT_EQ(identityLog().size(), 1u);  // only the creation line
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dataDir);
    test::writeText(keyPath, c.content);
    std::string error;
    EXPECT_FALSE(loadOrCreateIdentity(dataDir, &error).has_value());
    EXPECT_EQ(error,
              "identity key unreadable (protector file-0600); run reset-identity to create a new one");
    EXPECT_EQ(test::readText(keyPath), c.content);
    EXPECT_FALSE(fs::exists(tmpPath));
  }
}

TEST_F(IdentityTest, KeyPathThatCannotBeReadIsNotReplaced) {
  fs::create_directories(keyPath / "x");  // a folder in the key's place
  std::string error;
  EXPECT_FALSE(loadOrCreateIdentity(dataDir, &error).has_value());
  EXPECT_NE(error.find("identity key unreadable (protector file-0600)"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(keyPath / "x"));
}

TEST_F(IdentityTest, StrictProtectorRejectsPlainKeyAndKeepsIt) {
  // As DPAPI does: a bare 32-byte file is no protected blob.
  fs::create_directories(dataDir);
  const std::string plain(32, '\x42');
  test::writeText(keyPath, plain);
  useProtector(testProtector(false));
  std::string error;
  EXPECT_FALSE(loadOrCreateIdentity(dataDir, &error).has_value());
  EXPECT_EQ(error,
            "identity key unreadable (protector test-strict); run reset-identity to create a new one");
  EXPECT_EQ(test::readText(keyPath), plain);
}

TEST_F(IdentityTest, PlainKeyMigratesToInstalledProtectorOnce) {
  auto original = loadOrCreateIdentity(dataDir, nullptr);  // stored plain
  ASSERT_TRUE(original.has_value());
  useProtector(testProtector(true));

  auto migrated = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(migrated.has_value());
  EXPECT_EQ(migrated->publicKey, original->publicKey);
  const std::string stored = test::readText(keyPath);
  ASSERT_EQ(stored.size(), 36u);
  EXPECT_EQ(stored.substr(0, 4), "ZVT1");
  EXPECT_EQ(modeOf(keyPath), 0600u);

  auto again = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->publicKey, original->publicKey);
  EXPECT_EQ(test::readText(keyPath), stored);
  auto lines = identityLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "identity key moved to test-wrap"), 1);
}

TEST_F(IdentityTest, CreatedWithInstalledProtector) {
  useProtector(testProtector(false));
  auto pair = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(test::readText(keyPath).size(), 36u);
  ASSERT_EQ(identityLog().size(), 1u);
  EXPECT_NE(identityLog()[0].find("(key protection: test-strict)"), std::string::npos);
  auto again = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->publicKey, pair->publicKey);
  EXPECT_EQ(identityLog().size(), 1u);  // no migration of a protected file
}

TEST_F(IdentityTest, CompleteTmpIsRecoveredNotReplacedByNewIdentity) {
  auto original = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(original.has_value());
  // A save that died between a complete .tmp and the move.
  fs::rename(keyPath, tmpPath);
  auto recovered = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(recovered->publicKey, original->publicKey);
  EXPECT_EQ(test::readText(keyPath), bytesOf(original->privateKey));
  EXPECT_EQ(modeOf(keyPath), 0600u);
  EXPECT_FALSE(fs::exists(tmpPath));
  auto lines = identityLog();
  EXPECT_EQ(lines.back(), "identity key recovered from identity.key.tmp");
}

TEST_F(IdentityTest, RecoveredPlainTmpIsAlsoMigrated) {
  auto original = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(original.has_value());
  fs::rename(keyPath, tmpPath);
  useProtector(testProtector(true));
  auto recovered = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(recovered->publicKey, original->publicKey);
  EXPECT_EQ(test::readText(keyPath).substr(0, 4), "ZVT1");
  EXPECT_FALSE(fs::exists(tmpPath));
}

TEST_F(IdentityTest, IncompleteTmpGivesNewOwnerOnlyIdentity) {
  // A first save that died half way: no identity ever existed.
  fs::create_directories(dataDir);
  test::writeText(tmpPath, std::string(16, 'h'));
  fs::permissions(tmpPath, fs::perms(0644));
  std::string error;
  auto pair = loadOrCreateIdentity(dataDir, &error);
  ASSERT_TRUE(pair.has_value()) << error;
  EXPECT_EQ(test::readText(keyPath), bytesOf(pair->privateKey));
  EXPECT_EQ(modeOf(keyPath), 0600u);
  EXPECT_FALSE(fs::exists(tmpPath));
  EXPECT_EQ(identityLog().size(), 1u);
}

TEST_F(IdentityTest, ExistingKeyWinsOverTmp) {
  auto original = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(original.has_value());
  test::writeText(tmpPath, std::string(32, '\x01'));  // left by some failed save
  auto loaded = loadOrCreateIdentity(dataDir, nullptr);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->publicKey, original->publicKey);
}

TEST_F(IdentityTest, NewKeyThatCannotBeStoredIsAnError) {
  struct Case {
    const char* name;
    bool protectFails;
  };
  for (const Case c : {Case{"folder blocked by a file", false}, Case{"protect fails", true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir local;
    fs::path dir = local / "Zorvane";
    if (c.protectFails) {
      SecretProtector p = testProtector(false);
      p.protect = [](const std::vector<uint8_t>&) -> std::optional<std::vector<uint8_t>> {
        return std::nullopt;
      };
      useProtector(std::move(p));
    } else {
      test::writeText(dir, "a file where the data folder should be");
    }
    std::string error;
    EXPECT_FALSE(loadOrCreateIdentity(dir, &error).has_value());
    EXPECT_EQ(error, "could not store identity key in " + pathToUtf8(dir / "identity.key"));
    EXPECT_FALSE(fs::exists(dir / "identity.key"));
    EXPECT_TRUE(identityLog().empty());
    secretProtector() = saved;
  }
}

}  // namespace
}  // namespace zorvane::core
