// Hands a capture's 20 ms frames on at the pace they were recorded, whatever the pace they come
// in. A microphone mostly delivers each frame as it is recorded, and then every frame goes on at
// once; but some sources deliver in blocks (a sound server's virtual or network source renders
// up to two seconds at a time, a Bluetooth or USB device a few periods at once), and a sender
// that passed such a block on in one go would send a burst that the far end's jitter buffer
// mostly throws away. Held frames go out one per frame time instead, and a backlog that never
// drains (a source whose clock runs a little fast) is trimmed so the delay does not grow.
//
// Pure logic on one thread (the capture client's); the caller feeds it frames and the time and
// wakes it at nextDue().
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace vennari::webrtc {

template <class Frame>
class CapturePacer {
public:
    using Time = std::chrono::microseconds;  // a monotonic clock
    static constexpr Time kFrame{20000};
    // A frame that comes this much before its time goes on at once: the jitter of a source
    // that delivers frame by frame costs no wake-up.
    static constexpr Time kEarly{10000};
    // A source that comes late may catch up by this much in one go; more is taken as a new
    // start, so a stall is not followed by a burst.
    static constexpr Time kCatchUp{40000};
    // The backlog that never drains within this window is trimmed to one frame. Longer than the
    // longest block a sound server renders (2 s).
    static constexpr Time kTrimWindow{5000000};
    static constexpr size_t kKeep = 2;  // frames a standing backlog may hold untrimmed
    // The most held: three seconds, a little more than the longest block.
    static constexpr size_t kMaxHeld = 150;

    void push(Frame frame) {
        _held.push_back(std::move(frame));
        while (_held.size() > kMaxHeld) {
            _held.pop_front();
            ++_dropped;
        }
    }

    // Passes each frame due at `now` to `out`, in order.
    template <class Out>
    void release(Time now, Out&& out) {
        if (!_next || *_next < now - kCatchUp)
            _next = now - (_next ? kCatchUp : Time{0});
        while (!_held.empty() && *_next <= now + kEarly) {
            Frame frame = std::move(_held.front());
            _held.pop_front();
            *_next += kFrame;
            out(frame);
        }
        trim(now);
    }

    // When release() has frames to hand on next; none while nothing is held.
    std::optional<Time> nextDue() const {
        if (_held.empty() || !_next)
            return std::nullopt;
        return *_next - kEarly;
    }

    size_t held() const { return _held.size(); }
    uint64_t dropped() const { return _dropped; }

    // A new capture: nothing held, no pace.
    void reset() {
        _held.clear();
        _next.reset();
        _windowStart.reset();
    }

private:
    // The least backlog seen over a window is the delay the pacing adds for no reason.
    void trim(Time now) {
        if (!_windowStart) {
            _windowStart = now;
            _least = _held.size();
            return;
        }
        _least = std::min(_least, _held.size());
        if (now - *_windowStart < kTrimWindow)
            return;
        if (_least > kKeep) {
            const size_t excess = _least - 1;
            for (size_t i = 0; i < excess; ++i)
                _held.pop_front();
            _dropped += excess;
        }
        _windowStart = now;
        _least = _held.size();
    }

    std::deque<Frame> _held;
    std::optional<Time> _next;  // when the next frame is due
    std::optional<Time> _windowStart;
    size_t _least = 0;
    uint64_t _dropped = 0;
};

}  // namespace vennari::webrtc
