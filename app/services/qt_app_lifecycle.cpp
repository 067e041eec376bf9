/*
 * Turns Qt's application state into pause and resume calls. applicationStateChanged() drops
 * repeats by comparing with _active, holds back a resume until there has been a pause, and has
 * deliver() call the listeners. Those are stored weakly, so the handle returned by listen() is
 * what keeps a registration alive.
 */
#include "app/services/qt_app_lifecycle.h"

#include <QGuiApplication>
#include <algorithm>

#include "app/loggers/app_events.h"

namespace vennari {

QtAppLifecycle::QtAppLifecycle() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    _active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // The lambda captures this while the connection belongs to the application, so the destructor
    // disconnects it.
    _connection =
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                         [this](Qt::ApplicationState state) { applicationStateChanged(state); });
}

QtAppLifecycle::~QtAppLifecycle() {
    QObject::disconnect(_connection);
}

QtAppLifecycle& QtAppLifecycle::instance() {
    static QtAppLifecycle source;
    return source;
}

std::shared_ptr<void> QtAppLifecycle::listen(std::function<void()> onResume,
                                             std::function<void()> onPause) {
    // Dropped handles leave expired entries behind, which are swept at the next registration.
    std::erase_if(_listeners, [](const auto& l) { return l.expired(); });
    auto listener = std::make_shared<Listener>(Listener{std::move(onResume), std::move(onPause)});
    _listeners.push_back(listener);
    return listener;
}

void QtAppLifecycle::applicationStateChanged(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    if (active == _active)
        return;
    _active = active;
    if (!active) {
        // Never reset: after the first pause, every return to the foreground counts as a resume.
        _paused = true;
        reportAppEvent("application left the foreground");
        deliver(false);
    } else if (_paused) {
        reportAppEvent("application back in the foreground");
        deliver(true);
    }
}

void QtAppLifecycle::deliver(bool resume) {
    // A listener may add or drop listeners (its own included) while it is told: the ones
    // registered now are told, each only while its handle still lives.
    const auto listeners = _listeners;
    for (const auto& weak : listeners) {
        // Holding the listener keeps its callback alive even if the callback drops its own handle.
        auto listener = weak.lock();
        if (!listener)
            continue;
        auto& callback = resume ? listener->onResume : listener->onPause;
        if (callback)
            callback();
    }
}

}  // namespace vennari
