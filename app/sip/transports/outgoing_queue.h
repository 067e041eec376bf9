// The messages a signalling socket has yet to write: one goes out per timer turn, `gapMs` after
// the one before, in the order they were sent, so a burst never lands in one write and the
// socket's own signals run between two messages. Owned by its socket; Qt event loop.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/sip/timers/timers.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

class OutgoingQueue {
public:
    // `write` sends one message; it may end the socket and the queue with it, after which
    // nothing more is written.
    OutgoingQueue(Clock& clock, int gapMs, std::function<void(std::string)> write);
    ~OutgoingQueue();
    OutgoingQueue(const OutgoingQueue&) = delete;
    OutgoingQueue& operator=(const OutgoingQueue&) = delete;

    // Queues the message; the turns start unless they are running.
    void push(std::string text);
    // Drops what waits and stops the turns.
    void clear();
    const std::deque<std::string>& waiting() const { return _waiting; }

private:
    void next();

    Clock& _clock;
    int _gapMs;
    std::function<void(std::string)> _write;
    std::deque<std::string> _waiting;
    TimerHandle _timer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vennari::sip
