// The Windows runner under wine: its text rules, the main window (geometry, first frame, height
// limit, power and session events), the URL protocol's registry entries, the job, and whole
// processes for the single-instance hand-over.
#include <gtest/gtest.h>

#include <windows.h>
#include <wtsapi32.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/power_events/power_events.h"
#include "platform/url_scheme/url_scheme.h"
#include "runner/win32/startup.h"
#include "runner/win32/text.h"
#include "runner/win32/view_host_window.h"
#include "tests/runner/win32/fake_view_controller.h"
#include "tests/support/poll.h"

namespace vennari::runner::win32 {
namespace {

using test::FakeViewController;
using test::LoopTasks;

// The conversion is all or nothing: one bad code unit makes the whole result empty, not just that
// character. In `unpaired`, 0xD800 opens a surrogate pair but is followed by 'b', so the valid 'a'
// and 'b' are lost too. Null gives the same empty string, so callers cannot tell the cases apart.
TEST(WindowsRunnerText, ConvertsToUtf8AndGivesEmptyForWhatCannotBe) {
    const wchar_t unpaired[] = {L'a', wchar_t(0xD800), L'b', 0};
    // The pair joins to 0x10000 + (0x3D << 10) + 0xDE = 0x1F4DE, which takes four bytes in UTF-8,
    // as expected below.
    const wchar_t pair[] = {wchar_t(0xD83D), wchar_t(0xDCDE), 0};  // U+1F4DE
    struct Case {
        const wchar_t* input;
        std::string expected;
    } cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"vennari://dial?number=123", "vennari://dial?number=123"},
        {L"M\u00fcller", "M\xc3\xbcller"},
        {pair, "\xf0\x9f\x93\x9e"},
        {unpaired, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toUtf8(c.input), c.expected);
}

// The factor is dpi / 96. At 120 it is 1.25: the origin 10 becomes 12.5 and is cut to 12, the
// width 400 becomes 500 and the height 700 becomes 875, which puts the right edge at 512 and the
// bottom at 887.
TEST(WindowsRunnerGeometry, ScalesOriginAndSizeByTheMonitorsDpiTruncating) {
    struct Case {
        unsigned dpi;
        RECT expected;
    } cases[] = {
        {96, {10, 10, 410, 710}},
        {120, {12, 12, 512, 887}},
        {144, {15, 15, 615, 1065}},
    };
    for (const auto& c : cases) {
        const RECT r = scaledWindowRect({10, 10}, {400, 700}, c.dpi);
        EXPECT_EQ(r.left, c.expected.left) << c.dpi;
        EXPECT_EQ(r.top, c.expected.top) << c.dpi;
        EXPECT_EQ(r.right, c.expected.right) << c.dpi;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.dpi;
    }
}

// The hundred pixels are scaled by the dpi before they are taken off: at 120 dpi they are 125 real
// pixels, so 1080 leaves 955; at 144 they are 150, which leaves 930.
TEST(WindowsRunnerGeometry, HeightLimitIsTheMonitorLessAHundredLogicalPixels) {
    EXPECT_EQ(heightLimit(1080, 96), 980);
    EXPECT_EQ(heightLimit(1080, 120), 955);
    EXPECT_EQ(heightLimit(1080, 144), 930);
}

// One main window in this process with the tests' controller; the power channel's calls are
// recorded as the application would receive them.
struct MainWindow : ::testing::Test {
    // Declared first and so destroyed last: the fake controller is built with a reference to this
    // loop and must not outlive it.
    LoopTasks loop;
    // Borrowed. The factory in open() gives the controller itself away and keeps this pointer to
    // reach the fake's counters and drawFrame(); it is null until the factory has run.
    FakeViewController* controller = nullptr;
    // Copied into the controller when the factory runs, so a test has to set it before it calls
    // open().
    FakeViewController::Options options;
    std::unique_ptr<ViewHostWindow> window;
    std::unique_ptr<channels::EmbedderMessenger> app;
    std::vector<std::string> powerEvents;

