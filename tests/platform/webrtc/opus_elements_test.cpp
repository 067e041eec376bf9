// The call's Opus encoder and decoder elements, each driven alone through a harness: framing
// and timestamps of what the encoder sends, events passed on in order, what the decoder plays
// from RTP (a tone that went through both), concealment of lost packets, and what is not Opus.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/webrtc/opus_elements.h"

using namespace vennari::webrtc;

namespace {

constexpr const char* kRaw = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";
constexpr GstClockTime kStart = GST_SECOND;

struct HarnessDeleter {
    void operator()(GstHarness* h) const { gst_harness_teardown(h); }
};
using Harness = std::unique_ptr<GstHarness, HarnessDeleter>;

Harness harness(GstElement* element, const char* srcCaps) {
    gst_init(nullptr, nullptr);
    gst_object_ref_sink(element);
    GstHarness* h = gst_harness_new_with_element(element, "sink", "src");
    gst_object_unref(element);
    gst_harness_set_src_caps_str(h, srcCaps);
    return Harness(h);
}

std::vector<int16_t> tone(size_t samples, double hz, double amplitude) {
    std::vector<int16_t> out(samples);
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * double(i) / 48000.0));
    return out;
}

GstBuffer* pcmBuffer(const int16_t* samples, size_t count, GstClockTime pts) {
    GstBuffer* b = gst_buffer_new_memdup(samples, count * sizeof(int16_t));
    GST_BUFFER_PTS(b) = pts;
    GST_BUFFER_DURATION(b) = gst_util_uint64_scale(count, GST_SECOND, 48000);
    return b;
}

// Pushes `pcm` in blocks of the sizes given (repeated), stamped continuously from kStart.
void pushInBlocks(GstHarness* h, const std::vector<int16_t>& pcm, std::vector<size_t> sizes) {
    size_t at = 0;
    for (size_t k = 0; at < pcm.size(); ++k) {
        const size_t n = std::min(sizes[k % sizes.size()], pcm.size() - at);
        ASSERT_EQ(
            GST_FLOW_OK,
            gst_harness_push(h, pcmBuffer(pcm.data() + at, n,
                                          kStart + gst_util_uint64_scale(at, GST_SECOND, 48000))));
        at += n;
    }
}

std::vector<GstBuffer*> pullAll(GstHarness* h) {
    std::vector<GstBuffer*> out;
    while (GstBuffer* b = gst_harness_try_pull(h))
        out.push_back(b);
    return out;
}

void unrefAll(std::vector<GstBuffer*>& buffers) {
    for (GstBuffer* b : buffers)
        gst_buffer_unref(b);
    buffers.clear();
}

std::vector<int16_t> samplesOf(const std::vector<GstBuffer*>& buffers) {
    std::vector<int16_t> out;
    for (GstBuffer* b : buffers) {
        const size_t n = gst_buffer_get_size(b) / sizeof(int16_t);
        const size_t at = out.size();
        out.resize(at + n);
        gst_buffer_extract(b, 0, out.data() + at, n * sizeof(int16_t));
    }
    return out;
}

// An Opus packet in RTP as the jitter buffer gives it (its time kept).
GstBuffer* rtpOf(GstBuffer* opus, uint16_t seq, uint8_t pt = 111) {
    GstMapInfo in;
    EXPECT_TRUE(gst_buffer_map(opus, &in, GST_MAP_READ));
    GstBuffer* packet = gst_rtp_buffer_new_allocate(static_cast<guint>(in.size), 0, 0);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    EXPECT_TRUE(gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp));
    gst_rtp_buffer_set_payload_type(&rtp, pt);
    gst_rtp_buffer_set_seq(&rtp, seq);
    gst_rtp_buffer_set_ssrc(&rtp, 0x1234);
    gst_rtp_buffer_set_timestamp(&rtp, seq * 960u);
    std::memcpy(gst_rtp_buffer_get_payload(&rtp), in.data, in.size);
    gst_rtp_buffer_unmap(&rtp);
    GST_BUFFER_PTS(packet) = GST_BUFFER_PTS(opus);
    gst_buffer_unmap(opus, &in);
    gst_buffer_unref(opus);
    return packet;
}

GstEvent* lost(GstClockTime at, GstClockTime duration, guint seq) {
    return gst_event_new_custom(
        GST_EVENT_CUSTOM_DOWNSTREAM,
        gst_structure_new("GstRTPPacketLost", "seqnum", G_TYPE_UINT, seq, "timestamp",
                          G_TYPE_UINT64, at, "duration", G_TYPE_UINT64, duration, nullptr));
}

