/*
 * Reads the device, system and package details through the platform's functions and holds them
 * against the machine and the build, with the computer name compared to the system's own answer
 * only off Windows.
 */
#include <gtest/gtest.h>

#include "platform/device_info/device_info.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

TEST(DeviceInfoTest, MachineAndBuildDetails) {
    const auto info = vennari::platform::readDeviceInfo();
    EXPECT_FALSE(info.computerName.empty());
    EXPECT_FALSE(info.userName.empty());
    EXPECT_GT(info.majorVersion, 0);
    EXPECT_FALSE(vennari::platform::operatingSystemVersion().empty());
#if !defined(_WIN32)
    // The last byte stays zero, so a name that fills the buffer still ends.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(info.computerName, host);
    EXPECT_EQ(vennari::platform::operatingSystemName(), "linux");
#else
    EXPECT_EQ(vennari::platform::operatingSystemName(), "windows");
#endif
    const auto package = vennari::platform::packageInfo();
    EXPECT_EQ(package.appName, "Vennari");
    EXPECT_EQ(package.version, VENNARI_EXPECTED_VERSION);
    EXPECT_FALSE(package.buildNumber.empty());
}

}  // namespace
