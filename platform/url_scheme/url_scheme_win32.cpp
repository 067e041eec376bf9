/*
 * Writes the registry entries that make Windows start this executable for vennari: links, passing
 * the link as an argument. One entry point writes through HKEY_CLASSES_ROOT, does nothing in a
 * packaged process and reports no result; the other writes under the current user's
 * Software\Classes and returns whether its writes succeeded. Both take the open command's text
 * from the same function.
 */
#include <windows.h>

#include <string>

#include "platform/url_scheme/url_scheme.h"

namespace vennari::platform {
namespace {

// Every value is REG_SZ stored with its terminating NUL counted in the size.
bool setString(HKEY key, const wchar_t* name, const std::wstring& data) {
    // A null name sets the key's default value.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          DWORD((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

HKEY createKey(const wchar_t* path, HKEY root = HKEY_CLASSES_ROOT) {
    HKEY key = nullptr;
    // Opens the key if it exists, otherwise creates it with any missing parents; the caller closes
    // the handle.
    if (RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// The running executable's full path, also when it is longer than MAX_PATH.
std::wstring executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // A truncated result returns the full buffer size, so only a smaller length is a complete
        // path. Buffers grow 260, 520, 1040 and so on to 8320 characters.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
    return {};
}

// GetCurrentPackageFullName exists from Windows 8 on; looked up so that the program also starts
// where it is missing (there is no package identity then either).
bool hasPackageIdentity() {
    using Fn = LONG(WINAPI*)(UINT32*, PWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto fn = kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(
                           GetProcAddress(kernel, "GetCurrentPackageFullName")))
                     : nullptr;
    if (!fn)
        return false;
    UINT32 length = 0;
    // With no buffer, a packaged process gets this error because its name needs room; an
    // unpackaged one gets a different error.
    return fn(&length, nullptr) == ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

std::wstring urlProtocolCommand(const std::wstring& executable) {
    // The quotes keep a path with spaces as one argument: C:\My Apps\v.exe becomes "C:\My
    // Apps\v.exe" "%1", where the shell puts the link for %1.
    return L"\"" + executable + L"\" \"%1\"";
}

void registerUrlProtocol() {
    if (hasPackageIdentity())
        return;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (HKEY key = createKey(L"vennari")) {
        setString(key, nullptr, L"URL:Vennari Protocol");
        setString(key, L"URL Protocol", L"");
        RegCloseKey(key);
    }
    if (HKEY key = createKey(L"vennari\\shell\\open\\command")) {
        setString(key, nullptr, urlProtocolCommand(path));
        RegCloseKey(key);
    }
}

bool registerUrlSchemeForUser() {
    const std::wstring executable = executablePath();
    if (executable.empty())
        return false;
    bool written = false;
    if (HKEY key = createKey(L"Software\\Classes\\vennari", HKEY_CURRENT_USER)) {
        written = setString(key, L"URL Protocol", L"");
        RegCloseKey(key);
    }
    if (!written)
        return false;
    // Reset so that failing to open the command key returns false despite the first write's
    // success.
    written = false;
    if (HKEY key =
            createKey(L"Software\\Classes\\vennari\\shell\\open\\command", HKEY_CURRENT_USER)) {
        written = setString(key, nullptr, urlProtocolCommand(executable));
        RegCloseKey(key);
    }
    return written;
}

}  // namespace vennari::platform
