#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/device_info/device_info.h"

namespace vennari::platform {
namespace {

std::string firstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// PRETTY_NAME of /etc/os-release, unquoted.
std::string distributionName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "Linux";
}

}  // namespace

DeviceInfo readDeviceInfo() {
    utsname names{};
    if (::uname(&names) != 0)
        throw std::runtime_error("uname failed");
    DeviceInfo info;
    info.computerName = names.nodename;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) {
        info.userName = entry->pw_name;
    } else if (const char* user = std::getenv("USER")) {
        info.userName = user;
    }
    // Kernel release "6.1.0-18-amd64": major 6, the second number stands in for the build.
    std::string release = names.release;
    info.majorVersion = std::atoi(release.c_str());
    auto dot = release.find('.');
    info.buildNumber = dot == std::string::npos ? 0 : std::atoi(release.c_str() + dot + 1);
    info.productName = distributionName();
    info.deviceId = firstLine("/etc/machine-id");
    return info;
}

std::string operatingSystemName() {
    return "linux";
}

std::string operatingSystemVersion() {
    utsname names{};
    std::string kernel = ::uname(&names) == 0 ? names.release : "";
    return distributionName() + (kernel.empty() ? "" : " " + kernel);
}

}  // namespace vennari::platform
