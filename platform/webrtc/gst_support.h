// GStreamer plumbing of the WebRTC layer: one-time initialisation, owning pointers, and the
// hand-over of GStreamer-thread results to the UI event loop (promises, blocking probes).
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <functional>
#include <memory>
#include <thread>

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

// co_await PromiseAwaiter(start): `start` hands the promise to webrtcbin; the coroutine resumes
// on the UI loop with a copy of the reply (null for an empty reply). The reply callback runs on
// a GStreamer thread and touches nothing but its own state.
class PromiseAwaiter {
public:
    explicit PromiseAwaiter(std::function<void(GstPromise*)> start) : _start(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* state = new State{handle, nullptr, &_reply};
        GstPromise* promise =
            gst_promise_new_with_change_func(&PromiseAwaiter::onReply, state, nullptr);
        _start(promise);
    }
    StructurePtr await_resume() { return std::move(_reply); }

private:
    struct State {
        std::coroutine_handle<> handle;
        GstStructure* reply;
        StructurePtr* out;
    };
    static void onReply(GstPromise* promise, gpointer data) {
        auto* state = static_cast<State*>(data);
        const GstStructure* reply = gst_promise_get_reply(promise);
        state->reply = reply ? gst_structure_copy(reply) : nullptr;
        gst_promise_unref(promise);
        postToLoop([state] {
            state->out->reset(state->reply);
            auto handle = state->handle;
            delete state;
            handle.resume();
        });
    }
    std::function<void(GstPromise*)> _start;
    StructurePtr _reply;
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