    // Returns false when the window refuses to open; `app` is then left unset and no power events
    // are recorded.
    bool open() {
        window = std::make_unique<ViewHostWindow>(
            Project::inDataFolder({}), [this](int width, int height, const Project&) {
                auto made = std::make_unique<FakeViewController>(loop, width, height, options);
                controller = made.get();
                return made;
            });
        // Another title than the product's, so no process started by a later test takes this
        // window for the running instance.
        if (!window->Open(L"Vennari under test", {10, 10}, {400, 700}))
            return false;
        // Has to come after a successful Open: only then has the factory set `controller`, and
        // only then is there certain to be an engine whose messenger can be used.
        app = std::make_unique<channels::EmbedderMessenger>(controller->engine()->messenger());
        channels::MethodChannel(app.get(), platform::kPowerEventsChannel)
            .setMethodCallHandler([this](const channels::MethodCall& call,
                                         std::unique_ptr<channels::MethodResult> result) {
                // Calls with another method name or an argument that is not a string are answered
                // but not recorded, so a wrong name shows up in the tests as a missing event.
                if (call.method == platform::kPowerEventsMethod)
                    if (const auto* text = call.arguments.getIf<std::string>())
                        powerEvents.push_back(*text);
                result->success();
            });
        return true;
    }
    void TearDown() override {
        // The messenger goes before the window because it was made from the messenger of the
        // controller's engine. Both resets do nothing on an empty pointer, so a test may call
        // TearDown() itself and have it run again at its end.
        app.reset();
        window.reset();
    }
};

TEST_F(MainWindow, StaysHiddenUntilTheFirstFrameAndHostsTheViewAtTheScaledOrigin) {
    ASSERT_TRUE(open());
    HWND handle = window->Handle();
    EXPECT_FALSE(IsWindowVisible(handle));
    // The window becomes visible through the callback that waits for a frame, so opening must ask
    // for one; otherwise an idle engine could leave the window hidden.
    EXPECT_EQ(controller->redraws, 1);
    EXPECT_EQ(GetParent(controller->view()), handle);

    const unsigned dpi = monitorDpi(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST));
    const RECT expected = scaledWindowRect({10, 10}, {400, 700}, dpi);
    RECT actual{};
    GetWindowRect(handle, &actual);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    // The height is not compared because the monitor limit may cut it: heightLimit(768, 96) is
    // 668, less than the 700 asked for.
    EXPECT_EQ(actual.right - actual.left, expected.right - expected.left);

    // Runs the callback stored through onNextFrame and clears it, so a second call without a new
    // callback would do nothing.
    controller->drawFrame();
    EXPECT_TRUE(IsWindowVisible(handle));
}

TEST_F(MainWindow, DoesNotOpenWithoutAnEngineOrAView) {
    options.withEngine = false;
    EXPECT_FALSE(open());
    // Drops the half-made first window, so the second attempt starts from an empty fixture.
    TearDown();
    // In the order of the fields: an engine, but no view.
    options = {true, false};
    EXPECT_FALSE(open());
}

