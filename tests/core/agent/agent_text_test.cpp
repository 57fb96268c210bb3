/*
 * Runs tables of text through the agent's small parsers. Decimal prefixes read like atoi but
 * refuse values outside int32. Manual peer entries split into host and port. Receiver addresses
 * are cut down to a host. Stream-deck key texts become scene bindings.
 */
#include "core/src/agent/agent_text.h"

#include <gtest/gtest.h>

namespace zorvane::core::agent {
namespace {

// Leading whitespace and a sign are accepted, and parsing stops at the first non-digit. Text with
// no digits gives 0. Only a value outside the int32 range, such as 2147483648, gives nullopt.
TEST(AgentText, DecimalPrefixReadsAsAtoiAndRefusesWhatOverflows) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"47803", 47803},         {"  +47803", 47803},   {"\t-1", -1},
      {"47803x", 47803},        {"abc", 0},            {"", 0},
      {"-", 0},                 {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decimalPrefix(c.text), c.value) << '"' << c.text << '"';
  }
}

// The port is the decimalPrefix of the text after the last colon, kept to 16 bits: 70000 gives
// 4464 (70000 − 65536) and −1 gives 65535. Brackets stay in the host. An entry with no colon, or
// with a port that overflows int32, is not dialled.
TEST(AgentText, ManualPeerSplitsAtTheLastColon) {
  struct Case {
    const char* entry;
    bool dialled;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"::1:47803", true, "::1", 47803},
      {"192.168.1.20:47803", true, "192.168.1.20", 47803},
      {"[fe80::1]:9", true, "[fe80::1]", 9},
      {"h:abc", true, "h", 0},
      {"h:70000", true, "h", 4464},  // low 16 bits
      {"h:-1", true, "h", 65535},
      {"h: 12", true, "h", 12},
      {"host", false, "", 0},
      {"", false, "", 0},
      {"h:123456789012345678901234567890", false, "", 0},
  };
  for (const Case& c : cases) {
    const std::optional<ManualPeer> peer = parseManualPeer(c.entry);
    ASSERT_EQ(peer.has_value(), c.dialled) << c.entry;
    if (!peer) continue;
    EXPECT_EQ(peer->host, c.host) << c.entry;
    EXPECT_EQ(peer->port, c.port) << c.entry;
  }
}

TEST(AgentText, ReceiverHostDropsPortMappedPrefixAndBrackets) {
  struct Case {
    const char* address;
    const char* host;
  };
  const Case cases[] = {
      {"::ffff:1.2.3.4:5", "1.2.3.4"},
      {"[fe80::1]:5", "fe80::1"},
      {"fe80::1:5", "fe80::1"},
      {"127.0.0.1:47803", "127.0.0.1"},
      {"host", "host"},
      {"[]:1", ""},
      {"::ffff:", "::ffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(receiverHost(c.address), c.host) << c.address;
}

// The serial is everything between "deck:" and the last colon, so it may hold colons itself; "*"
// and an empty serial both give "". The key index is the decimalPrefix of the last part, so no
// digits gives key 0 and an overflow refuses the binding. The action is always "scene:" plus the
// scene id passed in.
TEST(AgentText, DeckKeyTexts) {
  struct Case {
    const char* key;
    bool bound;
    const char* serial;
    int index;
  };
  const Case cases[] = {
      {"deck:*:3", true, "", 3},
      {"deck:a:b:4", true, "a:b", 4},
      {"deck:AL12:x", true, "AL12", 0},  // no digits: key 0
      {"deck::7", true, "", 7},
      {"deck:x", false, "", 0},          // only the prefix's colon
      {"deck:", false, "", 0},
      {"dek:a:1", false, "", 0},
      {"", false, "", 0},
      {"deck:a:99999999999999999999", false, "", 0},
  };
  for (const Case& c : cases) {
    const std::optional<StreamDeckBinding> binding = parseDeckKey(c.key, "s1");
    ASSERT_EQ(binding.has_value(), c.bound) << c.key;
    if (!binding) continue;
    EXPECT_EQ(binding->serial, c.serial) << c.key;
    EXPECT_EQ(binding->key, c.index) << c.key;
    EXPECT_EQ(binding->action, "scene:s1");
  }
}

}  // namespace
}  // namespace zorvane::core::agent
