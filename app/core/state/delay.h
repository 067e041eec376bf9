// co_await delay(clock, d): resumes the coroutine after `d` on the clock's timers, so fake time
// drives it in tests.
#pragma once

#include <coroutine>
#include <memory>

#include <qcoro/qcorotask.h>

#include "platform/clock/clock.h"

namespace vennari {

class DelayAwaitable {
public:
    DelayAwaitable(Clock& clock, Microseconds delay) : _clock(clock), _delay(delay) {}
    bool await_ready() const noexcept { return _delay.count() <= 0; }
    void await_suspend(std::coroutine_handle<> waiter) {
        _clock.startTimer(_delay, [waiter] { waiter.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock& _clock;
    Microseconds _delay;
};

inline DelayAwaitable delay(Clock& clock, Microseconds d) {
    return DelayAwaitable(clock, d);
}

}  // namespace vennari
