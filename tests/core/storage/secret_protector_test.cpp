/*
 * Checks the protector that keeps secrets in a file readable by its owner only: protect and
 * unprotect return bytes unchanged, including empty input.
 */
#include "zorvane/core/secret_protector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zorvane::core {
namespace {

TEST(SecretProtector, BuiltInStoresSecretAsIs) {
  std::unique_ptr<SecretProtector> p = makeFileSecretProtector();
  EXPECT_EQ(p->name(), "file-0600");
  std::vector<uint8_t> key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(p->protect(key), key);
  const std::vector<uint8_t> arbitrary = {0x00, 0xFF, 0x10, 0x80, 0x00};
  EXPECT_EQ(p->unprotect(arbitrary), arbitrary);
  EXPECT_EQ(p->unprotect({}), std::vector<uint8_t>{});
}

// On this platform the default protector is expected to be that same file protector.
TEST(SecretProtector, PlatformProtectorOnLinuxIsTheBuiltInOne) {
  std::unique_ptr<SecretProtector> p = makeSecretProtector();
  EXPECT_EQ(p->name(), "file-0600");
  const std::vector<uint8_t> key(32, 0xAB);
  EXPECT_EQ(p->protect(key), key);
}

}  // namespace
}  // namespace zorvane::core
