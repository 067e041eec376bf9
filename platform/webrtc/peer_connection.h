// The peer connection the call code drives: the W3C RTCPeerConnection subset of an audio-only,
// unified-plan client (transceivers, offer/answer, descriptions, ICE states and restart,
// statistics, senders and their tracks).
//
// Lives on the UI thread; every signal is delivered there. Owned by its call session; close()
// stops media and ICE, and the destructor closes.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/webrtc/media_stream.h"
#include "platform/webrtc/webrtc_types.h"

namespace vennari::webrtc {

// Sends DTMF in the media path as RFC 4733 telephone events (W3C RTCDTMFSender). insertDtmf
// throws WebRtcError: InvalidStateError while the call has not negotiated telephone events or
// does not send, InvalidCharacterError for a character outside 0-9 A-D # * and ",".
class DtmfSender {
public:
    virtual ~DtmfSender() = default;
    virtual void insertDtmf(const QString& tones, int durationMs, int gapMs) = 0;
};

class RtpSender {
public:
    virtual ~RtpSender() = default;
    virtual QString id() const = 0;
    virtual std::shared_ptr<MediaStreamTrack> track() const = 0;
    // Swaps what the sender carries without renegotiation; null sends nothing.
    virtual QCoro::Task<> replaceTrack(std::shared_ptr<MediaStreamTrack> track) = 0;
    virtual DtmfSender* dtmfSender() = 0;
};

class RtpTransceiver {
public:
    virtual ~RtpTransceiver() = default;
    virtual QString mid() const = 0;  // empty until negotiated
    virtual QString kind() const = 0;
    virtual TransceiverDirection direction() const = 0;
    // Takes effect with the next offer or answer.
    virtual void setDirection(TransceiverDirection direction) = 0;
    // The negotiated direction; none before the first negotiation.
    virtual std::optional<TransceiverDirection> currentDirection() const = 0;
    virtual std::shared_ptr<RtpSender> sender() const = 0;
};

struct TrackEvent {
    std::shared_ptr<MediaStreamTrack> track;
    std::vector<std::shared_ptr<MediaStream>> streams;
    std::shared_ptr<RtpTransceiver> transceiver;
};

class PeerConnection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PeerConnection() override = default;

    // Both fail with WebRtcError; an offer with iceRestart carries fresh ICE credentials.
    virtual QCoro::Task<SessionDescription> createOffer(OfferOptions options) = 0;
    virtual QCoro::Task<SessionDescription> createAnswer() = 0;
    virtual QCoro::Task<> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> setRemoteDescription(SessionDescription description) = 0;
    // The local description as it goes on the wire: with the candidates gathered so far and
    // the first candidate's address as the default address.
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual std::optional<SessionDescription> remoteDescription() const = 0;

    virtual SignalingState signalingState() const = 0;
    virtual IceConnectionState iceConnectionState() const = 0;
    virtual IceGatheringState iceGatheringState() const = 0;

    // Adds the track to a free audio transceiver or a new one; throws WebRtcError.
    virtual std::shared_ptr<RtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                std::shared_ptr<MediaStream> stream) = 0;
    virtual void removeTrack(const std::shared_ptr<RtpSender>& sender) = 0;
    virtual std::shared_ptr<RtpTransceiver> addTransceiver(const QString& kind,
                                                           TransceiverDirection direction) = 0;
    virtual std::vector<std::shared_ptr<RtpSender>> getSenders() const = 0;
    virtual std::vector<std::shared_ptr<RtpTransceiver>> getTransceivers() const = 0;

    // The next offer restarts ICE, as createOffer({iceRestart: true}) does.
    virtual void restartIce() = 0;
    virtual QCoro::Task<std::vector<StatsReport>> getStats() = 0;
    virtual void close() = 0;

Q_SIGNALS:
    void iceConnectionStateChanged(vennari::webrtc::IceConnectionState state);
    void iceGatheringStateChanged(vennari::webrtc::IceGatheringState state);
    void signalingStateChanged(vennari::webrtc::SignalingState state);
    void iceCandidate(vennari::webrtc::IceCandidate candidate);
    void track(vennari::webrtc::TrackEvent event);
    // The far end's DTLS certificate matches none of its description's fingerprints, or they
    // name no hash function we trust: no media flows, and the call cannot go on.
    void mediaSecurityFailed(QString reason);
};

}  // namespace vennari::webrtc
