// co_await delay(clock, d): resumes the coroutine after `d` on the clock's timers, so fake time
// drives it in tests. An owner whose tasks wait on the clock can hold HolderWaits instead, so
// that closing it leaves no timer behind.
#pragma once

#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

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

// The waits of one owner's tasks. close() cancels every pending timer and resumes its waiter at
// once; a wait started after close() does not suspend. The waiters must check their owner's
// liveness after each wait, and the owner must mark itself closed before it closes these, so that
// a resumed waiter ends instead of going on. Closed when destroyed. UI thread only.
class HolderWaits {
public:
    explicit HolderWaits(Clock& clock) : _clock(clock) {}
    ~HolderWaits() { close(); }
    HolderWaits(const HolderWaits&) = delete;
    HolderWaits& operator=(const HolderWaits&) = delete;

    class Awaitable {
    public:
        Awaitable(HolderWaits& waits, Microseconds delay) : _waits(waits), _delay(delay) {}
        bool await_ready() const noexcept { return _waits._closed || _delay.count() <= 0; }
        void await_suspend(std::coroutine_handle<> waiter) {
            const std::uint64_t key = ++_waits._lastKey;
            HolderWaits* waits = &_waits;
            const Clock::TimerId timer = _waits._clock.startTimer(_delay, [waits, key] {
                auto it = waits->_pending.find(key);
                if (it == waits->_pending.end())
                    return;
                const auto handle = it->second.waiter;
                waits->_pending.erase(it);
                handle.resume();
            });
            _waits._pending.emplace(key, Pending{timer, waiter});
        }
        void await_resume() const noexcept {}

    private:
        HolderWaits& _waits;
        Microseconds _delay;
    };

    Awaitable delay(Microseconds d) { return Awaitable(*this, d); }

    void close() {
        _closed = true;
        while (!_pending.empty()) {
            const auto [timer, waiter] = _pending.begin()->second;
            _pending.erase(_pending.begin());
            _clock.cancelTimer(timer);
            waiter.resume();
        }
    }
    bool isClosed() const { return _closed; }
    std::size_t pending() const { return _pending.size(); }

private:
    struct Pending {
        Clock::TimerId timer;
        std::coroutine_handle<> waiter;
    };
    Clock& _clock;
    std::map<std::uint64_t, Pending> _pending;
    std::uint64_t _lastKey = 0;
    bool _closed = false;
};

}  // namespace vennari
