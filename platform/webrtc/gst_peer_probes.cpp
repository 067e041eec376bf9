// What a GstPeerConnection watches on its transport: inbound packets for the liveness monitor,
// the first packet sent (the DTLS-SRTP handshake is over), RTCP's pace, and when each send
// chain's route may bypass the appsrc's thread.
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include "platform/webrtc/gst_generation.h"

#include <chrono>

#include "platform/webrtc/gst_support.h"
#include "platform/webrtc/gst_transceiver.h"

namespace vennari::webrtc {

namespace {

// The ICE transport under an RTP sender's or receiver's DTLS transport (a reference of the
// caller's), or null while there is none.
GstWebRTCICETransport* iceTransportOf(gpointer senderOrReceiver) {
    GstWebRTCDTLSTransport* dtls = nullptr;
    g_object_get(senderOrReceiver, "transport", &dtls, nullptr);
    if (!dtls)
        return nullptr;
    GstWebRTCICETransport* ice = nullptr;
    g_object_get(dtls, "transport", &ice, nullptr);
    gst_object_unref(dtls);
    return ice;
}

std::chrono::microseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

// RTCP at least every second or so keeps the far end's liveness monitor fed while media is held.
void GstPeerConnection::tuneRtcp() {
    if (!_gen || _gen->rtcpTuned)
        return;
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(_gen->webrtc), "rtpbin");
    if (!rtpbin)
        return;
    GObject* session = nullptr;
    g_signal_emit_by_name(rtpbin, "get-session", 0u, &session);
    if (session) {
        g_object_set(session, "rtcp-min-interval", static_cast<guint64>(GST_SECOND), nullptr);
        g_object_unref(session);
        _gen->rtcpTuned = true;
    }
    gst_object_unref(rtpbin);
}

// Counts every packet the transport receives, for the liveness monitor.
void GstPeerConnection::installInboundProbe() {
    if (!_gen || _gen->probeInstalled || _transceivers.empty())
        return;
    GstPad* pad = gst_element_get_static_pad(_gen->webrtc, "sink_0");
    if (!pad)
        return;
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(pad, "transceiver", &trans, nullptr);
    gst_object_unref(pad);
    if (!trans)
        return;
    GstWebRTCRTPReceiver* receiver = nullptr;
    g_object_get(trans, "receiver", &receiver, nullptr);
    gst_object_unref(trans);
    if (!receiver)
        return;
    GstWebRTCICETransport* ice = iceTransportOf(receiver);
    gst_object_unref(receiver);
    if (!ice)
        return;
    if (ice->src) {
        GstPad* src = gst_element_get_static_pad(ice->src, "src");
        if (src) {
            auto* shared = new std::shared_ptr<GenerationShared>(_gen->shared);
            gst_pad_add_probe(
                src,
                static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                             GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                    uint64_t n = 1;
                    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                        n = gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
                    (*static_cast<std::shared_ptr<GenerationShared>*>(data))->inboundPackets += n;
                    return GST_PAD_PROBE_OK;
                },
                shared,
                [](gpointer data) {
                    delete static_cast<std::shared_ptr<GenerationShared>*>(data);
                });
            gst_object_unref(src);
            _gen->probeInstalled = true;
        }
    }
    gst_object_unref(ice);
}

// Watches the transport's sending side until its first RTP or RTCP packet: from then on the
// DTLS-SRTP handshake is done and nothing in the send chains waits for it.
void GstPeerConnection::installOutboundProbe() {
    if (!_gen || _gen->outboundProbeInstalled || _gen->send.empty() || !_gen->send[0].transceiver)
        return;
    GstWebRTCRTPSender* sender = nullptr;
    g_object_get(_gen->send[0].transceiver, "sender", &sender, nullptr);
    if (!sender)
        return;
    GstWebRTCICETransport* ice = iceTransportOf(sender);
    gst_object_unref(sender);
    if (!ice)
        return;
    GstPad* pad = ice->sink ? gst_element_get_static_pad(ice->sink, "sink") : nullptr;
    gst_object_unref(ice);
    if (!pad)
        return;
    auto* shared = new std::shared_ptr<GenerationShared>(_gen->shared);
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            GstBuffer* buffer = nullptr;
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
                GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
                if (gst_buffer_list_length(list) > 0)
                    buffer = gst_buffer_list_get(list, 0);
            } else {
                buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            }
            // DTLS records start with 20-63, RTP and RTCP (version 2) with 128-191.
            guint8 first = 0;
            if (!buffer || gst_buffer_extract(buffer, 0, &first, 1) != 1 || first < 128 ||
                first > 191)
                return GST_PAD_PROBE_OK;
            (*static_cast<std::shared_ptr<GenerationShared>*>(data))->mediaSent = true;
            return GST_PAD_PROBE_REMOVE;
        },
        shared,
        [](gpointer data) { delete static_cast<std::shared_ptr<GenerationShared>*>(data); });
    gst_object_unref(pad);
    _gen->outboundProbeInstalled = true;
}

// A send chain's route opens once the transport sends and webrtcbin no longer holds the chain's
// pad for negotiation; both last for the generation, so an open route stays open.
void GstPeerConnection::openSendRoutes() {
    installOutboundProbe();
    if (!_gen || !_gen->shared->mediaSent)
        return;
    for (SendChain& chain : _gen->send) {
        if (!chain.pay || chain.route->open)
            continue;
        GstPad* src = gst_element_get_static_pad(chain.pay, "src");
        GstPad* peer = src ? gst_pad_get_peer(src) : nullptr;
        if (peer && !gst_pad_is_blocked(peer))
            chain.route->open.store(true, std::memory_order_release);
        if (peer)
            gst_object_unref(peer);
        if (src)
            gst_object_unref(src);
    }
}

void GstPeerConnection::pollLiveness() {
    if (!_gen || _closed)
        return;
    gst::drainBus(_gen->pipeline);
    installInboundProbe();
    openSendRoutes();
    bool mediaExpected = true;
    if (!_transceivers.empty() && _transceivers[0]->current)
        mediaExpected = directionReceives(directionText(*_transceivers[0]->current)) &&
                        (_remoteDirections.empty() || directionSends(_remoteDirections[0]) ||
                         _signaling != SignalingState::Stable);
    setIceState(_liveness.update(_gen->agentState, _gen->shared->inboundPackets, mediaExpected,
                                 steadyNow()));
}

}  // namespace vennari::webrtc