TEST_F(MainWindow, TurnsPowerAndSessionMessagesIntoTheSixTextsAndAnswersAsWindowsExpects) {
    ASSERT_TRUE(open());
    HWND handle = window->Handle();
    const GUID display = {
        0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
    const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Builds the variable-length structure that accompanies a power setting change: a header
    // naming the setting, then a DWORD value. The bytes are returned by value and must stay alive
    // while their address is used as the message's LPARAM.
    auto setting = [](const GUID& guid, DWORD value) {
        std::vector<BYTE> bytes(sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD));
        auto* s = reinterpret_cast<POWERBROADCAST_SETTING*>(bytes.data());
        s->PowerSetting = guid;
        s->DataLength = sizeof(DWORD);
        std::memcpy(s->Data, &value, sizeof(value));
        return bytes;
    };
    auto on = setting(display, 1), off = setting(display, 0), dimmed = setting(display, 2),
         elsewhere = setting(other, 0);
    // The cases run in order against one window. Both resume notices follow each other and each
    // yields its own "woke_up", so repeats are not merged. A dimmed display, an unknown setting
    // and a missing structure are answered with TRUE like the rest but send nothing.
    struct Case {
        UINT message;
        WPARAM wparam;
        // Null means an LPARAM of 0, which the window must not dereference even for
        // PBT_POWERSETTINGCHANGE.
        const std::vector<BYTE>* setting;
        LRESULT answer;
        const char* sent;  // null: nothing
    } cases[] = {
        {WM_POWERBROADCAST, PBT_APMSUSPEND, nullptr, TRUE, "sleep"},
        {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, nullptr, TRUE, "woke_up"},
        {WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, nullptr, TRUE, "woke_up"},
        {WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, &off, TRUE, "display_off"},
        {WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, &dimmed, TRUE, nullptr},
        {WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, &on, TRUE, "display_on"},
        {WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, &elsewhere, TRUE, nullptr},
        {WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, nullptr, TRUE, nullptr},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, nullptr, 0, "session_lock"},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, nullptr, 0, "session_unlock"},
        {WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, nullptr, 0, nullptr},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGOFF, nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        // Without this a case that should send nothing would see the text of the case before it.
        powerEvents.clear();
        const LPARAM lparam = c.setting ? reinterpret_cast<LPARAM>(c.setting->data()) : 0;
        EXPECT_EQ(SendMessageW(handle, c.message, c.wparam, lparam), c.answer) << c.wparam;
        // Channel calls travel as engine tasks, so nothing can be checked before the queue has
        // run. Each run is bounded; the second takes what the first may have left.
        loop.runPending();
        loop.runPending();
        if (c.sent)
            EXPECT_EQ(powerEvents, std::vector<std::string>{c.sent}) << c.wparam;
        else
            EXPECT_TRUE(powerEvents.empty()) << c.wparam;
    }
}

