// The current user's registration of the URL scheme under wine: the exact values, the key's own
// default value left alone, and a stale command replaced by the running executable's.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/url_scheme/url_scheme.h"

namespace vennari::platform {
namespace {

const wchar_t* const kKey = L"Software\\Classes\\vennari";
const wchar_t* const kCommandKey = L"Software\\Classes\\vennari\\shell\\open\\command";

struct Value {
    bool present = false;
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring data;
};

Value read(const wchar_t* key, const wchar_t* name) {
    Value value;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return value;
    wchar_t data[2048] = {};
    value.bytes = sizeof(data);
    value.present = RegQueryValueExW(handle, name, nullptr, &value.type,
                                     reinterpret_cast<BYTE*>(data), &value.bytes) == ERROR_SUCCESS;
    RegCloseKey(handle);
    if (value.present)
        value.data = data;
    return value;
}

std::wstring self() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

class UserUrlScheme : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
};

TEST_F(UserUrlScheme, WritesTheProtocolMarkerAndTheQuotedCommand) {
    ASSERT_TRUE(registerUrlSchemeForUser());
    const std::wstring command = L"\"" + self() + L"\" \"%1\"";
    struct Case {
        const wchar_t* key;
        const wchar_t* name;
        std::wstring data;
    } cases[] = {
        {kKey, L"URL Protocol", L""},
        {kCommandKey, nullptr, command},
    };
    for (const auto& c : cases) {
        auto value = read(c.key, c.name);
        ASSERT_TRUE(value.present) << (c.name ? "URL Protocol" : "command");
        EXPECT_EQ(value.data, c.data);
        EXPECT_EQ(value.type, DWORD(REG_SZ));
        EXPECT_EQ(value.bytes, DWORD((c.data.size() + 1) * sizeof(wchar_t)));
    }
    EXPECT_FALSE(read(kKey, nullptr).present) << "the key's own display name is not written";
}

TEST_F(UserUrlScheme, ReplacesAStaleCommandAndKeepsADisplayNameSetElsewhere) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kCommandKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring stale = L"\"C:\\old\\vennari.exe\" \"%1\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(stale.c_str()),
                   DWORD((stale.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const std::wstring name = L"URL:Vennari Protocol";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   DWORD((name.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    ASSERT_TRUE(registerUrlSchemeForUser());
    EXPECT_EQ(read(kCommandKey, nullptr).data, L"\"" + self() + L"\" \"%1\"");
    EXPECT_EQ(read(kKey, nullptr).data, name);
}

}  // namespace
}  // namespace vennari::platform
