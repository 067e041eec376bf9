// Two peer connections of one process calling each other over loopback ICE, with real capture
// and playback on a private sound server: tone, hold, ICE restart, liveness, statistics.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>

#include "tests/platform/webrtc/test_certificate.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::webrtc::test {
namespace {

using vennari::test::runTask;
using vennari::test::waitUntil;
using namespace std::chrono_literals;

std::string ufrag(const SessionDescription& d) {
    auto at = d.sdp.indexOf("a=ice-ufrag:");
    return at < 0 ? std::string() : d.sdp.mid(at + 12).section("\r\n", 0, 0).toStdString();
}
// The first a=fingerprint value of a description.
std::string fingerprint(const SessionDescription& d) {
    auto at = d.sdp.indexOf("a=fingerprint:");
    return at < 0 ? std::string() : d.sdp.mid(at + 14).section("\r\n", 0, 0).toStdString();
}

class WebRtcCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(SoundWorld::start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() { SoundWorld::stop(); }

    void SetUp() override {
        caller = makeSide(loopbackConfiguration(), QString(kToneSink) + ".monitor", kSpeaker);
        callee = makeSide(loopbackConfiguration(), kMic, kHeadset);
    }
    void TearDown() override {
        if (caller.pc)
            caller.pc->close();
        if (callee.pc)
            callee.pc->close();
    }
    void connectCall() {
        negotiate(caller, callee);
        ASSERT_TRUE(waitConnected(caller));
        ASSERT_TRUE(waitConnected(callee));
    }
    Side caller;
    Side callee;
};

TEST_F(WebRtcCall, OfferAnswerCarriesTheToneToTheFarEnd) {
    auto [offer, answer] = negotiate(caller, callee);
    // Descriptions leave with their candidates and the first candidate as the default address.
    for (const auto& d : {offer, answer}) {
        EXPECT_TRUE(d.sdp.contains("a=candidate:")) << d.sdp.toStdString();
        EXPECT_TRUE(d.sdp.contains("c=IN IP4 127.0.0.1")) << d.sdp.toStdString();
        EXPECT_FALSE(d.sdp.contains("m=audio 9 ")) << d.sdp.toStdString();
        EXPECT_FALSE(d.sdp.contains("typ host tcptype")) << "ICE over TCP is off";
        // Opus is always named with two channels (RFC 7587); peers refuse it otherwise.
        EXPECT_TRUE(d.sdp.contains("a=rtpmap:111 OPUS/48000/2", Qt::CaseInsensitive))
            << d.sdp.toStdString();
    }
    ASSERT_TRUE(waitConnected(caller));
    ASSERT_TRUE(waitConnected(callee));
    ASSERT_EQ(callee.tracks.size(), 0u);  // tracks are collected by the tests that need them
    EXPECT_TRUE(hearsTone(kHeadset));
    // The callee's microphone is a silent null source: nothing but silence comes back.
    EXPECT_TRUE(goesSilent(kSpeaker));
}

TEST_F(WebRtcCall, RemoteTrackArrivesWithTheStreamThePeerAnnounced) {
    std::vector<TrackEvent> events;
    QObject::connect(callee.pc.get(), &PeerConnection::track,
                     [&](const TrackEvent& e) { events.push_back(e); });
    connectCall();
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }, 3s));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].track->kind(), "audio");
    ASSERT_EQ(events[0].streams.size(), 1u);
    EXPECT_FALSE(events[0].streams[0]->id().isEmpty());
    // Disabling the remote track silences its playback.
    events[0].track->setEnabled(false);
    EXPECT_TRUE(goesSilent(kHeadset));
    events[0].track->setEnabled(true);
    EXPECT_TRUE(hearsTone(kHeadset));
}

