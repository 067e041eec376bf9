// The audio transceivers of a GstPeerConnection: the sender (its track on the current
// generation's appsrc), its DTMF sender, and what the connection keeps of each audio section.
// UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/webrtc/gst_media.h"
#include "platform/webrtc/peer_connection.h"
#include "platform/webrtc/sdp_wire.h"

namespace vennari::webrtc {

// encoding-params: the rtpmap names Opus with its two channels, as RFC 7587 has it; peers refuse
// "OPUS/48000" alone.
constexpr int kOpusPt = 111;
inline std::string rtpCaps(int pt) {
    return "application/x-rtp,media=audio,encoding-name=OPUS,payload=" + std::to_string(pt) +
           ",clock-rate=48000,encoding-params=(string)2";
}

inline std::string directionText(TransceiverDirection d) {
    return toString(d).toStdString();
}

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

}  // namespace vennari::webrtc
