// The built plug-in DLL loads on a machine that has nothing but Windows itself: copied with this
// program into an empty folder, it is loaded from there (dependencies looked up only beside it
// and in the system folder, as on a clean install), its registration export is found and called,
// and a tone method answers through the registered channel.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/channels/method_channel.h"
#include "platform/embedder/engine.h"

namespace {

namespace fs = std::filesystem;
using namespace vennari::channels;
using vennari::embedder::Engine;

// The child's exit code when everything it checks held (0 could also mean "skipped").
constexpr DWORD kLoadedAndCalled = 73;
constexpr const wchar_t* kDllVariable = L"VENNARI_PLUGIN_DLL_UNDER_TEST";
constexpr const char* kChildTest = "PluginDll.LoadsFromTheFolderItIsIn";

// A build-tree path as Windows sees it: under wine the Unix root is drive Z.
fs::path windowsPath(const std::string& built) {
    if (!built.empty() && built.front() == '/') {
        std::string path = "Z:" + built;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return fs::path(path);
    }
    return fs::path(built);
}

fs::path ownPath() {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return fs::path(std::wstring(buffer.data(), n));
}

std::optional<std::wstring> variable(const wchar_t* name) {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size())
        return std::nullopt;
    return std::wstring(buffer.data(), n);
}

// Runs in the copied program only (the parent sets the variable).
TEST(PluginDll, LoadsFromTheFolderItIsIn) {
    const auto dll = variable(kDllVariable);
    if (!dll)
        GTEST_SKIP() << "run by PluginDll.LoadsOnACleanMachine in a folder of its own";
    HMODULE module = LoadLibraryExW(
        dll->c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(module, nullptr) << "LoadLibrary failed with error " << GetLastError();
    FARPROC found = GetProcAddress(module, "VennariKitPluginRegisterWithRegistrar");
    ASSERT_NE(found, nullptr);
    using Register = void (*)(VennariPluginRegistrar*);
    Register registerPlugin = nullptr;
    static_assert(sizeof(found) == sizeof(registerPlugin));
    std::memcpy(&registerPlugin, &found, sizeof(found));  // the export's real type
    {
        std::deque<Engine::Task> tasks;
        Engine engine([&tasks](Engine::Task t) { tasks.push_back(std::move(t)); });
        registerPlugin(engine.registrarForPlugin("VennariKitPlugin"));
        EmbedderMessenger app(engine.messenger());
        std::optional<MethodReply> reply;
        MethodChannel(&app, "vennari_kit")
            .invokeMethod("stopRing", {}, [&](Decoded<MethodReply> r) {
                if (r)
                    reply = *r.value;
            });
        for (int i = 0; i < 10000 && !tasks.empty(); ++i) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, MethodReply::success());
    }  // the engine goes first: it destroys the plug-in, whose code is in the DLL
    ASSERT_FALSE(::testing::Test::HasFailure());
    FreeLibrary(module);
    std::exit(static_cast<int>(kLoadedAndCalled));
}

TEST(PluginDll, LoadsOnACleanMachine) {
    if (variable(kDllVariable))
        GTEST_SKIP() << "the copied program only loads";
    const fs::path built = windowsPath(VENNARI_PLUGIN_DLL);
    ASSERT_TRUE(fs::exists(built)) << built.string();

    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const fs::path folder =
        fs::path(temp) /
        ("vennari-dll-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    const fs::path dll = folder / built.filename();
    const fs::path runner = folder / "runner.exe";
    fs::copy_file(built, dll);
    fs::copy_file(ownPath(), runner);
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(folder))
        held.push_back(entry.path().filename().string());
    EXPECT_EQ(held.size(), 2u);

    // Only the system folder on the search path, as on a machine without any tool chain.
    wchar_t system[MAX_PATH + 1];
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH + 1), 0u);
    const auto path = variable(L"PATH");
    SetEnvironmentVariableW(L"PATH", system);
    SetEnvironmentVariableW(kDllVariable, dll.wstring().c_str());
    std::wstring command =
        L"\"" + runner.wstring() + L"\" --gtest_filter=" + fs::path(kChildTest).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(runner.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.wstring().c_str(), &startup, &process);
    SetEnvironmentVariableW(kDllVariable, nullptr);
    SetEnvironmentVariableW(L"PATH", path ? path->c_str() : nullptr);
    ASSERT_TRUE(started) << "CreateProcess failed with error " << GetLastError();
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, kLoadedAndCalled);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
