/*
 * Puts telephone events into a running RTP stream from a pad probe. Tones and payload types arrive
 * as custom downstream events on the same pad as the audio, so they take effect in order with the
 * packets around them. Tones wait in a queue, and the passing packets are the clock that starts,
 * times and ends them. While a tone lasts each audio packet is swapped for one event packet;
 * otherwise audio passes, with its payload type rewritten if needed.
 */
#include "platform/webrtc/gst_send_rewriter.h"

#include <gst/rtp/gstrtpbuffer.h>

#include <string>

namespace vennari::webrtc {

GstPadProbeReturn GstSendRewriter::probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<GstSendRewriter*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        const GstStructure* s = event ? gst_event_get_structure(event) : nullptr;
        if (!s || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM)
            return GST_PAD_PROBE_OK;
        // Both custom events are meant for this probe alone, so they are dropped here and go no
        // further downstream.
        if (gst_structure_has_name(s, kEvent)) {
            self->take(s);
            return GST_PAD_PROBE_DROP;
        }
        if (gst_structure_has_name(s, kPayloadEvent)) {
            gint audio = 0;
            if (gst_structure_get_int(s, "audio", &audio))
                self->audioPt = audio;
            return GST_PAD_PROBE_DROP;
        }
        return GST_PAD_PROBE_OK;
    }
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        self->pass(info);
    return GST_PAD_PROBE_OK;
}

// Fields missing from the event leave pt and rate as they were. New codes go behind those still
// queued.
void GstSendRewriter::take(const GstStructure* s) {
    gint type = pt, clock = rate;
    guint samples = 0, gap = 0;
    gst_structure_get_int(s, "pt", &type);
    gst_structure_get_int(s, "rate", &clock);
    gst_structure_get_uint(s, "samples", &samples);
    gst_structure_get_uint(s, "gap", &gap);
    pt = type;
    rate = clock;
    const char* codes = gst_structure_get_string(s, "codes");
    // Code -1 is a pause: no tone, just a gap of 96000 samples, two seconds at 48 kHz.
    for (const auto& code : wire::split(codes ? codes : "", ' '))
        queue.push_back(
            {std::stoi(code), code == "-1" ? 0u : samples, code == "-1" ? 2 * 48000u : gap});
}

void GstSendRewriter::pass(GstPadProbeInfo* info) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!buffer || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return;
    const uint32_t ts = gst_rtp_buffer_get_timestamp(&rtp);
    const uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    const uint16_t seq = gst_rtp_buffer_get_seq(&rtp);
    const int written = gst_rtp_buffer_get_payload_type(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    // The packet length is learnt from the timestamps. Unsigned subtraction survives the wrap,
    // while steps backwards or of a second and more keep the previous length.
    if (last && ts != *last && ts - *last < 48000)
        frame = ts - *last;
    last = ts;

    if (!current && gapLeft == 0 && !queue.empty()) {
        Tone next = queue.front();
        queue.pop_front();
        if (next.code < 0) {
            gapLeft = next.gap;
        } else {
            current = next;
            start = ts;
            elapsed = 0;
            first = true;
            endsLeft = 0;
        }
    }
    if (!current) {
        gapLeft = gapLeft > frame ? gapLeft - frame : 0;
        if (audioPt && *audioPt != written) {
            // This may return a copy and consumes the old reference, so the probe info must be
            // given the new pointer.
            buffer = gst_buffer_make_writable(buffer);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            if (gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp)) {
                gst_rtp_buffer_set_payload_type(&rtp, static_cast<guint8>(*audioPt));
                gst_rtp_buffer_unmap(&rtp);
            }
        }
        return;
    }
    // Once the end packets begin, elapsed and duration stand still, so all three repeat the same
    // final duration.
    if (endsLeft == 0) {
        elapsed += frame;
        // The event's duration counts in its own clock; its timestamp stays in the
        // stream's, so that the receiver's timing of the audio around it is undisturbed.
        duration = static_cast<uint32_t>(uint64_t(ts - start + frame) * rate / 48000);
        // With rate 48000 and 960-sample packets, the 68th gives 65280 and still fits; the 69th
        // would give 66240 and restarts at 960. elapsed runs on, so the tone's total length is
        // unaffected.
        if (duration > 0xFFFF) {  // a long tone goes on in a new segment (section 2.5.1.3)
            start = ts;
            duration = static_cast<uint32_t>(uint64_t(frame) * rate / 48000);
        }
        // A 4800-sample tone in 960-sample packets reaches its end on the fifth, which is already
        // the first of three end packets; seven go out in all.
        if (elapsed >= current->samples)
            endsLeft = 3;
    }
    GstBuffer* event = gst_rtp_buffer_new_allocate(4, 0, 0);
    GstRTPBuffer out = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(event, GST_MAP_WRITE, &out)) {
        gst_rtp_buffer_set_ssrc(&out, ssrc);
        // Taking over the replaced packet's number keeps the sequence free of holes and
        // duplicates.
        gst_rtp_buffer_set_seq(&out, seq);
        gst_rtp_buffer_set_timestamp(&out, start);
        gst_rtp_buffer_set_payload_type(&out, static_cast<guint8>(pt));
        gst_rtp_buffer_set_marker(&out, first);
        auto* payload = static_cast<guint8*>(gst_rtp_buffer_get_payload(&out));
        payload[0] = static_cast<guint8>(current->code);
        payload[1] = static_cast<guint8>((endsLeft > 0 ? 0x80 : 0) | 10);  // volume -10 dBm0
        payload[2] = static_cast<guint8>(duration >> 8);
        payload[3] = static_cast<guint8>(duration & 0xFF);
        gst_rtp_buffer_unmap(&out);
    }
    GST_BUFFER_PTS(event) = GST_BUFFER_PTS(buffer);
    GST_BUFFER_DTS(event) = GST_BUFFER_DTS(buffer);
    GST_BUFFER_DURATION(event) = GST_BUFFER_DURATION(buffer);
    // The timing is copied before this, as the replaced buffer may be freed here.
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = event;
    first = false;
    // The gap starts counting only after the last end packet.
    if (endsLeft > 0 && --endsLeft == 0) {
        gapLeft = current->gap;
        current.reset();
    }
}

}  // namespace vennari::webrtc
