// GLib headers first (the target is built with QT_NO_KEYWORDS as well: gio names a struct
// member `signals`, which Qt's keyword would rewrite).
#include <gst/app/gstappsrc.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include "platform/webrtc/gst_generation.h"

#include <QUrl>
#include <cstring>

#include "platform/webrtc/dtls_fingerprint.h"
#include "platform/webrtc/gst_send_rewriter.h"
#include "platform/webrtc/gst_support.h"
#include "platform/webrtc/gst_transceiver.h"
#include "platform/webrtc/opus_elements.h"

namespace vennari::webrtc {

namespace {

IceConnectionState fromGst(GstWebRTCICEConnectionState s) {
    switch (s) {
        case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
            return IceConnectionState::New;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
            return IceConnectionState::Checking;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
            return IceConnectionState::Connected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
            return IceConnectionState::Completed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
            return IceConnectionState::Failed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
            return IceConnectionState::Disconnected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
            return IceConnectionState::Closed;
    }
    return IceConnectionState::New;
}

}  // namespace

// `detach`: the transport's pipeline runs on, so the chain is stopped and taken out of it;
// otherwise the pipeline has been stopped with the chain inside.
void releaseReceiveChain(AudioDeviceModule& adm, const ReceiveChain& chain, bool detach) {
    adm.removeSink(chain.sink);
    if (detach) {
        if (GstObject* parent = gst_object_get_parent(GST_OBJECT(chain.bin))) {
            gst_element_set_locked_state(chain.bin, TRUE);
            gst_element_set_state(chain.bin, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(parent), chain.bin);
            gst_object_unref(parent);
        }
    }
    for (GstElement* e : {chain.bin, chain.valve, chain.volume, chain.sink})
        gst_object_unref(e);
}

// webrtcbin puts a clocksync before its RTP session on every input, to pace sources that are
// not live. Ours is: each frame is stamped from the capture as it arrives, so syncing it again
// held the sending thread (the capture's, once the route is open) for about a frame every frame,
// and sent each frame one frame late. The transport's own clocksync already passes through.
static void passThroughInputClocksync(GstBin* webrtc, GstBin* parent, GstElement* element,
                                      gpointer) {
    if (parent != webrtc)
        return;
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "clocksync") == 0)
        g_object_set(element, "sync", FALSE, nullptr);
}