TEST_F(MainWindow, SendsNothingAfterTheWindowWasDestroyedAndTheLoopGoesOn) {
    ASSERT_TRUE(open());
    HWND handle = window->Handle();
    DestroyWindow(handle);
    EXPECT_EQ(window->Handle(), nullptr);
    EXPECT_EQ(window->controller(), nullptr);
    // The old handle no longer names a window, so the message has no receiver; the check below
    // shows that no "sleep" reaches the application.
    SendMessageW(handle, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    loop.runPending();
    EXPECT_TRUE(powerEvents.empty());
    MSG message;
    // Looks for WM_QUIT alone and leaves the queue as it is. Destroying the window must not post
    // one, because that would end the thread's message loop.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(MainWindow, ACaptionDoubleClickOrTheMaximizeCommandTogglesAndFontChangesReachTheEngine) {
    ASSERT_TRUE(open());
    HWND handle = window->Handle();
    controller->drawFrame();
    // Each case starts from the state the one before it left, so their order matters. A second
    // SC_MAXIMIZE restores the window instead of leaving it maximised; the last pair shows that
    // SC_RESTORE still works as usual.
    struct Case {
        UINT message;
        WPARAM wparam;
        bool zoomedAfter;
    } cases[] = {
        {WM_NCLBUTTONDBLCLK, HTCAPTION, true}, {WM_NCLBUTTONDBLCLK, HTCAPTION, false},
        {WM_SYSCOMMAND, SC_MAXIMIZE, true},    {WM_SYSCOMMAND, SC_MAXIMIZE, false},
        {WM_SYSCOMMAND, SC_MAXIMIZE, true},    {WM_SYSCOMMAND, SC_RESTORE, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendMessageW(handle, c.message, c.wparam, 0), 0);
        EXPECT_EQ(bool(IsZoomed(handle)), c.zoomedAfter) << c.message << " " << c.wparam;
    }
    SendMessageW(handle, WM_NCLBUTTONDBLCLK, HTCLIENT, 0);
    EXPECT_FALSE(IsZoomed(handle)) << "a double-click elsewhere toggles nothing";
    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    // Exactly one reload for one message; the clicks and commands above must not have caused any.
    EXPECT_EQ(controller->fontReloads, 1);
}

TEST_F(MainWindow, KeepsTheTrackingHeightWithinTheMonitorAndTheMinimumBelowTheMaximum) {
    ASSERT_TRUE(open());
    HWND handle = window->Handle();
    const auto limit = ViewHostWindow::MaxWindowHeight(handle);
    ASSERT_TRUE(limit);
    // A maximum of 0 counts as not set and becomes the limit. With a limit of 980, a maximum of
    // 1480 is cut to 980 while 930 stays. In the last case the maximum of 300 stays and the
    // minimum of 400 is lowered to it, so the two cannot contradict each other.
    struct Case {
        LONG maxTrack, minTrack, expectedMax, expectedMin;
    } cases[] = {
        {0, 100, *limit, 100},
        {*limit + 500, 100, *limit, 100},
        {*limit - 50, 100, *limit - 50, 100},  // a lower maximum set by a plug-in stays
        {300, 400, 300, 300},
    };
    for (const auto& c : cases) {
        MINMAXINFO info{};
        info.ptMaxTrackSize.y = c.maxTrack;
        info.ptMinTrackSize.y = c.minTrack;
        // The window edits `info` in place through the pointer; SendMessageW returns only after
        // that, so the fields can be read at once.
        SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMaxTrackSize.y, c.expectedMax) << c.maxTrack;
        EXPECT_EQ(info.ptMinTrackSize.y, c.expectedMin) << c.maxTrack;
    }
}

// Reads one value, the key's default one when `name` is null. Failures come back as marker texts,
// so a missing value cannot pass for an empty one. `bytes` goes in as the buffer's size and comes
// out as the stored size, terminator included if one was stored.
std::wstring readString(const wchar_t* key, const wchar_t* name, DWORD* type, DWORD* bytes) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return L"<no key>";
    // Zeroed because the registry does not promise a terminator: data shorter than the buffer
    // still ends in a NUL when it is turned into a string.
    wchar_t data[1024] = {};
    *bytes = sizeof(data);
    const LONG result =
        RegQueryValueExW(handle, name, nullptr, type, reinterpret_cast<BYTE*>(data), bytes);
    RegCloseKey(handle);
    return result == ERROR_SUCCESS ? std::wstring(data) : L"<no value>";
}

TEST(WindowsUrlProtocol, WritesTheThreeValuesAsNulTerminatedStrings) {
    // Values left by an earlier run would otherwise satisfy the checks even if registration wrote
    // nothing. The result is ignored, as the key may not exist.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"vennari");
    platform::registerUrlProtocol();
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring command = L"\"" + std::wstring(self) + L"\" \"%1\"";
    struct Case {
        const wchar_t* key;
        const wchar_t* name;
        std::wstring data;
    } cases[] = {
        {L"vennari", nullptr, L"URL:Vennari Protocol"},
        {L"vennari", L"URL Protocol", L""},
        {L"vennari\\shell\\open\\command", nullptr, command},
    };
    for (const auto& c : cases) {
        DWORD type = 0, bytes = 0;
        EXPECT_EQ(readString(c.key, c.name, &type, &bytes), c.data);
        EXPECT_EQ(type, DWORD(REG_SZ));
        // The stored size is the proof of the terminator, which the text alone cannot give. The
        // empty "URL Protocol" value must still hold (0 + 1) * 2 = 2 bytes.
        EXPECT_EQ(bytes, DWORD((c.data.size() + 1) * sizeof(wchar_t)));
    }
    // The path contains a space, so without the quotes it would be split into two arguments; the
    // quoted %1 keeps the link in one piece as well.
    EXPECT_EQ(platform::urlProtocolCommand(L"C:\\Program Files\\Vennari\\vennari.exe"),
              L"\"C:\\Program Files\\Vennari\\vennari.exe\" \"%1\"");
}

