/*
 * Exercises serveDdcRequests, the worker's line-based request loop, by writing a whole request
 * script into an in-memory pipe, closing its writer, and collecting the reply lines from a second
 * pipe. A fake monitor backend stands behind the loop and records each call, so tests can check
 * replies and also how often the loop enumerated and which backend calls each request reached.
 * Error replies take the form "ERR", a status number, a native code, then the message in hex.
 */
#include "display/src/ddc_worker/worker_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "display/src/ddc_worker/line_protocol.h"
#include "tests/support/display/fake_monitor_backend.h"
#include "tests/support/process/memory_pipe.h"

namespace zorvane::core::ddc_ipc {
namespace {

using display::OperationStatus;

constexpr const char* kA = "aaaaaaaaaaaaaaaa";
constexpr const char* kB = "bbbbbbbbbbbbbbbb";
// The reply to a lookup miss: status 6 with native code 0, whatever the request was.
const std::string kNotFound =
    "ERR 6 0 6d6f6e69746f72206e6f7420666f756e6420696e2044444320776f726b6572";
// The reply to anything that is not a known command, blank and whitespace-only lines included.
const std::string kUnknown = "ERR 9 0 " + toHex("unknown command");

// Runs the loop to its end over the given input and returns its reply lines.
struct Served {
  int exitCode = -1;
  std::vector<std::string> replies;
};
// The writer is closed before the loop starts, so reaching the end of the script ends the loop.
// With outputClosed the reply pipe's reader is closed first, so every reply write fails.
Served serve(const std::string& input, test::FakeMonitorBackend& backend, bool outputClosed = false) {
  auto in = std::make_shared<test::MemoryPipe>();
  auto out = std::make_shared<test::MemoryPipe>();
  (void)in->write(input.data(), input.size());
  in->closeWriter();
  if (outputClosed) out->closeReader();
  test::PipeReadEnd reader(in);
  test::PipeWriteEnd writer(out);
  Served run;
  run.exitCode = serveDdcRequests(reader, writer, backend);
  // Replies are split on line feeds; a reply the loop could not write never shows up here.
  std::istringstream lines(out->unread());
  for (std::string line; std::getline(lines, line);) run.replies.push_back(line);
  return run;
}

TEST(DdcWorkerLoop, AnswersEachCommandAndEndsOnQuit) {
  test::FakeMonitorBackend backend;
  backend.addMonitor(kA, "(vcp(60))");
  backend.setRegister(kA, 0x60, 15);
  // Register numbers are decimal, so 96 is VCP 0x60. The READ after QUIT is never served, so ten
  // requests get nine replies.
  const std::string input = std::string("ENUM\n") + "READ " + kA + " 96\n" + "WRITE " + kA + " 96 17\n" +
                            "READ " + kA + " 96\n" + "CAPS " + kA + "\n" + "FOO\n" + "\n" + "  \t \n" +
                            "QUIT please\n" + "READ " + kA + " 96\n";
  const Served run = serve(input, backend);
  EXPECT_EQ(run.exitCode, 0);
  // READ answers with the current value, then 100 and 0. Trailing text after QUIT is tolerated.
  EXPECT_EQ(run.replies, (std::vector<std::string>{"OK", "OK 15 100 0", "OK", "OK 17 100 0",
                                                   "OK " + toHex("(vcp(60))"), kUnknown, kUnknown, kUnknown,
                                                   "OK"}));
  EXPECT_EQ(backend.getRegister(kA, 0x60), 17);
}

TEST(DdcWorkerLoop, EndOfInputWithoutQuitEndsCleanly) {
  test::FakeMonitorBackend backend;
  // The unterminated last line is still served when input ends.
  const Served run = serve("ENUM\nENUM", backend);  // the last line has no line feed
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.replies, (std::vector<std::string>{"OK", "OK"}));
  EXPECT_EQ(serve("", backend).replies.size(), 0u);
}

TEST(DdcWorkerLoop, AReplyThatCannotBeWrittenIsDroppedAndTheLoopReadsOn) {
  test::FakeMonitorBackend backend;
  backend.addMonitor(kA);
  // The reply pipe is closed, yet both writes reach the backend and the second value sticks.
  const Served run = serve(std::string("WRITE ") + kA + " 16 40\nWRITE " + kA + " 16 41\n", backend, true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(backend.getRegister(kA, 0x10), 41);
}

TEST(DdcWorkerLoop, UnknownKeysRebuildOnceThenFailWithCodeSix) {
  // Covers an unknown key for READ and for CAPS, no key at all, and an empty key between two
  // spaces. A fresh backend per request keeps the call counts at zero to start.
  for (const std::string request : {"READ cccccccccccccccc 96", "CAPS cccccccccccccccc", "READ", "READ  96"}) {
    SCOPED_TRACE(request);
    test::FakeMonitorBackend fresh;
    fresh.addMonitor(kA);
    const Served run = serve(request + "\n", fresh);
    EXPECT_EQ(run.replies, (std::vector<std::string>{kNotFound}));
    // One at start, one for the miss.
    EXPECT_EQ(fresh.count("enum"), 2);
    // A miss never reaches a monitor call.
    EXPECT_EQ(fresh.count("read") + fresh.count("caps"), 0);
  }
}

TEST(DdcWorkerLoop, AMonitorThatAppearedSinceTheLastEnumerationIsFoundAfterOneRebuild) {
  // The loop enumerates at start, before the monitor is plugged in: the
  // backend learns of it only on the rebuild a lookup miss triggers.
  class LateBackend final : public display::IMonitorBackend {
   public:
    test::FakeMonitorBackend inner;
    int enumerations = 0;
    std::string backendName() const override { return "late"; }
    std::string platformName() const override { return "test"; }
    std::vector<display::MonitorInfo> enumerateMonitors() override {
      // kB exists only from the second enumeration on, which is the rebuild triggered by the first
      // READ's miss.
      if (++enumerations == 2) {
        inner.addMonitor(kB);
        inner.setRegister(kB, 0x60, 3);
      }
      return inner.enumerateMonitors();
    }
    display::CapabilitiesResult readCapabilitiesString(const display::MonitorInfo& m) override {
      return inner.readCapabilitiesString(m);
    }
    display::VcpResult readVcp(const display::MonitorInfo& m, uint8_t c) override { return inner.readVcp(m, c); }
    display::OperationResult writeVcp(const display::MonitorInfo& m, uint8_t c, uint16_t v) override {
      return inner.writeVcp(m, c, v);
    }
    std::vector<std::string> knownLimitations() const override { return {}; }
  } backend;
  auto in = std::make_shared<test::MemoryPipe>();
  auto out = std::make_shared<test::MemoryPipe>();
  const std::string input = std::string("READ ") + kB + " 96\nREAD " + kB + " 96\n";
  (void)in->write(input.data(), input.size());
  in->closeWriter();
  test::PipeReadEnd reader(in);
  test::PipeWriteEnd writer(out);
  EXPECT_EQ(serveDdcRequests(reader, writer, backend), 0);
  // Both reads are answered with the value 3, so the first read succeeded after its rebuild.
  EXPECT_EQ(out->unread(), "OK 3 100 0\nOK 3 100 0\n");
  EXPECT_EQ(backend.enumerations, 2);  // the second read found it without another
}

TEST(DdcWorkerLoop, WriteAlwaysEnumeratesFirst) {
  test::FakeMonitorBackend backend;
  backend.addMonitor(kA);
  const Served run = serve(std::string("WRITE ") + kA + " 96 1\nWRITE " + kA + " 96 2\nWRITE " + kB + " 96 3\n",
                        backend);
  EXPECT_EQ(run.replies, (std::vector<std::string>{"OK", "OK", kNotFound}));
  // Start, then one per write and none more for the unknown key.
  EXPECT_EQ(backend.count("enum"), 4);
  // The last journal entry is an enumeration, so the write to the unknown kB stopped at lookup and
  // never called writeVcp.
  EXPECT_EQ(backend.journal().back(), "enum");
}

TEST(DdcWorkerLoop, MonitorsWithoutAKeyAreUnreachableAndALaterDuplicateWins) {
  test::FakeMonitorBackend backend;
  backend.addMonitor("");
  backend.addMonitor(kA);
  backend.addMonitor(kA);
  // "READ  16" carries an empty key, which must not match the keyless monitor.
  const Served run = serve(std::string("WRITE ") + kA + " 16 9\nREAD  16\n", backend);
  EXPECT_EQ(run.replies, (std::vector<std::string>{"OK", kNotFound}));
  // The write went to the later monitor with the key, and the keyless one was
  // never called.
  EXPECT_EQ(backend.count("write"), 1);
  EXPECT_EQ(backend.count("read"), 0);
  EXPECT_EQ(backend.lastMonitorId(), "fake:2");
}

TEST(DdcWorkerLoop, MonitorFailuresAreAnsweredWithTheirStatus) {
  test::FakeMonitorBackend backend;
  backend.addMonitor(kA);
  // Every backend call now fails with this status, and READ and CAPS both pass it through as
  // status 3 with native code 0.
  backend.failCallsWith(display::makeDdcStatus(OperationStatus::timedOut, "Get VCP did not complete within 2 s"));
  const Served run = serve(std::string("READ ") + kA + " 96\nCAPS " + kA + "\n", backend);
  const std::string timedOut = "ERR 3 0 " + toHex("Get VCP did not complete within 2 s");
  EXPECT_EQ(run.replies, (std::vector<std::string>{timedOut, timedOut}));
  // The native code is printed as signed 32-bit: 0xC0262584 is 3223725444, and minus 2^32 that
  // gives -1071241852.
  backend.failCallsWith(display::makeDdcStatus(OperationStatus::vcpUnsupported, "no", 0xC0262584u));
  EXPECT_EQ(serve(std::string("WRITE ") + kA + " 96 1\n", backend).replies,
            (std::vector<std::string>{"ERR 5 -1071241852 6e6f"}));
}

TEST(DdcWorkerLoop, AnOverLongRequestIsCutAndItsRestAnsweredAsAnotherRequest) {
  test::FakeMonitorBackend backend;
  // The second OK answers QUIT, which ends the loop, so the final ENUM gets no reply.
  const std::string longLine = "ENUM" + std::string(kMaxLineLength, ' ') + "QUIT\nENUM\n";
  const Served run = serve(longLine, backend);
  // "ENUM" + spaces up to the limit, then "QUIT" on its own.
  EXPECT_EQ(run.replies, (std::vector<std::string>{"OK", "OK"}));
}

}  // namespace
}  // namespace zorvane::core::ddc_ipc
