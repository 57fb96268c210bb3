/*
 * Checks a read-only wrapper around a monitor backend, built by reference over a fake that records
 * every call reaching it. Each test compares what the wrapper returns with what the fake saw.
 * Names, enumeration, capabilities and VCP reads are expected to pass through unchanged. Every
 * write is answered locally with a refusal and counted. The wrapper is also expected to append its
 * own limitation text after the wrapped backend's list, and the fake stays usable once the wrapper
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zorvane/display/read_only_backend.h"

namespace zorvane::display {
namespace {

// Fake backend whose calls vector logs each enumerate, capabilities, read and write request in
// order, so a test can prove exactly which calls the wrapper forwarded.
class RecordingBackend : public IMonitorBackend {
 public:
  std::vector<std::string> calls;
  // Returned as-is by knownLimitations; a test assigns it after the wrapper exists to show the
  // wrapper reads it on every call.
  std::vector<std::string> limitations;

  std::string backendName() const override { return "windows-dxva2"; }
  std::string platformName() const override { return "windows"; }
  std::vector<MonitorInfo> enumerateMonitors() override {
    calls.push_back("enumerate");
    MonitorInfo m;
    m.id = "win:1:0";
    return {m};
  }
  CapabilitiesResult readCapabilitiesString(const MonitorInfo& m) override {
    calls.push_back("caps " + m.id);
    CapabilitiesResult r;
    r.capabilities = "(vcp(60(0F 11)))";
    return r;
  }
  VcpResult readVcp(const MonitorInfo& m, uint8_t code) override {
    calls.push_back("read " + m.id + " " + std::to_string(code));
    VcpResult r;
    r.vcpCode = code;
    r.current = 0x0F;
    return r;
  }
  OperationResult writeVcp(const MonitorInfo& m, uint8_t code, uint16_t value) override {
    calls.push_back("write " + m.id + " " + std::to_string(code) + " " + std::to_string(value));
    return {};
  }
  std::vector<std::string> knownLimitations() const override { return limitations; }
};

TEST(ReadOnlyBackend, ReadsPassThroughAndWritesAreRefusedAndCounted) {
  RecordingBackend wrapped;
  ReadOnlyBackend view(wrapped);
  EXPECT_EQ(view.backendName(), "windows-dxva2");
  EXPECT_EQ(view.platformName(), "windows");
  const std::vector<MonitorInfo> monitors = view.enumerateMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(view.readCapabilitiesString(monitors[0]).capabilities, "(vcp(60(0F 11)))");
  EXPECT_EQ(view.readVcp(monitors[0], 0x60).current, 0x0F);
  EXPECT_EQ(view.refusalCount(), 0u) << "reads never count";

  for (uint8_t code : {uint8_t{0x60}, uint8_t{0x10}, uint8_t{0xD6}}) {
    const OperationResult r = view.writeVcp(monitors[0], code, 0x11);
    EXPECT_EQ(r.code, OperationStatus::refused);
    EXPECT_EQ(r.message, "Read-only mode: VCP writes are disabled");
    EXPECT_FALSE(r.systemError.has_value());
    EXPECT_EQ(r.attempts, 0);
    EXPECT_EQ(r.durationMs, 0);
  }
  EXPECT_EQ(view.refusalCount(), 3u);
  // Only the three reads reached the fake, and no write did; code 0x60 appears as 96 because
  // std::to_string prints the uint8_t as a decimal number.
  EXPECT_EQ(wrapped.calls, (std::vector<std::string>{"enumerate", "caps win:1:0", "read win:1:0 96"}));
}

TEST(ReadOnlyBackend, LimitationsGainTheReadOnlyTextLast) {
  const std::string readOnly = "Read-only mode: no VCP writes are sent to any monitor";
  RecordingBackend wrapped;
  {
    ReadOnlyBackend view(wrapped);
    EXPECT_EQ(view.knownLimitations(), std::vector<std::string>{readOnly});
    wrapped.limitations = {"a", "b", "c", "d", "e"};
    const std::vector<std::string> six = view.knownLimitations();
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six.back(), readOnly);
  }
  // The view is gone; the wrapped backend is untouched and still usable.
  EXPECT_EQ(wrapped.enumerateMonitors().size(), 1u);
}

}  // namespace
}  // namespace zorvane::display
