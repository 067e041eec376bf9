// The main window's policy: a narrow, tall window (390 wide, 700 to 10000 high) with the
// application's own title bar, which hides instead of closing. Static operations over the
// process's window control, which the entry point installs. UI thread only.
#pragma once

#include <chrono>

#include <qcoro/qcorotask.h>

#include "app/utils/window_manager_helper/window_control.h"
#include "platform/clock/clock.h"

namespace vennari {

class WindowManagerHelper {
public:
    static constexpr WindowSize kStartSize{390, 780};
    static constexpr WindowSize kMinimumSize{390, 700};
    static constexpr WindowSize kMaximumSize{390, 10000};

    // The control and clock every operation uses; null to uninstall. Both outlive their use.
    static void install(WindowControl* control, Clock* clock);
    static WindowControl* control();

    // Sets the window up and shows it; failures pass to the caller (start-up stops there).
    static QCoro::Task<> initialize();
    // Brings the window to the front: shown, restored, briefly on top, focused.
    static QCoro::Task<> restoreWindow();
    // A restore is running, or the last one ended less than kRestoreSettle ago: the window
    // manager's answers to it (the window activated, the application in the foreground) may
    // still be on their way.
    static bool restoring();
    static constexpr std::chrono::milliseconds kRestoreSettle{1000};
    // Back to the default width and limits after a widening (sign-out).
    static QCoro::Task<> resetToDefaultSize();
};

// Turns a close request into hiding while prevent-close is on.
class WindowManagerListener {
public:
    static void onWindowClose();
};

}  // namespace vennari
