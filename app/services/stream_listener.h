// StreamListener: listens to a lazy stream (a QCoro::AsyncGenerator) with callbacks, as a
// subscription to a push stream does. The stream starts on a later turn of the event loop, never
// inside listen(); each value goes to onData, the end to onDone. pause() holds the values that
// arrive from then on (they are not delivered); cancel() stops at once: no callback runs after it,
// and the stream's coroutines are destroyed, which lets the stream's source tear itself down.
//
// A stream's coroutines may only wait on awaiters that tolerate their frame being destroyed
// while they wait (AsyncQueue, the inner streams' iterators); never on a task.
//
// UI thread only. The listener owns the stream; destroying the listener cancels it.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include <qcoro/qcoroasyncgenerator.h>

namespace vennari {

template <class T>
class StreamListener {
public:
    using OnData = std::function<void(T&)>;
    using OnDone = std::function<void()>;

    static std::unique_ptr<StreamListener> listen(QCoro::AsyncGenerator<T> stream, OnData onData,
                                                  OnDone onDone = {}) {
        auto listener = std::unique_ptr<StreamListener>(new StreamListener());
        auto state = listener->_state;
        Pump pump = run(std::move(stream), state, std::move(onData), std::move(onDone));
        state->frame = pump.handle;
        std::weak_ptr<State> weak = state;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                auto state = weak.lock();
                if (state && !state->cancelled && state->frame && !state->frame.done())
                    state->frame.resume();
            },
            Qt::QueuedConnection);
        return listener;
    }

    ~StreamListener() { cancel(); }
    StreamListener(const StreamListener&) = delete;
    StreamListener& operator=(const StreamListener&) = delete;

    void pause() { _state->paused = true; }
    bool isPaused() const { return _state->paused; }
    // Whether the stream has ended (onDone ran).
    bool isDone() const { return _state->finished; }

    void cancel() {
        auto& state = *_state;
        if (state.cancelled)
            return;
        state.cancelled = true;
        if (state.running) {
            // Called from one of our callbacks: the frame ends itself when the callback returns.
            state.orphaned = true;
            return;
        }
        if (auto frame = std::exchange(state.frame, {}))
            frame.destroy();
    }

private:
    struct State {
        std::coroutine_handle<> frame;
        bool cancelled = false;
        bool paused = false;
        bool running = false;
        bool orphaned = false;
        bool finished = false;
    };

    struct Pump {
        struct promise_type {
            std::shared_ptr<State> state;
            Pump get_return_object() {
                return Pump{std::coroutine_handle<promise_type>::from_promise(*this)};
            }
            std::suspend_always initial_suspend() noexcept { return {}; }
            struct Final {
                bool orphaned;
                bool await_ready() const noexcept { return orphaned; }
                void await_suspend(std::coroutine_handle<>) const noexcept {}
                void await_resume() const noexcept {}
            };
            Final final_suspend() noexcept { return Final{state && state->orphaned}; }
            void return_void() noexcept {}
            void unhandled_exception() noexcept {}
        };
        std::coroutine_handle<promise_type> handle;
    };

    // Held values wait here; nothing resumes it, the frame is destroyed by the cancel.
    struct Held {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    };

    struct Running {
        State& state;
        explicit Running(State& s) : state(s) { state.running = true; }
        ~Running() { state.running = false; }
    };

    static Pump run(QCoro::AsyncGenerator<T> stream, std::shared_ptr<State> state, OnData onData,
                    OnDone onDone) {
        BindState binding{state};  // named: g++ 12 may destroy a co_await temporary twice
        co_await binding;
        bool ended = false;
        try {
            auto it = co_await stream.begin();
            while (!state->cancelled) {
                if (it == stream.end()) {
                    ended = true;
                    break;
                }
                if (state->paused) {
                    Held held;
                    co_await held;
                }
                {
                    Running running(*state);
                    if (onData)
                        onData(*it);
                }
                if (state->cancelled)
                    break;
                co_await ++it;
            }
        } catch (...) {
            ended = !state->cancelled;
        }
        if (ended && !state->cancelled) {
            state->finished = true;
            Running running(*state);
            if (onDone)
                onDone();
        }
    }

    // Hands the frame's promise its state before the first suspension that may end the frame.
    struct BindState {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<typename Pump::promise_type> handle) noexcept {
            handle.promise().state = state;
            return false;  // go on at once
        }
        void await_resume() const noexcept {}
    };

    StreamListener() : _state(std::make_shared<State>()) {}

    std::shared_ptr<State> _state;
};

}  // namespace vennari
