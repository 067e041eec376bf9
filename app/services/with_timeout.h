// co_await withTimeout(clock, task, limit): the task's value, or nothing when `limit` passes on
// the clock first. The task keeps running after a time-out and its result is dropped.
// Exceptions of the task reach the caller. UI thread.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "platform/clock/clock.h"

namespace vennari {

namespace detail {

template <class T>
struct TimeoutState {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
};

template <class T>
QCoro::Task<> runForTimeout(QCoro::Task<T> task, std::shared_ptr<TimeoutState<T>> state) {
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    if (state->timedOut)
        co_return;
    state->finished = true;
    if (auto waiter = std::exchange(state->waiter, {}))
        waiter.resume();
}

template <class T>
struct TimeoutAwaiter {
    Clock& clock;
    Microseconds limit;
    std::shared_ptr<TimeoutState<T>> state;
    std::weak_ptr<const void> clockLifetime = clock.lifetime();
    Clock::TimerId timer = 0;

    bool await_ready() const noexcept { return state->finished; }
    void await_suspend(std::coroutine_handle<> waiter) {
        state->waiter = waiter;
        timer = clock.startTimer(limit, [state = state] {
            if (state->finished)
                return;
            state->timedOut = true;
            if (auto w = std::exchange(state->waiter, {}))
                w.resume();
        });
    }
    void await_resume() {
        if (timer && !clockLifetime.expired())
            clock.cancelTimer(timer);
    }
};

}  // namespace detail

template <class T>
QCoro::Task<std::optional<T>> withTimeout(Clock& clock, QCoro::Task<T> task, Microseconds limit) {
    auto state = std::make_shared<detail::TimeoutState<T>>();
    auto runner = detail::runForTimeout<T>(std::move(task), state);
    detail::TimeoutAwaiter<T> awaiter{clock, limit, state};
    co_await awaiter;
    if (state->timedOut)
        co_return std::nullopt;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

}  // namespace vennari
