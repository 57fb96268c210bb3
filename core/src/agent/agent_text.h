#pragma once
// The texts the agent takes apart: manual peer entries ("host:port"),
// peer addresses for the receiver handlers, and stream-controller key texts
// of scenes ("deck:<serial>:<key>").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvane/core/streamdeck.h"

namespace zorvane::core::agent {

// A decimal integer as atoi reads it (leading white space, one sign, digits
// up to the first other character, no digits gives 0), except that a value
// beyond 32 bits is refused instead of being undefined.
std::optional<int32_t> decimalPrefix(std::string_view text);

struct ManualPeer {
  std::string host;
  uint16_t port = 0;
};
// Split at the last ':', so an IPv6 address without brackets keeps its own
// colons; the port is narrowed to its low 16 bits. Nothing for an entry
// without a colon or with a port number beyond 32 bits.
std::optional<ManualPeer> parseManualPeer(std::string_view entry);

// The peer's status address ("host:port") as the host a receiver connects
// to: the port cut at the last ':', then an IPv4-mapped prefix "::ffff:" or
// the brackets of an IPv6 address dropped.
std::string receiverHost(std::string_view address);

// "deck:<serial>:<key>" split at the first and the last ':' after "deck";
// serial "*" is any stream controller. Nothing for any other text, or for a
// key number beyond 32 bits.
std::optional<StreamDeckBinding> parseDeckKey(std::string_view keyText, const std::string& sceneId);

}  // namespace zorvane::core::agent
