// The Windows runner's start-up sequence, from the entry point to the end of the message loop:
// URL protocol, single instance with the hand-over of the link, console, kill-on-close job, COM,
// the main window and the message loop. Returns the process's exit code: 0 after a hand-over or
// at the end of the loop, 1 when the main window cannot be opened.
#pragma once

#include <windows.h>

#include <string>

#include "runner/win32/view_controller.h"

namespace vennari::runner::win32 {

int runStartup(const ViewControllerFactory& makeController);

// The first single-instance check: the running main window (found by class and title), or null.
HWND findRunningInstance();
// Hands `link` (may be empty) to `running`, restores it as it was (minimised: restored,
// maximised: maximised, anything else: normal) and brings it to the front.
void handOverTo(HWND running, const std::string& link);

// Puts this process in a new job whose processes all end when the job's last handle closes (at
// the latest when this process ends). Null when no job could be made; the handle is never
// closed.
HANDLE joinKillOnCloseJob();

// A console for diagnostics: the parent's when there is one; a new one under a debugger.
void attachConsole();

}  // namespace vennari::runner::win32
