// The dxva2 monitor backend against the system's own monitors. Wine lists
// its (X11) monitors through the display configuration and GDI, but does not
// implement monitor configuration over DDC/CI: those parts report themselves
// skipped with what Wine answered.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/src/backends/windows_monitor_backend.h"

namespace zorvane::display {
namespace {

TEST(WinMonitorBackend, EnumeratesTheDisplaysMonitors) {
  std::unique_ptr<IMonitorBackend> backend = windows::makeWindowsMonitorBackend();
  EXPECT_EQ(backend->backendName(), "windows-dxva2");
  const std::vector<MonitorInfo> monitors = backend->enumerateMonitors();
  if (monitors.empty()) GTEST_SKIP() << "the display has no monitor to list";
  for (const MonitorInfo& m : monitors) {
    SCOPED_TRACE(m.id);
    EXPECT_EQ(m.id.rfind("win:", 0), 0u);
    EXPECT_EQ(m.backend, backend->backendName());
    EXPECT_FALSE(m.sourceDeviceName.empty());
  }
  // A second enumeration is a new generation: the ids of the first are stale.
  const std::vector<MonitorInfo> again = backend->enumerateMonitors();
  ASSERT_EQ(again.size(), monitors.size());
  EXPECT_NE(again[0].id, monitors[0].id);
  const VcpResult stale = backend->readVcp(monitors[0], 0x10);
  EXPECT_NE(stale.code, OperationStatus::ok);
}

TEST(WinMonitorBackend, DdcCiCallsOverDxva2) {
  std::unique_ptr<IMonitorBackend> backend = windows::makeWindowsMonitorBackend();
  const std::vector<MonitorInfo> monitors = backend->enumerateMonitors();
  if (monitors.empty()) GTEST_SKIP() << "the display has no monitor to list";
  const MonitorInfo& m = monitors[0];
  if (!m.ddcChannel) {
    std::string said;
    for (const std::string& w : m.warnings) said += " [" + w + "]";
    for (const std::string& n : m.notes) said += " [" + n + "]";
    GTEST_SKIP() << "Wine does not implement monitor configuration over DDC/CI (dxva2): no physical-monitor "
                 << "handle for " << m.id << said;
  }
  const CapabilitiesResult caps = backend->readCapabilitiesString(m);
  if (caps.code != OperationStatus::ok) {
    GTEST_SKIP() << "Wine does not implement monitor configuration over DDC/CI (dxva2): capabilities of "
                 << m.id << " failed with \"" << caps.message << "\"";
  }
  EXPECT_FALSE(caps.capabilities.empty());
  const VcpResult brightness = backend->readVcp(m, 0x10);
  EXPECT_EQ(brightness.code, OperationStatus::ok) << brightness.message;
}

}  // namespace
}  // namespace zorvane::display
