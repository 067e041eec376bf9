/*
 * Reads the adapter list into one buffer and turns each adapter that is not loopback into a name
 * with its IPv4 and IPv6 addresses, skipping IPv6 link-local ones.
 */
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "platform/network_interfaces/network_interfaces.h"

namespace vennari::platform {

std::vector<NetworkInterface> listNetworkInterfaces() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Preset so that the loop runs a first time.
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // When the 16384 bytes are too few, the call stores the needed size in `size` and the next
    // round grows the buffer. The list can grow in between, hence up to three rounds.
    for (int round = 0; round < 3 && result == ERROR_BUFFER_OVERFLOW; ++round) {
        buffer.resize(size);
        result = GetAdaptersAddresses(
            AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
            reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        throw std::runtime_error("GetAdaptersAddresses failed: " + std::to_string(result));
    std::vector<NetworkInterface> interfaces;
    // The entries and what they point to lie inside `buffer`, which must outlive the walk.
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        NetworkInterface entry{adapter->AdapterName ? adapter->AdapterName : "", {}};
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            sockaddr* address = unicast->Address.lpSockaddr;
            char text[INET6_ADDRSTRLEN] = {};
            if (address->sa_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(address)->sin_addr, text,
                          sizeof text);
            } else if (address->sa_family == AF_INET6) {
                const auto* v6 = &reinterpret_cast<sockaddr_in6*>(address)->sin6_addr;
                if (IN6_IS_ADDR_LINKLOCAL(v6))
                    continue;
                inet_ntop(AF_INET6, v6, text, sizeof text);
            } else {
                continue;
            }
            entry.addresses.emplace_back(text);
        }
        // An adapter left without addresses is still listed, with an empty list.
        interfaces.push_back(std::move(entry));
    }
    return interfaces;
}

}  // namespace vennari::platform
