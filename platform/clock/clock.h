// Injectable time: wall-clock and monotonic readings plus one-shot timers. Product code takes a
// Clock&, tests pass a FakeClock and move time in microseconds.
//
// Timers fire on the thread that owns the clock (the UI event loop for the real clock).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vennari {

using Microseconds = std::chrono::microseconds;
using WallTime = std::chrono::sys_time<Microseconds>;
// Monotonic time since an arbitrary origin; never goes back.
using MonotonicTime = std::chrono::duration<int64_t, std::micro>;

// The system's wall clock, as the real clock reads it; for callers that must not pay a virtual
// call on every reading (the loggers).
inline WallTime systemWallTime() {
    return std::chrono::time_point_cast<Microseconds>(std::chrono::system_clock::now());
}

class Clock {
public:
    using TimerId = uint64_t;
    virtual ~Clock() = default;

    virtual WallTime now() const = 0;
    virtual MonotonicTime monotonic() const = 0;
    // Like monotonic(), but keeps running while the machine is suspended, so that a gap between
    // two readings reveals a sleep.
    virtual MonotonicTime boottime() const = 0;

    // Runs `callback` once after `delay`. Ids are never reused; cancelling a fired or unknown id
    // does nothing.
    virtual TimerId startTimer(Microseconds delay, std::function<void()> callback) = 0;
    virtual void cancelTimer(TimerId id) = 0;

    // Expires when this clock is destroyed: a task resumed late (a reply that outlived the
    // holder and clock it was started with) tests it before it cancels a timer.
    std::weak_ptr<const void> lifetime() const { return _lifetime; }

private:
    std::shared_ptr<const void> _lifetime = std::make_shared<char>(0);
};

}  // namespace vennari
