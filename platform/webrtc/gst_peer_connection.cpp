// GLib headers first (the target is built with QT_NO_KEYWORDS as well: gio names a struct
// member `signals`, which Qt's keyword would rewrite).
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include "platform/webrtc/gst_peer_connection.h"

#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>

#include "platform/webrtc/dtls_fingerprint.h"
#include "platform/webrtc/gst_dtls_guard.h"
#include "platform/webrtc/gst_media.h"
#include "platform/webrtc/gst_support.h"
#include "platform/webrtc/opus_elements.h"
#include "platform/webrtc/sdp_lines.h"

namespace vennari::webrtc {

namespace {

// encoding-params: the rtpmap names Opus with its two channels, as RFC 7587 has it; peers refuse
// "OPUS/48000" alone.
constexpr int kOpusPt = 111;
std::string rtpCaps(int pt) {
    return "application/x-rtp,media=audio,encoding-name=OPUS,payload=" + std::to_string(pt) +
           ",clock-rate=48000,encoding-params=(string)2";
}

std::string direction(TransceiverDirection d) {
    return toString(d).toStdString();
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(sep, i);
        if (j == std::string::npos)
            j = text.size();
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Replaces mids in a=mid and a=group lines by `map`.
void mapMids(SdpText& sdp, const std::map<std::string, std::string>& map) {
    if (map.empty())
        return;
    for (auto& line : sdp.session.lines) {
        if (!line.starts_with("a=group:"))
            continue;
        auto words = split(line, ' ');
        std::string out;
        for (size_t i = 0; i < words.size(); ++i) {
            std::string w = words[i];
            if (i > 0)
                if (auto it = map.find(w); it != map.end())
                    w = it->second;
            out += (i ? " " : "") + w;
        }
        line = out;
    }
    for (auto& section : sdp.media) {
        auto mid = section.attribute("mid");
        if (!mid)
            continue;
        if (auto it = map.find(*mid); it != map.end())
            section.setAttribute("mid", it->second);
    }
}

// Drops mids from a=group lines; a group left without any is dropped.
void dropFromGroups(SdpText& sdp, const std::vector<std::string>& mids) {
    if (mids.empty())
        return;
    for (auto& line : sdp.session.lines) {
        if (!line.starts_with("a=group:"))
            continue;
        auto words = split(line, ' ');
        std::string out;
        for (size_t i = 0; i < words.size(); ++i) {
            if (i > 0 && std::find(mids.begin(), mids.end(), words[i]) != mids.end())
                continue;
            out += (out.empty() ? "" : " ") + words[i];
        }
        line = out.find(' ') == std::string::npos ? std::string() : out;
    }
    std::erase(sdp.session.lines, std::string());
}

// A mid for a section the peer gave none, unused by the description's other sections.
std::string freshMid(const SdpText& sdp, size_t index) {
    for (std::string mid = std::to_string(index);; mid += "a") {
        bool taken = false;
        for (const auto& section : sdp.media)
            taken = taken || section.attribute("mid") == mid;
        if (!taken)
            return mid;
    }
}

// webrtcbin matches a re-offer's formats against the caps it negotiated before, fmtp fields
// included, and rejects the whole section when Opus's channel hints differ (a SIP peer's
// "stereo=1;sprop-stereo=1" against our mono encoder's "sprop-stereo=0"): the call would lose
// its audio on the peer's hold. The hints say how many channels a side prefers, not which codec
// it speaks (RFC 7587), and either count decodes, so webrtcbin gets the remote Opus formats
// without them.
void dropOpusStereoHints(SdpSection& section) {
    std::vector<std::string> opus;
    for (const auto& map : section.attributes("rtpmap")) {  // "111 opus/48000/2"
        const auto words = split(map, ' ');
        if (words.size() < 2)
            continue;
        std::string name = words[1].substr(0, words[1].find('/'));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name == "opus")
            opus.push_back(words[0]);
    }
    for (auto& line : section.lines) {
        const size_t space = line.find(' ');
        if (!line.starts_with("a=fmtp:") || space == std::string::npos ||
            std::find(opus.begin(), opus.end(), line.substr(7, space - 7)) == opus.end())
            continue;
        std::string kept;
        for (const auto& parameter : split(line.substr(space + 1), ';')) {
            const size_t start = parameter.find_first_not_of(' ');
            if (start == std::string::npos)
                continue;
            const std::string name = parameter.substr(start, parameter.find('=') - start);
            if (name == "stereo" || name == "sprop-stereo")
                continue;
            kept += (kept.empty() ? "" : ";") + parameter.substr(start);
        }
        line = kept.empty() ? std::string() : line.substr(0, space + 1) + kept;
    }
    std::erase(section.lines, std::string());
}

// RFC 4733 telephone events at Opus's clock and at 8 kHz, as browsers offer them (many SIP
// phones know only the latter). webrtcbin neither offers nor sends them: they are added to our
// descriptions on the wire, taken out of every text webrtcbin sees, and sent by replacing the
// audio packets a tone lasts (GstSendRewriter).
constexpr int kTelephoneEventPt = 101;

struct EventFormat {
    int pt = kTelephoneEventPt;
    int rate = 48000;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The payload types of the section's m= line.
std::vector<std::string> formats(const SdpSection& section) {
    auto words = split(section.lines.empty() ? std::string() : section.lines.front(), ' ');
    return words.size() > 3 ? std::vector<std::string>(words.begin() + 3, words.end())
                            : std::vector<std::string>{};
}

// The payload types the section's m= line lists for `name` ("opus/48000/2" matches "opus"),
// with their clock rates.
std::vector<EventFormat> formatsNamed(const SdpSection& section, std::string_view name) {
    std::vector<EventFormat> out;
    const auto listed = formats(section);
    for (const auto& map : section.attributes("rtpmap")) {  // "101 telephone-event/48000"
        const auto words = split(map, ' ');
        if (words.size() < 2 || std::find(listed.begin(), listed.end(), words[0]) == listed.end())
            continue;
        const auto parts = split(lower(words[1]), '/');
        const auto& pt = words[0];
        if (parts.size() < 2 || parts[0] != name || pt.size() > 3 ||
            !std::all_of(pt.begin(), pt.end(), ::isdigit) || std::stoi(pt) >= 128 ||
            parts[1].size() > 6 || !std::all_of(parts[1].begin(), parts[1].end(), ::isdigit))
            continue;
        out.push_back({std::stoi(pt), std::stoi(parts[1])});
    }
    return out;
}

// The telephone events of a section that we can send: at Opus's clock when listed, else 8 kHz.
std::optional<EventFormat> telephoneEvent(const SdpSection& section) {
    std::optional<EventFormat> out;
    for (const auto& f : formatsNamed(section, "telephone-event"))
        if ((f.rate == 48000 || f.rate == 8000) && (!out || f.rate > out->rate))
            out = f;
    return out;
}

// Takes one payload type out of a section: its m= line entry and its rtpmap, fmtp and rtcp-fb
// lines.
void removeFormat(SdpSection& section, int pt) {
    const std::string id = std::to_string(pt);
    auto words = split(section.lines.front(), ' ');
    std::string m;
    for (size_t i = 0; i < words.size(); ++i)
        if (i < 3 || words[i] != id)
            m += (m.empty() ? "" : " ") + words[i];
    section.lines.front() = m;
    std::erase_if(section.lines, [&](const std::string& line) {
        for (const char* name : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"})
            if (line.starts_with(std::string(name) + id + " "))
                return true;
        return false;
    });
}

void addTelephoneEvent(SdpSection& section, int pt, int rate) {
    const std::string id = std::to_string(pt);
    section.lines.front() += " " + id;
    // After the last format line, where readers look for it.
    size_t at = section.lines.size();
    for (size_t i = 1; i < section.lines.size(); ++i)
        if (section.lines[i].starts_with("a=rtpmap:") || section.lines[i].starts_with("a=fmtp:"))
            at = i + 1;
    section.lines.insert(
        section.lines.begin() + static_cast<long>(at),
        {"a=rtpmap:" + id + " telephone-event/" + std::to_string(rate), "a=fmtp:" + id + " 0-15"});
}

// A payload type the section does not use yet, 101 when free.
int freePayloadType(const SdpSection& section) {
    const auto used = formats(section);
    for (int pt = kTelephoneEventPt; pt < 128; ++pt)
        if (std::find(used.begin(), used.end(), std::to_string(pt)) == used.end())
            return pt;
    for (int pt = 96; pt < kTelephoneEventPt; ++pt)
        if (std::find(used.begin(), used.end(), std::to_string(pt)) == used.end())
            return pt;
    return kTelephoneEventPt;
}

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

    static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<GstSendRewriter*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            const GstStructure* s = event ? gst_event_get_structure(event) : nullptr;
            if (!s || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM)
                return GST_PAD_PROBE_OK;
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

    void take(const GstStructure* s) {
        gint type = pt, clock = rate;
        guint samples = 0, gap = 0;
        gst_structure_get_int(s, "pt", &type);
        gst_structure_get_int(s, "rate", &clock);
        gst_structure_get_uint(s, "samples", &samples);
        gst_structure_get_uint(s, "gap", &gap);
        pt = type;
        rate = clock;
        const char* codes = gst_structure_get_string(s, "codes");
        for (const auto& code : split(codes ? codes : "", ' '))
            queue.push_back(
                {std::stoi(code), code == "-1" ? 0u : samples, code == "-1" ? 2 * 48000u : gap});
    }

    void pass(GstPadProbeInfo* info) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!buffer || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
            return;
        const uint32_t ts = gst_rtp_buffer_get_timestamp(&rtp);
        const uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
        const uint16_t seq = gst_rtp_buffer_get_seq(&rtp);
        const int written = gst_rtp_buffer_get_payload_type(&rtp);
        gst_rtp_buffer_unmap(&rtp);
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
                buffer = gst_buffer_make_writable(buffer);
                GST_PAD_PROBE_INFO_DATA(info) = buffer;
                if (gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp)) {
                    gst_rtp_buffer_set_payload_type(&rtp, static_cast<guint8>(*audioPt));
                    gst_rtp_buffer_unmap(&rtp);
                }
            }
            return;
        }
        if (endsLeft == 0) {
            elapsed += frame;
            // The event's duration counts in its own clock; its timestamp stays in the
            // stream's, so that the receiver's timing of the audio around it is undisturbed.
            duration = static_cast<uint32_t>(uint64_t(ts - start + frame) * rate / 48000);
            if (duration > 0xFFFF) {  // a long tone goes on in a new segment (section 2.5.1.3)
                start = ts;
                duration = static_cast<uint32_t>(uint64_t(frame) * rate / 48000);
            }
            if (elapsed >= current->samples)
                endsLeft = 3;
        }
        GstBuffer* event = gst_rtp_buffer_new_allocate(4, 0, 0);
        GstRTPBuffer out = GST_RTP_BUFFER_INIT;
        if (gst_rtp_buffer_map(event, GST_MAP_WRITE, &out)) {
            gst_rtp_buffer_set_ssrc(&out, ssrc);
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
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = event;
        first = false;
        if (endsLeft > 0 && --endsLeft == 0) {
            gapLeft = current->gap;
            current.reset();
        }
    }
};

