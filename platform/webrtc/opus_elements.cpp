#include "platform/webrtc/opus_elements.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <opus.h>

#include <algorithm>
#include <cstring>

#include "platform/webrtc/gst_support.h"

// A namespace of its own: the WebRTC layer's other files have constants of the same names, and a
// unity batch puts them together.
namespace vennari::webrtc::opus_elements {

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = kRate / 50;  // 20 ms
constexpr int kMaxPacket = 1276;    // one Opus frame at most (RFC 6716, 3.2.1)
constexpr int kMaxSamples =
    kRate / 1000 * 120;                    // 120 ms: the longest packet, and the most we conceal
constexpr int kConcealStep = kRate / 400;  // concealment comes in multiples of 2.5 ms

constexpr const char* kOpusCaps = "audio/x-opus,rate=48000,channels=1,channel-mapping-family=0";

GstStaticPadTemplate rawTemplate(GstPadDirection direction) {
    return GST_STATIC_PAD_TEMPLATE(direction == GST_PAD_SINK ? "sink" : "src", direction,
                                   GST_PAD_ALWAYS, GST_STATIC_CAPS(kCallAudioCaps));
}

// An element's two pads from its class's templates: buffers and events in at the sink, the
// source's caps fixed (set from the sink's).
void addPads(GstElement* element, gpointer klass, GstPad*& sink, GstPad*& src,
             GstPadChainFunction chain, GstPadEventFunction event) {
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    sink =
        gst_pad_new_from_template(gst_element_class_get_pad_template(elementClass, "sink"), "sink");
    src = gst_pad_new_from_template(gst_element_class_get_pad_template(elementClass, "src"), "src");
    gst_pad_set_chain_function(sink, chain);
    gst_pad_set_event_function(sink, event);
    gst_pad_use_fixed_caps(src);
    gst_element_add_pad(element, sink);
    gst_element_add_pad(element, src);
}

// ---------------------------------------------------------------------------------------------
// Encoder

struct OpusEnc {
    GstElement element;
    GstPad* sink;
    GstPad* src;
    OpusEncoder* codec;
    opus_int16 pending[kFrame];
    int pendingCount;
    // Frames are stamped by counting samples from the first of a run of contiguous input, so
    // that block sizes that do not divide the frame leave no rounding in the RTP timestamps.
    GstClockTime base;
    guint64 consumed;  // samples since `base`, to the end of what is held
    gboolean discont;
};

struct OpusEncClass {
    GstElementClass parent;
};

GstElementClass* encParent = nullptr;

void encReset(OpusEnc* self) {
    self->pendingCount = 0;
    self->base = GST_CLOCK_TIME_NONE;
    self->consumed = 0;
    self->discont = TRUE;
    if (self->codec)
        opus_encoder_ctl(self->codec, OPUS_RESET_STATE);
}

GstFlowReturn encodeFrame(OpusEnc* self) {
    unsigned char packet[kMaxPacket];
    const opus_int32 size = opus_encode(self->codec, self->pending, kFrame, packet, kMaxPacket);
    self->pendingCount = 0;
    if (size < 0) {
        GST_ELEMENT_ERROR(&self->element, STREAM, ENCODE, (nullptr),
                          ("Opus encoding failed: %s", opus_strerror(size)));
        return GST_FLOW_ERROR;
    }
    GstBuffer* out = gst_buffer_new_memdup(packet, static_cast<gsize>(size));
    GST_BUFFER_PTS(out) =
        GST_CLOCK_TIME_IS_VALID(self->base)
            ? self->base + gst_util_uint64_scale_int(self->consumed - kFrame, GST_SECOND, kRate)
            : GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(out) = 20 * GST_MSECOND;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    return gst_pad_push(self->src, out);
}

GstFlowReturn encChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    auto* self = reinterpret_cast<OpusEnc*>(parent);
    if (!self->codec) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    // Samples that do not follow on from those before (flagged, or stamped more than a
    // millisecond away) start a run and a frame of their own; a partial frame held is dropped.
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        const GstClockTime expected =
            GST_CLOCK_TIME_IS_VALID(self->base)
                ? self->base + gst_util_uint64_scale_int(self->consumed, GST_SECOND, kRate)
                : GST_CLOCK_TIME_NONE;
        const bool continues = GST_CLOCK_TIME_IS_VALID(expected) &&
                               !GST_BUFFER_IS_DISCONT(buffer) &&
                               (pts > expected ? pts - expected : expected - pts) <= GST_MSECOND;
        if (!continues) {
            if (GST_CLOCK_TIME_IS_VALID(self->base))
                self->discont = TRUE;
            self->pendingCount = 0;
            self->base = pts;
            self->consumed = 0;
        }
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const auto* samples = reinterpret_cast<const opus_int16*>(map.data);
    const int count = static_cast<int>(map.size / sizeof(opus_int16));
    GstFlowReturn ret = GST_FLOW_OK;
    for (int at = 0; at < count && ret == GST_FLOW_OK;) {
        const int take = std::min(kFrame - self->pendingCount, count - at);
        std::memcpy(self->pending + self->pendingCount, samples + at,
                    static_cast<size_t>(take) * sizeof(opus_int16));
        self->pendingCount += take;
        self->consumed += static_cast<guint64>(take);
        at += take;
        if (self->pendingCount == kFrame)
            ret = encodeFrame(self);
    }
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return ret;
}

