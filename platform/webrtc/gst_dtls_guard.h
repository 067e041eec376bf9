// Holds a transport's SRTP back until the far end's DTLS certificate has been checked against
// its description's fingerprints (dtls_fingerprint.h). webrtcbin accepts any certificate in the
// handshake; the guard sits on the DTLS-SRTP elements it creates, drops RTP and RTCP in both
// directions (DTLS records pass, so the handshake completes) while the gate is not open, and
// reports the certificate the far end presented.
//
// The gate is shared with GStreamer's streaming threads; only the UI loop opens or refuses it.
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace vennari::webrtc {

struct DtlsGate {
    enum State : int { Pending, Open, Refused };
    std::atomic<int> state{Pending};
    bool open() const { return state.load(std::memory_order_acquire) == Open; }
};

// Called for each element webrtcbin adds: a DTLS-SRTP encoder or decoder gets the gate on its
// wire side, and a decoder reports the peer's certificate (PEM) through `onPeerCertificate`,
// on a streaming thread, once per certificate it receives. Other elements are left alone.
void guardDtlsElement(GstElement* element, std::shared_ptr<DtlsGate> gate,
                      std::function<void(std::string pem)> onPeerCertificate);

// Called for each element webrtcbin adds: a DTLS-SRTP decoder takes `pem` (private key and
// certificate) as its transport's identity in the handshake. Other elements are left alone.
void useDtlsIdentity(GstElement* element, const std::string& pem);

}  // namespace vennari::webrtc
