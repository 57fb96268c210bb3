// The rule for which remote addresses the link talks to: loopback, link-local
// and the private ranges, judged on the address text alone.

#include "zorvane/core/asio.h"

#include <array>
#include <string>

#include "core/src/text/ascii.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {
namespace {

bool isPrivateV4(const asio::ip::address_v4::bytes_type& b) {
  if (b[0] == 10 || b[0] == 127) return true;
  if (b[0] == 172 && b[1] >= 16 && b[1] <= 31) return true;
  if (b[0] == 192 && b[1] == 168) return true;
  if (b[0] == 169 && b[1] == 254) return true;
  return false;
}

// Windows' address parser, which Asio uses there, also reads texts that are
// not an address of their own: "10.0.0.1:47803" with a port, the short forms
// "10.0.0" and "10.1", "[fe80::1]:80". Only the plain forms count, on every
// system: hex digits, colons and dots, then an optional zone after "%".
bool plainAddressCharacters(const std::string& text) {
  for (char c : text) {
    if (c == '%') return true;
    if (hexDigitValue(c) < 0 && c != ':' && c != '.') return false;
  }
  return true;
}

}  // namespace

bool isPrivateAddress(const std::string& addressText) {
  if (!plainAddressCharacters(addressText)) return false;
  std::error_code ec;
  // make_address_v6 accepts a zone suffix such as %12.
  asio::ip::address_v6 v6 = asio::ip::make_address_v6(addressText, ec);
  if (!ec) {
    if (v6.is_loopback()) return true;
    const asio::ip::address_v6::bytes_type b = v6.to_bytes();
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // fe80::/10
    if (b[0] == 0xFC || b[0] == 0xFD) return true;           // fc00::/7
    if (v6.is_v4_mapped()) {
      return isPrivateV4(asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_bytes());
    }
    return false;
  }
  asio::ip::address_v4 v4 = asio::ip::make_address_v4(addressText, ec);
  // Four decimal parts without leading zeros: exactly what it prints back.
  if (!ec && v4.to_string() == addressText) return isPrivateV4(v4.to_bytes());
  return false;
}

}  // namespace zorvane::core
