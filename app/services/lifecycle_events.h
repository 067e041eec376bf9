// The application-lifecycle and desktop power/session notifications the foundation services
// listen to, as narrow interfaces; the runner's trackers implement them. UI thread.
#pragma once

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
    virtual ~DesktopLifecycleTracker() = default;
    virtual void addEventListener(std::function<void(DesktopLifecycleState)> listener) = 0;
    // The state now; a tracker that cannot tell reports the desktop as active.
    virtual DesktopLifecycleState currentDesktopState() const {
        return DesktopLifecycleState::active;
    }
};

}  // namespace vennari