gboolean encSinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = reinterpret_cast<OpusEnc*>(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            gst_event_unref(event);
            GstCaps* caps = gst_caps_from_string(kOpusCaps);
            const gboolean ok = gst_pad_push_event(self->src, gst_event_new_caps(caps));
            gst_caps_unref(caps);
            return ok;
        }
        case GST_EVENT_FLUSH_STOP:
        case GST_EVENT_EOS:
            encReset(self);
            break;
        default:
            break;
    }
    return gst_pad_event_default(pad, parent, event);
}

// The frame held before encoding is the latency this element adds.
gboolean encSrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    auto* self = reinterpret_cast<OpusEnc*>(parent);
    if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY)
        return gst_pad_query_default(pad, parent, query);
    if (!gst_pad_peer_query(self->sink, query))
        return FALSE;
    gboolean live = FALSE;
    GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
    gst_query_parse_latency(query, &live, &min, &max);
    min += 20 * GST_MSECOND;
    if (GST_CLOCK_TIME_IS_VALID(max))
        max += 20 * GST_MSECOND;
    gst_query_set_latency(query, live, min, max);
    return TRUE;
}

GstStateChangeReturn encChangeState(GstElement* element, GstStateChange transition) {
    const GstStateChangeReturn ret = encParent->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        encReset(reinterpret_cast<OpusEnc*>(element));
    return ret;
}

GType encoderType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(OpusEncClass);
        info.class_init = [](gpointer klass, gpointer) {
            encParent = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
            auto* element = GST_ELEMENT_CLASS(klass);
            static GstStaticPadTemplate sink = rawTemplate(GST_PAD_SINK);
            static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE(
                "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(kOpusCaps));
            gst_element_class_add_static_pad_template(element, &sink);
            gst_element_class_add_static_pad_template(element, &src);
            gst_element_class_set_static_metadata(element, "Call Opus encoder",
                                                  "Codec/Encoder/Audio",
                                                  "Mono 48 kHz Opus in 20 ms frames", "Vennari");
            element->change_state = encChangeState;
            G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
                auto* self = reinterpret_cast<OpusEnc*>(object);
                if (self->codec)
                    opus_encoder_destroy(self->codec);
                self->codec = nullptr;
                G_OBJECT_CLASS(encParent)->finalize(object);
            };
        };
        info.instance_size = sizeof(OpusEnc);
        info.instance_init = [](GTypeInstance* instance, gpointer klass) {
            auto* self = reinterpret_cast<OpusEnc*>(instance);
            addPads(GST_ELEMENT(self), klass, self->sink, self->src, encChain, encSinkEvent);
            gst_pad_set_query_function(self->src, encSrcQuery);
            int error = OPUS_OK;
            self->codec =
                opus_encoder_create(kRate, 1, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
            if (error != OPUS_OK)
                self->codec = nullptr;
            if (self->codec) {
                opus_encoder_ctl(self->codec, OPUS_SET_BITRATE(64000));
                opus_encoder_ctl(self->codec, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_FULLBAND));
                opus_encoder_ctl(self->codec, OPUS_SET_VBR(1));
                opus_encoder_ctl(self->codec, OPUS_SET_VBR_CONSTRAINT(1));
                opus_encoder_ctl(self->codec, OPUS_SET_COMPLEXITY(5));
                opus_encoder_ctl(self->codec, OPUS_SET_INBAND_FEC(0));
                opus_encoder_ctl(self->codec, OPUS_SET_DTX(0));
                opus_encoder_ctl(self->codec, OPUS_SET_PACKET_LOSS_PERC(0));
            }
            encReset(self);
        };
        return g_type_register_static(GST_TYPE_ELEMENT, "VennariOpusEncoder", &info,
                                      static_cast<GTypeFlags>(0));
    }();
    return type;
}

// ---------------------------------------------------------------------------------------------
// Decoder