struct GenerationCallbacks {
    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
        auto* cb = static_cast<Callbacks*>(data);
        QString text = QString::fromUtf8(candidate ? candidate : "");
        QPointer<GstPeerConnection> pc = cb->pc;
        int serial = cb->serial;
        gst::postToLoop([pc, serial, mline, text] {
            if (pc)
                pc->onCandidate(serial, mline, text);
        });
    }
    static void onGatheringNotify(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto* cb = static_cast<Callbacks*>(data);
        GstWebRTCICEGatheringState state;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        IceGatheringState s =
            state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE    ? IceGatheringState::Complete
            : state == GST_WEBRTC_ICE_GATHERING_STATE_GATHERING ? IceGatheringState::Gathering
                                                                : IceGatheringState::New;
        QPointer<GstPeerConnection> pc = cb->pc;
        int serial = cb->serial;
        gst::postToLoop([pc, serial, s] {
            if (pc)
                pc->onGathering(serial, s);
        });
    }
    static void onIceStateNotify(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto* cb = static_cast<Callbacks*>(data);
        GstWebRTCICEConnectionState state;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        QPointer<GstPeerConnection> pc = cb->pc;
        int serial = cb->serial;
        IceConnectionState s = fromGst(state);
        gst::postToLoop([pc, serial, s] {
            if (pc)
                pc->onAgentState(serial, s);
        });
    }
    static void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
        auto* cb = static_cast<Callbacks*>(data);
        QPointer<GstPeerConnection> pc = cb->pc;
        int serial = cb->serial;
        if (!cb->shared->identity.empty())
            useDtlsIdentity(element, cb->shared->identity);
        guardDtlsElement(element, cb->shared->dtls, [pc, serial](std::string pem) {
            gst::postToLoop([pc, serial, pem = std::move(pem)] {
                if (pc)
                    pc->onPeerCertificate(serial, pem);
            });
        });
    }
    // A remote stream appeared: decode and play it. Runs on a streaming thread; only GStreamer
    // work here, the connection hears of it through the loop.
    static void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
        auto* cb = static_cast<Callbacks*>(data);
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        guint mline = 0;
        GstWebRTCRTPTransceiver* trans = nullptr;
        g_object_get(pad, "transceiver", &trans, nullptr);
        if (trans) {
            g_object_get(trans, "mlineindex", &mline, nullptr);
            gst_object_unref(trans);
        }
        GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
        if (!pipeline)
            return;
        auto meter = std::make_shared<AudioMeter>();
        // The decoder takes the RTP packets itself, and conceals and counts those the jitter
        // buffer gave up on.
        GstElement* dec =
            makeOpusDecoder([meter](uint64_t samples) { meter->addConcealed(samples); });
        GstElement* valve = gst_element_factory_make("valve", nullptr);
        GstElement* volume = gst_element_factory_make("volume", nullptr);
        GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
        if (!sink)
            sink = gst_element_factory_make("fakesink", nullptr);
        if (!dec || !valve || !volume || !sink) {
            qWarning("WebRTC: the elements to play a remote stream are not available");
            for (GstElement* e : {dec, valve, volume, sink})
                if (e)
                    gst_object_unref(gst_object_ref_sink(e));
            gst_object_unref(pipeline);
            return;
        }
        // The jitter buffer's thread decodes and writes to the sound server itself: no hand-over
        // to another thread per frame. The receive path is paced by the jitter buffer; waiting
        // on the sound server's clock as well stalls the stream once the two disagree. Not
        // async: a sink that joins the running pipeline must not wait for a preroll; no clock
        // from it either, the pipeline keeps the one it runs on.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "provide-clock"))
            g_object_set(sink, "provide-clock", FALSE, nullptr);
        // The server asks for data every 20 ms, once per Opus frame, instead of every 10 ms.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "latency-time"))
            g_object_set(sink, "latency-time", static_cast<gint64>(20000), nullptr);
        GstElement* bin = gst_bin_new(nullptr);
        // The decoder gives what the sink plays (48 kHz mono): nothing to convert.
        gst_bin_add_many(GST_BIN(bin), dec, valve, volume, sink, nullptr);
        gst_element_link_many(dec, valve, volume, sink, nullptr);
        GstPad* decSink = gst_element_get_static_pad(dec, "sink");
        gst_element_add_pad(bin, gst_ghost_pad_new("sink", decSink));
        gst_object_unref(decSink);

        auto* meterRef = new std::shared_ptr<AudioMeter>(meter);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer m) -> GstPadProbeReturn {
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                GstMapInfo map;
                if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    (*static_cast<std::shared_ptr<AudioMeter>*>(m))
                        ->addSamples(reinterpret_cast<const int16_t*>(map.data), map.size / 2, 1,
                                     48000);
                    gst_buffer_unmap(buffer, &map);
                }
                return GST_PAD_PROBE_OK;
            },
            meterRef, [](gpointer m) { delete static_cast<std::shared_ptr<AudioMeter>*>(m); });
        gst_object_unref(sinkPad);

        cb->shared->adm->addSink(sink);
        gst_bin_add(GST_BIN(pipeline), bin);
        gst_element_sync_state_with_parent(bin);
        GstPad* binPad = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, binPad);
        gst_object_unref(binPad);
        gst_object_unref(pipeline);

        ReceiveChain chain{GST_ELEMENT(gst_object_ref(bin)), GST_ELEMENT(gst_object_ref(valve)),
                           GST_ELEMENT(gst_object_ref(volume)), GST_ELEMENT(gst_object_ref(sink)),
                           meter};
        QPointer<GstPeerConnection> pc = cb->pc;
        int serial = cb->serial;
        auto adm = cb->shared->adm;
        gst::postToLoop([pc, serial, mline, chain, adm] {
            if (pc) {
                pc->onReceiveChain(serial, mline, chain);
                return;
            }
            releaseReceiveChain(*adm, chain, true);
        });
    }
};

// ---------------------------------------------------------------------------------------------