// Hold directions go on the wire; media stops by the valves, and resumes.
TEST_F(WebRtcCall, HoldAndUnholdStopAndResumeAudio) {
    connectCall();
    struct Case {
        TransceiverDirection hold;
        const char* offered;
        const char* answered;
        bool calleeHears;
        bool callerHears;
    };
    for (auto c : {Case{TransceiverDirection::Inactive, "a=inactive", "a=inactive", false, false},
                   Case{TransceiverDirection::SendOnly, "a=sendonly", "a=recvonly", true, false}}) {
        SCOPED_TRACE(c.offered);
        caller.pc->getTransceivers()[0]->setDirection(c.hold);
        auto [offer, answer] = negotiate(caller, callee);
        EXPECT_TRUE(offer.sdp.contains(c.offered)) << offer.sdp.toStdString();
        EXPECT_TRUE(answer.sdp.contains(c.answered)) << answer.sdp.toStdString();
        // Re-offers keep the candidates and the DTLS role of the first negotiation.
        EXPECT_TRUE(offer.sdp.contains("a=candidate:"));
        EXPECT_FALSE(offer.sdp.contains("a=setup:actpass")) << offer.sdp.toStdString();
        EXPECT_EQ(caller.pc->getTransceivers()[0]->currentDirection(), c.hold);
        EXPECT_TRUE(c.calleeHears ? bytesReceivedGrow(callee) : bytesReceivedStop(callee));
        EXPECT_TRUE(c.callerHears ? bytesReceivedGrow(caller) : bytesReceivedStop(caller));
        EXPECT_TRUE(c.calleeHears ? hearsTone(kHeadset) : goesSilent(kHeadset));

        caller.pc->getTransceivers()[0]->setDirection(TransceiverDirection::SendRecv);
        auto [resume, resumed] = negotiate(caller, callee);
        EXPECT_TRUE(resume.sdp.contains("a=sendrecv"));
        EXPECT_TRUE(resumed.sdp.contains("a=sendrecv"));
        EXPECT_TRUE(bytesReceivedGrow(callee));
        EXPECT_TRUE(bytesReceivedGrow(caller));
        EXPECT_TRUE(hearsTone(kHeadset));
        EXPECT_EQ(caller.pc->iceConnectionState(), IceConnectionState::Connected);
        EXPECT_EQ(callee.pc->iceConnectionState(), IceConnectionState::Connected);
    }
}

// A SIP peer's re-offer may name Opus's stereo parameters that the first negotiation did not
// (baresip's hold offer, relayed by rtpengine, carries "stereo=1;sprop-stereo=1"). They are
// hints about channels, not another codec: the re-offer is answered, not rejected.
TEST_F(WebRtcCall, AReofferWithOtherOpusStereoHintsIsAnswered) {
    connectCall();
    caller.pc->getTransceivers()[0]->setDirection(TransceiverDirection::SendOnly);
    auto offer = setLocalAndGather(*caller.pc, runTask(caller.pc->createOffer({})));
    QString wire = offer.sdp;
    const QString rtpmap = wire.mid(wire.indexOf("a=rtpmap:")).section("\r\n", 0, 0);
    const QString payload = rtpmap.mid(9).section(' ', 0, 0);
    wire.remove(QRegularExpression("a=fmtp:" + payload + " [^\r]*\r\n"));
    wire.replace(rtpmap + "\r\n",
                 rtpmap + "\r\na=fmtp:" + payload + " stereo=1;sprop-stereo=1\r\n");
    runTask(callee.pc->setRemoteDescription({"offer", wire}));
    auto answer = setLocalAndGather(*callee.pc, runTask(callee.pc->createAnswer()));
    EXPECT_FALSE(answer.sdp.contains("m=audio 0 ")) << answer.sdp.toStdString();
    EXPECT_TRUE(answer.sdp.contains("a=recvonly")) << answer.sdp.toStdString();
    EXPECT_NE(ufrag(answer), ufrag(offer)) << "the answer names the offerer's ICE credentials";
    runTask(caller.pc->setRemoteDescription(answer));
    EXPECT_TRUE(bytesReceivedGrow(callee));
    EXPECT_TRUE(hearsTone(kHeadset));
}