constexpr const char* kRtpCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111";

// Opus packets of a 1 kHz tone, `frames` of them.
std::vector<GstBuffer*> encodedTone(size_t frames) {
    auto enc = harness(makeOpusEncoder(), kRaw);
    pushInBlocks(enc.get(), tone(frames * 960, 1000, 8000), {960});
    return pullAll(enc.get());
}

}  // namespace

TEST(OpusEncoder, SendsWholeTwentyMillisecondFramesStampedFromTheirFirstSample) {
    // The capture's own 20 ms blocks, a sound server's 6.7 ms ones, and odd sizes that split
    // frames anywhere.
    const std::vector<std::vector<size_t>> blockings = {{960}, {320}, {319, 641, 7, 2000}};
    for (const auto& sizes : blockings) {
        SCOPED_TRACE(testing::Message() << "first block " << sizes[0]);
        auto h = harness(makeOpusEncoder(), kRaw);
        // 10.5 frames: the half frame stays held.
        pushInBlocks(h.get(), tone(10 * 960 + 480, 1000, 8000), sizes);
        auto frames = pullAll(h.get());
        ASSERT_EQ(frames.size(), 10u);
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(GST_BUFFER_PTS(frames[k]), kStart + k * 20 * GST_MSECOND) << k;
            EXPECT_EQ(GST_BUFFER_DURATION(frames[k]), 20 * GST_MSECOND);
            EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(frames[k], GST_BUFFER_FLAG_DISCONT), k == 0) << k;
            EXPECT_GT(gst_buffer_get_size(frames[k]), 2u);
            EXPECT_LE(gst_buffer_get_size(frames[k]), 1276u);
        }
        GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
        ASSERT_NE(caps, nullptr);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int channels = 0, family = -1;
        EXPECT_TRUE(gst_structure_has_name(s, "audio/x-opus"));
        EXPECT_TRUE(gst_structure_get_int(s, "channels", &channels) && channels == 1);
        EXPECT_TRUE(gst_structure_get_int(s, "channel-mapping-family", &family) && family == 0);
        gst_caps_unref(caps);
        unrefAll(frames);
    }
}

TEST(OpusEncoder, EventsPassOnBehindTheFramesAlreadyMadeAndADiscontinuityRestartsTheFrame) {
    auto h = harness(makeOpusEncoder(), kRaw);
    const auto pcm = tone(960 * 3, 440, 6000);
    pushInBlocks(h.get(), std::vector<int16_t>(pcm.begin(), pcm.begin() + 960 * 2 + 100), {960});
    while (GstEvent* e = gst_harness_try_pull_event(h.get()))
        gst_event_unref(e);  // stream start, caps, segment
    auto frames = pullAll(h.get());
    EXPECT_EQ(frames.size(), 2u);
    unrefAll(frames);
    // A telephone event is a custom serialized event: it is passed on now, not behind the
    // frame still being filled.
    ASSERT_TRUE(gst_harness_push_event(
        h.get(), gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM,
                                      gst_structure_new_empty("test-telephone-event"))));
    GstEvent* event = gst_harness_try_pull_event(h.get());
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(gst_event_has_name(event, "test-telephone-event"));
    gst_event_unref(event);
    // Samples after a hole do not complete the 100 held before it: the frame starts again at
    // the new samples, marked as a discontinuity.
    const GstClockTime later = 5 * GST_SECOND;
    GstBuffer* b = pcmBuffer(pcm.data(), 960, later);
    GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
    ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h.get(), b));
    frames = pullAll(h.get());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(GST_BUFFER_PTS(frames[0]), later);
    EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(frames[0], GST_BUFFER_FLAG_DISCONT));
    unrefAll(frames);
}