std::string descriptionText(const GstStructure* reply, const char* field) {
    GstWebRTCSessionDescription* desc = nullptr;
    if (!reply ||
        !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr) ||
        !desc)
        return {};
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    std::string out = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(desc);
    return out;
}

std::string camelCase(const char* name) {
    std::string out;
    bool upper = false;
    for (const char* p = name; *p; ++p) {
        if (*p == '-') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        upper = false;
    }
    return out;
}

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

// ---------------------------------------------------------------------------------------------

// Sends the tones as RFC 4733 events in the sender's audio stream, once the call negotiated them.
class GstDtmfSender : public DtmfSender {
public:
    using Insert = std::function<void(const QString&, int, int)>;
    void setInsert(Insert insert) { _insert = std::move(insert); }
    void insertDtmf(const QString& tones, int durationMs, int gapMs) override {
        if (!_insert)
            throw WebRtcError(QStringLiteral("InvalidStateError"),
                              QStringLiteral("the sender belongs to no connection"));
        _insert(tones, durationMs, gapMs);
    }

private:
    Insert _insert;
};

class GstSender : public RtpSender {
public:
    GstSender() : _id(newObjectId()) {}
    ~GstSender() override { setAppsrc(nullptr); }
    QString id() const override { return _id; }
    std::shared_ptr<MediaStreamTrack> track() const override { return _track; }
    QCoro::Task<> replaceTrack(std::shared_ptr<MediaStreamTrack> track) override {
        setTrack(std::move(track));
        co_return;
    }
    DtmfSender* dtmfSender() override { return &_dtmf; }
    GstDtmfSender& dtmf() { return _dtmf; }

    void setTrack(std::shared_ptr<MediaStreamTrack> track) {
        if (auto old = std::dynamic_pointer_cast<GstAudioTrack>(_track); old && _appsrc)
            old->detach(_appsrc);
        _track = std::move(track);
        if (auto now = std::dynamic_pointer_cast<GstAudioTrack>(_track); now && _appsrc)
            now->attach(_appsrc, _route);
    }
    void setAppsrc(GstElement* appsrc, std::shared_ptr<const SendRoute> route = {}) {
        auto audio = std::dynamic_pointer_cast<GstAudioTrack>(_track);
        if (_appsrc) {
            if (audio)
                audio->detach(_appsrc);
            gst_object_unref(_appsrc);
        }
        _appsrc = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
        _route = _appsrc ? std::move(route) : nullptr;
        if (_appsrc && audio)
            audio->attach(_appsrc, _route);
    }
    AudioMeter::Snapshot meter() const {
        auto audio = std::dynamic_pointer_cast<GstAudioTrack>(_track);
        return audio ? audio->meter() : AudioMeter::Snapshot{};
    }