// Each restart is a new transport on both sides, and so a new DTLS association: each side names
// a certificate of its own, and its handshake presents it (the other side refuses the media of
// a certificate its description does not name).
TEST_F(WebRtcCall, IceRestartChangesTheCredentialsAndAudioResumes) {
    std::vector<QString> refusals;
    for (Side* side : {&caller, &callee})
        QObject::connect(side->pc.get(), &PeerConnection::mediaSecurityFailed,
                         [&refusals](const QString& reason) { refusals.push_back(reason); });
    auto [offer, answer] = negotiate(caller, callee);
    ASSERT_TRUE(waitConnected(caller));
    caller.pc->restartIce();
    auto [reoffer, reanswer] = negotiate(caller, callee);
    EXPECT_NE(ufrag(reoffer), ufrag(offer));
    EXPECT_NE(ufrag(reanswer), ufrag(answer));
    EXPECT_FALSE(ufrag(reoffer).empty());
    EXPECT_NE(fingerprint(reoffer), fingerprint(offer));
    EXPECT_NE(fingerprint(reanswer), fingerprint(answer));
    EXPECT_FALSE(fingerprint(reoffer).empty());
    // The session's mids stay.
    EXPECT_EQ(caller.pc->getTransceivers()[0]->mid(), callee.pc->getTransceivers()[0]->mid());
    ASSERT_TRUE(waitConnected(caller));
    ASSERT_TRUE(waitConnected(callee));
    EXPECT_TRUE(bytesReceivedGrow(callee));
    EXPECT_TRUE(bytesReceivedGrow(caller));
    EXPECT_TRUE(hearsTone(kHeadset));
    // The option form restarts as well, and the answering side may restart too.
    auto [third, thirdAnswer] = negotiate(caller, callee, OfferOptions{.iceRestart = true});
    EXPECT_NE(ufrag(third), ufrag(reoffer));
    EXPECT_NE(fingerprint(third), fingerprint(reoffer));
    EXPECT_TRUE(waitConnected(callee));
    callee.pc->restartIce();
    auto [fourth, fourthAnswer] = negotiate(callee, caller);
    EXPECT_NE(fingerprint(fourth), fingerprint(thirdAnswer));
    EXPECT_NE(fingerprint(fourthAnswer), fingerprint(third));
    ASSERT_TRUE(waitConnected(caller));
    EXPECT_TRUE(bytesReceivedGrow(callee));
    EXPECT_TRUE(bytesReceivedGrow(caller));
    EXPECT_TRUE(hearsTone(kHeadset));
    EXPECT_TRUE(refusals.empty()) << refusals.front().toStdString();
}

TEST_F(WebRtcCall, APeerThatVanishesIsReportedDisconnected) {
    connectCall();
    std::vector<IceConnectionState> states;
    QObject::connect(caller.pc.get(), &PeerConnection::iceConnectionStateChanged,
                     [&](IceConnectionState s) { states.push_back(s); });
    callee.pc.reset();  // gone without a word, as a crashed or unplugged peer
    ASSERT_TRUE(waitUntil(
        [&] { return caller.pc->iceConnectionState() == IceConnectionState::Disconnected; }, 8s));
    EXPECT_EQ(states, std::vector<IceConnectionState>{IceConnectionState::Disconnected});
}

TEST_F(WebRtcCall, StatisticsCarryTheFieldsTheCallReadsAndTheyMove) {
    connectCall();
    // Samples count as played once the sound server runs the playback stream; the test
    // server's null sinks start a new stream only with their next cycle, up to two seconds on.
    ASSERT_TRUE(waitUntil(
        [&] { return statValue(stats(*callee.pc), "media-playout", "totalSamplesCount") >= 24000; },
        5s));
    auto find = [](const std::vector<StatsReport>& rs, const char* type) {
        for (const auto& r : rs)
            if (r.type == QString(type))
                return r.values;
        return nlohmann::ordered_json();
    };
    auto first = stats(*callee.pc);
    auto firstOut = stats(*caller.pc);
    // Until every counter below has moved on (each does within a few packets).
    auto second = first;
    auto secondOut = firstOut;
    const auto moved = [&](const std::vector<StatsReport>& before,
                           const std::vector<StatsReport>& after, const char* type,
                           std::initializer_list<const char*> keys) {
        const auto was = find(before, type), is = find(after, type);
        for (const char* key : keys)
            if (!was.contains(key) || !is.contains(key) || !(is[key] > was[key]))
                return false;
        return true;
    };
    waitUntil(
        [&] {
            second = stats(*callee.pc);
            secondOut = stats(*caller.pc);
            return moved(first, second, "inbound-rtp",
                         {"bytesReceived", "packetsReceived", "totalSamplesReceived",
                          "totalAudioEnergy"}) &&
                   moved(firstOut, secondOut, "outbound-rtp", {"bytesSent", "packetsSent"}) &&
                   moved(firstOut, secondOut, "media-source", {"totalAudioEnergy"}) &&
                   moved(first, second, "media-playout", {"totalSamplesCount"});
        },
        5s);
    auto in1 = find(first, "inbound-rtp"), in2 = find(second, "inbound-rtp");
    ASSERT_TRUE(in2.is_object());
    EXPECT_EQ(in2["kind"], "audio");
    for (const char* key : {"bytesReceived", "packetsReceived", "totalSamplesReceived"})
        EXPECT_GT(in2[key].get<uint64_t>(), in1[key].get<uint64_t>()) << key;
    EXPECT_TRUE(in2["jitter"].is_number());
    EXPECT_TRUE(in2["concealedSamples"].is_number_integer());
    EXPECT_GT(in2["audioLevel"].get<double>(), 0.05);
    EXPECT_GT(in2["totalAudioEnergy"].get<double>(), in1["totalAudioEnergy"].get<double>());
    auto out1 = find(firstOut, "outbound-rtp"), out2 = find(secondOut, "outbound-rtp");
    EXPECT_GT(out2["bytesSent"].get<uint64_t>(), out1["bytesSent"].get<uint64_t>());
    EXPECT_GT(out2["packetsSent"].get<uint64_t>(), out1["packetsSent"].get<uint64_t>());
    auto src1 = find(firstOut, "media-source"), src2 = find(secondOut, "media-source");
    EXPECT_EQ(src2["kind"], "audio");
    EXPECT_GT(src2["audioLevel"].get<double>(), 0.05);
    EXPECT_GT(src2["totalAudioEnergy"].get<double>(), src1["totalAudioEnergy"].get<double>());
    auto play1 = find(first, "media-playout"), play2 = find(second, "media-playout");
    EXPECT_GT(play2["totalSamplesCount"].get<uint64_t>(),
              play1["totalSamplesCount"].get<uint64_t>());
    // The callee's own microphone is silent: its capture level says so.
    EXPECT_LT(find(second, "media-source")["audioLevel"].get<double>(), 0.01);
}

