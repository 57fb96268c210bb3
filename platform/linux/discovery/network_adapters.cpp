/*
 * Lists the machine's network interfaces by walking the getifaddrs list and folding every entry
 * with the same interface name into one adapter record, which carries up and loopback flags and
 * its IPv4 addresses with prefix lengths. Each list() call takes a fresh snapshot.
 */
#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/src/discovery/network_adapters.h"

namespace zorvane::core {
namespace {

class SystemAdapterList final : public INetworkAdapterPort {
 public:
  Result<std::vector<RawAdapter>> list() override;
};

}  // namespace

std::unique_ptr<INetworkAdapterPort> makeNetworkAdapterPort() { return std::make_unique<SystemAdapterList>(); }

Result<std::vector<RawAdapter>> SystemAdapterList::list() {
  std::vector<RawAdapter> adapters;
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) {
    const int code = errno;
    // errno is read at once, before the string building can change it.
    return fail("getifaddrs failed: " + std::string(std::strerror(code)) + " (" + std::to_string(code) + ")");
  }
  // Frees the whole list when list() returns.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(raw, ::freeifaddrs);

  // getifaddrs gives one entry per interface and address; the adapter is the
  // interface name (an address label such as "eth0:1" counts as its own).
  for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    std::u16string name;
    // Each byte is widened on its own, so a non-ASCII name gives one char16_t per UTF-8 byte, not
    // decoded characters.
    for (const char* c = entry->ifa_name; *c != '\0'; ++c) name += static_cast<char16_t>(static_cast<unsigned char>(*c));

    RawAdapter* adapter = nullptr;
    // getifaddrs repeats a name for each of its addresses (say an AF_PACKET entry, then an AF_INET
    // one for "eth0"); both land in this one record.
    for (RawAdapter& known : adapters) {
      if (known.name == name) adapter = &known;
    }
    if (adapter == nullptr) {
      adapter = &adapters.emplace_back();
      adapter->name = std::move(name);
    }
    // IFF_RUNNING is Linux's operational state (carrier); IFF_UP alone is
    // only "administratively enabled".
    const unsigned flags = entry->ifa_flags;
    adapter->up = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
    adapter->loopback = (flags & IFF_LOOPBACK) != 0;

    // Entries without an IPv4 address still set the flags above, so such an interface appears with
    // an empty ipv4 list.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in address{};
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    int prefixLength = 0;
    if (entry->ifa_netmask != nullptr) {
      sockaddr_in mask{};
      std::memcpy(&mask, entry->ifa_netmask, sizeof mask);
      prefixLength = std::countl_one(ntohl(mask.sin_addr.s_addr));
    }
    adapter->ipv4.push_back({ntohl(address.sin_addr.s_addr), prefixLength});
  }
  return adapters;
}

}  // namespace zorvane::core
