#include "app/utils/window_manager_helper/window_resize_animator.h"

#include <algorithm>
#include <exception>

#include "app/core/state/delay.h"

namespace vennari {
namespace {

// A size the window manager refuses leaves the window where it was; the next step tries again.
void trySetSize(WindowControl& window, WindowSize size) {
    try {
        window.setSize(size);
    } catch (const std::exception&) {
    }
}

}  // namespace

WindowResizeAnimator::WindowResizeAnimator(Clock& clock, WindowControl& window)
    : _clock(clock), _window(window) {}

WindowResizeAnimator::~WindowResizeAnimator() {
    cancel();
}

void WindowResizeAnimator::cancel() {
    ++*_generation;
}

double WindowResizeAnimator::easeOutCubic(double t) {
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    double rest = 1 - t;
    return 1 - rest * rest * rest;
}

QCoro::Task<> WindowResizeAnimator::animateTo(WindowSize from, WindowSize to) {
    auto generation = _generation;
    const long mine = ++*generation;
    Clock& clock = _clock;
    WindowControl& window = _window;
    const auto start = clock.monotonic();
    trySetSize(window, from);
    while (*generation == mine) {
        co_await delay(clock, kFrame);
        if (*generation != mine)
            co_return;
        double t =
            std::clamp(double((clock.monotonic() - start).count()) / kDuration.count(), 0.0, 1.0);
        double e = easeOutCubic(t);
        trySetSize(window, {from.width + (to.width - from.width) * e,
                            from.height + (to.height - from.height) * e});
        if (t >= 1) {
            trySetSize(window, to);
            co_return;
        }
    }
}

}  // namespace vennari
