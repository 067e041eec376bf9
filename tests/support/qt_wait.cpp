#include "tests/support/qt_wait.h"

#include "tests/support/await_events.h"

#include <QTimer>
#include <memory>
#include <stdexcept>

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

void runTask(QCoro::Task<> task, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<bool>(false);
    auto wrapper = [](QCoro::Task<> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(t);
        *out = true;
    };
    auto running = wrapper(std::move(task), done);
    waitUntil([&] { return *done; }, timeout);
    if (!*done)
        throw std::runtime_error("task did not finish in time");
}

void drainLoop() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace vennari::test
