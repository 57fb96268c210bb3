/*
 * Parses the small texts the agent receives: numbers, manual peer entries, peer addresses and
 * stream-controller key texts. parseManualPeer and parseDeckKey take their numbers from
 * decimalPrefix, so both refuse a number beyond 32 bits and read a tail without digits as 0.
 */
#include "core/src/agent/agent_text.h"

#include <limits>

namespace zorvane::core::agent {

std::optional<int32_t> decimalPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Counted in 64 bits and stopped as soon as it leaves the 32-bit range,
  // so no digit string, however long, can overflow.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::optional<ManualPeer> parseManualPeer(std::string_view entry) {
  const std::size_t colon = entry.rfind(':');
  if (entry.empty() || colon == std::string_view::npos) return std::nullopt;
  const std::optional<int32_t> port = decimalPrefix(entry.substr(colon + 1));
  if (!port) return std::nullopt;
  // The port goes through uint32 to uint16: "h:70000" gives port 4464 and "h:-1" gives 65535;
  // ":80" gives an empty host.
  return ManualPeer{std::string(entry.substr(0, colon)), static_cast<uint16_t>(static_cast<uint32_t>(*port))};
}

std::string receiverHost(std::string_view address) {
  std::string_view host = address;
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  if (host.size() >= 7 && host.substr(0, 7) == "::ffff:") host.remove_prefix(7);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

std::optional<StreamDeckBinding> parseDeckKey(std::string_view keyText, const std::string& sceneId) {
  if (keyText.size() <= 4 || keyText.substr(0, 5) != "deck:") return std::nullopt;
  const std::size_t first = keyText.find(':');
  const std::size_t last = keyText.rfind(':');
  if (first == last) return std::nullopt;
  const std::optional<int32_t> key = decimalPrefix(keyText.substr(last + 1));
  if (!key) return std::nullopt;
  StreamDeckBinding binding;
  // For "deck:A1:3", first is 4 and last is 7, so the serial is "A1"; a serial can itself hold
  // colons.
  binding.serial = std::string(keyText.substr(first + 1, last - first - 1));
  if (binding.serial == "*") binding.serial.clear();
  binding.key = *key;
  binding.action = "scene:" + sceneId;
  return binding;
}

}  // namespace zorvane::core::agent