    GstElement* appsrc() const { return _appsrc; }

private:
    QString _id;
    std::shared_ptr<MediaStreamTrack> _track;
    GstElement* _appsrc = nullptr;
    std::shared_ptr<const SendRoute> _route;
    GstDtmfSender _dtmf;
};

class GstTransceiver : public RtpTransceiver {
public:
    GstTransceiver(size_t index, TransceiverDirection direction)
        : index(index), wanted(direction), impl(std::make_shared<GstSender>()) {}
    QString mid() const override { return QString::fromStdString(sessionMid); }
    QString kind() const override { return QStringLiteral("audio"); }
    TransceiverDirection direction() const override { return wanted; }
    void setDirection(TransceiverDirection d) override { wanted = d; }
    std::optional<TransceiverDirection> currentDirection() const override { return current; }
    std::shared_ptr<RtpSender> sender() const override { return impl; }

    size_t index;
    TransceiverDirection wanted;
    std::optional<TransceiverDirection> current;
    std::string sessionMid;
    // The peer's descriptions name this section's mid. Peers that write none (allowed by
    // RFC 3264; plain RTP phones converted to WebRTC media by a relay) get none back, while
    // webrtcbin, which refuses a section without one, is given the mid it knows.
    bool peerWritesMid = true;
    // The payload type of telephone events in the peer's last description; none when it
    // offered or answered none.
    std::optional<EventFormat> remoteEvent;
    std::optional<int> remoteOpusPt;
    // Opus's payload type in our payloader and in webrtcbin's codec preferences: 111 as we
    // offer it, or the number a peer's offer gave it. webrtcbin answers a section only with a
    // transceiver whose preferences carry the offer's number; otherwise it receives only.
    int opusPt = kOpusPt;
    std::shared_ptr<GstSender> impl;
};

// What a generation's GStreamer threads share with it.
struct GenerationShared {
    std::atomic<uint64_t> inboundPackets{0};
    std::atomic<bool> mediaSent{false};  // the transport has sent an RTP or RTCP packet
    // Opened once the far end's certificate matched its description's fingerprint.
    std::shared_ptr<DtlsGate> dtls = std::make_shared<DtlsGate>();
    std::shared_ptr<AudioDeviceModule> adm;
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
    IceConnectionState agentState = IceConnectionState::New;
    std::string peerCertificate;  // PEM, as the far end presented it in the DTLS handshake
    bool probeInstalled = false;
    bool outboundProbeInstalled = false;
    bool rtcpTuned = false;
};

// Heap context of a generation's signal handlers; outlives the webrtcbin it is connected to.
struct Callbacks {
    QPointer<GstPeerConnection> pc;
    int serial;
    std::shared_ptr<GenerationShared> shared;
};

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

GstPeerConnection::GstPeerConnection(Configuration configuration,
                                     std::shared_ptr<AudioDeviceModule> adm)
    : _configuration(std::move(configuration)), _adm(std::move(adm)) {
    gst::prepareSrtp();
    _livenessTimer.setInterval(250);
    connect(&_livenessTimer, &QTimer::timeout, this, &GstPeerConnection::pollLiveness);
}

GstPeerConnection::~GstPeerConnection() {
    close();
}

int GstPeerConnection::generationSerial() const {
    return _gen ? _gen->serial : 0;
}

void GstPeerConnection::checkOpen(const char* operation) const {
    if (_closed)
        throw WebRtcError(
            QStringLiteral("InvalidStateError"),
            QStringLiteral("%1 on a closed connection").arg(QString::fromUtf8(operation)));
}

void GstPeerConnection::buildGeneration() {
    gst::awaitSrtp();  // begun with the connection or the call's capture: mostly done by now
    dropGeneration();
    auto gen = std::make_unique<Generation>();
    gen->serial = ++_serial;
    gen->shared = std::make_shared<GenerationShared>();
    gen->shared->adm = _adm;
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

std::shared_ptr<GstTransceiver> GstPeerConnection::newTransceiver(TransceiverDirection direction) {
    auto t = std::make_shared<GstTransceiver>(_transceivers.size(), direction);
    QPointer<GstPeerConnection> self(this);
    const size_t index = t->index;
    t->impl->dtmf().setInsert([self, index](const QString& tones, int durationMs, int gapMs) {
        if (!self)
            throw WebRtcError(QStringLiteral("InvalidStateError"),
                              QStringLiteral("the connection is gone"));
        self->insertDtmf(index, tones, durationMs, gapMs);
    });
    _transceivers.push_back(t);
    if (_gen)
        attachChain(*_gen, *t);
    return t;
}

std::shared_ptr<RtpTransceiver> GstPeerConnection::addTransceiver(const QString& kind,
                                                                  TransceiverDirection direction) {
    checkOpen("addTransceiver");
    if (kind != QStringLiteral("audio"))
        throw WebRtcError(QStringLiteral("NotSupportedError"),
                          QStringLiteral("only audio is supported"));
    return newTransceiver(direction);
}

std::shared_ptr<RtpSender> GstPeerConnection::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                       std::shared_ptr<MediaStream>) {
    checkOpen("addTrack");
    if (!track || track->kind() != QStringLiteral("audio"))
        throw WebRtcError(QStringLiteral("NotSupportedError"),
                          QStringLiteral("only audio tracks are supported"));
    for (auto& t : _transceivers)
        if (t->impl->track() == track)
            throw WebRtcError(QStringLiteral("InvalidAccessError"),
                              QStringLiteral("the track is already sent"));
    // A transceiver the remote offer made, or one whose track was removed, is reused.
    for (auto& t : _transceivers) {
        if (!t->impl->track()) {
            t->impl->setTrack(track);
            if (t->wanted == TransceiverDirection::RecvOnly)
                t->wanted = TransceiverDirection::SendRecv;
            if (t->wanted == TransceiverDirection::Inactive)
                t->wanted = TransceiverDirection::SendOnly;
            return t->impl;
        }
    }
    auto t = newTransceiver(TransceiverDirection::SendRecv);
    t->impl->setTrack(std::move(track));
    return t->impl;
}

