/*
 * Paces writes with a timer that each turn sets again. A push onto an idle queue arms it, so even
 * the first message waits gapMs; a turn writes the front message and arms the next, until nothing
 * waits.
 */
#include "app/sip/transports/outgoing_queue.h"

#include <utility>

namespace vennari::sip {

OutgoingQueue::OutgoingQueue(Clock& clock, int gapMs, std::function<void(std::string)> write)
    : _clock(clock), _gapMs(gapMs), _write(std::move(write)) {}

OutgoingQueue::~OutgoingQueue() {
    *_alive = false;
    clearTimeout(_timer);
}

void OutgoingQueue::push(std::string text) {
    _waiting.push_back(std::move(text));
    if (!_timer.active())
        next();
}

void OutgoingQueue::clear() {
    _waiting.clear();
    clearTimeout(_timer);
}

void OutgoingQueue::next() {
    if (_waiting.empty())
        return;
    // This copy of the flag outlives the queue, so a turn whose write destroyed the queue can
    // still find that out.
    auto alive = _alive;
    _timer = setTimeout(
        _clock,
        [this, alive] {
            if (!*alive || _waiting.empty())
                return;
            std::string text = std::move(_waiting.front());
            _waiting.pop_front();
            // A copy: the write may end the queue, and the function it runs, with its socket.
            const auto write = _write;
            write(std::move(text));
            if (*alive)
                next();
        },
        _gapMs);
}

}  // namespace vennari::sip
