/*
 * Schedules one-shot and repeating callbacks on a Clock and converts seconds to a bounded delay. A
 * handle and its callback share one State, whose cancelled flag is read before the callback runs.
 * An interval arms a new one-shot timer at each tick.
 */
#include "app/sip/timers/timers.h"

namespace vennari::sip {

// 1.5 seconds gives 1500; 3000000 seconds would be 3000000000 ms and is held to 2147483647.
int timerDelayMs(double seconds, double msPerSecond) {
    const double ms = seconds * msPerSecond;
    // Written as a negation because comparisons with NaN are false, so NaN also returns 0.
    if (!(ms > 0))
        return 0;
    if (ms >= static_cast<double>(kLongestTimerMs))
        return kLongestTimerMs;
    return static_cast<int>(ms);
}

TimerHandle setTimeout(Clock& clock, std::function<void()> callback, int ms) {
    TimerHandle handle;
    auto state = std::make_shared<TimerHandle::State>();
    state->clock = &clock;
    // The pending timer keeps its state, so a handle may be dropped without cancelling it.
    state->id =
        clock.startTimer(std::chrono::milliseconds(ms), [s = state, cb = std::move(callback)] {
            if (s->cancelled)
                return;
            s->fired = true;
            cb();
        });
    handle._state = std::move(state);
    return handle;
}

TimerHandle setInterval(Clock& clock, std::function<void()> callback, int ms) {
    TimerHandle handle;
    auto state = std::make_shared<TimerHandle::State>();
    state->clock = &clock;
    state->periodic = true;
    auto tick = std::make_shared<std::function<void()>>();
    // Weak references avoid a cycle through the tick itself; they also mean that dropping the
    // handle ends the interval at its next tick, unlike setTimeout.
    std::weak_ptr<TimerHandle::State> weak = state;
    std::weak_ptr<std::function<void()>> weakTick = tick;
    *tick = [weak, weakTick, ms, cb = std::move(callback)] {
        auto s = weak.lock();
        if (!s || s->cancelled)
            return;
        auto self = weakTick.lock();
        if (!self)
            return;
        // Re-arm first so the callback may clear the timer.
        s->id = s->clock->startTimer(std::chrono::milliseconds(ms), [self] { (*self)(); });
        cb();
    };
    state->id = clock.startTimer(std::chrono::milliseconds(ms), [tick] { (*tick)(); });
    handle._state = std::move(state);
    return handle;
}

void clearTimeout(TimerHandle& handle) {
    if (!handle._state)
        return;
    // Copies of the handle share this state, so they become inactive too.
    handle._state->cancelled = true;
    if (handle._state->clock)
        handle._state->clock->cancelTimer(handle._state->id);
    handle._state.reset();
}

}  // namespace vennari::sip
