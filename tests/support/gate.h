// A gate for tests of asynchronous code: coroutines wait at it until the test opens it.
// Test code only.
#pragma once

#include <coroutine>
#include <cstddef>
#include <utility>
#include <vector>

namespace vennari::test {

// Holds the coroutines of a fake service until the test opens it; opening resumes them in arrival
// order. A gate starts closed unless made open, and can close again. (Awaiting a Qt private
// signal instead, such as objectNameChanged, trips the undefined-behaviour sanitizer in QCoro.)
class Gate {
public:
    explicit Gate(bool open = false) : _open(open) {}
    void close() { _open = false; }
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->_open; }
        void await_suspend(std::coroutine_handle<> h) { gate->_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void open() {
        _open = true;
        auto waiters = std::move(_waiters);
        _waiters.clear();
        for (auto h : waiters)
            h.resume();
    }
    // Resumes the coroutines waiting now, staying closed for the next ones.
    void releaseWaiting() {
        for (auto h : std::exchange(_waiters, {}))
            h.resume();
    }
    // Resumes the first waiter only, leaving the gate closed.
    void releaseOne() {
        if (_waiters.empty())
            return;
        auto h = _waiters.front();
        _waiters.erase(_waiters.begin());
        h.resume();
    }
    size_t waiting() const { return _waiters.size(); }

private:
    bool _open;
    std::vector<std::coroutine_handle<>> _waiters;
};

}  // namespace vennari::test
