// What the platform says about this machine and this build: device identity for analytics, the
// operating-system version text for log headers, and the application's own package details.
// Qt-free; any thread.
#pragma once

#include <string>

namespace vennari::platform {

struct DeviceInfo {
    std::string computerName;
    std::string userName;
    int majorVersion = 0;
    int buildNumber = 0;
    int platformId = 0;
    std::string productName;
    std::string deviceId;
};

struct PackageInfo {
    std::string appName;
    std::string packageName;
    std::string version;
    std::string buildNumber;
    // The version as the application names itself everywhere: "0.1.0(1)", no blank.
    std::string versionWithBuild() const { return version + "(" + buildNumber + ")"; }
};

// Throws std::runtime_error when the machine's details cannot be read.
DeviceInfo readDeviceInfo();
// "windows" or "linux".
std::string operatingSystemName();
// The operating system's own version text, for example "Debian GNU/Linux 12 (bookworm) 6.1.0".
std::string operatingSystemVersion();
// This build's package details.
PackageInfo packageInfo();

}  // namespace vennari::platform
