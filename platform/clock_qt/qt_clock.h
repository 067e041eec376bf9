// The real Clock on the Qt event loop of the thread that creates it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>

#include "platform/clock/clock.h"

namespace vennari {

class QtClock final : public Clock {
public:
    QtClock() = default;
    ~QtClock() override;

    // The process-wide real clock, created on first use on the UI thread.
    static QtClock& instance();

    WallTime now() const override;
    MonotonicTime monotonic() const override;
    MonotonicTime boottime() const override;
    TimerId startTimer(Microseconds delay, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;

private:
    struct Pending {
        QPointer<QTimer> timer;
        bool counted = true;  // platform/live_objects: not when the process's own
    };
    TimerId _nextId = 1;
    std::map<TimerId, Pending> _timers;
};

}  // namespace vennari
