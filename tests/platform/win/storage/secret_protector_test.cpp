// Runs in the Windows test program: DPAPI exists only there.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "zorvane/core/secret_protector.h"

namespace zorvane::core {
namespace {

// The Windows protector ties the stored key to the Windows user.
TEST(DpapiProtector, RoundTripLongerBlobAndRefusalOfPlainBytes) {
  std::unique_ptr<SecretProtector> p = makeSecretProtector();
  EXPECT_EQ(p->name(), "windows-dpapi");
  std::vector<uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 11 + 3);
  // UI forbidden: a call that would need a prompt fails instead of blocking
  // this test on a dialog.
  auto stored = p->protect(key);
  ASSERT_TRUE(stored.has_value());
  EXPECT_GT(stored->size(), key.size());
  EXPECT_EQ(p->unprotect(*stored), key);
  EXPECT_FALSE(p->unprotect(std::vector<uint8_t>(32, 0x42)).has_value());
}

}  // namespace
}  // namespace zorvane::core
