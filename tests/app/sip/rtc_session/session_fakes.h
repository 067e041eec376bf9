// The scripted WebRTC layer of the call-session tests: tracks, streams and senders that record
// what was done to them; a peer connection whose offers and answers complete at once, whose ICE
// gathering completes on setting the local description (or is left to the test), whose ICE
// state, statistics and failures the test sets; and media devices with a device list, endpoint
// states, selections, the capture mute and captures that fail on demand. Every operation
// completes at once, so tasks finish inside the call that starts them (no event loop needed).
#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/webrtc/media_devices.h"
#include "platform/webrtc/peer_connection.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip::test {

class FakeTrack final : public webrtc::MediaStreamTrack {
public:
    explicit FakeTrack(QString id, QString kind = QStringLiteral("audio"))
        : _id(std::move(id)), _kind(std::move(kind)) {}
    QString id() const override { return _id; }
    QString kind() const override { return _kind; }
    QString label() const override { return QStringLiteral("Fake microphone"); }
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;
    double volume() const override { return _volume; }
    void setVolume(double volume) override { _volume = volume; }
    void stop() override { _ended = true; }
    bool ended() const override { return _ended; }
    int enableChanges = 0;

private:
    QString _id;
    QString _kind;
    bool _enabled = true;
    bool _ended = false;
    double _volume = 1.0;
};

class FakeStream final : public webrtc::MediaStream {
public:
    FakeStream(QString id, std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks)
        : _id(std::move(id)), _tracks(std::move(tracks)) {}
    QString id() const override { return _id; }
    std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks() const override;
    void dispose() override;
    bool disposed = false;

private:
    QString _id;
    std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> _tracks;
};

class FakeSender final : public webrtc::RtpSender {
public:
    FakeSender(QString id, std::shared_ptr<webrtc::MediaStreamTrack> track)
        : _id(std::move(id)), _track(std::move(track)) {}
    QString id() const override { return _id; }
    std::shared_ptr<webrtc::MediaStreamTrack> track() const override { return _track; }
    QCoro::Task<> replaceTrack(std::shared_ptr<webrtc::MediaStreamTrack> track) override;
    webrtc::DtmfSender* dtmfSender() override { return dtmf; }
    webrtc::DtmfSender* dtmf = nullptr;  // none, as the real layer
    bool failReplace = false;
    int replacements = 0;

private:
    QString _id;
    std::shared_ptr<webrtc::MediaStreamTrack> _track;
};

// A small valid SDP with one audio section (and optionally one video section): the far end's.
std::string fakeSdp(const std::string& origin, bool video = false,
                    const std::string& audioDirection = "sendrecv");

class FakePeerConnection final : public webrtc::PeerConnection {
public:
    // Knobs.
    // Gathering: Complete when the local description is set (the default), passing through
    // Gathering with gatheredCandidates when there are any; or left to the test's hands.
    bool gatherOnSetLocal = true;
    std::vector<std::string> gatheredCandidates;
    bool failCreateOffer = false;
    bool failCreateAnswer = false;
    bool failSetRemote = false;
    bool failSenders = false;
    bool failStats = false;
    std::string direction = "sendrecv";  // written into created descriptions
    // Statistics: getStats() returns reports as they stand; or, when readings is not empty, each
    // read returns the audio counters of the next reading (the last one repeats).
    struct Counters {
        std::int64_t received = 0;
        std::int64_t sent = 0;
    };
    std::vector<webrtc::StatsReport> reports;
    std::vector<Counters> readings;

    // States, which the test may also set before the session reads them.
    webrtc::IceGatheringState gathering = webrtc::IceGatheringState::New;
    webrtc::IceConnectionState ice = webrtc::IceConnectionState::New;
    webrtc::SignalingState signaling = webrtc::SignalingState::Stable;

    // What happened.
    int offers = 0, answers = 0;
    std::vector<bool> offerIceRestarts;
    std::vector<webrtc::SessionDescription> localDescriptions;
    std::vector<webrtc::SessionDescription> remoteDescriptions;
    std::vector<std::string>
        candidates;  // written into the local description, as the real layer does
    std::vector<std::shared_ptr<FakeSender>> senders;
    int statsReads = 0;
    bool closed = false;
    std::shared_ptr<bool> closedFlag = std::make_shared<bool>(false);  // outlives the connection

