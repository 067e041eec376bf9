// GStreamer plumbing of the WebRTC layer: one-time initialisation, owning pointers, and the
// hand-over of GStreamer-thread results to the UI event loop (promises, blocking probes).
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vennari::webrtc::gst {

void ensureInitialised();

// SRTP under our own primitives (platform/webrtc/srtp_crypto.h). GStreamer's SRTP plug-in
// initialises libsrtp when it loads, which runs libsrtp's self-tests (a few tens of
// milliseconds): that and the hand-over run once, on a thread of their own, started by
// prepareSrtp (when a call is being set up, and not at start-up). awaitSrtp waits for it to
// end, before the first pipeline that could hold an SRTP session is made.
void prepareSrtp();
void awaitSrtp();

struct StructureDeleter {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
using StructurePtr = std::unique_ptr<GstStructure, StructureDeleter>;

// Runs `fn` on the UI event loop later. Safe from any thread.
inline void postToLoop(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// One wait for a webrtcbin promise, shared by the promise's change function (a GStreamer
// thread) and the connection's list of pending waits (the UI loop). Whichever settles it first
// resumes the coroutine; the other does nothing.
struct PromiseWait {
    std::coroutine_handle<> handle;
    GstPromise* promise = nullptr;  // our reference, dropped by whoever settles
    std::atomic<bool> settled{false};
    StructurePtr reply;  // written on the loop just before the resume
};

// The waits of one connection still without an answer. webrtcbin answers each operation it
// runs, but one still queued when its pipeline stops is dropped unanswered, and the coroutine
// waiting on it (and the call session that coroutine holds) would never resume: abandonAll
// resumes each with an empty reply, as an interrupted promise would. UI thread only.
class PendingPromises {
public:
    PendingPromises() = default;
    PendingPromises(const PendingPromises&) = delete;
    PendingPromises& operator=(const PendingPromises&) = delete;
    ~PendingPromises() { abandonAll(); }

    void add(const std::shared_ptr<PromiseWait>& wait);
    void abandonAll();
    // Waits still unanswered (for tests).
    size_t pending() const;

private:
    std::vector<std::weak_ptr<PromiseWait>> _waits;
};

// co_await PromiseAwaiter(start, &pending): `start` hands the promise to webrtcbin; the
// coroutine resumes on the UI loop with a copy of the reply (null for an empty or interrupted
// reply, or when `pending` abandons the wait). The reply callback runs on a GStreamer thread
// and touches nothing but the wait.
class PromiseAwaiter {
public:
    PromiseAwaiter(std::function<void(GstPromise*)> start, PendingPromises* pending)
        : _start(std::move(start)), _pending(pending) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    StructurePtr await_resume() { return _wait ? std::move(_wait->reply) : StructurePtr(); }

private:
    std::function<void(GstPromise*)> _start;
    PendingPromises* _pending;
    std::shared_ptr<PromiseWait> _wait;
};

// Every pipeline of this layer runs without a bus watch: the handler logs errors and
// redistributes latency when a live stream joins, and drainBus (called now and then from any
// thread) throws the queued messages away. Dropping them in the handler instead leaks
// references to the pipeline in GStreamer 1.22.
void installBusHandler(GstElement* pipeline);
void drainBus(GstElement* pipeline);
// Stops a pipeline and drops the caller's reference.
void releasePipeline(GstElement* pipeline);

// The error a webrtcbin promise reply carries, or an empty text.
std::string promiseError(const GstStructure* reply);

// co_await OffLoop<T>(fn): runs a blocking GStreamer call (device probing, starting a capture)
// on a worker thread and resumes on the UI loop with its value.
template <class T>
class OffLoop {
public:
    explicit OffLoop(std::function<T()> fn) : _fn(std::move(fn)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        std::thread([fn = std::move(_fn), out = &_value, handle]() mutable {
            auto value = std::make_shared<T>(fn());
            postToLoop([value, out, handle] {
                *out = std::move(*value);
                handle.resume();
            });
        }).detach();
    }
    T await_resume() { return std::move(_value); }

private:
    std::function<T()> _fn;
    T _value{};
};

}  // namespace vennari::webrtc::gst
