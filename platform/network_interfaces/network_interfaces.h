// The machine's network interfaces with their addresses, in the order the system lists them.
// Loopback interfaces and link-local addresses are left out. Qt-free; any thread.
#pragma once

#include <string>
#include <vector>

namespace vennari::platform {

struct NetworkInterface {
    std::string name;
    std::vector<std::string> addresses;  // text form, IPv4 and IPv6
};

// Throws std::runtime_error when the list cannot be read.
std::vector<NetworkInterface> listNetworkInterfaces();

}  // namespace vennari::platform
