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
    void setEnabled(bool enabled) override {
        _enabled = enabled;
        ++enableChanges;
    }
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
    std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks() const override {
        return _tracks;
    }
    void dispose() override {
        for (auto& t : _tracks)
            t->stop();
        _tracks.clear();
        disposed = true;
    }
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
    QCoro::Task<> replaceTrack(std::shared_ptr<webrtc::MediaStreamTrack> track) override {
        if (failReplace)
            throw webrtc::WebRtcError(QStringLiteral("InvalidStateError"),
                                      QStringLiteral("sender closed"));
        _track = std::move(track);
        ++replacements;
        co_return;
    }
    webrtc::DtmfSender* dtmfSender() override { return dtmf; }
    webrtc::DtmfSender* dtmf = nullptr;  // none, as the real layer
    bool failReplace = false;
    int replacements = 0;

private:
    QString _id;
    std::shared_ptr<webrtc::MediaStreamTrack> _track;
};

// A small valid SDP with one audio section (and optionally one video section): the far end's.
inline std::string fakeSdp(const std::string& origin, bool video = false,
                           const std::string& audioDirection = "sendrecv") {
    std::string sdp = "v=0\r\no=- " + origin + " 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    sdp +=
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:111 "
        "opus/48000/2\r\na=mid:0\r\na=" +
        audioDirection + "\r\n";
    if (video)
        sdp +=
            "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:96 "
            "VP8/90000\r\na=mid:1\r\na=sendrecv\r\n";
    return sdp;
}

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

    QCoro::Task<webrtc::SessionDescription> createOffer(webrtc::OfferOptions options) override {
        if (failCreateOffer)
            throw webrtc::WebRtcError(QStringLiteral("OperationError"),
                                      QStringLiteral("offer refused"));
        ++offers;
        offerIceRestarts.push_back(options.iceRestart);
        if (options.iceRestart) {
            // New credentials gather again.
            ++_iceGeneration;
            gathering = webrtc::IceGatheringState::New;
        }
        co_return webrtc::SessionDescription{QStringLiteral("offer"), describe()};
    }
    QCoro::Task<webrtc::SessionDescription> createAnswer() override {
        if (failCreateAnswer)
            throw webrtc::WebRtcError(QStringLiteral("OperationError"),
                                      QStringLiteral("answer refused"));
        ++answers;
        co_return webrtc::SessionDescription{QStringLiteral("answer"), describe()};
    }
    QCoro::Task<> setLocalDescription(webrtc::SessionDescription description) override {
        localDescriptions.push_back(description);
        signaling = description.type == QLatin1String("offer")
                        ? webrtc::SignalingState::HaveLocalOffer
                        : webrtc::SignalingState::Stable;
        if (gatherOnSetLocal) {
            if (!gatheredCandidates.empty())
                setGathering(webrtc::IceGatheringState::Gathering);
            for (const auto& c : gatheredCandidates)
                candidate(c);
            setGathering(webrtc::IceGatheringState::Complete);
        }
        co_return;
    }
    QCoro::Task<> setRemoteDescription(webrtc::SessionDescription description) override {
        if (failSetRemote)
            throw webrtc::WebRtcError(QStringLiteral("InvalidAccessError"),
                                      QStringLiteral("description refused"));
        remoteDescriptions.push_back(description);
        signaling = description.type == QLatin1String("offer")
                        ? webrtc::SignalingState::HaveRemoteOffer
                        : webrtc::SignalingState::Stable;
        co_return;
    }
    std::optional<webrtc::SessionDescription> localDescription() const override {
        if (localDescriptions.empty())
            return std::nullopt;
        auto d = localDescriptions.back();
        for (const auto& c : candidates)
            d.sdp += QString::fromStdString("a=" + c + "\r\n");
        return d;
    }
    std::optional<webrtc::SessionDescription> remoteDescription() const override {
        if (remoteDescriptions.empty())
            return std::nullopt;
        return remoteDescriptions.back();
    }
    webrtc::SignalingState signalingState() const override { return signaling; }
    webrtc::IceConnectionState iceConnectionState() const override { return ice; }
    webrtc::IceGatheringState iceGatheringState() const override { return gathering; }

    std::shared_ptr<webrtc::RtpSender> addTrack(std::shared_ptr<webrtc::MediaStreamTrack> track,
                                                std::shared_ptr<webrtc::MediaStream>) override {
        auto sender = std::make_shared<FakeSender>(QStringLiteral("sender-%1").arg(++_senderSerial),
                                                   std::move(track));
        senders.push_back(sender);
        return sender;
    }
    void removeTrack(const std::shared_ptr<webrtc::RtpSender>& sender) override {
        std::erase_if(senders, [&](const auto& s) { return s == sender; });
    }
    std::shared_ptr<webrtc::RtpTransceiver> addTransceiver(const QString&,
                                                           webrtc::TransceiverDirection) override {
        return nullptr;
    }
    std::vector<std::shared_ptr<webrtc::RtpSender>> getSenders() const override {
        if (failSenders)
            throw webrtc::WebRtcError(QStringLiteral("InvalidStateError"),
                                      QStringLiteral("closed"));
        return {senders.begin(), senders.end()};
    }
    std::vector<std::shared_ptr<webrtc::RtpTransceiver>> getTransceivers() const override {
        return {};
    }
    void restartIce() override { ++_iceGeneration; }
    QCoro::Task<std::vector<webrtc::StatsReport>> getStats() override {
        if (failStats)
            throw webrtc::WebRtcError(QStringLiteral("OperationError"),
                                      QStringLiteral("stats unavailable"));
        // A named copy: g++ 12 moves a member named in co_return, which would empty the reports.
        std::vector<webrtc::StatsReport> out = reports;
        if (!readings.empty()) {
            const auto& c = readings[std::min<std::size_t>(statsReads, readings.size() - 1)];
            out = {{QStringLiteral("in"), QStringLiteral("inbound-rtp"),
                    nlohmann::ordered_json{{"kind", "audio"},
                                           {"bytesReceived", c.received},
                                           {"packetsReceived", c.received / 100}}},
                   {QStringLiteral("out"), QStringLiteral("outbound-rtp"),
                    nlohmann::ordered_json{
                        {"kind", "audio"}, {"bytesSent", c.sent}, {"packetsSent", c.sent / 100}}}};
        }
        ++statsReads;
        co_return out;
    }
    void close() override {
        closed = true;
        *closedFlag = true;
    }

    // The test's hands.
    void candidate(const std::string& text) {
        // A connection reports each candidate once; a re-offer's gathering finds the same ones.
        if (std::find(candidates.begin(), candidates.end(), text) == candidates.end())
            candidates.push_back(text);
        Q_EMIT iceCandidate(
            webrtc::IceCandidate{QString::fromStdString(text), QStringLiteral("0"), 0});
    }
    void setGathering(webrtc::IceGatheringState state) {
        gathering = state;
        Q_EMIT iceGatheringStateChanged(state);
    }
    void setIce(webrtc::IceConnectionState state) {
        ice = state;
        Q_EMIT iceConnectionStateChanged(state);
    }
    void addReport(const char* type, nlohmann::ordered_json values) {
        reports.push_back({QStringLiteral("r%1").arg(reports.size()), QString::fromLatin1(type),
                           std::move(values)});
    }
    // The ICE user fragment of the current credentials (a new one after each restart).
    std::string iceUfrag() const { return "ufrag" + std::to_string(_iceGeneration); }

