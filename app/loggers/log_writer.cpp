/*
 * A first-in, first-out queue drained by one thread: post() appends under the mutex, and run()
 * takes each job from the front and executes it with the mutex released. The counters _posted and
 * _done, guarded by that mutex, let sync() wait for one point in the queue instead of for an empty
 * queue.
 */
#include "app/loggers/log_writer.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vennari {

LogWriter& LogWriter::instance() {
    static LogWriter writer;
    return writer;
}

LogWriter::LogWriter() : _thread([this] { run(); }) {}

LogWriter::~LogWriter() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    if (_thread.joinable())
        _thread.join();
}

void LogWriter::post(std::function<void()> job) {
    bool wasEmpty;
    {
        std::lock_guard lock(_mutex);
        wasEmpty = _jobs.empty();
        _jobs.push_back(std::move(job));
        ++_posted;
    }
    // A non-empty queue needs no signal, because run() checks it again before it sleeps.
    if (wasEmpty)
        _wake.notify_one();
}

void LogWriter::sync() {
    if (std::this_thread::get_id() == _thread.get_id())
        return;
    std::unique_lock lock(_mutex);
    const uint64_t target = _posted;
    _idle.wait(lock, [&] { return _done >= target; });
}

void LogWriter::run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [&] { return _stopping || !_jobs.empty(); });
        if (_jobs.empty())
            return;  // stopping, and everything posted has run
        auto job = std::move(_jobs.front());
        _jobs.pop_front();
        lock.unlock();
        job();
        // Frees the job's captures while the mutex is released, so their destructors may post, and
        // before the job counts as done for sync().
        job = nullptr;
        lock.lock();
        ++_done;
        _idle.notify_all();
    }
}

void postToLoop(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace vennari
