// The loggers' one background thread: file appends, console output and log-folder housekeeping
// run here, in the order they were posted, so that no log call waits for I/O on the UI loop.
// Results come back to the loop with postToLoop. Process-wide; lives until static destruction,
// where it finishes the jobs already posted.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace vennari {

class LogWriter {
public:
    static LogWriter& instance();
    ~LogWriter();

    // Runs `job` on the writer thread after every job posted before it.
    void post(std::function<void()> job);
    // Blocks until every job posted before the call has run. For the exit path and tests only.
    void sync();

private:
    LogWriter();
    void run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<std::function<void()>> _jobs;
    uint64_t _posted = 0;
    uint64_t _done = 0;
    bool _stopping = false;
    std::thread _thread;
};

// Runs `fn` on the thread of the application's event loop, later; dropped when there is no
// application object.
void postToLoop(std::function<void()> fn);

// co_await onLogWriter(fn): runs fn on the writer thread and resumes the coroutine on the loop
// with its result (exceptions are carried over).
template <class Fn>
class OnLogWriter {
public:
    using Result = std::invoke_result_t<Fn>;
    explicit OnLogWriter(Fn fn) : _fn(std::move(fn)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        LogWriter::instance().post([this, waiter] {
            try {
                if constexpr (std::is_void_v<Result>) {
                    _fn();
                } else {
                    _result.emplace(_fn());
                }
            } catch (...) {
                _error = std::current_exception();
            }
            postToLoop([waiter] { waiter.resume(); });
        });
    }
    Result await_resume() {
        if (_error)
            std::rethrow_exception(_error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*_result);
    }

private:
    struct Nothing {};
    Fn _fn;
    std::conditional_t<std::is_void_v<Result>, std::optional<Nothing>, std::optional<Result>>
        _result;
    std::exception_ptr _error;
};

template <class Fn>
OnLogWriter<Fn> onLogWriter(Fn fn) {
    return OnLogWriter<Fn>(std::move(fn));
}

}  // namespace vennari
