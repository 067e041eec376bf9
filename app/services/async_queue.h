// AsyncQueue: the source end of a lazy event stream. Producers (socket handlers, tests) push
// values and close it; one consumer coroutine awaits next(). A waiting consumer is resumed from a
// posted call on the event loop, never inside push(), so a producer's handler never runs the
// consumer's code (which may cancel or destroy the producer) in the middle of its own.
//
// The consumer's frame may be destroyed while it waits (a cancelled stream): the awaiter then
// withdraws itself, and a wake already posted finds nothing to resume.
//
// UI thread only.
#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include <qcoro/qcoroasyncgenerator.h>

namespace vennari {

template <class T>
class AsyncQueue : public std::enable_shared_from_this<AsyncQueue<T>> {
public:
    static std::shared_ptr<AsyncQueue> create() {
        return std::shared_ptr<AsyncQueue>(new AsyncQueue());
    }

    // Dropped once the queue is closed.
    void push(T value) {
        if (_closed)
            return;
        _items.push_back(std::move(value));
        scheduleWake();
    }
    // The consumer gets what is queued, then the end.
    void close() {
        if (_closed)
            return;
        _closed = true;
        scheduleWake();
    }
    bool closed() const { return _closed; }
    size_t size() const { return _items.size(); }

    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<AsyncQueue> queue) : _queue(std::move(queue)) {}
        NextAwaiter(const NextAwaiter&) = delete;
        NextAwaiter& operator=(const NextAwaiter&) = delete;
        ~NextAwaiter() {
            if (_handle && _queue->_waiter == _handle)
                _queue->_waiter = {};
        }
        bool await_ready() const noexcept {
            if (_queue->_items.empty())
                return _queue->_closed;
            return _queue->_takenSinceWake < kBatch;
        }
        void await_suspend(std::coroutine_handle<> handle) noexcept {
            _handle = handle;
            _queue->_waiter = handle;
            if (!_queue->_items.empty())
                _queue->scheduleWake();  // a full batch: let the loop run before the next one
        }
        std::optional<T> await_resume() {
            _handle = {};
            ++_queue->_takenSinceWake;
            if (_queue->_items.empty())
                return std::nullopt;
            T value = std::move(_queue->_items.front());
            _queue->_items.pop_front();
            return value;
        }

    private:
        std::shared_ptr<AsyncQueue> _queue;
        std::coroutine_handle<> _handle;
    };

    // The next value, or none once the queue is closed and drained.
    NextAwaiter next() { return NextAwaiter(this->shared_from_this()); }

    // The queue's values as a lazy stream that ends when the queue is closed and drained.
    static QCoro::AsyncGenerator<T> stream(std::shared_ptr<AsyncQueue> queue) {
        while (true) {
            NextAwaiter waiting = queue->next();  // named: g++ 12 may destroy a temporary twice
            std::optional<T> value = co_await waiting;
            if (!value)
                co_return;
            co_yield std::move(*value);
        }
    }

private:
    AsyncQueue() = default;

    void scheduleWake() {
        if (!_waiter || _wakePosted)
            return;
        _wakePosted = true;
        std::weak_ptr<AsyncQueue> weak = this->shared_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                auto queue = weak.lock();
                if (!queue)
                    return;
                queue->_wakePosted = false;
                queue->_takenSinceWake = 0;
                if (!queue->_items.empty() || queue->_closed) {
                    if (auto waiter = std::exchange(queue->_waiter, {}))
                        waiter.resume();
                }
            },
            Qt::QueuedConnection);
    }

    // Values handed over since the consumer last waited on the loop: a burst is handed over in
    // batches, so that one burst never keeps the event loop from other work for long.
    static constexpr int kBatch = 32;
    int _takenSinceWake = 0;
    std::deque<T> _items;
    bool _closed = false;
    bool _wakePosted = false;
    std::coroutine_handle<> _waiter;
};

}  // namespace vennari
