// A generation of a GstPeerConnection: one webrtcbin with its own ICE agent and DTLS transport,
// its send chains (appsrc to payloader, one per transceiver) and receive chains (decoder to the
// sound server, one per remote stream). An ICE restart builds a new one; the transceivers,
// tracks and mids stay the connection's.
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webrtc/gst_dtls_guard.h"
#include "platform/webrtc/gst_media.h"
#include "platform/webrtc/gst_peer_connection.h"
#include "platform/webrtc/gst_support.h"

namespace vennari::webrtc {

// What a generation's GStreamer threads share with it.
struct GenerationShared {
    std::atomic<uint64_t> inboundPackets{0};
    std::atomic<bool> mediaSent{false};  // the transport has sent an RTP or RTCP packet
    // Opened once the far end's certificate matched its description's fingerprint.
    std::shared_ptr<DtlsGate> dtls = std::make_shared<DtlsGate>();
    std::shared_ptr<AudioDeviceModule> adm;
    // The transport's own DTLS identity (PEM); empty: the process's.
    std::string identity;
};

struct ReceiveChain {
    GstElement* bin = nullptr;  // the chain from decoder to sound-server sink; owned refs
    GstElement* valve = nullptr;
    GstElement* volume = nullptr;
    GstElement* sink = nullptr;
    std::shared_ptr<AudioMeter> meter;
};

// `detach`: the transport's pipeline runs on, so the chain is stopped and taken out of it;
// otherwise the pipeline has been stopped with the chain inside.
void releaseReceiveChain(AudioDeviceModule& adm, const ReceiveChain& chain, bool detach);

struct SendChain {
    GstElement* appsrc = nullptr;  // owned refs
    GstElement* valve = nullptr;
    GstElement* pay = nullptr;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    std::shared_ptr<SendRoute> route = std::make_shared<SendRoute>();
};

struct Generation {
    int serial = 0;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    std::shared_ptr<GenerationShared> shared;
    struct Callbacks* callbacks = nullptr;
    std::vector<SendChain> send;
    std::map<unsigned, ReceiveChain> receive;
    std::vector<std::string> webrtcMids;                      // per audio section
    std::map<unsigned, std::vector<std::string>> candidates;  // per mline, "candidate:..."
    std::optional<std::string> remoteUfrag;
    std::optional<std::string> dtlsRole;  // ours: "active" or "passive"
    // "sha-256 <value>" of shared->identity, for our descriptions; none with the process's.
    std::optional<std::string> fingerprint;
    IceConnectionState agentState = IceConnectionState::New;
    std::string peerCertificate;  // PEM, as the far end presented it in the DTLS handshake
    bool probeInstalled = false;
    bool outboundProbeInstalled = false;
    bool rtcpTuned = false;
    // Operations on this generation's webrtcbin still waiting for its reply.
    gst::PendingPromises pending;
};

// Heap context of a generation's signal handlers; outlives the webrtcbin it is connected to.
struct Callbacks {
    QPointer<GstPeerConnection> pc;
    int serial;
    std::shared_ptr<GenerationShared> shared;
};

}  // namespace vennari::webrtc