    QCoro::Task<webrtc::SessionDescription> createOffer(webrtc::OfferOptions options) override;
    QCoro::Task<webrtc::SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(webrtc::SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(webrtc::SessionDescription description) override;
    std::optional<webrtc::SessionDescription> localDescription() const override;
    std::optional<webrtc::SessionDescription> remoteDescription() const override;
    webrtc::SignalingState signalingState() const override { return signaling; }
    webrtc::IceConnectionState iceConnectionState() const override { return ice; }
    webrtc::IceGatheringState iceGatheringState() const override { return gathering; }

    std::shared_ptr<webrtc::RtpSender> addTrack(std::shared_ptr<webrtc::MediaStreamTrack> track,
                                                std::shared_ptr<webrtc::MediaStream>) override;
    void removeTrack(const std::shared_ptr<webrtc::RtpSender>& sender) override;
    std::shared_ptr<webrtc::RtpTransceiver> addTransceiver(const QString&,
                                                           webrtc::TransceiverDirection) override;
    std::vector<std::shared_ptr<webrtc::RtpSender>> getSenders() const override;
    std::vector<std::shared_ptr<webrtc::RtpTransceiver>> getTransceivers() const override;
    void restartIce() override { ++_iceGeneration; }
    QCoro::Task<std::vector<webrtc::StatsReport>> getStats() override;
    void close() override;

    // The test's hands.
    void candidate(const std::string& text);
    void setGathering(webrtc::IceGatheringState state);
    void setIce(webrtc::IceConnectionState state);
    void addReport(const char* type, nlohmann::ordered_json values);
    // The ICE user fragment of the current credentials (a new one after each restart).
    std::string iceUfrag() const { return "ufrag" + std::to_string(_iceGeneration); }

private:
    // One bundled audio section with the current ICE credentials and the chosen direction.
    QString describe() const;

    int _iceGeneration = 1;
    int _senderSerial = 0;
};

class FakeMediaDevices final : public webrtc::MediaDevices {
public:
    // Knobs.
    std::vector<webrtc::MediaDeviceInfo> devices;
    bool failEnumerate = false;
    bool failCapture = false;
    bool captureWithoutAudio = false;  // a capture brings no microphone track
    bool captureVideoToo = false;      // a capture brings a video track after the microphone's
    std::optional<webrtc::AudioEndpointState> inputState;
    std::optional<webrtc::AudioEndpointState> outputState;
    bool failEndpointState = false;

    // What happened.
    std::vector<webrtc::MediaConstraints>
        constraints;   // of every capture asked for, failed ones too
    int captures = 0;  // captures handed out
    std::vector<std::shared_ptr<FakeStream>> streams;
    std::vector<QString> selectedOutputs;
    std::vector<QString> selectedInputs;
    bool micMuted = false;
    int muteRequests = 0;

    QCoro::Task<std::shared_ptr<webrtc::MediaStream>> getUserMedia(
        webrtc::MediaConstraints asked) override;
    QCoro::Task<std::vector<webrtc::MediaDeviceInfo>> enumerateDevices() override;
    QCoro::Task<> selectAudioOutput(QString id) override;
    QCoro::Task<> selectAudioInput(QString id) override;
    QString selectedAudioOutput() const override;
    QString selectedAudioInput() const override;
    void setMicrophoneMuted(bool muted) override;
    bool microphoneMuted() const override { return micMuted; }
    QCoro::Task<std::optional<webrtc::AudioEndpointState>> inputEndpointState(QString) override;
    QCoro::Task<std::optional<webrtc::AudioEndpointState>> outputEndpointState(QString) override;
};

class FakeWebRtc final : public webrtc::WebRtcPlatform {
public:
    std::function<void(FakePeerConnection&)> configure;  // applied to each new connection
    std::unique_ptr<webrtc::PeerConnection> createPeerConnection(
        const webrtc::Configuration&) override;
    webrtc::MediaDevices& mediaDevices() override { return devices; }

    FakePeerConnection* last() const { return connections.empty() ? nullptr : connections.back(); }
    std::vector<FakePeerConnection*> connections;  // owned by their sessions
    FakeMediaDevices devices;
};

// Runs a task that completes at once (every fake above does) and gives its value; rethrows
// what it failed with.
template <class T>
T finishNow(QCoro::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out,
                      std::shared_ptr<std::exception_ptr> failed) -> QCoro::Task<> {
        try {
            *out = co_await std::move(t);
        } catch (...) {
            *failed = std::current_exception();
        }
    };
    auto running = wrapper(std::move(task), result, error);
    if (*error)
        std::rethrow_exception(*error);
    if (!*result)
        throw std::logic_error("task did not finish at once");
    return std::move(**result);
}

void finishNow(QCoro::Task<> task);

}  // namespace vennari::sip::test
