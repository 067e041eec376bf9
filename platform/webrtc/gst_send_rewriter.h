#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/webrtc/sdp_wire.h"

namespace vennari::webrtc {

// On the payloader's output: the audio goes out with the payload type the peer's description
// gave Opus (RFC 3264: an answer to a peer's offer uses the offer's numbers; webrtcbin leaves
// the payloader's own), and RFC 4733 events go in place of the audio packets a tone lasts.
// Lives on the sending chain's streaming thread only: tones and payload types reach it as
// serialized events that travel down the chain from the appsrc, so it shares nothing with the
// loop.
struct GstSendRewriter {
    static constexpr const char* kEvent = "vennari-dtmf";
    static constexpr const char* kPayloadEvent = "vennari-send-payload";
    struct Tone {
        int code;  // 0-15; -1 for a pause
        uint32_t samples;
        uint32_t gap;
    };
    std::deque<Tone> queue;
    std::optional<Tone> current;
    int pt = kTelephoneEventPt;
    int rate = 48000;            // of the events; the audio's RTP clock is 48 kHz
    std::optional<int> audioPt;  // none: as the payloader writes it
    uint32_t start = 0;          // RTP timestamp of the event (of its segment)
    uint32_t elapsed = 0;        // samples of the tone sent
    uint32_t duration = 0;
    uint32_t frame = 960;
    std::optional<uint32_t> last;
    bool first = false;
    int endsLeft = 0;  // the end of an event is sent three times (RFC 4733 section 2.5.1.4)
    uint32_t gapLeft = 0;

    static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data);
    void take(const GstStructure* s);
    void pass(GstPadProbeInfo* info);
};

}  // namespace vennari::webrtc
