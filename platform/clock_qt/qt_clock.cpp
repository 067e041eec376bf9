/*
 * Reads the system clocks in microseconds and runs one-shot timers as heap-allocated QTimers. A
 * timer's entry in the map lasts until it fires, is cancelled or the clock is destroyed, and each
 * of these paths removes it from the live count if it was counted.
 */
#include "platform/clock_qt/qt_clock.h"

#include <ctime>

#include "platform/live_objects/live_objects.h"

namespace vennari {
namespace {

MonotonicTime readClock([[maybe_unused]] int id) {
#if defined(_WIN32)
    return std::chrono::duration_cast<MonotonicTime>(
        std::chrono::steady_clock::now().time_since_epoch());
#else
    timespec ts{};
    clock_gettime(id, &ts);
    // Nanoseconds are cut to whole microseconds: 2 s and 1,500 ns give 2,000,001.
    return MonotonicTime(int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
#endif
}

}  // namespace

QtClock::~QtClock() {
    for (auto& [id, pending] : _timers) {
        if (pending.counted)
            live::remove(live::Kind::timer);
        delete pending.timer.data();
    }
}

QtClock& QtClock::instance() {
    static QtClock clock;
    return clock;
}

WallTime QtClock::now() const {
    return systemWallTime();
}

MonotonicTime QtClock::monotonic() const {
#if defined(_WIN32)
    return readClock(0);
#else
    return readClock(CLOCK_MONOTONIC);
#endif
}

MonotonicTime QtClock::boottime() const {
#if defined(__linux__)
    return readClock(CLOCK_BOOTTIME);
#else
    return monotonic();
#endif
}

Clock::TimerId QtClock::startTimer(Microseconds delay, std::function<void()> callback) {
    TimerId id = _nextId++;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [this, id, timer, callback = std::move(callback)] {
                         // The entry goes before the callback runs, so cancelling this id from
                         // inside it does nothing.
                         if (auto it = _timers.find(id); it != _timers.end()) {
                             if (it->second.counted)
                                 live::remove(live::Kind::timer);
                             _timers.erase(it);
                         }
                         // Deferred because the running lambda belongs to this timer's connection;
                         // deleting at once would destroy the callback too.
                         timer->deleteLater();
                         callback();
                     });
    // Rounds up to whole milliseconds so that a timer is not set short: 1 µs becomes 1 ms, 1,000
    // µs stays 1 ms, 1,001 µs becomes 2 ms.
    timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay + Microseconds(999)));
    // Remembered per timer, so that the later remove matches this add even if counting changes
    // meanwhile.
    const bool counted = live::counting();
    _timers.emplace(id, Pending{timer, counted});
    if (counted)
        live::add(live::Kind::timer);
    return id;
}

void QtClock::cancelTimer(TimerId id) {
    auto it = _timers.find(id);
    if (it == _timers.end())
        return;
    if (it->second.timer)
        it->second.timer->deleteLater(), it->second.timer->stop();
    if (it->second.counted)
        live::remove(live::Kind::timer);
    _timers.erase(it);
}

}  // namespace vennari
