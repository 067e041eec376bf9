// Calls through the real binary that outlive the edge going away: a registration refreshed
// during a call, the network cut and the registrar restarted during the next one, on the
// configured edge and on a second edge with a certificate of its own; a challenged REGISTER
// during a call that leaves the live socket attached.

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_recovery_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;

class SignedInThroughAnEdgeThatGoesAway : public SignedInThroughACuttableEdge {
protected:
    // A short registration, so that a call of half a minute holds a refresh.
    QString registrationLifetime() const override { return "20"; }

    // Waits until the registrar has taken `more` REGISTERs from the application since it saw
    // `seen` (a challenged refresh is two).
    bool refreshed(int seen, int more, std::chrono::milliseconds limit) {
        return test::waitUntil(
            [&] {
                out += app.readAll();
                return registrarSaw("REGISTER") >= seen + more;
            },
            limit);
    }
    // The call's audio at the far end `peer`: the tone in at least `wanted` seconds, the
    // call's last seconds among them.
    void expectHeard(const QString& peer, int wanted) {
        const QString map = heardInTheLastCall(peer, wanted);
        EXPECT_GE(map.count('t'), wanted) << peer.toStdString() << " heard " << map.toStdString();
        EXPECT_TRUE(map.chopped(2).endsWith("ttt"))
            << peer.toStdString() << " heard " << map.toStdString();
    }

    // An inbound call from 2001 held over a registration refresh, then a call to 2000 during
    // which the network is cut for 15 s and, once the call has its audio back, the registrar
    // restarts: the call stays up with its audio, the hang-up's BYE is answered 200, and the
    // application is registered again soon after the registrar's return (at its transport's
    // reconnection, never at the registration's 20 s time-out). The forced reconnections go
    // to the configured edge, with its trust anchors.
    void aCallOutlivesARefreshACutAndARestart() {
        start();
        signIn();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitForEvent("registered", 30s)) << logTail(out).constData();
        ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s));
        ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s));

        // The inbound call, over a refresh.
        const QString target =
            "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1";
        ASSERT_TRUE(control("dial", target));
        ASSERT_TRUE(tap("answerCallButton", 15s)) << logTail(out).constData();
        ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << logTail(out).constData();
        EXPECT_TRUE(refreshed(registrarSaw("REGISTER"), 2, 30s))
            << "no refresh during the inbound call: " << registrarSaw("REGISTER");
        ASSERT_TRUE(callGoesOnFor(3)) << logTail(out).constData();
        qsizetype mark = out.size();
        ASSERT_TRUE(tap("hangupButton"));
        EXPECT_TRUE(answers200(mark, "BYE", 10s)) << "the inbound call's BYE was not answered 200\n"
                                                  << logTail(out.mid(mark)).constData();
        EXPECT_GE(heardInTheLastCall("caller", 10).count('t'), 10);
        ASSERT_TRUE(waitForEvent("call ended", 10s)) << logTail(out).constData();
        ASSERT_TRUE(shows("numberField", "")) << logTail(out).constData();

        // The next call: a cut of 15 s, then a registrar restart.
        ASSERT_NO_FATAL_FAILURE(placeACallToTheFarEnd());
        ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << logTail(out).constData();
        ASSERT_TRUE(callGoesOnFor(5)) << logTail(out).constData();
        mark = out.size();
        network(false);
        ASSERT_TRUE(reportedSince(mark, "sip transport lost", 15s))
            << logTail(out.mid(mark)).constData();
        // The cut lasts 15 s of the call, which goes on through it.
        ASSERT_TRUE(callGoesOnFor(15)) << logTail(out.mid(mark)).constData();
        network(true);
        EXPECT_TRUE(answers200(mark, "REGISTER", 40s)) << logTail(out.mid(mark)).constData();
        EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 30s))
            << logTail(out.mid(mark)).constData();
        ASSERT_TRUE(callGoesOnFor(5)) << logTail(out).constData();

        const qsizetype restart = out.size();
        restartKamailio();
        const QDateTime back = QDateTime::currentDateTime();
        // Registered again: a REGISTER of the application's answered 200 by the restarted
        // registrar (the registration's state stays "registered" through a call's reconnection).
        EXPECT_TRUE(answers200(restart, "REGISTER", 20s)) << logTail(out.mid(restart)).constData();
        const qint64 registeredAfter = back.msecsTo(answered200At(out, restart, "REGISTER"));
        // How soon is the soak benchmark's to judge (no timed assertions here); printed.
        std::printf("registered again %lld ms after the registrar's return\n",
                    static_cast<long long>(registeredAfter));
        EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 30s))
            << logTail(out.mid(restart)).constData();
        EXPECT_TRUE(callGoesOnFor(8)) << logTail(out.mid(restart)).constData();
        // The reconnection's back-off, not the registration's time-out, brought it back: by now
        // the time-out would have been reported.
        EXPECT_FALSE(test::holdsEvent(out, "registration timed out", restart))
            << logTail(out.mid(restart)).constData();

        const QString since = QString::fromUtf8(out.mid(mark));
        // Every reconnection went to the configured edge: the preferred endpoint, once named, is
        // that edge, and nothing went to a port of the realm's own.
        EXPECT_FALSE(since.contains(":19306")) << logTail(out.mid(mark)).constData();
        static const QRegularExpression preferred("vennari: event sip endpoint preferred (.*)");
        for (const QByteArray& line : out.split('\n')) {
            if (const auto named = preferred.match(QString::fromUtf8(line)); named.hasMatch()) {
                EXPECT_TRUE(named.captured(1).contains(edgeUrl()))
                    << "the preferred endpoint is not the configured edge "
                    << edgeUrl().toStdString();
            }
        }
        EXPECT_FALSE(since.contains("deferred")) << logTail(out.mid(mark)).constData();

        mark = out.size();
        ASSERT_TRUE(tap("hangupButton"));
        EXPECT_TRUE(answers200(mark, "BYE", 10s))
            << "the BYE after the faults was not answered 200\n"
            << logTail(out.mid(mark)).constData();
        EXPECT_TRUE(waitForEvent("call ended", 10s)) << logTail(out).constData();
        // 2000 heard the microphone before the cut and for the call's last seconds, after the
        // restart.
        expectHeard("farend", 15);
    }
};

