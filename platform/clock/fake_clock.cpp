#include "platform/clock/fake_clock.h"

namespace vennari {

Clock::TimerId FakeClock::startTimer(Microseconds delay, std::function<void()> callback) {
    if (delay.count() < 0)
        delay = Microseconds(0);
    TimerId id = _nextId++;
    _timers.emplace(Key{_elapsed + delay, id}, std::move(callback));
    _deadlines.emplace(id, _elapsed + delay);
    return id;
}

void FakeClock::cancelTimer(TimerId id) {
    auto it = _deadlines.find(id);
    if (it == _deadlines.end())
        return;
    _timers.erase(Key{it->second, id});
    _deadlines.erase(it);
}

void FakeClock::advance(Microseconds step) {
    const MonotonicTime target = _elapsed + step;
    while (!_timers.empty() && _timers.begin()->first.first <= target) {
        auto node = _timers.extract(_timers.begin());
        _elapsed = node.key().first;
        _deadlines.erase(node.key().second);
        node.mapped()();
    }
    _elapsed = target;
}

}  // namespace vennari
