// The peer connection on GStreamer 1.22 webrtcbin, Opus and libnice.
//
// What this class works around in webrtcbin:
// - Direction changes on renegotiation are not implemented there, so webrtcbin always sees
//   sendrecv; the wanted directions go on the wire by rewriting the descriptions, and hold is
//   done by valves on the send and receive paths.
// - Its ICE restart keeps the credentials, so a restart builds a new "generation" (a fresh
//   webrtcbin with a fresh ICE agent and DTLS transport) and re-offers on it; the answering
//   side rebuilds when an offer brings new ICE credentials. Mids stay those of the session.
//   Every DTLS transport would show the one certificate of the process, and a far end that
//   keeps its session across our restart (a media relay) would keep the old association and
//   never shake hands with the new transport: a restarted one has a certificate of its own.
//   The a=fingerprint webrtcbin writes for such a certificate is not its digest, so our texts
//   carry the one we compute.
// - Its ICE state stays "completed" after the peer is gone: IceLivenessMonitor reports
//   disconnected and failed from inbound packet flow.
// - Its descriptions carry c=0.0.0.0 and port 9, and re-offers carry no candidates and
//   setup:actpass: the first candidates are kept and written back, the default address is the
//   first candidate's, and the DTLS role is pinned once negotiated.
// - Its statistics lack audio level, energy and concealment: AudioMeters on the paths supply them.
// - Sections other than audio in a remote offer never reach it; they are answered rejected.
// - A section without a mid is refused there: such a peer's texts get webrtcbin's mids, and
//   our texts to that peer carry none.
// - It neither offers nor sends telephone events: our descriptions name them on the wire and
//   the DTMF sender puts RFC 4733 packets in place of the audio while a tone lasts.
//
// UI thread. GStreamer callbacks post to the loop and are ignored once the connection or the
// generation they belong to is gone.
#pragma once

#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webrtc/dtls_fingerprint.h"
#include "platform/webrtc/ice_liveness.h"
#include "platform/webrtc/peer_connection.h"
#include "platform/webrtc/sdp_wire.h"

namespace vennari::webrtc {

struct AudioDeviceModule;
class GstSender;
class GstTransceiver;
class RemoteAudioTrack;
class SimpleMediaStream;
struct Generation;

class GstPeerConnection : public PeerConnection {
    Q_OBJECT
public:
    GstPeerConnection(Configuration configuration, std::shared_ptr<AudioDeviceModule> adm);
    ~GstPeerConnection() override;

    QCoro::Task<SessionDescription> createOffer(OfferOptions options) override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    std::optional<SessionDescription> localDescription() const override;
    std::optional<SessionDescription> remoteDescription() const override { return _remote; }

    SignalingState signalingState() const override { return _signaling; }
    IceConnectionState iceConnectionState() const override { return _iceState; }
    IceGatheringState iceGatheringState() const override { return _gathering; }

    std::shared_ptr<RtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                        std::shared_ptr<MediaStream> stream) override;
    void removeTrack(const std::shared_ptr<RtpSender>& sender) override;
    std::shared_ptr<RtpTransceiver> addTransceiver(const QString& kind,
                                                   TransceiverDirection direction) override;
    std::vector<std::shared_ptr<RtpSender>> getSenders() const override;
    std::vector<std::shared_ptr<RtpTransceiver>> getTransceivers() const override;

    void restartIce() override { _restartPending = true; }
    QCoro::Task<std::vector<StatsReport>> getStats() override;
    void close() override;

    // Test and diagnosis aid: the serial of the current media transport (bumped by each
    // ICE restart).
    int generationSerial() const;

private:
    friend struct GenerationCallbacks;
    void buildGeneration();
    void dropGeneration();
    void attachChain(Generation& gen, GstTransceiver& transceiver);
    std::shared_ptr<GstTransceiver> newTransceiver(TransceiverDirection direction);
    std::string toWire(const std::string& webrtcSdp, bool offer) const;
    std::string fromWire(const std::string& wireSdp, bool remote, bool offer);
    std::string withCandidates(const std::string& wireSdp) const;
    void applyMediaGates();
    void pollLiveness();
    void setSignaling(SignalingState state);
    void setIceState(IceConnectionState state);
    void onAgentState(int serial, IceConnectionState state);
    void onGathering(int serial, IceGatheringState state);
    void onCandidate(int serial, unsigned mline, const QString& candidate);
    void onReceiveChain(int serial, unsigned mline, struct ReceiveChain chain);
    void onPeerCertificate(int serial, const std::string& pem);
    void checkPeerCertificate();
    void installInboundProbe();
    void installOutboundProbe();
    void openSendRoutes();
    void tuneRtcp();
    void checkOpen(const char* operation) const;
    void insertDtmf(size_t index, const QString& tones, int durationMs, int gapMs);
    void useOpusPayloadType(GstTransceiver& transceiver, int pt);

    Configuration _configuration;
    std::shared_ptr<AudioDeviceModule> _adm;
    std::vector<std::shared_ptr<GstTransceiver>> _transceivers;
    std::unique_ptr<Generation> _gen;
    int _serial = 0;
    bool _closed = false;
    bool _restartPending = false;

    struct Created {
        QString type;
        std::string webrtc;
        std::string wire;
    };
    std::optional<Created> _lastCreated;
    std::optional<SessionDescription> _localWire;
    std::optional<SessionDescription> _remote;
    std::vector<DtlsFingerprint> _remoteFingerprints;  // of the remote description in use
    std::vector<std::string> _remoteDirections;        // per audio section, as the peer wrote them
    std::vector<std::string> _localDirections;         // per audio section, as we wrote them
    std::vector<wire::Rejected> _rejected;  // sections of the last remote offer that are not audio

    std::vector<std::shared_ptr<RemoteAudioTrack>> _remoteTracks;  // per transceiver
    std::map<QString, std::shared_ptr<SimpleMediaStream>> _remoteStreams;

    SignalingState _signaling = SignalingState::Stable;
    IceConnectionState _iceState = IceConnectionState::New;
    IceGatheringState _gathering = IceGatheringState::New;
    IceLivenessMonitor _liveness;
    QTimer _livenessTimer;
};

}  // namespace vennari::webrtc
