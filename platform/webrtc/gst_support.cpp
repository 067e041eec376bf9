#include "platform/webrtc/gst_support.h"

#include <openssl/crypto.h>

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>

#include "platform/webrtc/srtp_crypto.h"

namespace vennari::webrtc::gst {

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

namespace {

std::once_flag srtpOnce;
std::shared_future<void> srtpDone;  // set once, under srtpOnce

}  // namespace

void prepareSrtp() {
    std::call_once(srtpOnce, [] {
        ensureInitialised();
        // OpenSSL tears itself down at exit, in a handler it registers when it first
        // initialises (an empty set of options initialises nothing). Initialised here, before
        // ours below is registered, it is torn down after the hand-over's thread has been waited
        // for: a process ending while that thread still ran crashed in libcrypto, or kept
        // libsrtp's own ciphers.
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        srtpDone = std::async(std::launch::async, [] {
                       // Loaded here, the plug-in initialises libsrtp before ours are handed
                       // over, and not again later.
                       GstPlugin* plugin = gst_plugin_load_by_name("srtp");
                       if (!plugin) {
                           qWarning("WebRTC: GStreamer's SRTP plug-in is not available");
                           return;
                       }
                       gst_object_unref(plugin);
                       if (const std::string why = installSrtpCrypto(); !why.empty())
                           qWarning("WebRTC: SRTP keeps libsrtp's own ciphers: %s", why.c_str());
                   }).share();
        std::atexit([] { srtpDone.wait(); });
    });
}

void awaitSrtp() {
    prepareSrtp();
    srtpDone.wait();
}

void installBusHandler(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer) -> GstBusSyncReply {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) {
                GstObject* top = GST_MESSAGE_SRC(message);
                while (GST_OBJECT_PARENT(top))
                    top = GST_OBJECT_PARENT(top);
                // A weak hold: the pipeline may be gone when the loop gets to it.
                auto* weak = new GWeakRef;
                g_weak_ref_init(weak, top);
                postToLoop([weak] {
                    if (GObject* p = static_cast<GObject*>(g_weak_ref_get(weak))) {
                        gst_bin_recalculate_latency(GST_BIN(p));
                        g_object_unref(p);
                    }
                    g_weak_ref_clear(weak);
                    delete weak;
                });
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gchar* detail = nullptr;
                gst_message_parse_error(message, &error, &detail);
                // The detail names the cause (a stopped stream's flow return, for one).
                qWarning("WebRTC: media error from %s: %s (%s)",
                         GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), error ? error->message : "?",
                         detail ? detail : "no detail");
                if (error)
                    g_error_free(error);
                g_free(detail);
            }
            return GST_BUS_PASS;
        },
        nullptr, nullptr);
    gst_object_unref(bus);
}

void drainBus(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    while (GstMessage* message = gst_bus_pop(bus))
        gst_message_unref(message);
    gst_object_unref(bus);
}

void releasePipeline(GstElement* pipeline) {
    if (!pipeline)
        return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}

namespace {

// Settles `wait` once: the reply (or none) reaches the coroutine on the loop.
void settle(const std::shared_ptr<PromiseWait>& wait, GstStructure* reply) {
    postToLoop([wait, reply] {
        wait->reply.reset(reply);
        wait->handle.resume();
    });
}

void onPromiseChanged(GstPromise* promise, gpointer data) {
    const auto& wait = *static_cast<std::shared_ptr<PromiseWait>*>(data);
    if (wait->settled.exchange(true))
        return;  // abandoned already: the coroutine has gone on without it
    const GstStructure* reply = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED
                                    ? gst_promise_get_reply(promise)
                                    : nullptr;
    GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
    GstPromise* ours = std::exchange(wait->promise, nullptr);
    settle(wait, copy);
    gst_promise_unref(ours);
}

void freeWait(gpointer data) {
    delete static_cast<std::shared_ptr<PromiseWait>*>(data);
}

}  // namespace

void PromiseAwaiter::await_suspend(std::coroutine_handle<> handle) {
    _wait = std::make_shared<PromiseWait>();
    _wait->handle = handle;
    GstPromise* promise = gst_promise_new_with_change_func(
        &onPromiseChanged, new std::shared_ptr<PromiseWait>(_wait), &freeWait);
    _wait->promise = promise;
    if (_pending)
        _pending->add(_wait);
    _start(promise);
}

void PendingPromises::add(const std::shared_ptr<PromiseWait>& wait) {
    std::erase_if(_waits, [](const std::weak_ptr<PromiseWait>& w) {
        auto held = w.lock();
        return !held || held->settled.load();
    });
    _waits.push_back(wait);
}

void PendingPromises::abandonAll() {
    std::vector<std::weak_ptr<PromiseWait>> waits = std::move(_waits);
    _waits.clear();
    for (const auto& weak : waits) {
        auto wait = weak.lock();
        if (!wait || wait->settled.exchange(true))
            continue;
        GstPromise* ours = std::exchange(wait->promise, nullptr);
        // Interrupted, webrtcbin's late reply (if any) is dropped, and freeing the promise
        // later is no misuse of a pending one.
        gst_promise_interrupt(ours);
        settle(wait, nullptr);
        gst_promise_unref(ours);
    }
}

size_t PendingPromises::pending() const {
    return static_cast<size_t>(std::count_if(_waits.begin(), _waits.end(), [](const auto& w) {
        auto held = w.lock();
        return held && !held->settled.load();
    }));
}

std::string promiseError(const GstStructure* reply) {
    if (!reply || !gst_structure_has_field(reply, "error"))
        return {};
    GError* error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    std::string out = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return out;
}

}  // namespace vennari::webrtc::gst
