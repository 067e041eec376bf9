// The session tests' fake WebRTC objects, compiled once rather than in each test unit that builds
// one: their virtual members, coroutines among them, were generated again in every such unit.
#include "tests/app/sip/rtc_session/session_fakes.h"

namespace vennari::sip::test {

// Each coroutine here runs to its end without waiting: it throws if its failure flag is set,
// records the call and returns, which is what lets finishNow demand a finished task. FakeWebRtc
// hands out a FakePeerConnection whose describe() builds SDP from the offer and answer counters
// and the ICE generation. Setting that text as the local description can run the whole gathering,
// so listeners get their signals before the call returns, and localDescription() then merges in
// the candidates. On the media side, getUserMedia() builds numbered streams and keeps a reference
// to each for the test.
void FakeTrack::setEnabled(bool enabled) {
    _enabled = enabled;
    ++enableChanges;
}

std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> FakeStream::tracks() const {
    return _tracks;
}

// Tracks are shared, so a holder of one sees ended() turn true, while tracks() on this stream is
// empty from here on. A second call finds nothing to stop.
void FakeStream::dispose() {
    for (auto& t : _tracks)
        t->stop();
    _tracks.clear();
    disposed = true;
}

QCoro::Task<> FakeSender::replaceTrack(std::shared_ptr<webrtc::MediaStreamTrack> track) {
    // Thrown inside a coroutine, the error is kept in the task and reaches whoever awaits it, not
    // the plain call. The old track and the count stay as they were.
    if (failReplace)
        throw webrtc::WebRtcError(QStringLiteral("InvalidStateError"),
                                  QStringLiteral("sender closed"));
    // The previous track is only released, not stopped; a null track is stored and counted like
    // any other.
    _track = std::move(track);
    ++replacements;
    co_return;
}

// The origin fills the session id of the o= line and the version stays 1, so equal arguments give
// identical text. Neither ICE credentials nor a fingerprint are written.
std::string fakeSdp(const std::string& origin, bool video, const std::string& audioDirection) {
    std::string sdp = "v=0\r\no=- " + origin + " 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    sdp +=
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:111 "
        "opus/48000/2\r\na=mid:0\r\na=" +
        audioDirection + "\r\n";
    // audioDirection does not reach this section: with "sendonly" the audio is sendonly and the
    // video still sendrecv.
    if (video)
        sdp +=
            "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:96 "
            "VP8/90000\r\na=mid:1\r\na=sendrecv\r\n";
    return sdp;
}

QCoro::Task<webrtc::SessionDescription> FakePeerConnection::createOffer(
    webrtc::OfferOptions options) {
    if (failCreateOffer)
        throw webrtc::WebRtcError(QStringLiteral("OperationError"),
                                  QStringLiteral("offer refused"));
    ++offers;
    offerIceRestarts.push_back(options.iceRestart);
    if (options.iceRestart) {
        // New credentials gather again.
        ++_iceGeneration;
        // Assigned directly rather than through setGathering(), so the reset emits no signal.
        gathering = webrtc::IceGatheringState::New;
    }
    // describe() must run after the counters move: a first offer carries version 1 and ufrag1, or
    // ufrag2 if it asked for an ICE restart.
    co_return webrtc::SessionDescription{QStringLiteral("offer"), describe()};
}

QCoro::Task<webrtc::SessionDescription> FakePeerConnection::createAnswer() {
    if (failCreateAnswer)
        throw webrtc::WebRtcError(QStringLiteral("OperationError"),
                                  QStringLiteral("answer refused"));
    // Answers share the version number with offers, so an answer created after one offer carries
    // version 2.
    ++answers;
    co_return webrtc::SessionDescription{QStringLiteral("answer"), describe()};
}

QCoro::Task<> FakePeerConnection::setLocalDescription(webrtc::SessionDescription description) {
    localDescriptions.push_back(description);
    // Set before any gathering signal goes out, so a slot that reads signalingState() sees the new
    // value. Any type other than "offer" leads to Stable.
    signaling = description.type == QLatin1String("offer") ? webrtc::SignalingState::HaveLocalOffer
                                                           : webrtc::SignalingState::Stable;
    if (gatherOnSetLocal) {
        if (!gatheredCandidates.empty())
            setGathering(webrtc::IceGatheringState::Gathering);
        // Goes through candidate() so that each one is both stored for localDescription() and
        // signalled, all before Complete is announced.
        for (const auto& c : gatheredCandidates)
            candidate(c);
        setGathering(webrtc::IceGatheringState::Complete);
    }
    co_return;
}

QCoro::Task<> FakePeerConnection::setRemoteDescription(webrtc::SessionDescription description) {
    // A refused description is not recorded and leaves the signaling state alone.
    if (failSetRemote)
        throw webrtc::WebRtcError(QStringLiteral("InvalidAccessError"),
                                  QStringLiteral("description refused"));
    remoteDescriptions.push_back(description);
    signaling = description.type == QLatin1String("offer") ? webrtc::SignalingState::HaveRemoteOffer
                                                           : webrtc::SignalingState::Stable;
    co_return;
}

std::optional<webrtc::SessionDescription> FakePeerConnection::localDescription() const {
    if (localDescriptions.empty())
        return std::nullopt;
    // Works on a copy, so repeated calls do not pile up candidate lines. The "a=" is added here,
    // so candidate texts must come without it.
    auto d = localDescriptions.back();
    for (const auto& c : candidates)
        d.sdp += QString::fromStdString("a=" + c + "\r\n");
    return d;
}

std::optional<webrtc::SessionDescription> FakePeerConnection::remoteDescription() const {
    if (remoteDescriptions.empty())
        return std::nullopt;
    return remoteDescriptions.back();
}

std::shared_ptr<webrtc::RtpSender> FakePeerConnection::addTrack(
    std::shared_ptr<webrtc::MediaStreamTrack> track, std::shared_ptr<webrtc::MediaStream>) {
    // The serial is never reused: after sender-1 is removed, the next one is still sender-2.
    auto sender = std::make_shared<FakeSender>(QStringLiteral("sender-%1").arg(++_senderSerial),
                                               std::move(track));
    senders.push_back(sender);
    return sender;
}

void FakePeerConnection::removeTrack(const std::shared_ptr<webrtc::RtpSender>& sender) {
    std::erase_if(senders, [&](const auto& s) { return s == sender; });
}

std::shared_ptr<webrtc::RtpTransceiver> FakePeerConnection::addTransceiver(
    const QString&, webrtc::TransceiverDirection) {
    return nullptr;
}

std::vector<std::shared_ptr<webrtc::RtpSender>> FakePeerConnection::getSenders() const {
    if (failSenders)
        throw webrtc::WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("closed"));
    // Built from iterators because a vector of FakeSender pointers does not convert to a vector of
    // RtpSender pointers.
    return {senders.begin(), senders.end()};
}

