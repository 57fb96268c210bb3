#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// winsock2.h before iphlpapi.h, or windows.h drags in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "core/src/discovery/network_adapters.h"

namespace zorvane::core {

namespace {

std::u16string wideToUnits(const wchar_t* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (; *text != L'\0'; ++text) out += static_cast<char16_t>(*text);
  return out;
}

class SystemAdapterList final : public INetworkAdapterPort {
 public:
  Result<std::vector<RawAdapter>> list() override;
};

}  // namespace

std::unique_ptr<INetworkAdapterPort> makeNetworkAdapterPort() { return std::make_unique<SystemAdapterList>(); }

Result<std::vector<RawAdapter>> SystemAdapterList::list() {
  std::vector<RawAdapter> adapters;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // Whole 8-byte words, so the first IP_ADAPTER_ADDRESSES is aligned.
  ULONG size = 16384;
  std::vector<unsigned long long> buffer(size / sizeof(unsigned long long));
  auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  ULONG rc = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr, first, &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    // The list grew past 16 KiB; ask once more with the size the system names.
    buffer.assign(size / sizeof(unsigned long long) + 1, 0);
    size = static_cast<ULONG>(buffer.size() * sizeof(unsigned long long));
    first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    rc = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr, first, &size);
  }
  if (rc == ERROR_NO_DATA) {  // no adapter with an IPv4 address
    return adapters;
  }
  if (rc != NO_ERROR) {
    return fail("GetAdaptersAddresses failed: " + std::to_string(rc));
  }

  for (const IP_ADAPTER_ADDRESSES* a = first; a != nullptr; a = a->Next) {
    RawAdapter& adapter = adapters.emplace_back();
    adapter.name = wideToUnits(a->FriendlyName);
    adapter.description = wideToUnits(a->Description);
    adapter.up = a->OperStatus == IfOperStatusUp;
    adapter.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const SOCKADDR* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      sockaddr_in address{};
      std::memcpy(&address, sa, sizeof address);
      adapter.ipv4.push_back({ntohl(address.sin_addr.s_addr), static_cast<int>(u->OnLinkPrefixLength)});
    }
  }
  return adapters;
}

}  // namespace zorvane::core