void GstPeerConnection::removeTrack(const std::shared_ptr<RtpSender>& sender) {
    checkOpen("removeTrack");
    for (auto& t : _transceivers) {
        if (t->impl != sender)
            continue;
        t->impl->setTrack(nullptr);
        if (t->wanted == TransceiverDirection::SendRecv)
            t->wanted = TransceiverDirection::RecvOnly;
        if (t->wanted == TransceiverDirection::SendOnly)
            t->wanted = TransceiverDirection::Inactive;
    }
}

std::vector<std::shared_ptr<RtpSender>> GstPeerConnection::getSenders() const {
    std::vector<std::shared_ptr<RtpSender>> out;
    for (auto& t : _transceivers)
        out.push_back(t->impl);
    return out;
}

std::vector<std::shared_ptr<RtpTransceiver>> GstPeerConnection::getTransceivers() const {
    return {_transceivers.begin(), _transceivers.end()};
}

void GstPeerConnection::useOpusPayloadType(GstTransceiver& t, int pt) {
    if (t.opusPt == pt)
        return;
    t.opusPt = pt;
    if (!_gen || t.index >= _gen->send.size() || !_gen->send[t.index].pay)
        return;
    const SendChain& chain = _gen->send[t.index];
    g_object_set(chain.pay, "pt", pt, nullptr);
    if (chain.transceiver) {
        GstCaps* rtp = gst_caps_from_string(rtpCaps(pt).c_str());
        g_object_set(chain.transceiver, "codec-preferences", rtp, nullptr);
        gst_caps_unref(rtp);
    }
}

