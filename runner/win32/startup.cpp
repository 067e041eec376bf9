/*
 * Runs a start of the Windows program from the command line to the end of its message loop. If a
 * window of a running instance is found, the link is passed to it, that window is brought forward
 * and this process ends with 0. Otherwise the process sets up its console, job and COM, opens the
 * main window and pumps messages until quit. A window that cannot be opened ends it with 1.
 */
#include "runner/win32/startup.h"

#include <objbase.h>

#include <io.h>
#include <cstdio>
#include <iostream>

#include "platform/deep_links/deep_links.h"
#include "platform/deep_links/link_handover_win32.h"
#include "platform/url_scheme/url_scheme.h"
#include "runner/win32/text.h"
#include "runner/win32/view_host_window.h"

namespace vennari::runner::win32 {
namespace {

// Only the first argument is looked at; anything but an application link there gives an empty
// string.
std::string startLinkOf(const std::vector<std::string>& arguments) {
    if (arguments.empty() || !platform::isAppLink(arguments.front()))
        return {};
    return arguments.front();
}

void attachNewConsole() {
    if (!AllocConsole())
        return;
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

}  // namespace

HWND findRunningInstance() {
    return FindWindowW(kWindowClassName, kWindowTitle);
}

void handOverTo(HWND running, const std::string& link) {
    platform::handOverLink(running, link);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(running, &placement);
    // Showing a window the wrong way would change its size, so the command follows its present
    // state: a minimised window is restored and a maximised one stays maximised.
    switch (placement.showCmd) {
        case SW_SHOWMINIMIZED:
            ShowWindow(running, SW_RESTORE);
            break;
        case SW_SHOWMAXIMIZED:
            ShowWindow(running, SW_SHOWMAXIMIZED);
            break;
        default:
            ShowWindow(running, SW_SHOWNORMAL);
            break;
    }
    // The zeros are ignored because of the NOMOVE and NOSIZE flags; the call only shows the window
    // and puts it on top.
    SetWindowPos(running, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(running);
}

// Child processes join the job too by default, and closing its last handle kills everything in it,
// this process included. The handle must therefore stay open until the process exits, when the
// system closes it and ends the children.
HANDLE joinKillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    AssignProcessToJobObject(job, GetCurrentProcess());
    return job;
}

// Uses the console of the parent process if it has one. A new one is opened only under a debugger,
// so a normal start from the desktop shows none.
void attachConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        attachNewConsole();
}

int runStartup(const ViewControllerFactory& makeController) {
    platform::registerUrlProtocol();

    const auto arguments = commandLineArguments();
    const std::string link = startLinkOf(arguments);
    if (HWND running = findRunningInstance()) {
        handOverTo(running, link);
        return 0;
    }
    // A start whose first check missed the running window (another title, or not drawn yet)
    // meets the mutex when the window class is first asked for.
    Win32Window::setHandOver([link](HWND running) { platform::handOverLink(running, link); });

    attachConsole();
    joinKillOnCloseJob();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    auto window =
        std::make_unique<ViewHostWindow>(Project::inDataFolder(arguments), makeController);
    if (!window->Open(kWindowTitle, {10, 10}, {400, 700})) {
        window.reset();
        return 1;
    }
    MSG message;
    // Both 0 (WM_QUIT) and -1 (an error) end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    window.reset();
    return 0;
}

}  // namespace vennari::runner::win32
