// Two peer connections on loopback where one side's descriptions pass through a "relay" that
// rewrites them as SIP relays and plain RTP phones do: no mids and no BUNDLE group (RFC 3264
// allows both), and re-offers whose DTLS role says "passive" whatever was negotiated (a media
// relay that turns a plain RTP phone's re-INVITE into WebRTC media). Both microphones carry the
// tone, so audio is checked in both directions.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <functional>

#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::webrtc::test {
namespace {

using vennari::test::runTask;
using vennari::test::waitUntil;
using namespace std::chrono_literals;

using Rewrite = std::function<QString(QString)>;

QString withoutMids(QString sdp) {
    sdp.remove(QRegularExpression("a=mid:[^\r]*\r\n"));
    sdp.remove(QRegularExpression("a=group:[^\r]*\r\n"));
    return sdp;
}

QString passiveSetup(QString sdp) {
    return sdp.replace(QRegularExpression("a=setup:[a-z]+"), "a=setup:passive");
}

QString unchanged(QString sdp) {
    return sdp;
}

class WebRtcInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(SoundWorld::start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() { SoundWorld::stop(); }

    void SetUp() override {
        // `far` is the far end behind the relay, `we` the side under test.
        // Both ends send the same tone: a canceller would take each end's own for the echo of
        // what it plays.
        MediaConstraints unprocessed;
        unprocessed.echoCancellation = false;
        far = makeSide(loopbackConfiguration(), QString(kToneSink) + ".monitor", kSpeaker,
                       unprocessed);
        we = makeSide(loopbackConfiguration(), QString(kToneSink) + ".monitor", kHeadset,
                      unprocessed);
    }
    void TearDown() override {
        if (far.pc)
            far.pc->close();
        if (we.pc)
            we.pc->close();
    }

    // One offer/answer; what `offerer` sends passes through `offerRelay`, what `answerer` sends
    // through `answerRelay`. The offer and answer as the other side received them.
    std::pair<QString, QString> exchange(Side& offerer, Side& answerer, const Rewrite& offerRelay,
                                         const Rewrite& answerRelay) {
        auto offer = setLocalAndGather(*offerer.pc, runTask(offerer.pc->createOffer({})));
        const QString offered = offerRelay(offer.sdp);
        runTask(answerer.pc->setRemoteDescription({"offer", offered}));
        auto answer = setLocalAndGather(*answerer.pc, runTask(answerer.pc->createAnswer()));
        const QString answered = answerRelay(answer.sdp);
        runTask(offerer.pc->setRemoteDescription({"answer", answered}));
        return {offered, answered};
    }
    // Both ends hear the other's tone.
    void expectAudioBothWays() {
        EXPECT_TRUE(bytesReceivedGrow(we)) << "nothing reaches us";
        EXPECT_TRUE(bytesReceivedGrow(far)) << "nothing reaches the far end";
        EXPECT_TRUE(hearsTone(kHeadset));
        EXPECT_TRUE(hearsTone(kSpeaker));
    }

    Side far;
    Side we;
};

// A far end that writes no mids calls us: we answer (webrtcbin needs mids, the far end must get
// none back), audio flows both ways, and re-offers from either side keep working without mids.
TEST_F(WebRtcInterop, AFarEndWithoutMidsIsAnsweredWithoutAndAudioFlowsBothWays) {
    auto [offer, answer] = exchange(far, we, withoutMids, withoutMids);
    EXPECT_FALSE(offer.contains("a=mid:"));
    EXPECT_FALSE(answer.contains("m=audio 0 ")) << answer.toStdString();
    // What we sent, before the relay.
    const QString sent = we.pc->localDescription()->sdp;
    EXPECT_FALSE(sent.contains("a=mid:")) << sent.toStdString();
    EXPECT_FALSE(sent.contains("a=group:")) << sent.toStdString();
    ASSERT_TRUE(waitConnected(we));
    ASSERT_TRUE(waitConnected(far));
    expectAudioBothWays();

    // Our hold and resume, then the far end's.
    struct Step {
        Side* offerer;
        TransceiverDirection direction;
        const char* weSend;  // the direction in our description
    };
    for (const auto& step : {Step{&we, TransceiverDirection::SendOnly, "a=sendonly"},
                             Step{&we, TransceiverDirection::SendRecv, "a=sendrecv"},
                             Step{&far, TransceiverDirection::SendOnly, "a=recvonly"},
                             Step{&far, TransceiverDirection::SendRecv, "a=sendrecv"}}) {
        SCOPED_TRACE(step.weSend);
        Side& answerer = step.offerer == &we ? far : we;
        step.offerer->pc->getTransceivers()[0]->setDirection(step.direction);
        ASSERT_NO_THROW(exchange(*step.offerer, answerer, withoutMids, withoutMids));
        const QString ours = we.pc->localDescription()->sdp;
        EXPECT_TRUE(ours.contains(step.weSend)) << ours.toStdString();
        EXPECT_FALSE(ours.contains("a=mid:")) << ours.toStdString();
    }
    expectAudioBothWays();
}

// Hold and resume by either side in every order, with the far end's re-offers naming the DTLS
// role "passive" as a media relay writes them. Every exchange is accepted, each side's
// negotiated direction follows both holds, and audio flows both ways once both resumed.
TEST_F(WebRtcInterop, HoldAndResumeByEitherSideInEveryOrder) {
    enum Action { WeHold, WeResume, FarHolds, FarResumes };
    const std::vector<std::vector<Action>> orders = {
        {FarHolds, FarResumes, WeHold, WeResume}, {WeHold, WeResume, FarHolds, FarResumes},
        {WeHold, FarHolds, WeResume, FarResumes}, {WeHold, FarHolds, FarResumes, WeResume},
        {FarHolds, WeHold, FarResumes, WeResume}, {FarHolds, WeHold, WeResume, FarResumes},
    };
    // Our first offer, as a call placed here.
    exchange(we, far, unchanged, unchanged);
    ASSERT_TRUE(waitConnected(we));
    ASSERT_TRUE(waitConnected(far));
    // Directions from a side's own hold and the other's, as the call session writes them.
    auto wanted = [](bool own, bool other) {
        return own && other ? TransceiverDirection::Inactive
               : own        ? TransceiverDirection::SendOnly
               : other      ? TransceiverDirection::RecvOnly
                            : TransceiverDirection::SendRecv;
    };
    for (size_t o = 0; o < orders.size(); ++o) {
        bool weHold = false, farHolds = false;
        for (size_t i = 0; i < orders[o].size(); ++i) {
            const Action action = orders[o][i];
            SCOPED_TRACE("order " + std::to_string(o) + " step " + std::to_string(i));
            const bool ours = action == WeHold || action == WeResume;
            (ours ? weHold : farHolds) = action == WeHold || action == FarHolds;
            Side& offerer = ours ? we : far;
            Side& answerer = ours ? far : we;
            offerer.pc->getTransceivers()[0]->setDirection(ours ? wanted(weHold, farHolds)
                                                                : wanted(farHolds, weHold));
            ASSERT_NO_THROW(exchange(offerer, answerer,
                                     ours ? Rewrite(unchanged) : Rewrite(passiveSetup), unchanged));
            // As in a call session, the hold lives in the offer; an answer intersects what the
            // peer offered with sending and receiving.
            offerer.pc->getTransceivers()[0]->setDirection(TransceiverDirection::SendRecv);
            EXPECT_EQ(we.pc->getTransceivers()[0]->currentDirection(), wanted(weHold, farHolds));
            EXPECT_EQ(far.pc->getTransceivers()[0]->currentDirection(), wanted(farHolds, weHold));
            // Our side keeps the DTLS role of the first negotiation on the wire.
            const QString sent = we.pc->localDescription()->sdp;
            EXPECT_TRUE(sent.contains("a=setup:passive")) << sent.toStdString();
        }
    }
    EXPECT_EQ(we.pc->iceConnectionState(), IceConnectionState::Connected);
    expectAudioBothWays();
}

// Telephone events: our offers name them at Opus's clock and at 8 kHz, as browsers' offers do;
// an answer names the one the offer carried (at 8 kHz only from most SIP phones), or none. The
// DTMF sender refuses tones until they are negotiated, and characters that are no tone.
TEST_F(WebRtcInterop, TelephoneEventsAreOfferedAndAnsweredAsTheOfferNamesThem) {
    const QString teWide = "telephone-event/48000", teNarrow = "telephone-event/8000";
    // A relay that takes one format out of an offer, as a peer that does not know it writes it.
    auto without = [](QString sdp, const QString& format) {
        const auto match = QRegularExpression("a=rtpmap:(\\d+) " + format).match(sdp);
        if (!match.hasMatch())
            return sdp;
        const QString pt = match.captured(1);
        sdp.remove(QRegularExpression("a=(rtpmap|fmtp):" + pt + " [^\r]*\r\n"));
        sdp.replace(QRegularExpression("(m=audio [^\r]*) " + pt + "(?=[ \r])"), "\\1");
        return sdp;
    };
    auto onlyNarrow = [&](QString sdp) { return without(sdp, teWide); };
    auto noEvents = [&](QString sdp) { return without(without(sdp, teWide), teNarrow); };
    auto* sender = we.sender->dtmfSender();
    ASSERT_NE(sender, nullptr);
    auto errorOf = [&](const QString& tones) -> QString {
        try {
            sender->insertDtmf(tones, 100, 70);
        } catch (const WebRtcError& e) {
            return e.name();
        }
        return "no error";
    };
    EXPECT_EQ(errorOf("1"), "InvalidStateError") << "nothing negotiated yet";

    struct Case {
        const char* name;
        Rewrite relay;
        const char* answered;  // the telephone event in our answer, or none
    } cases[] = {
        {"both clocks", unchanged, "telephone-event/48000"},
        {"8 kHz only", onlyNarrow, "telephone-event/8000"},
        {"none", noEvents, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [offer, answer] = exchange(far, we, c.relay, unchanged);
        if (std::string(c.name) == "both clocks") {
            EXPECT_TRUE(offer.contains(teWide)) << offer.toStdString();
            EXPECT_TRUE(offer.contains(teNarrow)) << offer.toStdString();
        }
        if (c.answered) {
            EXPECT_TRUE(answer.contains(c.answered)) << answer.toStdString();
            EXPECT_EQ(answer.count("telephone-event/"), 1) << answer.toStdString();
            EXPECT_EQ(errorOf("1#"), "no error");
        } else {
            EXPECT_FALSE(answer.contains("telephone-event")) << answer.toStdString();
            EXPECT_EQ(errorOf("1"), "InvalidStateError");
        }
    }
    EXPECT_EQ(errorOf("1x"), "InvalidStateError") << "not negotiated in the last exchange";
    exchange(far, we, unchanged, unchanged);
    EXPECT_EQ(errorOf("1x"), "InvalidCharacterError");
    EXPECT_EQ(errorOf("a,B*"), "no error");
    ASSERT_TRUE(waitConnected(we));
    // Tones replace the audio only while they last.
    EXPECT_TRUE(bytesReceivedGrow(far));
}

}  // namespace
}  // namespace vennari::webrtc::test