// Muting the capture and taking the track off the sender (gating) both silence the far end;
// undoing either brings the tone back.
TEST_F(WebRtcCall, MicrophoneMuteAndSenderGatingSilenceTheFarEnd) {
    connectCall();
    auto& devices = caller.platform->mediaDevices();
    devices.setMicrophoneMuted(true);
    EXPECT_TRUE(devices.microphoneMuted());
    EXPECT_TRUE(goesSilent(kHeadset));
    devices.setMicrophoneMuted(false);
    EXPECT_TRUE(hearsTone(kHeadset));

    auto track = caller.sender->track();
    runTask(caller.sender->replaceTrack(nullptr));
    EXPECT_EQ(caller.sender->track(), nullptr);
    EXPECT_TRUE(bytesReceivedStop(callee)) << "a gated sender sends nothing";
    runTask(caller.sender->replaceTrack(track));
    EXPECT_TRUE(bytesReceivedGrow(callee));
    EXPECT_TRUE(hearsTone(kHeadset));
    EXPECT_NE(caller.sender->dtmfSender(), nullptr);

    // A disabled track carries silence.
    track->setEnabled(false);
    EXPECT_TRUE(goesSilent(kHeadset));
    track->setEnabled(true);

    // Stopped while its frames go straight into the sender's chain from the capture thread: the
    // stop returns and nothing more is sent.
    ASSERT_TRUE(bytesReceivedGrow(callee));
    track->stop();
    EXPECT_TRUE(track->ended());
    EXPECT_TRUE(bytesReceivedStop(callee)) << "a stopped track still sends";
}

// A local track's volume scales what it sends, a remote track's what it plays; both clamp to
// 0..1.
TEST_F(WebRtcCall, TrackVolumesScaleCaptureAndPlayback) {
    std::vector<TrackEvent> events;
    QObject::connect(callee.pc.get(), &PeerConnection::track,
                     [&](const TrackEvent& e) { events.push_back(e); });
    connectCall();
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }, 3s));
    ASSERT_TRUE(hearsTone(kHeadset));
    // A recording can catch a dropout of the loaded machine: the louder of two is the level.
    const double full = std::max(meanSquare(SoundWorld::record(kHeadset, 800)),
                                 meanSquare(SoundWorld::record(kHeadset, 800)));

    auto sent = caller.sender->track();
    ASSERT_TRUE(sent);
    sent->setVolume(0.5);
    EXPECT_DOUBLE_EQ(sent->volume(), 0.5);
    bool quieter = false;
    for (int i = 0; i < 4 && !quieter; ++i) {
        const auto heard = SoundWorld::record(kHeadset, 800);
        quieter = hasTone(heard) && meanSquare(heard) < full / 2;
    }
    EXPECT_TRUE(quieter) << "half the level is a quarter of the power, the tone still there";
    sent->setVolume(-1);
    EXPECT_EQ(sent->volume(), 0.0);
    EXPECT_TRUE(goesSilent(kHeadset));
    sent->setVolume(1);
    EXPECT_TRUE(hearsTone(kHeadset)) << "the full level did not return";

    auto played = events[0].track;
    played->setVolume(0);
    EXPECT_TRUE(goesSilent(kHeadset));
    played->setVolume(3);
    EXPECT_EQ(played->volume(), 1.0);
    EXPECT_TRUE(hearsTone(kHeadset));
}