// As W3C RTCDTMFSender.insertDTMF: tones 0-9, A-D, # and * (letter case ignored) and "," for a
// two-second pause; the duration is kept within 40-6000 ms and the gap at 30 ms or more. Unlike
// there, tones queue behind those still playing instead of replacing them.
void GstPeerConnection::insertDtmf(size_t index, const QString& tones, int durationMs, int gapMs) {
    checkOpen("insertDTMF");
    const auto& t = *_transceivers.at(index);
    if (!t.remoteEvent || !_gen || index >= _gen->send.size() || !t.impl->appsrc() ||
        !directionSends(direction(t.current.value_or(TransceiverDirection::Inactive))))
        throw WebRtcError(QStringLiteral("InvalidStateError"),
                          QStringLiteral("telephone events are not negotiated for sending"));
    std::string codes;
    for (QChar c : tones.toUpper()) {
        const char ch = c.toLatin1();
        int code = ch >= '0' && ch <= '9'   ? ch - '0'
                   : ch == '*'              ? 10
                   : ch == '#'              ? 11
                   : ch >= 'A' && ch <= 'D' ? 12 + (ch - 'A')
                   : ch == ','              ? -1
                                            : -2;
        if (code == -2)
            throw WebRtcError(QStringLiteral("InvalidCharacterError"),
                              QStringLiteral("not a DTMF tone: ") + c);
        codes += (codes.empty() ? "" : " ") + std::to_string(code);
    }
    if (codes.empty())
        return;
    const auto samples = static_cast<guint>(std::clamp(durationMs, 40, 6000) * 48);
    const auto gap = static_cast<guint>(std::max(gapMs, 30) * 48);
    GstStructure* s =
        gst_structure_new(GstSendRewriter::kEvent, "pt", G_TYPE_INT, t.remoteEvent->pt, "rate",
                          G_TYPE_INT, t.remoteEvent->rate, "codes", G_TYPE_STRING, codes.c_str(),
                          "samples", G_TYPE_UINT, samples, "gap", G_TYPE_UINT, gap, nullptr);
    // Queued by the appsrc and carried down the chain with the audio.
    gst_element_send_event(t.impl->appsrc(), gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
}

// ---------------------------------------------------------------------------------------------
// Descriptions

std::string GstPeerConnection::toWire(const std::string& webrtcSdp, bool offer) const {
    SdpText sdp = SdpText::parse(webrtcSdp);
    std::map<std::string, std::string> mids;
    std::vector<std::string> unnamed;
    size_t k = 0;
    for (auto& section : sdp.media) {
        if (section.kind() != "audio" || k >= _transceivers.size())
            continue;
        const auto& t = *_transceivers[k];
        if (!t.peerWritesMid) {
            if (auto mid = section.attribute("mid")) {
                unnamed.push_back(*mid);
                unnamed.push_back(t.sessionMid);
            }
            section.removeAttributes("mid");
        }
        if (auto mid = section.attribute("mid");
            mid && !t.sessionMid.empty() && *mid != t.sessionMid)
            mids[*mid] = t.sessionMid;
        std::string d = direction(t.wanted);
        if (!offer)
            d = intersectDirections(
                d,
                reverseDirection(k < _remoteDirections.size() ? _remoteDirections[k] : "sendrecv"));
        section.setDirection(d);
        if (_gen && _gen->dtlsRole)
            section.setAttribute("setup", *_gen->dtlsRole);
        if (offer && section.port() != 0) {
            addTelephoneEvent(section, freePayloadType(section), 48000);
            addTelephoneEvent(section, freePayloadType(section), 8000);
        } else if (!offer && t.remoteEvent && section.port() != 0) {
            addTelephoneEvent(section, t.remoteEvent->pt, t.remoteEvent->rate);
        }
        ++k;
    }
    mapMids(sdp, mids);
    dropFromGroups(sdp, unnamed);
    if (!offer) {
        for (const auto& rejected : _rejected) {
            SdpSection placeholder{rejected.lines};
            size_t at = std::min(rejected.wireIndex, sdp.media.size());
            sdp.media.insert(sdp.media.begin() + static_cast<long>(at), placeholder);
        }
    }
    return sdp.str();
}

std::string GstPeerConnection::fromWire(const std::string& wireSdp, bool remote, bool offer) {
    SdpText sdp = SdpText::parse(wireSdp);
    std::map<std::string, std::string> mids;
    std::vector<std::string> dropped;
    std::vector<SdpSection> kept;
    std::vector<std::string> directions;
    std::vector<std::pair<size_t, std::string>> named;  // kept section, mid webrtcbin knows
    if (remote && offer)
        _rejected.clear();
    size_t k = 0;
    for (size_t i = 0; i < sdp.media.size(); ++i) {
        auto& section = sdp.media[i];
        if (section.kind() != "audio" || section.port() == 0) {
            if (auto mid = section.attribute("mid"))
                dropped.push_back(*mid);
            if (remote && offer) {
                // Answered rejected: port 0, same media and first format, inactive.
                std::string m = section.lines.front();
                auto words = split(m.substr(2), ' ');
                std::string line =
                    "m=" + (words.size() > 0 ? words[0] : std::string("video")) + " 0 " +
                    (words.size() > 2 ? words[2] : std::string("UDP/TLS/RTP/SAVPF")) + " " +
                    (words.size() > 3 ? words[3] : std::string("0"));
                std::vector<std::string> lines{line, "c=IN IP4 0.0.0.0"};
                if (auto mid = section.attribute("mid"))
                    lines.push_back("a=mid:" + *mid);
                lines.push_back("a=inactive");
                _rejected.push_back({i, lines});
            }
            continue;
        }
        directions.push_back(section.direction());
        if (k < _transceivers.size() && _gen && k < _gen->webrtcMids.size()) {
            auto mid = section.attribute("mid");
            if (mid && *mid != _gen->webrtcMids[k])
                mids[*mid] = _gen->webrtcMids[k];
            if (remote) {
                _transceivers[k]->peerWritesMid = mid.has_value();
                if (!mid && !_gen->webrtcMids[k].empty())
                    named.emplace_back(kept.size(), _gen->webrtcMids[k]);
            }
        }
        section.setDirection("sendrecv");
        if (remote && k < _transceivers.size()) {
            _transceivers[k]->remoteEvent = telephoneEvent(section);
            const auto opus = formatsNamed(section, "opus");
            _transceivers[k]->remoteOpusPt =
                opus.empty() ? std::nullopt : std::optional<int>(opus.front().pt);
        }
        for (const auto& f : formatsNamed(section, "telephone-event"))
            removeFormat(section, f.pt);
        if (remote) {
            dropOpusStereoHints(section);
            // Once the DTLS roles are negotiated they stay (a re-offer does not start a new
            // association), whatever a relay's re-offer says: webrtcbin refuses a pair of texts
            // whose roles do not complement each other ("Cannot intersect ...").
            if (_gen && _gen->dtlsRole)
                section.setAttribute("setup", *_gen->dtlsRole == "active" ? "passive" : "active");
        } else {
            section.removeAttributes("candidate");
            section.removeAttributes("end-of-candidates");
        }
        kept.push_back(section);
        ++k;
    }
    sdp.media = kept;
    dropFromGroups(sdp, dropped);
    mapMids(sdp, mids);
    if (!named.empty()) {
        for (const auto& [index, mid] : named)
            sdp.media[index].setAttribute("mid", mid);
        // One transport for all, as webrtcbin was built for (max-bundle).
        bool grouped = false;
        for (const auto& line : sdp.session.lines)
            grouped = grouped || line.starts_with("a=group:BUNDLE");
        if (!grouped) {
            std::string group = "a=group:BUNDLE";
            for (const auto& section : sdp.media)
                if (auto mid = section.attribute("mid"))
                    group += " " + *mid;
            sdp.session.appendLine(group);
        }
    }
    if (remote)
        _remoteDirections = directions;
    else
        _localDirections = directions;
    return sdp.str();
}

std::string GstPeerConnection::withCandidates(const std::string& wireSdp) const {
    if (!_gen)
        return wireSdp;
    SdpText sdp = SdpText::parse(wireSdp);
    size_t k = 0;
    std::optional<CandidateAddress> first;
    for (auto& section : sdp.media) {
        if (section.kind() != "audio" || section.port() == 0)
            continue;
        if (section.attributes("candidate").empty()) {
            auto it = _gen->candidates.find(static_cast<unsigned>(k));
            if (it == _gen->candidates.end())
                it = _gen->candidates.find(0);  // bundled on the first
            if (it != _gen->candidates.end())
                for (const auto& c : it->second)
                    section.appendLine("a=" + c);
        }
        std::optional<CandidateAddress> address;
        for (const auto& c : section.attributes("candidate")) {
            auto parsed = parseCandidate("candidate:" + c);
            if (parsed && parsed->component == 1) {
                address = parsed;
                break;
            }
        }
        if (address) {
            section.setConnectionAddress(address->address);
            section.setPort(address->port);
            if (!first)
                first = address;
        }
        ++k;
    }
    if (first) {
        for (auto& line : sdp.session.lines)
            if (line.starts_with("c="))
                line =
                    "c=IN " +
                    std::string(first->address.find(':') != std::string::npos ? "IP6 " : "IP4 ") +
                    first->address;
    }
    return sdp.str();
}

std::optional<SessionDescription> GstPeerConnection::localDescription() const {
    if (!_localWire)
        return std::nullopt;
    return SessionDescription{
        _localWire->type, QString::fromStdString(withCandidates(_localWire->sdp.toStdString()))};
}

QCoro::Task<SessionDescription> GstPeerConnection::createOffer(OfferOptions options) {
    checkOpen("createOffer");
    bool restart = options.iceRestart || _restartPending;
    _restartPending = false;
    bool negotiated = _gen && (_localWire || _remote);
    if (!_gen || (restart && negotiated))
        buildGeneration();
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    gst::PromiseAwaiter awaiting([webrtc](GstPromise* p) {
        g_signal_emit_by_name(webrtc, "create-offer", nullptr, p);
        gst_object_unref(webrtc);
    });
    auto reply = co_await std::move(awaiting);
    if (!self || _closed)
        throw WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("connection closed"));
    std::string error = gst::promiseError(reply.get());
    std::string text = descriptionText(reply.get(), "offer");
    if (!error.empty() || text.empty())
        throw WebRtcError(
            QStringLiteral("OperationError"),
            QString::fromStdString(error.empty() ? std::string("no offer created") : error));
    SdpText parsed = SdpText::parse(text);
    _gen->webrtcMids.clear();
    size_t k = 0;
    for (auto& section : parsed.media) {
        if (section.kind() != "audio")
            continue;
        std::string mid = section.attribute("mid").value_or("");
        _gen->webrtcMids.push_back(mid);
        if (k < _transceivers.size() && _transceivers[k]->sessionMid.empty())
            _transceivers[k]->sessionMid = mid;
        ++k;
    }
    std::string wire = withCandidates(toWire(text, true));
    _lastCreated = Created{QStringLiteral("offer"), text, wire};
    co_return SessionDescription{QStringLiteral("offer"), QString::fromStdString(wire)};
}

QCoro::Task<SessionDescription> GstPeerConnection::createAnswer() {
    checkOpen("createAnswer");
    if (_signaling != SignalingState::HaveRemoteOffer || !_gen)
        throw WebRtcError(QStringLiteral("InvalidStateError"),
                          QStringLiteral("createAnswer without a remote offer"));
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    gst::PromiseAwaiter awaiting([webrtc](GstPromise* p) {
        g_signal_emit_by_name(webrtc, "create-answer", nullptr, p);
        gst_object_unref(webrtc);
    });
    auto reply = co_await std::move(awaiting);
    if (!self || _closed)
        throw WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("connection closed"));
    std::string error = gst::promiseError(reply.get());
    std::string text = descriptionText(reply.get(), "answer");
    if (!error.empty() || text.empty())
        throw WebRtcError(
            QStringLiteral("OperationError"),
            QString::fromStdString(error.empty() ? std::string("no answer created") : error));
    std::string wire = withCandidates(toWire(text, false));
    _lastCreated = Created{QStringLiteral("answer"), text, wire};
    co_return SessionDescription{QStringLiteral("answer"), QString::fromStdString(wire)};
}

