#include "core/src/discovery/broadcast_targets.h"

#include <algorithm>
#include <array>

namespace zorvane::core {

std::string asciiFromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : text) out += unit < 128 ? static_cast<char>(unit) : '?';
  return out;
}

namespace {

constexpr std::array<std::string_view, 20> kVirtualNameParts = {
    "vmnet",   "vboxnet",  "docker",     "veth",    "tailscale", "wireguard", "vethernet",
    "vmware",  "virtualbox", "hyper-v",  "wsl",     "zerotier",  "loopback",  "teredo",
    "isatap",  "nordlynx", "hamachi",    "radmin",  "virtual",   "npcap"};

// Interface names of the Unix kind: the prefix alone or followed by a number
// ("utun3", "lo0", "bridge100").
constexpr std::array<std::string_view, 12> kVirtualNamePrefixes = {
    "lo", "utun", "awdl", "llw", "bridge", "anpi", "ap", "stf", "gif", "wg", "tun", "tap"};

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool isVirtualAdapterName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view part : kVirtualNameParts) {
    if (lower.find(part) != std::string::npos) return true;
  }
  const std::string_view view(lower);
  for (std::string_view prefix : kVirtualNamePrefixes) {
    if (view.substr(0, prefix.size()) == prefix && allDigits(view.substr(prefix.size()))) return true;
  }
  return false;
}

std::vector<BroadcastTarget> broadcastTargetsFrom(const std::vector<RawAdapter>& adapters) {
  std::vector<BroadcastTarget> targets;
  for (const RawAdapter& adapter : adapters) {
    if (!adapter.up || adapter.loopback) continue;
    const bool isVirtual = isVirtualAdapterName(asciiFromWide(adapter.name)) ||
                           isVirtualAdapterName(asciiFromWide(adapter.description));
    for (const RawIpv4Address& ip : adapter.ipv4) {
      if ((ip.address >> 24) == 127) continue;              // loopback
      if ((ip.address >> 16) == ((169u << 8) | 254u)) continue;  // link-local
      // /32 and /0 have no directed broadcast of their own.
      if (ip.prefixLength < 1 || ip.prefixLength > 31) continue;
      const uint32_t mask = 0xFFFFFFFFu << (32 - ip.prefixLength);
      targets.push_back({ip.address & mask, mask, ip.address | ~mask, isVirtual});
    }
  }
  return targets;
}

std::vector<BroadcastTarget> enumerateBroadcastTargets(INetworkAdapterPort& adapters) {
  Result<std::vector<RawAdapter>> list = adapters.list();
  if (!list) return {};
  return broadcastTargetsFrom(*list);
}

std::vector<uint32_t> beaconDestinations(const std::vector<BroadcastTarget>& targets) {
  std::vector<uint32_t> out;
  for (const BroadcastTarget& target : targets) {
    if (!target.isVirtual && target.broadcast != 0) out.push_back(target.broadcast);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.empty()) out.push_back(0xFFFFFFFFu);
  return out;
}

bool passesSubnetFilter(const std::vector<BroadcastTarget>& targets, uint32_t sender) {
  bool anyReal = false;
  bool onReal = false;
  bool onVirtual = false;
  for (const BroadcastTarget& target : targets) {
    const bool on = (sender & target.mask) == target.network;
    if (target.isVirtual) {
      onVirtual = onVirtual || on;
    } else {
      anyReal = true;
      onReal = onReal || on;
    }
  }
  return !(anyReal && !onReal && onVirtual);
}

}  // namespace zorvane::core
