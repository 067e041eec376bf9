#include "tests/support/qt_wait.h"

#include "tests/support/await_events.h"

#include <QTimer>

namespace vennari::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Another thread or process may change the condition without posting anything here:
        // it is looked at again after the next event or a millisecond.
        if (!condition())
            awaitEvents(std::chrono::milliseconds(1));
    }
    return true;
}

void awaitEvents(std::chrono::milliseconds most) {
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(most);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void drainLoop() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace vennari::test