std::vector<std::shared_ptr<webrtc::RtpTransceiver>> FakePeerConnection::getTransceivers() const {
    return {};
}

QCoro::Task<std::vector<webrtc::StatsReport>> FakePeerConnection::getStats() {
    if (failStats)
        throw webrtc::WebRtcError(QStringLiteral("OperationError"),
                                  QStringLiteral("stats unavailable"));
    // A named copy: g++ 12 moves a member named in co_return, which would empty the reports.
    std::vector<webrtc::StatsReport> out = reports;
    if (!readings.empty()) {
        // The index stops at the last entry: with two readings, three reads from the start use
        // entries 0, 1 and 1. Packets are bytes divided by 100 in integers, so 250 bytes give 2.
        const auto& c = readings[std::min<std::size_t>(statsReads, readings.size() - 1)];
        out = {{QStringLiteral("in"), QStringLiteral("inbound-rtp"),
                nlohmann::ordered_json{{"kind", "audio"},
                                       {"bytesReceived", c.received},
                                       {"packetsReceived", c.received / 100}}},
               {QStringLiteral("out"), QStringLiteral("outbound-rtp"),
                nlohmann::ordered_json{
                    {"kind", "audio"}, {"bytesSent", c.sent}, {"packetsSent", c.sent / 100}}}};
    }
    // Counts reads answered from reports too, so readings filled in after two such reads start at
    // the third entry. Failed reads do not count.
    ++statsReads;
    co_return out;
}

void FakePeerConnection::close() {
    closed = true;
    *closedFlag = true;
}

void FakePeerConnection::candidate(const std::string& text) {
    // A connection reports each candidate once; a re-offer's gathering finds the same ones.
    if (std::find(candidates.begin(), candidates.end(), text) == candidates.end())
        candidates.push_back(text);
    // Emitted for a repeated candidate as well; only the stored list is kept free of duplicates.
    Q_EMIT iceCandidate(webrtc::IceCandidate{QString::fromStdString(text), QStringLiteral("0"), 0});
}

void FakePeerConnection::setGathering(webrtc::IceGatheringState state) {
    // The state is stored first so that a slot asking iceGatheringState() gets the value it was
    // told.
    gathering = state;
    Q_EMIT iceGatheringStateChanged(state);
}

void FakePeerConnection::setIce(webrtc::IceConnectionState state) {
    ice = state;
    Q_EMIT iceConnectionStateChanged(state);
}