struct OpusDec {
    GstElement element;
    GstPad* sink;
    GstPad* src;
    OpusDecoder* codec;
    gboolean decoded;  // since the last reset: concealment needs a stream to continue
    int payloadType;   // Opus's, from the caps; -1 until they come
    int lastSeq;       // the last packet's sequence number, -1 after a reset
    std::function<void(uint64_t)>* concealed;
};

struct OpusDecClass {
    GstElementClass parent;
};

GstElementClass* decParent = nullptr;

void decReset(OpusDec* self) {
    self->decoded = FALSE;
    self->lastSeq = -1;
    if (self->codec)
        opus_decoder_ctl(self->codec, OPUS_RESET_STATE);
}

// Decodes `samples` (a packet's, or the length to conceal when `data` is null) into a buffer.
GstBuffer* decode(OpusDec* self, const unsigned char* data, opus_int32 size, int samples) {
    GstBuffer* out =
        gst_buffer_new_allocate(nullptr, static_cast<gsize>(samples) * sizeof(opus_int16), nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return nullptr;
    }
    const int got =
        opus_decode(self->codec, data, size, reinterpret_cast<opus_int16*>(map.data), samples, 0);
    gst_buffer_unmap(out, &map);
    if (got <= 0) {
        gst_buffer_unref(out);
        return nullptr;
    }
    gst_buffer_set_size(out, static_cast<gssize>(got) * static_cast<gssize>(sizeof(opus_int16)));
    GST_BUFFER_DURATION(out) = gst_util_uint64_scale_int(got, GST_SECOND, kRate);
    return out;
}

GstFlowReturn conceal(OpusDec* self, GstClockTime pts, GstClockTime duration) {
    int samples = static_cast<int>(gst_util_uint64_scale(duration, kRate, GST_SECOND));
    samples = std::clamp((samples + kConcealStep - 1) / kConcealStep * kConcealStep, kConcealStep,
                         kMaxSamples);
    GstBuffer* out = decode(self, nullptr, 0, samples);
    if (!out)
        return GST_FLOW_OK;
    GST_BUFFER_PTS(out) = pts;
    if (self->concealed && *self->concealed)
        (*self->concealed)(gst_buffer_get_size(out) / sizeof(opus_int16));
    return gst_pad_push(self->src, out);
}

// Takes the RTP packets the jitter buffer gives (no depayloader before it: one element and a
// pad hop less per packet). Packets of another payload type on the stream (telephone events)
// are not Opus and are left out.
GstFlowReturn decChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    auto* self = reinterpret_cast<OpusDec*>(parent);
    if (!self->codec) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        GST_WARNING_OBJECT(self, "dropped a packet that is not RTP (%zu bytes)",
                           gst_buffer_get_size(buffer));
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    // A packet that does not follow the last one starts a new run for the sink. Telephone
    // events count in the same sequence, so they are followed before being left out.
    const int seq = gst_rtp_buffer_get_seq(&rtp);
    const bool discont = GST_BUFFER_IS_DISCONT(buffer) ||
                         (self->lastSeq >= 0 && seq != ((self->lastSeq + 1) & 0xffff));
    self->lastSeq = seq;
    if (self->payloadType >= 0 && gst_rtp_buffer_get_payload_type(&rtp) != self->payloadType) {
        gst_rtp_buffer_unmap(&rtp);
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const auto* data = static_cast<const unsigned char*>(gst_rtp_buffer_get_payload(&rtp));
    const opus_int32 size = static_cast<opus_int32>(gst_rtp_buffer_get_payload_len(&rtp));
    GstFlowReturn ret = GST_FLOW_OK;
    if (size == 0) {
        // An empty packet stands for a lost one (a sender's DTX, or none at all).
        if (self->decoded)
            ret = conceal(self, pts, 20 * GST_MSECOND);
    } else {
        const int samples = opus_packet_get_nb_samples(data, size, kRate);
        // What is not an Opus packet is dropped: the stream goes on with the next one.
        GstBuffer* out =
            samples > 0 && samples <= kMaxSamples ? decode(self, data, size, samples) : nullptr;
        if (out) {
            self->decoded = TRUE;
            GST_BUFFER_PTS(out) = pts;
            if (discont)
                GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
            ret = gst_pad_push(self->src, out);
        } else {
            GST_WARNING_OBJECT(self, "dropped a packet that does not decode (%d bytes)", size);
        }
    }
    gst_rtp_buffer_unmap(&rtp);
    gst_buffer_unref(buffer);
    return ret;
}

