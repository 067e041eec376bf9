// Brings the main window to the front each time the application comes back to the foreground,
// for the rest of the process (also long after the splash that starts it has gone). A restore
// itself shows, raises and focuses the window, and the window manager's activation of it makes
// the application come back to the foreground once more: such a resume, while a restore runs
// or just after one (a link's too), is the restore's own doing and is let pass, so one restore
// never sets off the next. UI thread only; the owner keeps it for as long as it should act.
#pragma once

#include <memory>

namespace vennari {

class AppLifecycleEvents;

class ForegroundRestore {
public:
    // Listens to `lifecycle` until destroyed; restores through WindowManagerHelper.
    explicit ForegroundRestore(AppLifecycleEvents& lifecycle);
    ~ForegroundRestore();
    ForegroundRestore(const ForegroundRestore&) = delete;
    ForegroundRestore& operator=(const ForegroundRestore&) = delete;

private:
    void resumed();

    std::shared_ptr<void> _listening;
};

}  // namespace vennari