void GstPeerConnection::buildGeneration() {
    gst::awaitSrtp();  // begun with the connection or the call's capture: mostly done by now
    dropGeneration();
    auto gen = std::make_unique<Generation>();
    gen->serial = ++_serial;
    gen->shared = std::make_shared<GenerationShared>();
    gen->shared->adm = _adm;
    // A restarted transport is a new DTLS association (RFC 8842): it shows a certificate of its
    // own, so a far end that keeps its session across our ICE restart (a media relay) sees the
    // new fingerprint and makes the new handshake instead of waiting on the old association.
    if (gen->serial > 1) {
        if (auto identity = newDtlsIdentity()) {
            if (auto value = certificateFingerprint(*identity, "sha-256")) {
                gen->shared->identity = std::move(*identity);
                gen->fingerprint = "sha-256 " + *value;
            }
        }
    }
    gen->pipeline = gst_pipeline_new(nullptr);
    gen->webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!gen->pipeline || !gen->webrtc)
        throw WebRtcError(QStringLiteral("OperationError"),
                          QStringLiteral("webrtcbin is not available"));
    gst::installBusHandler(gen->pipeline);

    g_object_set(gen->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 60,
                 nullptr);
    // Playback is written straight from the jitter buffer's thread; should the sound server
    // fall behind the sender's clock, the jitter buffer drops the oldest packets rather than
    // let the delay grow beyond its latency.
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(gen->webrtc), "rtpbin")) {
        g_object_set(rtpbin, "drop-on-latency", TRUE, nullptr);
        gst_object_unref(rtpbin);
    }
    if (_configuration.iceTransportPolicy == QStringLiteral("relay"))
        g_object_set(gen->webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                     nullptr);
    for (const auto& server : _configuration.iceServers) {
        for (const auto& url : server.urls) {
            QString u = url.section(QLatin1Char('?'), 0, 0);
            if (u.startsWith(QStringLiteral("stun:"))) {
                g_object_set(gen->webrtc, "stun-server",
                             ("stun://" + u.mid(5)).toUtf8().constData(), nullptr);
            } else if (u.startsWith(QStringLiteral("turn:"))) {
                QString turn =
                    QStringLiteral("turn://%1:%2@%3")
                        .arg(QString::fromUtf8(QUrl::toPercentEncoding(server.username)),
                             QString::fromUtf8(QUrl::toPercentEncoding(server.credential)),
                             u.mid(5));
                gboolean added = FALSE;
                g_signal_emit_by_name(gen->webrtc, "add-turn-server", turn.toUtf8().constData(),
                                      &added);
            }
        }
    }
    GObject* ice = nullptr;
    g_object_get(gen->webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        g_object_set(ice, "ice-tcp", _configuration.iceTcp ? TRUE : FALSE, nullptr);
        NiceAgent* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            // No UPnP port mapping: browsers do without it, and it probes the local network.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
                g_object_set(agent, "upnp", FALSE, nullptr);
            for (const auto& address : _configuration.localAddresses) {
                NiceAddress a;
                nice_address_init(&a);
                if (nice_address_set_from_string(&a, address.toUtf8().constData()))
                    nice_agent_add_local_address(agent, &a);
            }
            g_object_unref(agent);
        }
        g_object_unref(ice);
    }

    auto* callbacks = new Callbacks{this, gen->serial, gen->shared};
    gen->callbacks = callbacks;
    g_signal_connect(gen->webrtc, "on-ice-candidate",
                     G_CALLBACK(&GenerationCallbacks::onIceCandidate), callbacks);
    g_signal_connect(gen->webrtc, "notify::ice-gathering-state",
                     G_CALLBACK(&GenerationCallbacks::onGatheringNotify), callbacks);
    g_signal_connect(gen->webrtc, "notify::ice-connection-state",
                     G_CALLBACK(&GenerationCallbacks::onIceStateNotify), callbacks);
    g_signal_connect(gen->webrtc, "pad-added", G_CALLBACK(&GenerationCallbacks::onPadAdded),
                     callbacks);
    g_signal_connect(gen->webrtc, "deep-element-added", G_CALLBACK(&passThroughInputClocksync),
                     nullptr);
    g_signal_connect(gen->webrtc, "deep-element-added",
                     G_CALLBACK(&GenerationCallbacks::onDeepElementAdded), callbacks);
    gst_bin_add(GST_BIN(gen->pipeline), gen->webrtc);
    gst_element_set_state(gen->pipeline, GST_STATE_PLAYING);
    _gen = std::move(gen);
    for (auto& t : _transceivers)
        attachChain(*_gen, *t);
    _liveness.reset();
    _gathering = IceGatheringState::New;
    _livenessTimer.start();
}

