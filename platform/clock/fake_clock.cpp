/*
 * Keeps pending timers in two maps that change together: one ordered by deadline and id for
 * firing, one from id to deadline so that a cancel can rebuild the key.
 */
#include "platform/clock/fake_clock.h"

#include "platform/live_objects/live_objects.h"

namespace vennari {

FakeClock::~FakeClock() {
    live::remove(live::Kind::timer, int64_t(_timers.size()));
}

Clock::TimerId FakeClock::startTimer(Microseconds delay, std::function<void()> callback) {
    if (delay.count() < 0)
        delay = Microseconds(0);
    TimerId id = _nextId++;
    _timers.emplace(Key{_elapsed + delay, id}, std::move(callback));
    _deadlines.emplace(id, _elapsed + delay);
    live::add(live::Kind::timer);
    return id;
}

void FakeClock::cancelTimer(TimerId id) {
    auto it = _deadlines.find(id);
    if (it == _deadlines.end())
        return;
    _timers.erase(Key{it->second, id});
    _deadlines.erase(it);
    live::remove(live::Kind::timer);
}

void FakeClock::advance(Microseconds step) {
    const MonotonicTime target = _elapsed + step;
    while (!_timers.empty() && _timers.begin()->first.first <= target) {
        // Taken out before its callback runs, which may start or cancel timers. From 0 with timers
        // at 5 and 8, advance(10) stops at 5, 8, then 10.
        auto node = _timers.extract(_timers.begin());
        _elapsed = node.key().first;
        _deadlines.erase(node.key().second);
        live::remove(live::Kind::timer);
        node.mapped()();
    }
    _elapsed = target;
}

}  // namespace vennari
