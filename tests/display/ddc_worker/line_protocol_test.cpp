/*
 * Tests the DDC worker's text line protocol: how requests are built and parsed, how replies are
 * built and read back into status, register and capabilities results, and the hex and monitor-key
 * rules both sides use. A request is one line holding a command word, a monitor key and decimal
 * numbers. A reply starts with OK or with another word, and failure replies carry a status number,
 * a system error and a hex-encoded message. The parsers take malformed lines: missing or
 * unreadable fields become 0 or empty, and a reply that is not OK is read as a failure status.
 */
#include "display/src/ddc_worker/line_protocol.h"

#include <gtest/gtest.h>

namespace zorvane::core::ddc_ipc {
namespace {

using display::OperationStatus;

// The worker's not-found message as toHex encodes it, reused as an expected reply payload.
constexpr const char* kNotFoundHex = "6d6f6e69746f72206e6f7420666f756e6420696e2044444320776f726b6572";

TEST(DdcLineProtocol, RequestLines) {
  // Numbers go out in decimal, so 0x60 is written as 96 and 0x0F as 15, and each line ends in a
  // newline.
  EXPECT_EQ(enumRequest(), "ENUM\n");
  EXPECT_EQ(capsRequest("0123456789abcdef"), "CAPS 0123456789abcdef\n");
  EXPECT_EQ(readRequest("0123456789abcdef", 0x60), "READ 0123456789abcdef 96\n");
  EXPECT_EQ(writeRequest("0123456789abcdef", 0x60, 0x0F), "WRITE 0123456789abcdef 96 15\n");
  // The largest code and value pass unchanged at the byte and 16-bit limits.
  EXPECT_EQ(writeRequest("0123456789abcdef", 255, 65535), "WRITE 0123456789abcdef 255 65535\n");
  EXPECT_EQ(quitRequest(), "QUIT\n");
}

TEST(DdcLineProtocol, RequestsAsTheWorkerReadsThem) {
  struct Case {
    const char* line;
    const char* command;
    const char* key;
    uint8_t code;
    uint16_t value;
  } cases[] = {
      {"READ 0123456789abcdef 96", "READ", "0123456789abcdef", 96, 0},
      {"WRITE k 96 17", "WRITE", "k", 96, 17},
      {"  WRITE\tk   352  70000 extra", "WRITE", "k", 96, 4464},  // low 8 and 16 bits
      {"READ k", "READ", "k", 0, 0},                              // a missing number is 0
      {"READ", "READ", "", 0, 0},                                 // a missing key is empty
      {"WRITE k x 5", "WRITE", "k", 0, 0},                        // unreadable: 0, and the rest too
      {"QUIT now", "QUIT", "", 0, 0},
      {"read k 1", "read", "", 0, 0},  // commands are case-sensitive
      {"   ", "", "", 0, 0},
      {"", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Fields are split on spaces and tabs. Out-of-range numbers keep their low bits, so 352 - 256
    // = 96 for the code and 70000 - 65536 = 4464 for the value. QUIT and the lower-case read come
    // back with no key or numbers, so only READ and WRITE take fields.
    const Request r = parseRequest(c.line);
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.vcpCode, c.code);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(DdcLineProtocol, ReplyLines) {
  EXPECT_EQ(okReply(), "OK\n");
  // A read reply is the current value, the maximum and the momentary flag as 0 or 1.
  EXPECT_EQ(readReply(15, 100, false), "OK 15 100 0\n");
  EXPECT_EQ(readReply(65535, 0, true), "OK 65535 0 1\n");
  EXPECT_EQ(capsReply("(vcp(60))"), "OK 287663702836302929\n");
  // An empty capabilities string still leaves the space after OK.
  EXPECT_EQ(capsReply(""), "OK \n");
  // An error reply is ERR, the status number (6 here), the system error and the hex message.
  EXPECT_EQ(errorReply(display::makeDdcStatus(OperationStatus::staleMonitor, "monitor not found in DDC worker", 0)),
            std::string("ERR 6 0 ") + kNotFoundHex + "\n");
  // The system error as a signed 32-bit number; none is written as 0.
  EXPECT_EQ(errorReply(display::makeDdcStatus(OperationStatus::vcpUnsupported, "x", 0xC0262584u)),
            "ERR 5 -1071241852 78\n");
  // An empty message leaves an empty hex field after the final space.
  EXPECT_EQ(errorReply(display::makeDdcStatus(OperationStatus::timedOut, "")), "ERR 3 0 \n");
}

TEST(DdcLineProtocol, HexIsLowerCaseAndDecodesTolerantly) {
  // Each byte becomes two lower-case digits, zero bytes included; decoding accepts either case.
  EXPECT_EQ(toHex(std::string("\x00\x7f\x80\xff", 4)), "007f80ff");
  EXPECT_EQ(toHex("monitor not found in DDC worker"), kNotFoundHex);
  EXPECT_EQ(fromHex("007F80fF"), std::string("\x00\x7f\x80\xff", 4));
  EXPECT_EQ(fromHex("41424"), "AB");     // a final odd digit is dropped
  EXPECT_EQ(fromHex("4142zz43"), "AB");  // stops at the first pair that is not hex
  EXPECT_EQ(fromHex("4g41"), "");
  EXPECT_EQ(fromHex(""), "");
}

TEST(DdcLineProtocol, ReadReplies) {
  struct Case {
    const char* line;
    OperationStatus code;
    uint16_t current, maximum;
    bool momentary;
  } cases[] = {
      {"OK 15 100 0", OperationStatus::ok, 15, 100, false},
      {"OK 70000 5 2", OperationStatus::ok, 4464, 5, true},
      {"OK 7", OperationStatus::ok, 7, 0, false},
      {"OK", OperationStatus::ok, 0, 0, false},
      {"ERR 3 0 ", OperationStatus::timedOut, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The code passed in is copied into the result, with one attempt and zero duration. A
    // momentary field of 2 reads as true, like 1, and 70000 becomes 4464.
    const display::VcpResult r = parseReadReply(c.line, 0x60);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.current, c.current);
    EXPECT_EQ(r.maximum, c.maximum);
    EXPECT_EQ(r.momentary, c.momentary);
    EXPECT_EQ(r.vcpCode, 0x60);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(r.durationMs, 0);
    if (c.code == OperationStatus::ok) {
      EXPECT_EQ(r.message, "");
      EXPECT_FALSE(r.systemError.has_value());
    }
  }
}

TEST(DdcLineProtocol, FailureRepliesNeverReadAsSuccess) {
  struct Case {
    const char* line;
    OperationStatus code;
    uint32_t systemError;
    const char* message;
  } cases[] = {
      {"ERR 6 0 6d6f6e69746f72206e6f7420666f756e6420696e2044444320776f726b6572", OperationStatus::staleMonitor, 0,
       "monitor not found in DDC worker"},
      {"ERR 5 -1071241852 78", OperationStatus::vcpUnsupported, 0xC0262584u, "x"},
      {"ERR 5 3223725444 78", OperationStatus::vcpUnsupported, 0xC0262584u, "x"},  // the unsigned form too
      {"ERR 4 0 ", OperationStatus::transferFailed, 0, ""},
      {"BUSY", OperationStatus::transferFailed, 0, ""},
      {"ERR", OperationStatus::transferFailed, 0, ""},
      {"ERR 2", OperationStatus::noDdcChannel, 0, ""},
      {"NOPE 9 12 41", OperationStatus::invalidRequest, 12, "A"},  // any word but OK is a failure
      {"ok 1 2 3", OperationStatus::unavailableInSession, 2, ""},  // OK is case-sensitive
      // A failure reply that claims success, or a code no status has, is a
      // transfer failure rather than a success or an unknown status.
      {"ERR 0 0 41", OperationStatus::transferFailed, 0, "A"},
      {"ERR 7 0 41", OperationStatus::transferFailed, 0, "A"},
      {"ERR -3 0 41", OperationStatus::transferFailed, 0, "A"},
      {"ERR 99999999999999999999 0 41", OperationStatus::transferFailed, 0, ""},
      {"ERR abc 5 41", OperationStatus::transferFailed, 0, ""},
      {"ERR 8 0 4142zz", OperationStatus::refused, 0, "AB"},
  };
  // The first word only tells OK apart from a failure, so NOPE and lower-case ok still give their
  // status numbers (9 and 1) and system errors. A status of 0, 7, a negative number, an
  // overflowing number or a non-numeric word becomes transferFailed. When the status number cannot
  // be read, the system error and message stay 0 and empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const display::DdcStatus s = parseErrorReply(c.line);
    EXPECT_EQ(s.code, c.code);
    // A parsed failure always carries a system error, 0 when none was given or readable.
    ASSERT_TRUE(s.systemError.has_value());
    EXPECT_EQ(*s.systemError, c.systemError);
    EXPECT_EQ(s.message, c.message);
    // The same status through each reply reader.
    const display::VcpResult read = parseReadReply(c.line, 1);
    EXPECT_EQ(read.code, c.code);
    EXPECT_EQ(read.systemError, s.systemError);
    const display::OperationResult write = parseWriteReply(c.line);
    EXPECT_EQ(write.code, c.code);
    EXPECT_EQ(write.message, c.message);
    const display::CapabilitiesResult caps = parseCapsReply(c.line);
    EXPECT_EQ(caps.code, c.code);
    EXPECT_EQ(caps.capabilities, "");
  }
}

TEST(DdcLineProtocol, CapsAndWriteReplies) {
  const std::string caps = "(prot(monitor)type(lcd)vcp(10 60(0F 11 12)))";
  // A hex capabilities payload round-trips exactly.
  EXPECT_EQ(parseCapsReply("OK " + toHex(caps)).capabilities, caps);
  EXPECT_EQ(parseCapsReply("OK").capabilities, "");
  // A damaged payload still parses with code ok and keeps whatever decoded before the break.
  EXPECT_EQ(parseCapsReply("OK 28767").capabilities, "(v");  // odd length: last digit dropped
  EXPECT_EQ(parseCapsReply("OK 2876zz63").capabilities, "(v");
  EXPECT_EQ(parseCapsReply("OK 2876").code, OperationStatus::ok);
  const display::OperationResult write = parseWriteReply("OK");
  EXPECT_EQ(write.code, OperationStatus::ok);
  EXPECT_FALSE(write.systemError.has_value());
  EXPECT_EQ(write.attempts, 1);
}

TEST(DdcLineProtocol, MonitorKeysAreSixteenLowerCaseHexDigits) {
  // The key goes into request lines between spaces, so exactly sixteen lower-case hex digits are
  // required. A space, newline, upper-case digit or wrong length could otherwise add fields or a
  // second command.
  EXPECT_TRUE(isMonitorKey("0123456789abcdef"));
  for (const char* bad : {"", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF", "0123456789abcdeg",
                          "0123456789abcd f", "0123456789abc\nQUIT", "01234567 89abcdef"}) {
    EXPECT_FALSE(isMonitorKey(bad)) << bad;
  }
}

}  // namespace
}  // namespace zorvane::core::ddc_ipc
