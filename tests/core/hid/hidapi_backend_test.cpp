#include <gtest/gtest.h>

#include "zorvane/core/hid_backend.h"
#include "zorvane/core/streamdeck_model.h"

namespace zorvane::core {
namespace {

// hidapi itself, on whatever this machine has: normally no stream
// controller at all.
TEST(HidapiBackend, EnumeratesWithoutFailing) {
  auto backend = platform::makeHidBackend();
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->backendName(), "hidapi");
  const auto devices = backend->enumerate();
  for (const auto& info : devices) {
    EXPECT_TRUE(findStreamDeckModel(info.vendorId, info.productId).has_value()) << info.path;
  }
  EXPECT_EQ(backend->open("/nonexistent/hidraw-zorvane-test"), nullptr);
}

}  // namespace
}  // namespace zorvane::core