TEST_F(WebRtcCall, ChoosingAnotherOutputMovesThePlayingCall) {
    // The callee moves onto the caller's own speaker, where it plays the caller's tone: the
    // caller's echo canceller would rightly take that tone out of its microphone.
    MediaConstraints unprocessed;
    unprocessed.echoCancellation = false;
    caller.pc->close();
    caller =
        makeSide(loopbackConfiguration(), QString(kToneSink) + ".monitor", kSpeaker, unprocessed);
    connectCall();
    EXPECT_TRUE(hearsTone(kHeadset));
    auto devices = runTask(callee.platform->mediaDevices().enumerateDevices());
    QString speakerId;
    for (const auto& d : devices)
        if (d.kind == "audiooutput" && d.label == kSpeakerLabel)
            speakerId = d.deviceId;
    ASSERT_FALSE(speakerId.isEmpty());
    runTask(callee.platform->mediaDevices().selectAudioOutput(speakerId));
    EXPECT_EQ(callee.platform->mediaDevices().selectedAudioOutput(), speakerId);
    // The caller plays nothing (its peer's microphone is silent), so the speaker carries only
    // the callee's playback now.
    EXPECT_TRUE(hearsTone(kSpeaker));
    EXPECT_TRUE(goesSilent(kHeadset));
}

TEST_F(WebRtcCall, ARemoteOfferWithVideoIsAnsweredAudioOnly) {
    auto offer = runTask(caller.pc->createOffer({}));
    offer = setLocalAndGather(*caller.pc, offer);
    QString sdp = offer.sdp;
    QString mid = sdp.mid(sdp.indexOf("a=mid:") + 6).section("\r\n", 0, 0);
    sdp.replace("a=group:BUNDLE " + mid, "a=group:BUNDLE " + mid + " v1");
    sdp +=
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:v1\r\na=sendrecv\r\n"
        "a=rtpmap:96 VP8/90000\r\na=rtcp-mux\r\n";
    runTask(callee.pc->setRemoteDescription({"offer", sdp}));
    auto answer = runTask(callee.pc->createAnswer());
    EXPECT_TRUE(answer.sdp.contains("m=video 0 UDP/TLS/RTP/SAVPF 96")) << answer.sdp.toStdString();
    EXPECT_TRUE(answer.sdp.contains("a=mid:v1"));
    EXPECT_TRUE(answer.sdp.indexOf("m=audio") < answer.sdp.indexOf("m=video"));
    runTask(callee.pc->setLocalDescription(answer));
    EXPECT_EQ(callee.pc->getTransceivers().size(), 1u);
    EXPECT_EQ(callee.pc->getTransceivers()[0]->kind(), "audio");
    // Asking for a camera too yields audio only.
    auto stream = runTask(callee.platform->mediaDevices().getUserMedia(
        MediaConstraints::fromJson({{"audio", true}, {"video", true}})));
    ASSERT_EQ(stream->tracks().size(), 1u);
    EXPECT_EQ(stream->tracks()[0]->kind(), "audio");
    stream->dispose();
    EXPECT_TRUE(stream->tracks().empty());
}

TEST_F(WebRtcCall, MisuseFailsWithTheW3CErrors) {
    auto name = [](auto&& fn) -> QString {
        try {
            fn();
        } catch (const WebRtcError& e) {
            return e.name();
        }
        return QStringLiteral("no error");
    };
    auto answering = [](PeerConnection* pc) -> QCoro::Task<> { co_await pc->createAnswer(); };
    EXPECT_EQ(errorName(answering(callee.pc.get())), "InvalidStateError");
    EXPECT_EQ(errorName(callee.pc->setRemoteDescription({"answer", "v=0\r\n"})),
              "InvalidStateError");
    EXPECT_EQ(errorName(callee.pc->setRemoteDescription({"offer", "v=0\r\n"})),
              "InvalidAccessError");
    EXPECT_EQ(errorName(callee.pc->setRemoteDescription({"pranswer", "v=0\r\n"})), "TypeError");
    EXPECT_EQ(errorName(callee.platform->mediaDevices().selectAudioOutput("no-such-sink")),
              "NotFoundError");
    EXPECT_EQ(errorName(callee.platform->mediaDevices().selectAudioInput("no-such-source")),
              "NotFoundError");
    EXPECT_EQ(name([&] { callee.pc->addTrack(callee.sender->track(), callee.stream); }),
              "InvalidAccessError");
    EXPECT_EQ(name([&] { callee.pc->addTransceiver("video", TransceiverDirection::RecvOnly); }),
              "NotSupportedError");
    Configuration planB = loopbackConfiguration();
    planB.sdpSemantics = "plan-b";
    EXPECT_EQ(name([&] { callee.platform->createPeerConnection(planB); }), "NotSupportedError");
    Configuration badTurn = loopbackConfiguration();
    badTurn.iceServers = {IceServer{{"turn:127.0.0.1:3478"}, {}, {}}};
    EXPECT_EQ(name([&] { callee.platform->createPeerConnection(badTurn); }), "InvalidAccessError");
    callee.pc->close();
    auto offering = [](PeerConnection* pc) -> QCoro::Task<> {
        auto offer = pc->createOffer({});
        co_await std::move(offer);
    };
    EXPECT_EQ(errorName(offering(callee.pc.get())), "InvalidStateError");
    EXPECT_EQ(callee.pc->signalingState(), SignalingState::Closed);
}

