// PostedOutcome<T>: one outcome that tasks wait for, settled once: the first settle wins and a
// later one is dropped (of two racing outcomes, a fetch and its timeout, the first counts). The
// tasks waiting resume on a later turn of the event loop, never inside the call that settles
// it, so that the settler (a socket's signal, a finishing task) unwinds first. The settler and
// every waiter hold it by shared_ptr, so it outlives whichever of them goes first. UI thread.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace vennari {

// Resumes `handle` from a call posted to the event loop.
inline void resumeOnLaterTurn(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// Awaited, resumes the task on a later turn of the event loop.
struct LaterTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeOnLaterTurn(handle); }
    void await_resume() const noexcept {}
};

// T is what the outcome carries; none (std::monostate) where only its coming counts.
template <class T = std::monostate>
class PostedOutcome {
public:
    // Awaited through a named local: g++ 12 may destroy a co_await temporary twice.
    //     PostedOutcome<T>::Awaiter waiting{outcome};
    //     co_await waiting;
    struct Awaiter {
        std::shared_ptr<PostedOutcome> outcome;
        bool await_ready() const noexcept { return outcome->_settled; }
        void await_suspend(std::coroutine_handle<> handle) { outcome->_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    bool settled() const { return _settled; }
    // What the first settle gave; T's default before it.
    const T& value() const { return _value; }

    void settle(T value = {}) {
        if (_settled)
            return;
        _settled = true;
        _value = std::move(value);
        for (auto handle : std::exchange(_waiters, {}))
            resumeOnLaterTurn(handle);
    }

private:
    bool _settled = false;
    T _value{};
    std::vector<std::coroutine_handle<>> _waiters;
};

}  // namespace vennari