namespace {
GstWebRTCSessionDescription* makeDescription(const QString& type, const std::string& text) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &message) != GST_SDP_OK)
        return nullptr;
    return gst_webrtc_session_description_new(
        type == QStringLiteral("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
        message);
}
}  // namespace

QCoro::Task<> GstPeerConnection::setLocalDescription(SessionDescription description) {
    checkOpen("setLocalDescription");
    bool offer = description.type == QStringLiteral("offer");
    if (!offer && description.type != QStringLiteral("answer"))
        throw WebRtcError(QStringLiteral("TypeError"), QStringLiteral("unknown description type"));
    if (!offer && _signaling != SignalingState::HaveRemoteOffer)
        throw WebRtcError(QStringLiteral("InvalidStateError"),
                          QStringLiteral("no remote offer to answer"));
    if (!_gen)
        buildGeneration();
    std::string webrtcText;
    std::string wire = description.sdp.toStdString();
    if (_lastCreated && _lastCreated->type == description.type && _lastCreated->wire == wire) {
        webrtcText = _lastCreated->webrtc;
        fromWire(wire, false, offer);  // records the directions we wrote
    } else {
        webrtcText = fromWire(wire, false, offer);
        // The DTLS role webrtcbin wrote stays its own.
        if (_lastCreated) {
            SdpText mine = SdpText::parse(_lastCreated->webrtc);
            SdpText given = SdpText::parse(webrtcText);
            for (size_t i = 0; i < given.media.size() && i < mine.media.size(); ++i)
                if (auto setup = mine.media[i].attribute("setup"))
                    given.media[i].setAttribute("setup", *setup);
            webrtcText = given.str();
        }
    }
    // webrtcbin's own text for a later offer or answer may name another role than the one
    // pinned at the first negotiation (it copies what it answered last); it is given the role
    // that goes on the wire, so that the remote text, which carries the complement, fits it.
    if (_gen->dtlsRole) {
        SdpText given = SdpText::parse(webrtcText);
        for (auto& section : given.media)
            if (section.kind() == "audio" && section.port() != 0)
                section.setAttribute("setup", *_gen->dtlsRole);
        webrtcText = given.str();
    }
    GstWebRTCSessionDescription* desc = makeDescription(description.type, webrtcText);
    if (!desc)
        throw WebRtcError(QStringLiteral("OperationError"),
                          QStringLiteral("the description cannot be parsed"));
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    int serial = _gen->serial;
    gst::PromiseAwaiter awaiting([webrtc, desc](GstPromise* p) {
        g_signal_emit_by_name(webrtc, "set-local-description", desc, p);
        gst_webrtc_session_description_free(desc);
        gst_object_unref(webrtc);
    });
    auto reply = co_await std::move(awaiting);
    if (!self || _closed || !_gen || _gen->serial != serial)
        throw WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("connection closed"));
    if (std::string error = gst::promiseError(reply.get()); !error.empty())
        throw WebRtcError(QStringLiteral("OperationError"), QString::fromStdString(error));
    _localWire = SessionDescription{description.type, description.sdp};
    if (offer) {
        setSignaling(SignalingState::HaveLocalOffer);
    } else {
        SdpText answer = SdpText::parse(wire);
        size_t k = 0;
        for (auto& section : answer.media) {
            if (section.kind() != "audio" || section.port() == 0)
                continue;
            if (k < _transceivers.size())
                _transceivers[k]->current =
                    directionFromString(QString::fromStdString(section.direction()));
            if (auto setup = section.attribute("setup");
                !_gen->dtlsRole && setup && (*setup == "active" || *setup == "passive"))
                _gen->dtlsRole = *setup;
            ++k;
        }
        setSignaling(SignalingState::Stable);
        applyMediaGates();
    }
    tuneRtcp();
}

QCoro::Task<> GstPeerConnection::setRemoteDescription(SessionDescription description) {
    checkOpen("setRemoteDescription");
    bool offer = description.type == QStringLiteral("offer");
    if (!offer && description.type != QStringLiteral("answer"))
        throw WebRtcError(QStringLiteral("TypeError"), QStringLiteral("unknown description type"));
    if (!offer && _signaling != SignalingState::HaveLocalOffer)
        throw WebRtcError(QStringLiteral("InvalidStateError"),
                          QStringLiteral("an answer without a local offer"));
    std::string wire = description.sdp.toStdString();
    SdpText parsed = SdpText::parse(wire);
    std::optional<std::string> ufrag = parsed.session.attribute("ice-ufrag");
    std::vector<int> opusPts;  // each audio section's first Opus number, -1 for none
    for (auto& section : parsed.media) {
        if (section.kind() != "audio" || section.port() == 0)
            continue;
        if (opusPts.empty()) {
            if (auto u = section.attribute("ice-ufrag"))
                ufrag = u;
        }
        const auto opus = formatsNamed(section, "opus");
        opusPts.push_back(opus.empty() ? -1 : opus.front().pt);
    }
    if (parsed.media.empty())
        throw WebRtcError(QStringLiteral("InvalidAccessError"),
                          QStringLiteral("no media in the description"));
    // The offer's transceivers and Opus numbers are settled before a generation is built for
    // them: a sender whose track is already attached starts its chain at once, and caps sent
    // with another number would make webrtcbin reject the section or stop the sender.
    if (offer) {
        while (_transceivers.size() < opusPts.size())
            newTransceiver(TransceiverDirection::RecvOnly);
        for (size_t k = 0; k < opusPts.size(); ++k)
            if (opusPts[k] >= 0)
                useOpusPayloadType(*_transceivers[k], opusPts[k]);
    }
    // New credentials in an offer are an ICE restart: answer on a fresh transport.
    if (offer && _gen && _gen->remoteUfrag && ufrag && *ufrag != *_gen->remoteUfrag)
        buildGeneration();
    if (!_gen)
        buildGeneration();
    if (offer) {
        const std::vector<std::string> known = std::move(_gen->webrtcMids);
        _gen->webrtcMids.clear();
        size_t k = 0;
        for (size_t i = 0; i < parsed.media.size(); ++i) {
            const auto& section = parsed.media[i];
            if (section.kind() != "audio" || section.port() == 0)
                continue;
            // A section without a mid keeps the one webrtcbin already knows for it.
            std::string mid = section.attribute("mid").value_or("");
            if (mid.empty())
                mid = k < known.size() && !known[k].empty()   ? known[k]
                      : !_transceivers[k]->sessionMid.empty() ? _transceivers[k]->sessionMid
                                                              : freshMid(parsed, i);
            _gen->webrtcMids.push_back(mid);
            if (_transceivers[k]->sessionMid.empty())
                _transceivers[k]->sessionMid = mid;
            ++k;
        }
    }
    std::string webrtcText = fromWire(wire, true, offer);
    GstWebRTCSessionDescription* desc = makeDescription(description.type, webrtcText);
    if (!desc)
        throw WebRtcError(QStringLiteral("InvalidAccessError"),
                          QStringLiteral("the description cannot be parsed"));
    // The handshake may end before this call returns: its certificate is checked against the
    // fingerprints of the description being applied.
    const std::vector<DtlsFingerprint> previousFingerprints = _remoteFingerprints;
    _remoteFingerprints = fingerprintsOf(wire);
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    int serial = _gen->serial;
    gst::PromiseAwaiter awaiting([webrtc, desc](GstPromise* p) {
        g_signal_emit_by_name(webrtc, "set-remote-description", desc, p);
        gst_webrtc_session_description_free(desc);
        gst_object_unref(webrtc);
    });
    auto reply = co_await std::move(awaiting);
    if (!self || _closed || !_gen || _gen->serial != serial)
        throw WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("connection closed"));
    if (std::string error = gst::promiseError(reply.get()); !error.empty()) {
        _remoteFingerprints = previousFingerprints;
        throw WebRtcError(QStringLiteral("OperationError"), QString::fromStdString(error));
    }
    _remote = description;
    checkPeerCertificate();  // the handshake may have ended before this description applied
    if (ufrag)
        _gen->remoteUfrag = ufrag;
    if (offer) {
        setSignaling(SignalingState::HaveRemoteOffer);
    } else {
        size_t k = 0;
        for (auto& section : parsed.media) {
            if (section.kind() != "audio" || section.port() == 0)
                continue;
            if (k < _transceivers.size())
                _transceivers[k]->current = directionFromString(
                    QString::fromStdString(reverseDirection(section.direction())));
            if (auto setup = section.attribute("setup"); setup && !_gen->dtlsRole) {
                if (*setup == "active")
                    _gen->dtlsRole = "passive";
                else if (*setup == "passive")
                    _gen->dtlsRole = "active";
            }
            ++k;
        }
        setSignaling(SignalingState::Stable);
        applyMediaGates();
    }
    // Our audio goes out with the number the peer gave Opus.
    for (auto& t : _transceivers)
        if (t->remoteOpusPt && t->impl->appsrc())
            gst_element_send_event(
                t->impl->appsrc(),
                gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM,
                                     gst_structure_new(GstSendRewriter::kPayloadEvent, "audio",
                                                       G_TYPE_INT, *t->remoteOpusPt, nullptr)));
    tuneRtcp();
}