// Media flows only with the peer whose certificate the description names: the callee is given
// the caller's offer as one on the path would rewrite it, naming a second certificate (one the
// caller does not hold) or a hash function nobody knows. The handshake completes, but neither
// side hears the other, and the callee reports why; the offer as sent connects as always.
TEST_F(WebRtcCall, MediaFlowsOnlyWithThePeerItsFingerprintNames) {
    const QRegularExpression fingerprint("a=fingerprint:(\\S+) (\\S+)");
    struct Case {
        const char* name;
        QString hash;   // written in place of the offer's, when not empty
        QString value;  // likewise
        const char* reason;
    };
    std::vector<QString> refusals;  // outlives the connections of every case
    for (const auto& c :
         {Case{"the caller's own certificate", {}, {}, nullptr},
          Case{"a second certificate", {}, kTestSha256, "does not match its fingerprint"},
          Case{"an unknown hash function", "sha-999", {}, "unsupported hash function (sha-999)"}}) {
        SCOPED_TRACE(c.name);
        if (caller.pc)
            caller.pc->close();
        if (callee.pc)
            callee.pc->close();
        caller = makeSide(loopbackConfiguration(), QString(kToneSink) + ".monitor", kSpeaker);
        callee = makeSide(loopbackConfiguration(), kMic, kHeadset);
        refusals.clear();
        for (Side* side : {&caller, &callee})
            QObject::connect(side->pc.get(), &PeerConnection::mediaSecurityFailed,
                             [&refusals](const QString& reason) { refusals.push_back(reason); });

        auto offer = setLocalAndGather(*caller.pc, runTask(caller.pc->createOffer({})));
        QString wire = offer.sdp;
        ASSERT_TRUE(fingerprint.match(wire).hasMatch()) << wire.toStdString();
        int rewritten = 0;
        for (auto it = fingerprint.globalMatch(offer.sdp); it.hasNext();) {
            const auto m = it.next();
            wire.replace(m.captured(0), QStringLiteral("a=fingerprint:%1 %2")
                                            .arg(c.hash.isEmpty() ? m.captured(1) : c.hash,
                                                 c.value.isEmpty() ? m.captured(2) : c.value));
            ++rewritten;
        }
        ASSERT_GT(rewritten, 0);
        runTask(callee.pc->setRemoteDescription({"offer", wire}));
        auto answer = setLocalAndGather(*callee.pc, runTask(callee.pc->createAnswer()));
        runTask(caller.pc->setRemoteDescription(answer));
        ASSERT_TRUE(waitConnected(caller));
        ASSERT_TRUE(waitConnected(callee));

        if (!c.reason) {
            EXPECT_TRUE(hearsTone(kHeadset));
            EXPECT_TRUE(bytesReceivedGrow(caller));
            EXPECT_TRUE(refusals.empty()) << refusals.front().toStdString();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !refusals.empty(); }, 8s));
        EXPECT_EQ(refusals.size(), 1u) << "the caller's check of the callee passes";
        EXPECT_TRUE(refusals.front().contains(c.reason)) << refusals.front().toStdString();
        EXPECT_TRUE(goesSilent(kHeadset));
        for (Side* side : {&caller, &callee})
            EXPECT_EQ(statValue(stats(*side->pc), "inbound-rtp", "bytesReceived"), 0u)
                << (side == &caller ? "caller" : "callee");
    }
}

}  // namespace
}  // namespace vennari::webrtc::test
