#include "app/utils/window_manager_helper/window_manager_helper.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/core/state/delay.h"
#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

WindowControl* gControl = nullptr;
Clock* gClock = nullptr;
int gRestoresRunning = 0;
std::optional<MonotonicTime> gLastRestoreEnd;
// Bumped by each install: a restore of a control installed before ends uncounted.
uint64_t gInstallation = 0;

// Counts one restore from its start to its end, whichever step it ends at.
class RunningRestore {
public:
    RunningRestore() : _installation(gInstallation) { ++gRestoresRunning; }
    ~RunningRestore() {
        if (_installation != gInstallation)
            return;
        --gRestoresRunning;
        if (gClock)
            gLastRestoreEnd = gClock->monotonic();
    }
    RunningRestore(const RunningRestore&) = delete;
    RunningRestore& operator=(const RunningRestore&) = delete;

private:
    uint64_t _installation;
};

std::string what(const std::exception& e) {
    return e.what();
}

}  // namespace

void WindowManagerHelper::install(WindowControl* control, Clock* clock) {
    gControl = control;
    gClock = clock;
    ++gInstallation;
    gRestoresRunning = 0;
    gLastRestoreEnd.reset();
}

WindowControl* WindowManagerHelper::control() {
    return gControl;
}

QCoro::Task<> WindowManagerHelper::initialize() {
    auto* w = gControl;
    if (!w)
        throw std::logic_error("WindowManagerHelper: no window control");
    w->setPreventClose(true);
    w->setCloseListener([] { WindowManagerListener::onWindowClose(); });
    w->setMaximumSize(kMaximumSize);
    co_await w->waitUntilReadyToShow();
    if (gControl != w)
        co_return;  // uninstalled meanwhile
    w->setTitleBarHidden(true);
    w->leaveFullScreenAndMaximised();
    if (w->isMinimised())
        w->restore();
    w->setSize(kStartSize);
    w->centre();
    w->setMinimumSize(kMinimumSize);
    w->setAlwaysOnTop(false);
    w->setBackgroundWhite();
    w->setTitle("Vennari");
    w->setResizable(true);
    w->show();
    w->focus();
}

QCoro::Task<> WindowManagerHelper::restoreWindow() {
    auto* w = gControl;
    if (!w || !gClock)
        co_return;
    RunningRestore running;
    try {
        w->show();
        if (w->isMinimised())
            w->restore();
        w->setAlwaysOnTop(true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "WindowManagerHelper: Error restoring window: %s\n", e.what());
        co_return;
    }
    co_await delay(*gClock, std::chrono::milliseconds(100));
    if (gControl != w)
        co_return;
    try {
        w->setAlwaysOnTop(false);
        w->focus();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "WindowManagerHelper: Error restoring window: %s\n", e.what());
    }
}

bool WindowManagerHelper::restoring() {
    if (gRestoresRunning > 0)
        return true;
    return gClock && gLastRestoreEnd && gClock->monotonic() - *gLastRestoreEnd < kRestoreSettle;
}

QCoro::Task<> WindowManagerHelper::resetToDefaultSize() {
    auto* w = gControl;
    if (!w)
        co_return;
    try {
        w->setMinimumSize(kMinimumSize);
        auto current = w->size();
        double height = current.height < kMinimumSize.height ? kMinimumSize.height : current.height;
        if (std::abs(current.width - kMinimumSize.width) >= 1)
            w->setSize({kMinimumSize.width, height});
        w->setMaximumSize(kMaximumSize);
        Log::d("WindowManagerHelper: reset window to default (was " +
               std::to_string(static_cast<long long>(std::lround(current.width))) + "w)");
    } catch (const std::exception& e) {
        Log::d("WindowManagerHelper: resetToDefaultSize failed: " + what(e));
    }
    co_return;
}

void WindowManagerListener::onWindowClose() {
    try {
        if (gControl && gControl->isPreventClose())
            gControl->hide();
    } catch (const std::exception& e) {
        Log::d("Main: Error: " + what(e));
    }
}

}  // namespace vennari