gboolean decSinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = reinterpret_cast<OpusDec*>(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            GstCaps* in = nullptr;
            gst_event_parse_caps(event, &in);
            int pt = -1;
            if (in && gst_caps_get_size(in) > 0 &&
                gst_structure_get_int(gst_caps_get_structure(in, 0), "payload", &pt))
                self->payloadType = pt;
            gst_event_unref(event);
            GstCaps* caps = gst_caps_from_string(kCallAudioCaps);
            const gboolean ok = gst_pad_push_event(self->src, gst_event_new_caps(caps));
            gst_caps_unref(caps);
            return ok;
        }
        case GST_EVENT_CUSTOM_DOWNSTREAM: {
            // The jitter buffer gave up on a packet: conceal its time.
            const GstStructure* s = gst_event_get_structure(event);
            guint64 pts = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
            if (!s || !gst_structure_has_name(s, "GstRTPPacketLost"))
                break;
            gst_structure_get_uint64(s, "timestamp", &pts);
            gst_structure_get_uint64(s, "duration", &duration);
            // Concealed, the lost packet's time is filled: what follows it runs on.
            guint seq = 0;
            if (gst_structure_get_uint(s, "seqnum", &seq) && self->lastSeq >= 0)
                self->lastSeq = static_cast<int>(seq & 0xffff);
            gst_event_unref(event);
            if (!gst_pad_has_current_caps(self->src) || !self->decoded ||
                !GST_CLOCK_TIME_IS_VALID(duration) || duration == 0)
                return TRUE;
            return conceal(self, pts, duration) == GST_FLOW_OK;
        }
        case GST_EVENT_FLUSH_STOP:
            decReset(self);
            break;
        default:
            break;
    }
    return gst_pad_event_default(pad, parent, event);
}

GstStateChangeReturn decChangeState(GstElement* element, GstStateChange transition) {
    const GstStateChangeReturn ret = decParent->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        decReset(reinterpret_cast<OpusDec*>(element));
    return ret;
}

GType decoderType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(OpusDecClass);
        info.class_init = [](gpointer klass, gpointer) {
            decParent = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
            auto* element = GST_ELEMENT_CLASS(klass);
            static GstStaticPadTemplate sink = GST_STATIC_PAD_TEMPLATE(
                "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                GST_STATIC_CAPS(
                    "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000"));
            static GstStaticPadTemplate src = rawTemplate(GST_PAD_SRC);
            gst_element_class_add_static_pad_template(element, &sink);
            gst_element_class_add_static_pad_template(element, &src);
            gst_element_class_set_static_metadata(
                element, "Call Opus decoder", "Codec/Depayloader/Decoder/Audio/Network/RTP",
                "Opus in RTP to mono 48 kHz, with concealment", "Vennari");
            element->change_state = decChangeState;
            G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
                auto* self = reinterpret_cast<OpusDec*>(object);
                if (self->codec)
                    opus_decoder_destroy(self->codec);
                self->codec = nullptr;
                delete self->concealed;
                self->concealed = nullptr;
                G_OBJECT_CLASS(decParent)->finalize(object);
            };
        };
        info.instance_size = sizeof(OpusDec);
        info.instance_init = [](GTypeInstance* instance, gpointer klass) {
            auto* self = reinterpret_cast<OpusDec*>(instance);
            addPads(GST_ELEMENT(self), klass, self->sink, self->src, decChain, decSinkEvent);
            int error = OPUS_OK;
            self->codec = opus_decoder_create(kRate, 1, &error);
            if (error != OPUS_OK)
                self->codec = nullptr;
            // A stereo sender is heard in mono: its phase-inverted intensity stereo would
            // cancel out in the mix (as GStreamer's decoder has it by default).
            if (self->codec)
                opus_decoder_ctl(self->codec, OPUS_SET_PHASE_INVERSION_DISABLED(1));
            self->concealed = nullptr;
            self->payloadType = -1;
            decReset(self);
        };
        return g_type_register_static(GST_TYPE_ELEMENT, "VennariOpusDecoder", &info,
                                      static_cast<GTypeFlags>(0));
    }();
    return type;
}

template <typename T>
GstElement* makeWithCodec(GType (*type)()) {
    gst::ensureInitialised();
    auto* element = static_cast<GstElement*>(g_object_new(type(), nullptr));
    if (!reinterpret_cast<T*>(element)->codec) {
        gst_object_unref(gst_object_ref_sink(element));
        return nullptr;
    }
    return element;
}

}  // namespace

}  // namespace vennari::webrtc::opus_elements

namespace vennari::webrtc {

using namespace opus_elements;

GstElement* makeOpusEncoder() {
    return makeWithCodec<OpusEnc>(encoderType);
}

GstElement* makeOpusDecoder(std::function<void(uint64_t)> concealed) {
    GstElement* element = makeWithCodec<OpusDec>(decoderType);
    if (element && concealed)
        reinterpret_cast<OpusDec*>(element)->concealed =
            new std::function<void(uint64_t)>(std::move(concealed));
    return element;
}

}  // namespace vennari::webrtc
