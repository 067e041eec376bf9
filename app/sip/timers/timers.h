// The stack's timer toolkit on an injectable clock: one-shot timers, and the periodic timer of
// the provisional-response resend. A handle cancels its timer; cancelling twice, or a timer
// that already fired, does nothing.
#pragma once

#include <chrono>
#include <functional>
#include <limits>
#include <memory>

#include "platform/clock/clock.h"

namespace vennari::sip {

// RFC 3261 timer values for a reliable transport, in milliseconds.
namespace SIPTimers {
inline constexpr int T1 = 500;
inline constexpr int T2 = 4000;
inline constexpr int TIMER_B = 64 * T1;
inline constexpr int TIMER_D = 0;
inline constexpr int TIMER_F = 64 * T1;
inline constexpr int TIMER_H = 64 * T1;
inline constexpr int TIMER_I = 0;
inline constexpr int TIMER_J = 0;
inline constexpr int TIMER_K = 0;
inline constexpr int TIMER_L = 64 * T1;
inline constexpr int TIMER_M = 64 * T1;
inline constexpr int PROVISIONAL_RESPONSE_INTERVAL = 60000;
}  // namespace SIPTimers

// The longest delay a timer holds (about 24.8 days).
inline constexpr int kLongestTimerMs = std::numeric_limits<int>::max();

// `seconds` times `msPerSecond` as a timer delay, held to 0..kLongestTimerMs: a peer's interval
// must never wrap into a delay that fires at once (or be undefined, as a huge double cast to an
// integer is). Not a number gives 0.
int timerDelayMs(double seconds, double msPerSecond = 1000);

class TimerHandle {
public:
    TimerHandle() = default;
    bool active() const { return _state && !_state->cancelled && !_state->fired; }

private:
    friend TimerHandle setTimeout(Clock&, std::function<void()>, int);
    friend TimerHandle setInterval(Clock&, std::function<void()>, int);
    friend void clearTimeout(TimerHandle&);
    struct State {
        Clock* clock = nullptr;
        Clock::TimerId id = 0;
        bool cancelled = false;
        bool fired = false;
        bool periodic = false;
    };
    std::shared_ptr<State> _state;
};

// Runs callback once after ms milliseconds (0: on a later turn of the loop, never now).
TimerHandle setTimeout(Clock& clock, std::function<void()> callback, int ms);
// Runs callback every ms milliseconds until cleared.
TimerHandle setInterval(Clock& clock, std::function<void()> callback,
                        int ms = SIPTimers::PROVISIONAL_RESPONSE_INTERVAL);
void clearTimeout(TimerHandle& handle);

}  // namespace vennari::sip
