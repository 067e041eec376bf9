/*
 * Walks the system's address list, which has one entry per address, and groups the IPv4 and IPv6
 * entries by interface name. An interface appears only once it has an address that is kept.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/network_interfaces/network_interfaces.h"

namespace vennari::platform {

std::vector<NetworkInterface> listNetworkInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        throw std::runtime_error(std::string("getifaddrs: ") + std::strerror(errno));
    std::vector<NetworkInterface> interfaces;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test must come before the
        // family is read.
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        int family = entry->ifa_addr->sa_family;
        if (family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                        sizeof text);
        } else if (family == AF_INET6) {
            const auto* address = &reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(address))
                continue;
            ::inet_ntop(AF_INET6, address, text, sizeof text);
        } else {
            continue;
        }
        auto it = std::find_if(
            interfaces.begin(), interfaces.end(),
            [&](const NetworkInterface& known) { return known.name == entry->ifa_name; });
        // insert returns an iterator to the new element, needed because growing the vector
        // invalidates the old one. A second address of "eth0" finds the existing element and is
        // appended there.
        if (it == interfaces.end())
            it = interfaces.insert(interfaces.end(), NetworkInterface{entry->ifa_name, {}});
        it->addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return interfaces;
}

}  // namespace vennari::platform