void FakePeerConnection::addReport(const char* type, nlohmann::ordered_json values) {
    // The id comes from the size before the insertion, giving r0, r1 and so on. These reports are
    // not returned while readings has entries.
    reports.push_back(
        {QStringLiteral("r%1").arg(reports.size()), QString::fromLatin1(type), std::move(values)});
}

QString FakePeerConnection::describe() const {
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

QCoro::Task<std::shared_ptr<webrtc::MediaStream>> FakeMediaDevices::getUserMedia(
    webrtc::MediaConstraints asked) {
    // Recorded before the failure check, so a failed capture still shows what was asked.
    constraints.push_back(asked);
    if (failCapture)
        throw webrtc::WebRtcError(QStringLiteral("NotFoundError"), QStringLiteral("no microphone"));
    // Only successful captures take a number: the first yields stream-1 with mic-1 and, if asked
    // for, extra-1.
    ++captures;
    std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks;
    if (!captureWithoutAudio)
        tracks.push_back(std::make_shared<FakeTrack>(QStringLiteral("mic-%1").arg(captures)));
    if (captureVideoToo)
        tracks.push_back(std::make_shared<FakeTrack>(QStringLiteral("extra-%1").arg(captures),
                                                     QStringLiteral("video")));
    auto stream =
        std::make_shared<FakeStream>(QStringLiteral("stream-%1").arg(captures), std::move(tracks));
    streams.push_back(stream);
    co_return stream;
}

QCoro::Task<std::vector<webrtc::MediaDeviceInfo>> FakeMediaDevices::enumerateDevices() {
    if (failEnumerate)
        throw webrtc::WebRtcError(QStringLiteral("NotAllowedError"),
                                  QStringLiteral("no sound server"));
    // Copied into a local for the same reason as in getStats(): the member must survive the
    // co_return.
    std::vector<webrtc::MediaDeviceInfo> copy = devices;
    co_return copy;
}

QCoro::Task<> FakeMediaDevices::selectAudioOutput(QString id) {
    // The id is not checked against devices, and choosing the same one twice adds two entries.
    selectedOutputs.push_back(id);
    co_return;
}

QCoro::Task<> FakeMediaDevices::selectAudioInput(QString id) {
    selectedInputs.push_back(id);
    co_return;
}

QString FakeMediaDevices::selectedAudioOutput() const {
    return selectedOutputs.empty() ? QString() : selectedOutputs.back();
}

QString FakeMediaDevices::selectedAudioInput() const {
    return selectedInputs.empty() ? QString() : selectedInputs.back();
}

void FakeMediaDevices::setMicrophoneMuted(bool muted) {
    micMuted = muted;
    // Counts every request, including one that repeats the current state.
    ++muteRequests;
}

QCoro::Task<std::optional<webrtc::AudioEndpointState>> FakeMediaDevices::inputEndpointState(
    QString) {
    // The device id is ignored: one state answers for every input.
    if (failEndpointState)
        throw webrtc::WebRtcError(QStringLiteral("OperationError"), QStringLiteral("mixer gone"));
    std::optional<webrtc::AudioEndpointState> copy = inputState;
    co_return copy;
}

QCoro::Task<std::optional<webrtc::AudioEndpointState>> FakeMediaDevices::outputEndpointState(
    QString) {
    if (failEndpointState)
        throw webrtc::WebRtcError(QStringLiteral("OperationError"), QStringLiteral("mixer gone"));
    std::optional<webrtc::AudioEndpointState> copy = outputState;
    co_return copy;
}

std::unique_ptr<webrtc::PeerConnection> FakeWebRtc::createPeerConnection(
    const webrtc::Configuration&) {
    auto pc = std::make_unique<FakePeerConnection>();
    // Runs before the caller receives the connection, so failure flags and candidates are in place
    // for its first operation. An empty function would throw if called.
    if (configure)
        configure(*pc);
    // A plain pointer that does not keep the connection alive: use it only while the owner holds
    // the connection, and copy closedFlag beforehand to check closing later.
    connections.push_back(pc.get());
    return pc;
}

void finishNow(QCoro::Task<> task) {
    // Shared with the wrapper's frame, so a task that resumes after this function has thrown still
    // writes to live memory.
    auto done = std::make_shared<bool>(false);
    auto error = std::make_shared<std::exception_ptr>();
    // State is passed as parameters, which the coroutine frame keeps; captures would live only in
    // the lambda object.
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
    // Checked first because a failed task also leaves done false, and the real error would be
    // hidden behind the logic_error.
    if (*error)
        std::rethrow_exception(*error);
    if (!*done)
        throw std::logic_error("task did not finish at once");
}
}  // namespace vennari::sip::test
