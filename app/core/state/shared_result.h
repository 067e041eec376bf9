// SharedResult<T>: the result of one piece of work that several tasks wait for (a fetch the
// first caller runs and later callers join). The work sets it once; the tasks waiting then
// resume in the order they came, and a task that asks later finds it at once. The producer and
// every waiter hold it by shared_ptr, so it outlives whichever of them goes first. UI thread.
#pragma once

#include <coroutine>
#include <optional>
#include <utility>
#include <vector>

namespace vennari {

template <class T>
class SharedResult {
public:
    class Awaiter {
    public:
        explicit Awaiter(SharedResult& result) : _result(&result) {}
        bool await_ready() const noexcept { return _result->ready(); }
        void await_suspend(std::coroutine_handle<> waiter) { _result->_waiters.push_back(waiter); }
        void await_resume() const noexcept {}

    private:
        SharedResult* _result;
    };

    bool ready() const { return _value.has_value(); }
    // Only once ready.
    const T& value() const { return *_value; }

    // Keeps the result and resumes the tasks waiting for it.
    void set(T value) {
        _value = std::move(value);
        for (auto waiter : std::exchange(_waiters, {}))
            waiter.resume();
    }

    // Awaited through a named local: g++ 12 does not keep a temporary awaiter in the frame.
    //     auto joined = result->wait();
    //     co_await joined;
    Awaiter wait() { return Awaiter(*this); }

private:
    std::optional<T> _value;
    std::vector<std::coroutine_handle<>> _waiters;
};

}  // namespace vennari
