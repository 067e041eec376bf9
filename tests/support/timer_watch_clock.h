// The real clock, keeping the due time of every timer still to fire: a check that nothing more
// happens within a span waits for every timer due in that span to have fired and the loop to
// have run what they did (quietFor), instead of sleeping the span through.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

class TimerWatchClock final : public Clock {
public:
    WallTime now() const override { return _real.now(); }
    MonotonicTime monotonic() const override { return _real.monotonic(); }
    MonotonicTime boottime() const override { return _real.boottime(); }
    TimerId startTimer(Microseconds delay, std::function<void()> callback) override {
        auto id = std::make_shared<TimerId>(0);
        *id = _real.startTimer(delay, [this, id, callback = std::move(callback)] {
            _due.erase(*id);
            callback();
        });
        _due[*id] = _real.monotonic() + delay;
        return *id;
    }
    void cancelTimer(TimerId id) override {
        _due.erase(id);
        _real.cancelTimer(id);
    }
    // No timer is left that is due before `until`.
    bool quietUntil(MonotonicTime until) const {
        for (const auto& [id, due] : _due)
            if (due < until)
                return false;
        return true;
    }

private:
    QtClock _real;
    std::map<TimerId, MonotonicTime> _due;
};

// True once everything the clock's timers would do within `span` from now has been done: every
// timer due by then has fired (a timer it starts that is due by then too), and the loop has run
// what they posted. Takes `span` at most, and no time when nothing is due.
inline bool quietFor(TimerWatchClock& clock, std::chrono::milliseconds span) {
    const MonotonicTime until = clock.monotonic() + span;
    return waitUntil(
        [&] {
            drainLoop();
            return clock.quietUntil(until);
        },
        span + std::chrono::seconds(10));
}

}  // namespace vennari::test