std::wstring instanceProgram() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self);
    // Keeps the folder with its last separator. If there were no separator, npos + 1 wraps to 0
    // and the bare program name is left.
    return program.substr(0, program.find_last_of(L"\\/") + 1) + L"runner_win32_instance.exe";
}

TEST(WindowsRunnerResources, VersionIconGroupAndManifestAreInTheExecutable) {
    const std::wstring program = instanceProgram();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // `fixed` points into `info`, as do the strings queried below, so the buffer must live until
    // the last of them has been compared.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two 16-bit parts, the higher one first: 2 and 0 here, 19 and 997 in the
    // next, together 2.0.19.997.
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD((2 << 16) | 0));
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD((19 << 16) | 997));
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {
        {L"CompanyName", L"Vennari"},          {L"FileDescription", L"Vennari"},
        {L"InternalName", L"Vennari"},         {L"ProductName", L"Vennari"},
        {L"OriginalFilename", L"vennari.exe"}, {L"FileVersion", L"2.0.19+997"},
        {L"ProductVersion", L"2.0.19+997"},
    };
    for (const auto& c : cases) {
        wchar_t* value = nullptr;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + c.name;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
            << toUtf8(c.name);
        EXPECT_EQ(std::wstring(value), c.value) << toUtf8(c.name);
    }

    // Mapped as data only, so the resources can be read without running any of the program's code.
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC group =
        FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    // The directory starts with three WORDs, the last of which, at offset 4, is the number of
    // images; the 14-byte entries follow from offset 6.
    const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry =
            directory + 6 + 14 * i;  // width, height, colours, reserved, planes, bits, ...
        // The width is a single byte and cannot hold 256, so the format writes 0 for it.
        const int width = entry[0] ? entry[0] : 256;
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << width;
        sizes.push_back(width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));
    HRSRC manifest =
        FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    // The resource carries no terminator, so the length must come from SizeofResource. The pointer
    // is into the module, and the copy is made before the module is freed.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    for (const char* part : {"PerMonitorV2", "level=\"asInvoker\" uiAccess=\"false\"",
                             "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    FreeLibrary(module);
}

// Whole runner processes (the instance program beside this test), each stopped by its handle.
class Instances : public ::testing::Test {
protected:
    struct Process {
        HANDLE handle = nullptr;
        DWORD id = 0;
    };
    // Owns the process handles. start() returns copies of the same handles, which the tests must
    // not close; TearDown() does that.
    std::vector<Process> started;
    std::string folder;

    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "vennari-instances-" + std::to_string(GetCurrentProcessId()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A folder that already exists is accepted, since file() deletes the old file of the name
        // it hands out.
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    void TearDown() override {
        // Covers processes that have already ended too: terminating them fails without effect, the
        // wait returns at once, and their handles still need closing.
        for (auto& process : started) {
            TerminateProcess(process.handle, 9);
            WaitForSingleObject(process.handle, 5000);
            CloseHandle(process.handle);
        }
        // Every instance is gone: later tests start with no running window.
        vennari::test::pollUntil([] { return !FindWindowW(kWindowClassName, nullptr); },
                                 std::chrono::seconds(5));
    }

    // A fresh file: wine reuses process ids, so a folder of an earlier run may have the name.
    std::string file(const char* name) const {
        const std::string path = folder + "\\" + name;
        DeleteFileA(path.c_str());
        return path;
    }

    // Starts the instance program with at most one argument, an empty one meaning none, and
    // records it in `started`. On failure the test is marked as failed and an empty Process comes
    // back, for which exitCode() gives -1.
    Process start(const std::string& argument, const std::vector<std::string>& environment) {
        const std::string program = toUtf8(instanceProgram().c_str());
        std::string command = "\"" + program + "\"";
        if (!argument.empty())
            command += " \"" + argument + "\"";
        // The environment block: this process's, plus the knobs.
        std::string block;
        // The block is a run of NUL-terminated "NAME=value" entries closed by one more NUL. Adding
        // the character '\0' really stores it; an empty string literal would add nothing and run
        // the entries together.
        for (const auto& entry : environment)
            block += entry + '\0';
        char* own = GetEnvironmentStringsA();
        // Steps from entry to entry by length plus terminator and stops at the empty entry that
        // ends the block.
        for (const char* p = own; *p; p += std::strlen(p) + 1)
            block += std::string(p) + '\0';
        FreeEnvironmentStringsA(own);
        block += '\0';
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        const auto create = [&] {
            return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, block.data(),
                                  nullptr, &startup, &info);
        };
        // Wine's server, busy with the other tests' processes, now and then refuses a start
        // with an internal error; a second try is the same start.
        bool created = create();
        if (!created && GetLastError() == ERROR_INTERNAL_ERROR)
            created = create();
        if (!created) {
            ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
            return {};
        }
        CloseHandle(info.hThread);
        // The process handle stays open so that the exit code can still be read after the process
        // has ended.
        started.push_back({info.hProcess, info.dwProcessId});
        return started.back();
    }

