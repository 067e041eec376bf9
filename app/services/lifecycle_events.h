// The application-lifecycle and desktop power/session notifications the foundation services
// listen to, as narrow interfaces. QtAppLifecycle (qt_app_lifecycle.h) is the process's source
// of the first, the desktop power tracker implements the second. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/utils/small_enums.h"

namespace vennari {

// Foreground and background changes of the application.
class AppLifecycleEvents {
public:
    virtual ~AppLifecycleEvents() = default;
    // The listener stays registered while the returned handle lives.
    virtual std::shared_ptr<void> listen(std::function<void()> onResume,
                                         std::function<void()> onPause) = 0;
};

// The desktop lifecycle tracker: changes between active and sleep (suspend, session lock).
class DesktopLifecycleTracker {
public:
    using Listener = std::function<void(DesktopLifecycleState)>;
    // Names one registration, for its removal; never reused.
    using ListenerId = uint64_t;

    virtual ~DesktopLifecycleTracker() = default;
    virtual ListenerId addEventListener(Listener listener) = 0;
    // An unknown or already removed id does nothing.
    virtual void removeEventListener(ListenerId id) = 0;
    // The state now; a tracker that cannot tell reports the desktop as active.
    virtual DesktopLifecycleState desktopState() const { return DesktopLifecycleState::active; }
};

}  // namespace vennari
