// Version numbers come from RtlGetVersion, which, unlike GetVersionEx, is not capped by the
// application manifest; the product name and device id from the registry.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/device_info/device_info.h"

namespace vennari::platform {
namespace {

std::string toUtf8(const std::wstring& text) {
    if (text.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* value) {
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

struct VersionNumbers {
    DWORD major = 0, minor = 0, build = 0, platformId = 0;
};

VersionNumbers versionNumbers() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    VersionNumbers numbers;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto getVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                            : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (getVersion && getVersion(&info) == 0) {
        numbers = {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId};
    }
    return numbers;
}

}  // namespace

DeviceInfo readDeviceInfo() {
    DeviceInfo info;
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerSize = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(computer, &computerSize))
        throw std::runtime_error("GetComputerNameW failed");
    info.computerName = toUtf8(computer);
    wchar_t user[257] = {};
    DWORD userSize = 257;
    if (GetUserNameW(user, &userSize))
        info.userName = toUtf8(user);
    VersionNumbers numbers = versionNumbers();
    info.majorVersion = int(numbers.major);
    info.buildNumber = int(numbers.build);
    info.platformId = int(numbers.platformId);
    info.productName = toUtf8(registryText(
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName"));
    info.deviceId =
        toUtf8(registryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\SQMClient", L"MachineId"));
    return info;
}

std::string operatingSystemName() {
    return "windows";
}

std::string operatingSystemVersion() {
    VersionNumbers numbers = versionNumbers();
    std::string product = toUtf8(registryText(
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName"));
    std::string version = std::to_string(numbers.major) + "." + std::to_string(numbers.minor) +
                          "." + std::to_string(numbers.build);
    return product.empty() ? version : "\"" + product + "\" " + version;
}

}  // namespace vennari::platform
