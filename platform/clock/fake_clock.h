// A Clock for tests: time moves only when the test says so, and due timers fire in order of
// their deadline (then of their start) while it moves.
#pragma once

#include <map>
#include <utility>

#include "platform/clock/clock.h"

namespace vennari {

class FakeClock final : public Clock {
public:
    explicit FakeClock(WallTime start = WallTime(std::chrono::seconds(1'700'000'000)))
        : _wallOrigin(start) {}
    // Its pending timers end with it.
    ~FakeClock() override;

    WallTime now() const override { return _wallOrigin + _elapsed + _wallOffset; }
    MonotonicTime monotonic() const override { return _elapsed; }
    MonotonicTime boottime() const override { return _elapsed + _suspended; }

    TimerId startTimer(Microseconds delay, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;

    // Moves time forward, firing each due timer at its own deadline (timers started by a
    // callback fire too when they fall inside the step).
    void advance(Microseconds step);
    // A suspend: the boot-time clock jumps, the monotonic one does not, and no timer fires for
    // the time asleep.
    void suspend(Microseconds asleep) { _suspended += asleep; }
    // Changes the wall clock only, as a user or NTP would.
    void setWallOffset(Microseconds offset) { _wallOffset = offset; }
    size_t pendingTimers() const { return _timers.size(); }
    // Whether a timer is due `delay` from now: lets a test wait until a holder has started the
    // wait it is about to step through, instead of hoping a fixed pause was long enough.
    bool hasTimerIn(Microseconds delay) const {
        const MonotonicTime due = _elapsed + delay;
        for (const auto& [key, callback] : _timers)
            if (key.first == due)
                return true;
        return false;
    }
    // Moves time a minute at a time until no timer is pending or `limit` has passed: for a test
    // whose holders are gone, so that their waits on this clock end as they would in the
    // application instead of staying suspended.
    void runOutTimers(Microseconds limit = std::chrono::hours(1)) {
        for (Microseconds passed{0}; !_timers.empty() && passed < limit;
             passed += std::chrono::minutes(1))
            advance(std::chrono::minutes(1));
    }

private:
    using Key = std::pair<MonotonicTime, TimerId>;

    WallTime _wallOrigin;
    MonotonicTime _elapsed{0};
    Microseconds _suspended{0};
    Microseconds _wallOffset{0};
    TimerId _nextId = 1;
    std::map<Key, std::function<void()>> _timers;
    std::map<TimerId, MonotonicTime> _deadlines;
};

}  // namespace vennari