void GstPeerConnection::applyMediaGates() {
    if (!_gen)
        return;
    for (auto& t : _transceivers) {
        auto current = t->current.value_or(TransceiverDirection::SendRecv);
        std::string d = direction(current);
        if (t->index < _gen->send.size() && _gen->send[t->index].valve)
            g_object_set(_gen->send[t->index].valve, "drop", directionSends(d) ? FALSE : TRUE,
                         nullptr);
        if (auto it = _gen->receive.find(static_cast<unsigned>(t->index));
            it != _gen->receive.end())
            g_object_set(it->second.valve, "drop", directionReceives(d) ? FALSE : TRUE, nullptr);
    }
}

void GstPeerConnection::setSignaling(SignalingState state) {
    if (_signaling == state)
        return;
    _signaling = state;
    Q_EMIT signalingStateChanged(state);
}

void GstPeerConnection::setIceState(IceConnectionState state) {
    if (_iceState == state)
        return;
    _iceState = state;
    Q_EMIT iceConnectionStateChanged(state);
}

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
        mediaExpected = directionReceives(direction(*_transceivers[0]->current)) &&
                        (_remoteDirections.empty() || directionSends(_remoteDirections[0]) ||
                         _signaling != SignalingState::Stable);
    setIceState(_liveness.update(_gen->agentState, _gen->shared->inboundPackets, mediaExpected,
                                 steadyNow()));
}

void GstPeerConnection::onAgentState(int serial, IceConnectionState state) {
    if (!_gen || _gen->serial != serial || _closed)
        return;
    _gen->agentState = state;
    pollLiveness();
}

void GstPeerConnection::onGathering(int serial, IceGatheringState state) {
    if (!_gen || _gen->serial != serial || _closed || _gathering == state)
        return;
    _gathering = state;
    Q_EMIT iceGatheringStateChanged(state);
}

void GstPeerConnection::onCandidate(int serial, unsigned mline, const QString& candidate) {
    if (!_gen || _gen->serial != serial || _closed || candidate.isEmpty())
        return;
    std::string text = candidate.toStdString();
    if (text.starts_with("a="))
        text = text.substr(2);
    _gen->candidates[mline].push_back(text);
    QString mid = mline < _transceivers.size() ? _transceivers[mline]->mid() : QString();
    Q_EMIT iceCandidate(IceCandidate{QString::fromStdString(text), mid, static_cast<int>(mline)});
}

void GstPeerConnection::onPeerCertificate(int serial, const std::string& pem) {
    if (!_gen || _gen->serial != serial || _closed)
        return;
    _gen->peerCertificate = pem;
    checkPeerCertificate();
}

void GstPeerConnection::checkPeerCertificate() {
    if (!_gen || _gen->peerCertificate.empty())
        return;
    // Decided once per transport: a later description cannot take back a refusal, and one that
    // names another certificate cannot be honoured without a new handshake, which webrtcbin
    // never makes; the transport stays with the peer that was checked.
    DtlsGate& gate = *_gen->shared->dtls;
    if (gate.state.load() != DtlsGate::Pending)
        return;
    const FingerprintVerdict verdict = checkFingerprint(_gen->peerCertificate, _remoteFingerprints);
    if (verdict.ok()) {
        gate.state.store(DtlsGate::Open, std::memory_order_release);
        return;
    }
    gate.state.store(DtlsGate::Refused, std::memory_order_release);
    qWarning("WebRTC: media refused: %s", verdict.reason.c_str());
    Q_EMIT mediaSecurityFailed(QString::fromStdString(verdict.reason));
}

