// A whole Windows runner process for the tests: the real start-up sequence with the tests' view
// controller, whose "application" listens for links and writes each one as a line to the file
// named by VENNARI_TEST_LINKS. Further knobs, all from the environment:
//   VENNARI_TEST_LISTEN_AFTER_MS  the application starts listening this long after the first
//                                 frame (a link handed over before must wait for it);
//   VENNARI_TEST_TITLE            the main window's title is changed to this once open;
//   VENNARI_TEST_CHILD            the instance starts this program ("child" as its argument)
//                                 and writes its process id to the file named here;
//   VENNARI_TEST_OWNER            the test's process id: such a child lives no longer than it;
//   VENNARI_TEST_NO_VIEW          the controller has no view (the window cannot open).
// With the single argument "child" it only waits for the test's end (the child of the job test).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/channels/binary_messenger.h"
#include "platform/deep_links/deep_links.h"
#include "runner/win32/startup.h"
#include "tests/runner/win32/fake_view_controller.h"

using namespace vennari;
using namespace vennari::runner::win32;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void appendLine(const std::string& file, const std::string& line) {
    if (file.empty())
        return;
    if (FILE* out = std::fopen(file.c_str(), "ab")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

void startChild(const std::string& pidFile) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" child";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return;
    appendLine(pidFile, std::to_string(process.dwProcessId));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The application side of the test process.
struct App {
    std::unique_ptr<channels::EmbedderMessenger> messenger;
    std::unique_ptr<platform::DeepLinkReceiver> links;
};
App app;
test::LoopTasks* loop = nullptr;
test::FakeViewController* controller = nullptr;

void CALLBACK startListening(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    app.messenger =
        std::make_unique<channels::EmbedderMessenger>(controller->engine()->messenger());
    app.links = std::make_unique<platform::DeepLinkReceiver>(app.messenger.get());
    app.links->listen([](const std::string& link) { appendLine(env("VENNARI_TEST_LINKS"), link); });
}

void CALLBACK firstFrame(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    controller->drawFrame();
    if (HWND window = GetParent(controller->view())) {
        const std::string title = env("VENNARI_TEST_TITLE");
        if (!title.empty())
            SetWindowTextA(window, title.c_str());
    }
    const std::string child = env("VENNARI_TEST_CHILD");
    if (!child.empty())
        startChild(child);
    SetTimer(nullptr, 0, UINT(std::atoi(env("VENNARI_TEST_LISTEN_AFTER_MS").c_str())),
             startListening);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "child") {
        // Exists until something ends it, at the latest with the test: not with the instance,
        // whose job is what the test expects to end it.
        HANDLE owner =
            OpenProcess(SYNCHRONIZE, FALSE, DWORD(std::atol(env("VENNARI_TEST_OWNER").c_str())));
        if (!owner)
            return 1;
        WaitForSingleObject(owner, INFINITE);
        CloseHandle(owner);
        return 0;
    }
    test::LoopTasks tasks;
    loop = &tasks;
    return runStartup([](int width, int height, const Project&) {
        test::FakeViewController::Options options;
        options.withView = env("VENNARI_TEST_NO_VIEW").empty();
        auto made = std::make_unique<test::FakeViewController>(*loop, width, height, options);
        controller = made.get();
        // Drawn from the loop, as the engine would, once the sequence runs it.
        SetTimer(nullptr, 0, 50, firstFrame);
        return made;
    });
}
