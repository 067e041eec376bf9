// Animates the window from one size to another over 480 ms, easing out (1 - (1 - t)^3), one
// size per frame of the clock, and ends on exactly the target size. The newest animation wins:
// starting another or cancelling stops a running one before its next step. A failing window
// call is ignored and the animation goes on. UI thread only.
#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/utils/window_manager_helper/window_control.h"
#include "platform/clock/clock.h"

namespace vennari {

class WindowResizeAnimator {
public:
    static constexpr Microseconds kDuration = std::chrono::milliseconds(480);
    // About 60 sizes a second: smooth, without flooding the window manager.
    static constexpr Microseconds kFrame = std::chrono::microseconds(16'667);

    WindowResizeAnimator(Clock& clock, WindowControl& window);
    // Stops a running animation: it touches the window no more.
    ~WindowResizeAnimator();
    WindowResizeAnimator(const WindowResizeAnimator&) = delete;
    WindowResizeAnimator& operator=(const WindowResizeAnimator&) = delete;

    // Sets `from` at once, then the eased sizes, then `to`. Completes when finished or
    // superseded.
    QCoro::Task<> animateTo(WindowSize from, WindowSize to);
    void cancel();

    // 0 at t <= 0, 1 at t >= 1, 1 - (1 - t)^3 in between.
    static double easeOutCubic(double t);

private:
    Clock& _clock;
    WindowControl& _window;
    // Shared with the running animations, so that one outliving the animator sees it stopped.
    std::shared_ptr<long> _generation = std::make_shared<long>(0);
};

}  // namespace vennari