    // The exit code once the process ended within `ms`, else -1.
    static long exitCode(const Process& process, DWORD ms = 20000) {
        if (WaitForSingleObject(process.handle, ms) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(process.handle, &code);
        return long(code);
    }

    // A file that does not exist yet gives an empty list, so tests can poll for lines before the
    // instance has written any.
    static std::vector<std::string> lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                out.push_back(line);
        return out;
    }
    static bool waitFor(const std::function<bool()>& done, int ms = 20000) {
        return vennari::test::pollUntil(done, std::chrono::milliseconds(ms));
    }
    // Finds hidden windows as well, so success does not mean the first frame was drawn. Null after
    // the time limit.
    static HWND waitForWindow(const wchar_t* title) {
        HWND found = nullptr;
        waitFor([&] { return (found = FindWindowW(kWindowClassName, title)) != nullptr; });
        return found;
    }
};

TEST_F(Instances, ASecondStartHandsItsLinkToTheFirstAndEndsWithZero) {
    const std::string links = file("links.txt");
    // The first instance's application listens only a second after its first frame: the link
    // handed over meanwhile waits for it.
    auto first = start("vennari://dial?number=100",
                       {"VENNARI_TEST_LINKS=" + links, "VENNARI_TEST_LISTEN_AFTER_MS=1000"});
    ASSERT_TRUE(waitForWindow(kWindowTitle));
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kInstanceMutexName);
    EXPECT_NE(mutex, nullptr) << "the running instance holds no mutex";
    // A named mutex exists as long as any handle to it is open. Kept here, it would outlive the
    // first instance and make later starts believe one is running.
    if (mutex)
        CloseHandle(mutex);

    auto second = start("vennari://calls/abc/accept", {});
    EXPECT_EQ(exitCode(second), 0);
    // A start with nothing to hand over also ends with 0, and must add no line to the file.
    auto withoutLink = start("", {});
    EXPECT_EQ(exitCode(withoutLink), 0);

    ASSERT_TRUE(waitFor([&] { return lines(links).size() >= 2; }));
    EXPECT_EQ(lines(links), (std::vector<std::string>{"vennari://dial?number=100",
                                                      "vennari://calls/abc/accept"}));
    // A timeout of zero only asks for the state: WAIT_TIMEOUT means the process is still running.
    EXPECT_EQ(WaitForSingleObject(first.handle, 0), DWORD(WAIT_TIMEOUT)) << "the first ended";
    EXPECT_TRUE(IsWindowVisible(FindWindowW(kWindowClassName, kWindowTitle)));
}