TEST(OpusDecoder, PlaysAToneThatWentThroughTheEncoderAsMono48kHz) {
    auto packets = encodedTone(50);
    ASSERT_EQ(packets.size(), 50u);
    // A sender that announces two channels is played as one all the same.
    auto h = harness(makeOpusDecoder({}), (std::string(kRtpCaps) + ",encoding-params=2").c_str());
    uint16_t seq = 65530;  // across the sequence's wrap: still one run
    for (GstBuffer* p : packets)
        ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h.get(), rtpOf(p, seq++)));
    auto out = pullAll(h.get());
    ASSERT_EQ(out.size(), 50u);
    for (size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(GST_BUFFER_PTS(out[k]), kStart + k * 20 * GST_MSECOND) << k;
        EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(out[k], GST_BUFFER_FLAG_DISCONT)) << k;
    }
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    ASSERT_NE(caps, nullptr);
    GstCaps* want = gst_caps_from_string(kRaw);
    EXPECT_TRUE(gst_caps_is_equal(caps, want));
    gst_caps_unref(want);
    gst_caps_unref(caps);
    const auto pcm = samplesOf(out);
    ASSERT_EQ(pcm.size(), 50u * 960);
    // The last half second: the tone's level and pitch (zero crossings of 1 kHz).
    double energy = 0;
    int crossings = 0;
    for (size_t i = pcm.size() - 24000; i < pcm.size(); ++i) {
        energy += double(pcm[i]) * pcm[i];
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    }
    const double rms = std::sqrt(energy / 24000);
    EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 8000 / std::sqrt(2.0) * 0.2);
    EXPECT_NEAR(crossings, 1000, 20);
    unrefAll(out);
}

TEST(OpusDecoder, ConcealsLostPacketsUpToAPacketsLengthAndDropsWhatIsNotOpus) {
    uint64_t concealed = 0;
    auto h = harness(makeOpusDecoder([&](uint64_t n) { concealed += n; }), kRtpCaps);
    auto packets = encodedTone(3);
    ASSERT_EQ(packets.size(), 3u);

    // Before any packet there is no stream to continue: nothing is made of a loss.
    ASSERT_TRUE(gst_harness_push_event(h.get(), lost(0, 20 * GST_MSECOND, 0)));
    EXPECT_EQ(gst_harness_try_pull(h.get()), nullptr);
    EXPECT_EQ(concealed, 0u);

    ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h.get(), rtpOf(packets[0], 1)));
    auto out = pullAll(h.get());
    unrefAll(out);

    struct Gap {
        GstClockTime duration;
        size_t samples;
    };
    // Concealment comes in 2.5 ms steps and stops at 120 ms.
    const Gap gaps[] = {{20 * GST_MSECOND, 960},
                        {60 * GST_MSECOND, 2880},
                        {GST_MSECOND, 120},
                        {3 * GST_SECOND, 5760}};
    GstClockTime at = kStart + 20 * GST_MSECOND;
    guint seq = 2;
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(testing::Message() << gap.duration / GST_MSECOND << " ms");
        const uint64_t before = concealed;
        ASSERT_TRUE(gst_harness_push_event(h.get(), lost(at, gap.duration, seq++)));
        out = pullAll(h.get());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(GST_BUFFER_PTS(out[0]), at);
        EXPECT_EQ(gst_buffer_get_size(out[0]) / sizeof(int16_t), gap.samples);
        EXPECT_EQ(concealed - before, gap.samples);
        unrefAll(out);
        at += gap.duration;
    }

    // Not RTP; RTP that is not an Opus packet (a frame-count code with no count); a telephone
    // event on the stream: each dropped, and the stream goes on.
    const uint8_t notRtp[] = {0x03, 0x00, 0x01};
    EXPECT_EQ(GST_FLOW_OK, gst_harness_push(h.get(), gst_buffer_new_memdup(notRtp, 3)));
    const uint8_t broken[] = {0x03};
    EXPECT_EQ(GST_FLOW_OK,
              gst_harness_push(h.get(), rtpOf(gst_buffer_new_memdup(broken, 1), seq++)));
    const uint8_t event[] = {0x05, 0x0a, 0x00, 0xa0};
    EXPECT_EQ(GST_FLOW_OK,
              gst_harness_push(h.get(), rtpOf(gst_buffer_new_memdup(event, 4), seq++, 101)));
    EXPECT_EQ(gst_harness_try_pull(h.get()), nullptr);

    // The next in sequence runs on; one after a jump in the sequence starts a new run.
    ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h.get(), rtpOf(packets[1], seq++)));
    ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h.get(), rtpOf(packets[2], seq + 10)));
    out = pullAll(h.get());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(gst_buffer_get_size(out[0]), 960 * sizeof(int16_t));
    EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(out[0], GST_BUFFER_FLAG_DISCONT));
    EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(out[1], GST_BUFFER_FLAG_DISCONT));
    unrefAll(out);
}