private:
    // One bundled audio section with the current ICE credentials and the chosen direction.
    QString describe() const {
        const std::string sdp =
            "v=0\r\no=- 1 " + std::to_string(offers + answers) +
            " IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
            "m=audio 40000 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\na=mid:0\r\n"
            "a=ice-ufrag:" +
            iceUfrag() + "\r\na=ice-pwd:password" + std::to_string(_iceGeneration) +
            "passwordpassword\r\na=fingerprint:sha-256 AA:BB\r\na=setup:actpass\r\na=rtcp-mux\r\n"
            "a=rtpmap:111 opus/48000/2\r\na=" +
            direction + "\r\n";
        return QString::fromStdString(sdp);
    }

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
        webrtc::MediaConstraints asked) override {
        constraints.push_back(asked);
        if (failCapture)
            throw webrtc::WebRtcError(QStringLiteral("NotFoundError"),
                                      QStringLiteral("no microphone"));
        ++captures;
        std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks;
        if (!captureWithoutAudio)
            tracks.push_back(std::make_shared<FakeTrack>(QStringLiteral("mic-%1").arg(captures)));
        if (captureVideoToo)
            tracks.push_back(std::make_shared<FakeTrack>(QStringLiteral("extra-%1").arg(captures),
                                                         QStringLiteral("video")));
        auto stream = std::make_shared<FakeStream>(QStringLiteral("stream-%1").arg(captures),
                                                   std::move(tracks));
        streams.push_back(stream);
        co_return stream;
    }
    QCoro::Task<std::vector<webrtc::MediaDeviceInfo>> enumerateDevices() override {
        if (failEnumerate)
            throw webrtc::WebRtcError(QStringLiteral("NotAllowedError"),
                                      QStringLiteral("no sound server"));
        std::vector<webrtc::MediaDeviceInfo> copy = devices;
        co_return copy;
    }
    QCoro::Task<> selectAudioOutput(QString id) override {
        selectedOutputs.push_back(id);
        co_return;
    }
    QCoro::Task<> selectAudioInput(QString id) override {
        selectedInputs.push_back(id);
        co_return;
    }
    QString selectedAudioOutput() const override {
        return selectedOutputs.empty() ? QString() : selectedOutputs.back();
    }
    QString selectedAudioInput() const override {
        return selectedInputs.empty() ? QString() : selectedInputs.back();
    }
    void setMicrophoneMuted(bool muted) override {
        micMuted = muted;
        ++muteRequests;
    }
    bool microphoneMuted() const override { return micMuted; }
    QCoro::Task<std::optional<webrtc::AudioEndpointState>> inputEndpointState(QString) override {
        if (failEndpointState)
            throw webrtc::WebRtcError(QStringLiteral("OperationError"),
                                      QStringLiteral("mixer gone"));
        std::optional<webrtc::AudioEndpointState> copy = inputState;
        co_return copy;
    }
    QCoro::Task<std::optional<webrtc::AudioEndpointState>> outputEndpointState(QString) override {
        if (failEndpointState)
            throw webrtc::WebRtcError(QStringLiteral("OperationError"),
                                      QStringLiteral("mixer gone"));
        std::optional<webrtc::AudioEndpointState> copy = outputState;
        co_return copy;
    }
};

class FakeWebRtc final : public webrtc::WebRtcPlatform {
public:
    std::function<void(FakePeerConnection&)> configure;  // applied to each new connection
    std::unique_ptr<webrtc::PeerConnection> createPeerConnection(
        const webrtc::Configuration&) override {
        auto pc = std::make_unique<FakePeerConnection>();
        if (configure)
            configure(*pc);
        connections.push_back(pc.get());
        return pc;
    }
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

inline void finishNow(QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    auto error = std::make_shared<std::exception_ptr>();
    auto wrapper = [](QCoro::Task<> t, std::shared_ptr<bool> out,
                      std::shared_ptr<std::exception_ptr> failed) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            *out = true;
        } catch (...) {
            *failed = std::current_exception();
        }
    };
    auto running = wrapper(std::move(task), done, error);
    if (*error)
        std::rethrow_exception(*error);
    if (!*done)
        throw std::logic_error("task did not finish at once");
}

}  // namespace vennari::sip::test
