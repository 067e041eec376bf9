#include <windows.h>
#include <shlobj.h>

#include <stdexcept>

#include "platform/app_support_dir/app_support_dir.h"

namespace vennari::platform {
namespace {

std::string toUtf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

class Win32AppSupportDir final : public AppSupportDir {
public:
    explicit Win32AppSupportDir(std::string appName) : _appName(std::move(appName)) {}

    std::string path() override {
        PWSTR roaming = nullptr;
        if (FAILED(
                SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming))) {
            CoTaskMemFree(roaming);
            throw std::runtime_error("no roaming application-data folder");
        }
        std::wstring folder =
            std::wstring(roaming) + L"\\" + std::wstring(_appName.begin(), _appName.end());
        CoTaskMemFree(roaming);
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            throw std::runtime_error("cannot create " + toUtf8(folder.c_str()));
        }
        return toUtf8(folder.c_str());
    }

private:
    std::string _appName;
};

}  // namespace

AppSupportDir& appSupportDir(const std::string& appName) {
    static Win32AppSupportDir dir(appName);
    return dir;
}

}  // namespace vennari::platform