void GstPeerConnection::onReceiveChain(int serial, unsigned mline, ReceiveChain chain) {
    if (!_gen || _gen->serial != serial || _closed) {
        releaseReceiveChain(*_adm, chain, true);
        return;
    }
    if (auto old = _gen->receive.find(mline); old != _gen->receive.end())
        releaseReceiveChain(*_adm, old->second, true);
    _gen->receive[mline] = chain;
    applyMediaGates();
    if (_remoteTracks.size() <= mline)
        _remoteTracks.resize(mline + 1);
    if (_remoteTracks[mline]) {
        // A restarted transport carries the same remote track on.
        _remoteTracks[mline]->rebind(chain.volume);
        return;
    }
    // The stream and track ids the peer announced (a=msid:<stream> <track>).
    QString streamId = QStringLiteral("remote");
    QString trackId = newObjectId();
    if (_remote) {
        SdpText remote = SdpText::parse(_remote->sdp.toStdString());
        size_t k = 0;
        for (auto& section : remote.media) {
            if (section.kind() != "audio" || section.port() == 0)
                continue;
            if (k++ != mline)
                continue;
            if (auto msid = section.attribute("msid")) {
                auto words = split(*msid, ' ');
                if (!words.empty() && words[0] != "-")
                    streamId = QString::fromStdString(words[0]);
                if (words.size() > 1)
                    trackId = QString::fromStdString(words[1]);
            }
        }
    }
    auto track = std::make_shared<RemoteAudioTrack>(trackId, chain.volume);
    _remoteTracks[mline] = track;
    auto& stream = _remoteStreams[streamId];
    if (!stream)
        stream = std::make_shared<SimpleMediaStream>(streamId);
    stream->addTrack(track);
    TrackEvent event{
        track, {stream}, mline < _transceivers.size() ? _transceivers[mline] : nullptr};
    Q_EMIT this->track(event);
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<std::vector<StatsReport>> GstPeerConnection::getStats() {
    std::vector<StatsReport> out;
    if (_closed || !_gen)
        co_return out;
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    gst::PromiseAwaiter awaiting([webrtc](GstPromise* p) {
        g_signal_emit_by_name(webrtc, "get-stats", nullptr, p);
        gst_object_unref(webrtc);
    });
    auto reply = co_await std::move(awaiting);
    if (!self || _closed || !_gen)
        co_return out;
    if (reply) {
        gst_structure_foreach(
            reply.get(),
            [](GQuark field, const GValue* value, gpointer data) -> gboolean {
                if (!GST_VALUE_HOLDS_STRUCTURE(value))
                    return TRUE;
                const GstStructure* s = gst_value_get_structure(value);
                StatsReport report;
                report.id = QString::fromUtf8(g_quark_to_string(field));
                report.values = nlohmann::ordered_json::object();
                GstWebRTCStatsType type;
                if (gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) {
                    GEnumClass* klass =
                        static_cast<GEnumClass*>(g_type_class_ref(GST_TYPE_WEBRTC_STATS_TYPE));
                    GEnumValue* v = g_enum_get_value(klass, type);
                    report.type = QString::fromUtf8(v ? v->value_nick : "unknown");
                    g_type_class_unref(klass);
                }
                for (int i = 0; i < gst_structure_n_fields(s); ++i) {
                    const char* name = gst_structure_nth_field_name(s, i);
                    const GValue* v = gst_structure_get_value(s, name);
                    std::string key = camelCase(name);
                    if (key == "type")
                        continue;
                    switch (G_VALUE_TYPE(v)) {
                        case G_TYPE_INT:
                            report.values[key] = g_value_get_int(v);
                            break;
                        case G_TYPE_UINT:
                            report.values[key] = g_value_get_uint(v);
                            break;
                        case G_TYPE_INT64:
                            report.values[key] = g_value_get_int64(v);
                            break;
                        case G_TYPE_UINT64:
                            report.values[key] = g_value_get_uint64(v);
                            break;
                        case G_TYPE_DOUBLE:
                            report.values[key] = g_value_get_double(v);
                            break;
                        case G_TYPE_FLOAT:
                            report.values[key] = static_cast<double>(g_value_get_float(v));
                            break;
                        case G_TYPE_BOOLEAN:
                            report.values[key] = static_cast<bool>(g_value_get_boolean(v));
                            break;
                        case G_TYPE_STRING: {
                            const char* text = g_value_get_string(v);
                            report.values[key] = text ? text : "";
                            break;
                        }
                        default:
                            break;
                    }
                }
                static_cast<std::vector<StatsReport>*>(data)->push_back(std::move(report));
                return TRUE;
            },
            &out);
    }
    size_t inbound = 0;
    for (auto& report : out) {
        bool rtp = report.type.endsWith(QStringLiteral("-rtp"));
        if (rtp && !report.values.contains("kind"))
            report.values["kind"] = "audio";
        if (report.type == QStringLiteral("inbound-rtp")) {
            auto it = _gen->receive.find(static_cast<unsigned>(inbound++));
            AudioMeter::Snapshot m =
                it != _gen->receive.end() ? it->second.meter->snapshot() : AudioMeter::Snapshot{};
            report.values["audioLevel"] = m.audioLevel;
            report.values["totalAudioEnergy"] = m.totalAudioEnergy;
            report.values["totalSamplesDuration"] = m.totalSamplesDuration;
            report.values["totalSamplesReceived"] = m.totalSamples;
            report.values["concealedSamples"] = m.concealedSamples;
            if (!report.values.contains("jitter"))
                report.values["jitter"] = 0.0;
        }
    }
    for (auto& t : _transceivers) {
        if (!t->impl->track())
            continue;
        AudioMeter::Snapshot m = t->impl->meter();
        StatsReport source{QStringLiteral("media-source-") + t->impl->track()->id(),
                           QStringLiteral("media-source"), nlohmann::ordered_json::object()};
        source.values["kind"] = "audio";
        source.values["trackIdentifier"] = t->impl->track()->id().toStdString();
        source.values["audioLevel"] = m.audioLevel;
        source.values["totalAudioEnergy"] = m.totalAudioEnergy;
        source.values["totalSamplesDuration"] = m.totalSamplesDuration;
        out.push_back(std::move(source));
    }
    for (auto& [mline, chain] : _gen->receive) {
        AudioMeter::Snapshot m = chain.meter->snapshot();
        StatsReport playout{QStringLiteral("media-playout-%1").arg(mline),
                            QStringLiteral("media-playout"), nlohmann::ordered_json::object()};
        playout.values["kind"] = "audio";
        playout.values["totalSamplesCount"] = m.totalSamples;
        playout.values["totalSamplesDuration"] = m.totalSamplesDuration;
        playout.values["synthesizedSamplesDuration"] =
            static_cast<double>(m.concealedSamples) / 48000.0;
        out.push_back(std::move(playout));
    }
    co_return out;
}

void GstPeerConnection::close() {
    if (_closed)
        return;
    _closed = true;
    dropGeneration();
    for (auto& track : _remoteTracks)
        if (track)
            track->stop();
    _remoteTracks.clear();
    _remoteStreams.clear();
    _signaling = SignalingState::Closed;
    _iceState = IceConnectionState::Closed;
}

}  // namespace vennari::webrtc
