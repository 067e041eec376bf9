#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include "platform/network_interfaces/network_interfaces.h"

namespace {

TEST(NetworkInterfacesTest, NoLoopbackAndEveryAddressParses) {
    const auto interfaces = vennari::platform::listNetworkInterfaces();
    for (const auto& entry : interfaces) {
        EXPECT_FALSE(entry.name.empty());
        for (const auto& address : entry.addresses) {
            EXPECT_NE(address, "127.0.0.1");
            EXPECT_NE(address, "::1");
            unsigned char buffer[16];
            const bool parses = inet_pton(AF_INET, address.c_str(), buffer) == 1 ||
                                inet_pton(AF_INET6, address.c_str(), buffer) == 1;
            EXPECT_TRUE(parses) << address;
        }
    }
}

}  // namespace