TEST_F(Instances, AMinimisedRunningWindowIsRestoredByALaterStart) {
    start("", {});
    HWND running = waitForWindow(kWindowTitle);
    ASSERT_TRUE(running);
    // Waits for the showing that comes with the first frame; if that came after the minimising, it
    // could bring the window back without any second start.
    ASSERT_TRUE(waitFor([&] { return IsWindowVisible(running) != FALSE; }));
    ShowWindow(running, SW_MINIMIZE);
    ASSERT_TRUE(waitFor([&] { return IsIconic(running) != FALSE; }));
    EXPECT_EQ(exitCode(start("vennari://ui_foreground", {})), 0);
    EXPECT_TRUE(waitFor([&] { return !IsIconic(running) && IsWindowVisible(running); }));
}

TEST_F(Instances, AStartWhoseWindowCannotHostTheViewEndsWithOne) {
    // 1 is distinct from the 0 of a successful hand-over and from the -1 of a process still
    // running at the time limit.
    EXPECT_EQ(exitCode(start("", {"VENNARI_TEST_NO_VIEW=1"})), 1);
}

TEST_F(Instances, ARunningWindowWithAnotherTitleIsFoundByTheMutexAndStillGetsTheLink) {
    const std::string links = file("links.txt");
    start("", {"VENNARI_TEST_LINKS=" + links, "VENNARI_TEST_TITLE=Vennari - Call"});
    // The second start must come after the title has changed, or it could find the window by its
    // usual title and the mutex would not be put to the test.
    ASSERT_TRUE(waitForWindow(L"Vennari - Call"));
    auto second = start("vennari://voicemail", {});
    EXPECT_EQ(exitCode(second), 0);
    ASSERT_TRUE(waitFor([&] { return !lines(links).empty(); }));
    EXPECT_EQ(lines(links), std::vector<std::string>{"vennari://voicemail"});
}

TEST_F(Instances, ProcessesStartedByTheInstanceEndWithIt) {
    const std::string child = file("child.txt");
    auto first = start("", {"VENNARI_TEST_CHILD=" + child,
                            "VENNARI_TEST_OWNER=" + std::to_string(GetCurrentProcessId())});
    ASSERT_TRUE(waitFor([&] { return !lines(child).empty(); }));
    const DWORD childId = DWORD(std::stoul(lines(child).front()));
    // Opened while the child is alive: the handle keeps referring to this very process, even if
    // its id were given out again later.
    HANDLE childHandle = OpenProcess(SYNCHRONIZE, FALSE, childId);
    ASSERT_NE(childHandle, nullptr);
    EXPECT_EQ(WaitForSingleObject(childHandle, 0), DWORD(WAIT_TIMEOUT));

    // Ended from outside, the instance has no chance to stop the child itself, so the child's end
    // must come from the job closing with its last handle.
    TerminateProcess(first.handle, 9);
    EXPECT_EQ(WaitForSingleObject(childHandle, 10000), DWORD(WAIT_OBJECT_0))
        << "the child outlived the instance";
    CloseHandle(childHandle);
}

// Last: from here on this test process is in the job itself.
TEST(WindowsRunnerJob, TheProcessJoinsAJob) {
    // The handle is deliberately not closed here: closing the last handle of a kill-on-close job
    // ends its members, which now include this test process.
    HANDLE job = joinKillOnCloseJob();
    ASSERT_NE(job, nullptr);
    BOOL inJob = FALSE;
    // Asks about this very job. With a null job the call would also be true for any job the test
    // was already started in.
    ASSERT_TRUE(IsProcessInJob(GetCurrentProcess(), job, &inJob));
    EXPECT_TRUE(inJob);
    // Wine answers the limit query with zeros, so the kill-on-close limit is shown by its effect
    // instead (the instances' test above).
}

}  // namespace
}  // namespace vennari::runner::win32