TEST_F(SignedInThroughAnEdgeThatGoesAway,
       ACallOutlivesARefreshACutAndARegistrarRestartAndItsByeIsAnswered) {
    aCallOutlivesARefreshACutAndARestart();
}

// The same through an edge on the registrar's second port, with a certificate of its own: the
// application's environment names that edge and that certificate alone as its trust anchor, so
// a reconnection anywhere else, or without the configured anchors, fails.
class SignedInThroughASecondEdgeThatGoesAway : public SignedInThroughAnEdgeThatGoesAway {
protected:
    bool secondEdge() const override { return true; }
};

TEST_F(SignedInThroughASecondEdgeThatGoesAway,
       ACallOutlivesARefreshACutAndARegistrarRestartOnTheConfiguredEdge) {
    aCallOutlivesARefreshACutAndARestart();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(
        test::matchEvent(out, QRegularExpression("sip endpoint preferred .*" +
                                                 QRegularExpression::escape(edgeUrl()) + ".*"))
            .hasMatch())
        << "the preferred endpoint was never named";
}

// A challenged REGISTER refresh during a call names the live socket as the preferred endpoint
// again and leaves it attached: the call's next re-INVITE (the user's hold) is answered and
// ACKed, the unhold too, and a second call placed right after the first connects.
TEST_F(SignedInThroughAnEdgeThatGoesAway, AChallengedRefreshDuringACallKeepsTheLiveSocket) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s));
    ASSERT_TRUE(waitForEvent("registered", 30s)) << logTail(out).constData();
    ASSERT_NO_FATAL_FAILURE(placeACallToTheFarEnd());
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << logTail(out).constData();
    const int seen = registrarSaw("REGISTER");
    const qsizetype mark = out.size();
    ASSERT_TRUE(refreshed(seen, 2, 30s)) << "no challenged refresh: " << registrarSaw("REGISTER");
    ASSERT_TRUE(answers200(mark, "REGISTER", 10s)) << logTail(out.mid(mark)).constData();

    for (const char* step : {"hold", "unhold"}) {
        SCOPED_TRACE(step);
        // Hold and unhold take one tap a second (a second tap within it is a double tap).
        ASSERT_TRUE(callGoesOnFor(2)) << logTail(out).constData();
        const qsizetype before = out.size();
        ASSERT_TRUE(tap("actionHold")) << logTail(out.mid(before)).constData();
        // The re-INVITE's 200 taken and ACKed, and the ACK on the wire at the registrar.
        QString cseq;
        SipLog sip(out, before);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                out += app.readAll();
                for (const Logged& m : sip.messages())
                    if (!m.sent && m.first.startsWith("SIP/2.0 200") && m.cseq.endsWith(" INVITE"))
                        cseq = m.cseq.section(' ', 0, 0);
                return !cseq.isEmpty();
            },
            10s))
            << "the re-INVITE was not answered\n"
            << logTail(out.mid(before)).constData();
        bool acked = false;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                out += app.readAll();
                for (const Logged& m : sip.messages())
                    acked = acked || (m.sent && m.cseq == cseq + " ACK");
                return acked;
            },
            5s))
            << logTail(out.mid(before)).constData();
        QFile log(world.path() + "/kamailio/kamailio.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(test::waitUntil(
            [&] {
                log.seek(0);
                return QString::fromUtf8(log.readAll())
                    .contains(QRegularExpression(" in ACK " + cseq + R"( \S+ from wss:)"));
            },
            5s))
            << "the registrar never saw the ACK of CSeq " << cseq.toStdString();
        ASSERT_TRUE(shows("callStatusLabel",
                          std::string(step) == "hold" ? "CALL ON HOLD" : "CALL IN PROGRESS", 10s))
            << logTail(out.mid(before)).constData();
    }
    qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(answers200(up, "BYE", 10s)) << logTail(out.mid(up)).constData();
    ASSERT_TRUE(waitForEvent("call ended", 10s)) << logTail(out).constData();
    ASSERT_TRUE(shows("numberField", "")) << logTail(out).constData();
    ASSERT_NO_FATAL_FAILURE(placeACallToTheFarEnd());
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << logTail(out).constData();
    ASSERT_TRUE(callGoesOnFor(5)) << logTail(out).constData();
    up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(answers200(up, "BYE", 10s)) << logTail(out.mid(up)).constData();
    EXPECT_GE(heardInTheLastCall("farend", 3).count('t'), 3);
}

}  // namespace
}  // namespace vennari