void GstPeerConnection::dropGeneration() {
    if (!_gen)
        return;
    std::unique_ptr<Generation> gen = std::move(_gen);
    for (auto& t : _transceivers)
        t->impl->setAppsrc(nullptr);
    for (auto& chain : gen->send) {
        for (GstElement* e : {chain.appsrc, chain.valve, chain.pay})
            if (e)
                gst_object_unref(e);
        if (chain.transceiver)
            gst_object_unref(chain.transceiver);
    }
    g_signal_handlers_disconnect_by_data(gen->webrtc, gen->callbacks);
    // The receive chains live in the pipeline and stop with it.
    std::map<unsigned, ReceiveChain> receive = std::move(gen->receive);
    gst::releasePipeline(gen->pipeline);
    // What the stopped webrtcbin has not answered it never will.
    gen->pending.abandonAll();
    for (auto& [mline, chain] : receive)
        releaseReceiveChain(*_adm, chain, false);
    delete gen->callbacks;
    _livenessTimer.stop();
}

void GstPeerConnection::attachChain(Generation& gen, GstTransceiver& transceiver) {
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    GstElement* valve = gst_element_factory_make("valve", nullptr);
    GstElement* enc = makeOpusEncoder();
    GstElement* pay = gst_element_factory_make("rtpopuspay", nullptr);
    if (!appsrc || !valve || !enc || !pay)
        throw WebRtcError(QStringLiteral("OperationError"),
                          QStringLiteral("Opus elements are not available"));
    GstCaps* raw = gst_caps_from_string(kCallAudioCaps);
    g_object_set(appsrc, "caps", raw, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp",
                 FALSE, "max-bytes", static_cast<guint64>(48000 * 2 / 10), "leaky-type",
                 2 /* downstream */, nullptr);
    gst_caps_unref(raw);
    g_object_set(pay, "pt", transceiver.opusPt, nullptr);
    // No queue before webrtcbin: the appsrc's thread encodes and sends until the transport
    // sends, and then the capture thread itself (the chain's route, see openSendRoutes). Until
    // the transceiver is negotiated webrtcbin holds the pad and the leaky appsrc drops the
    // oldest samples, so nothing stale is sent once media starts.
    gst_bin_add_many(GST_BIN(gen.pipeline), appsrc, valve, enc, pay, nullptr);
    gst_element_link_many(appsrc, valve, enc, pay, nullptr);
    GstPad* sinkPad = gst_element_request_pad_simple(gen.webrtc, "sink_%u");
    GstPad* src = gst_element_get_static_pad(pay, "src");
    gst_pad_link(src, sinkPad);
    gst_object_unref(src);
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(sinkPad, "transceiver", &trans, nullptr);
    if (trans) {
        // The m-line needs its codec before the first samples arrive.
        GstCaps* rtp = gst_caps_from_string(rtpCaps(transceiver.opusPt).c_str());
        g_object_set(trans, "codec-preferences", rtp, nullptr);
        gst_caps_unref(rtp);
    }
    gst_object_unref(sinkPad);
    GstPad* paySrc = gst_element_get_static_pad(pay, "src");
    gst_pad_add_probe(paySrc,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &GstSendRewriter::probe, new GstSendRewriter,
                      [](gpointer data) { delete static_cast<GstSendRewriter*>(data); });
    gst_object_unref(paySrc);
    for (GstElement* e : {appsrc, valve, enc, pay})
        gst_element_sync_state_with_parent(e);
    if (gen.send.size() <= transceiver.index)
        gen.send.resize(transceiver.index + 1);
    gen.send[transceiver.index] = {GST_ELEMENT(gst_object_ref(appsrc)),
                                   GST_ELEMENT(gst_object_ref(valve)),
                                   GST_ELEMENT(gst_object_ref(pay)), trans};
    transceiver.impl->setAppsrc(appsrc, gen.send[transceiver.index].route);
}

}  // namespace vennari::webrtc
