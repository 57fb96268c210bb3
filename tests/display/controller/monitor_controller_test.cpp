/*
 * Tests the controller's timed VCP and capabilities operations over the scripted backend and
 * counted clock, using the fixture's default settings. The checks cover three things. Only
 * transferFailed reads are retried, up to three attempts with a 120 ms pause between tries, and
 * each operation ends with a 50 ms pause that falls outside its measured duration. A staleMonitor
 * answer triggers one enumeration and a re-resolution by identity key, which later calls keep
 * using. Writes are never retried, and hexValue formatting is checked as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/display/controller/scripted_backend.h"
#include "zorvane/display/monitor_controller.h"

namespace zorvane::display {
namespace {

using test::CountedClock;
using test::ScriptedBackend;
using test::vcp;
using test::vcpOk;
using OS = OperationStatus;

using Fixture = test::ControllerFixture;

TEST(MonitorControllerReads, TransferFailuresAreRetriedWithTheirPauses) {
  Fixture f;
  f.backend.callMs = 10;
  f.backend.reads[0x60] = {vcp(OS::transferFailed), vcp(OS::transferFailed), vcpOk(0x11)};
  const VcpResult r = f.controller.readVcpTimed(test::externalMonitor(), 0x60);
  EXPECT_EQ(r.code, OS::ok);
  EXPECT_EQ(r.current, 0x11);
  EXPECT_EQ(r.attempts, 3);
  // Three 10 ms calls plus two 120 ms pauses give 270 ms.
  EXPECT_EQ(r.durationMs, 3 * 10 + 2 * 120) << "both retry pauses are inside the duration";
  EXPECT_EQ(f.clock.sleeps, (std::vector<int64_t>{120, 120, 50})) << "then the settle pause, outside it";
}

TEST(MonitorControllerReads, OnlyTransferFailuresAreRetried) {
  // Each of these statuses ends the read after one backend call.
  for (OS code : {OS::timedOut, OS::noDdcChannel, OS::vcpUnsupported, OS::refused}) {
    Fixture f;
    f.backend.reads[0x10] = {vcp(code)};
    const VcpResult r = f.controller.readVcpTimed(test::externalMonitor(), 0x10);
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(f.backend.calls.size(), 1u);
  }
  Fixture f;  // always failing: the configured number of tries, and no more
  f.backend.reads[0x10] = {vcp(OS::transferFailed)};
  EXPECT_EQ(f.controller.readVcpTimed(test::externalMonitor(), 0x10).attempts, 3);

  CountedClock clock;  // attempts below 1 count as 1; pauses of 0 do not sleep
  ScriptedBackend backend(clock);
  backend.reads[0x10] = {vcp(OS::transferFailed)};
  MonitorController once(&backend, MonitorControllerSettings{0, 0, 0, 0, 0, 0}, clock);
  EXPECT_EQ(once.readVcpTimed(test::externalMonitor(), 0x10).attempts, 1);
  EXPECT_EQ(backend.calls.size(), 1u);

  Fixture c;  // capabilities follow the same rule
  // The first capabilities answer fails with transferFailed and the second succeeds, so the result
  // reports two attempts.
  c.backend.caps = {CapabilitiesResult{OS::transferFailed, "", {}, "", 1, 0}, test::capsOk("(vcp(60))")};
  const CapabilitiesResult caps = c.controller.readCapabilitiesTimed(test::externalMonitor());
  EXPECT_EQ(caps.code, OS::ok);
  EXPECT_EQ(caps.attempts, 2);
}

// The other monitor's key differs, so only the fresh record matches; the repeated read goes to
// win:2:1 and counts as the second attempt.
TEST(MonitorControllerReads, StaleRecordIsReResolvedOnceByIdentityKey) {
  Fixture f;
  MonitorInfo fresh = test::externalMonitor("win:2:1");
  MonitorInfo other = test::externalMonitor("win:2:0");
  other.identityKey = "ffffffffffffffff";
  f.backend.monitors = {other, fresh};
  f.backend.reads[0x60] = {vcp(OS::staleMonitor), vcpOk(0x0F)};
  const VcpResult r = f.controller.readVcpTimed(test::externalMonitor("win:1:0"), 0x60);
  EXPECT_EQ(r.code, OS::ok);
  EXPECT_EQ(r.attempts, 2);
  EXPECT_EQ(f.backend.calls, (std::vector<std::string>{"read win:1:0 0x60", "enumerate", "read win:2:1 0x60"}));

  // Later calls for the old id go to the fresh record, writes included.
  f.backend.calls.clear();
  (void)f.controller.readVcpTimed(test::externalMonitor("win:1:0"), 0x10);
  (void)f.controller.writeVcpTimed(test::externalMonitor("win:1:0"), 0x60, 0x11);
  // The old id now maps straight to win:2:1, so neither call triggers another enumerate.
  EXPECT_EQ(f.backend.calls, (std::vector<std::string>{"read win:2:1 0x10", "write win:2:1 0x60=0x11"}));
}

TEST(MonitorControllerReads, StaleRecordStandsWhenTheKeyIsAmbiguousOrLocal) {
  {
    // Both enumerated records carry the default key, so there is no single match and the stale
    // result is returned after one enumerate.
    Fixture f;  // two monitors with the key
    f.backend.monitors = {test::externalMonitor("win:2:0"), test::externalMonitor("win:2:1")};
    f.backend.reads[0x60] = {vcp(OS::staleMonitor)};
    EXPECT_EQ(f.controller.readVcpTimed(test::externalMonitor(), 0x60).code, OS::staleMonitor);
    EXPECT_EQ(f.backend.calls, (std::vector<std::string>{"read win:1:0 0x60", "enumerate"}));
  }
  {
    Fixture f;  // a key made of the connection path alone cannot find the monitor again
    MonitorInfo local = test::externalMonitor();
    local.identityKind = IdentityKind::connectionPath;
    f.backend.monitors = {test::externalMonitor("win:2:0")};
    f.backend.reads[0x60] = {vcp(OS::staleMonitor)};
    EXPECT_EQ(f.controller.readVcpTimed(local, 0x60).code, OS::staleMonitor);
    // No enumerate is issued for a connectionPath identity.
    EXPECT_EQ(f.backend.calls, (std::vector<std::string>{"read win:1:0 0x60"}));
  }
}

// A failed write makes one backend call; its 30 ms duration equals that call alone, and only the
// 50 ms settle pause is slept.
TEST(MonitorControllerWrites, NeverRetriedAndTimed) {
  Fixture f;
  f.backend.callMs = 30;
  OperationResult failed;
  failed.code = OS::transferFailed;
  failed.attempts = 1;
  f.backend.writes = {failed};
  const OperationResult r = f.controller.writeVcpTimed(test::externalMonitor(), 0x60, 0x11);
  EXPECT_EQ(r.code, OS::transferFailed);
  EXPECT_EQ(r.attempts, 1);
  EXPECT_EQ(r.durationMs, 30);
  EXPECT_EQ(f.backend.calls.size(), 1u);
  EXPECT_EQ(f.clock.sleeps, (std::vector<int64_t>{50}));
}

// Hex output is uppercase with at least two digits, and is otherwise unpadded: 0x0111 becomes
// "0x111".
TEST(MonitorControllerText, HexValues) {
  EXPECT_EQ(hexValue(0x0F), "0x0F");
  EXPECT_EQ(hexValue(0x0111), "0x111");
  EXPECT_EQ(hexValue(0xFFFF), "0xFFFF");
}

}  // namespace
}  // namespace zorvane::display
