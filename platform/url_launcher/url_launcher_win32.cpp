/*
 * Hands an address to the Windows shell, which picks the application, and reports whether one was
 * started.
 */
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/url_launcher/url_launcher.h"

namespace vennari::platform {
namespace {

// The length is passed explicitly, so no closing zero is counted; an empty text gives an empty
// string.
std::wstring toWide(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

class ShellUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override {
        if (url.find(':') == std::string::npos)
            return false;  // only absolute addresses
        auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW returns a number, not a real handle: values up to 32 are errors.
        return result > 32;
    }
};

}  // namespace

std::unique_ptr<UrlOpener> createUrlOpener() {
    return std::make_unique<ShellUrlOpener>();
}

}  // namespace vennari::platform
