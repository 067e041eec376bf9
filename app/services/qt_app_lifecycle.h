// The application's foreground and background changes, from Qt's application state: a pause
// when no window of the application has the focus any more (minimised, covered, hidden, another
// program active), a resume when one has it again after a pause. The first activation at start
// is no resume: nothing came back. One process-wide source, shared by whoever listens. UI
// thread only; it outlives every listener's handle (which may also outlive it).
#pragma once

#include <QMetaObject>
#include <Qt>
#include <functional>
#include <memory>
#include <vector>

#include "app/services/lifecycle_events.h"

namespace vennari {

class QtAppLifecycle final : public AppLifecycleEvents {
public:
    // Follows the running QGuiApplication (none: only what applicationStateChanged is told).
    QtAppLifecycle();
    ~QtAppLifecycle() override;
    QtAppLifecycle(const QtAppLifecycle&) = delete;
    QtAppLifecycle& operator=(const QtAppLifecycle&) = delete;

    // The process's source, created on first use (after the QGuiApplication).
    static QtAppLifecycle& instance();

    std::shared_ptr<void> listen(std::function<void()> onResume,
                                 std::function<void()> onPause) override;

    // What Qt reports; repeats of the same side (active or not) are no change.
    void applicationStateChanged(Qt::ApplicationState state);

private:
    struct Listener {
        std::function<void()> onResume, onPause;
    };
    void deliver(bool resume);

    bool _active = false;
    bool _paused = false;
    std::vector<std::weak_ptr<Listener>> _listeners;
    QMetaObject::Connection _connection;
};

}  // namespace vennari
