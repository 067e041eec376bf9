// Relay-only ICE through a real TURN server (coturn on loopback, scripts/world/coturn).
#include <gtest/gtest.h>

#include <unistd.h>
#include <QProcess>
#include <QProcessEnvironment>

#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::webrtc::test {
namespace {

using namespace std::chrono_literals;

QString turnDir() {
    const char* bin = std::getenv("VENNARI_BINARY_DIR");
    return QString::fromLocal8Bit(bin ? bin : "/tmp") + "/tests/webrtc-turn-" +
           QString::number(getpid());
}

// coturn on this test process's ports (tests/support/e2e_world.h).
QString coturn(const QStringList& args) {
    using namespace vennari::test;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("COTURN_PORT", QString::number(e2ePort(e2e_port::kTurn)));
    env.insert("COTURN_RELAY_PORTS", QString::fromStdString(e2ePortRange(
                                         e2e_port::kTurnRelayFirst, e2e_port::kTurnRelayLast)));
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/coturn",
            args);
    if (!p.waitForFinished(15000))
        p.kill();
    return QString::fromUtf8(p.readAll());
}

QString field(const QString& out, const QString& key) {
    int at = out.indexOf(key + "=");
    return at < 0 ? QString() : out.mid(at + key.size() + 1).section('\n', 0, 0).trimmed();
}

class WebRtcRelay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(SoundWorld::start(error)) << error.toStdString();
        QString out = coturn({"start", turnDir()});
        port = field(out, "TURN_PORT");
        user = field(out, "TURN_USER");
        password = field(out, "TURN_PASSWORD");
        ASSERT_FALSE(port.isEmpty()) << out.toStdString();
    }
    static void TearDownTestSuite() {
        coturn({"stop", turnDir()});
        SoundWorld::stop();
    }
    static Configuration relayOnly() {
        Configuration c = loopbackConfiguration();
        c.iceTransportPolicy = "relay";
        c.iceServers = {IceServer{{"turn:127.0.0.1:" + port + "?transport=udp"}, user, password}};
        return c;
    }
    static inline QString port, user, password;
};

TEST_F(WebRtcRelay, RelayOnlyIceConnectsThroughTheTurnServer) {
    Side caller = makeSide(relayOnly(), QString(kToneSink) + ".monitor", kSpeaker);
    Side callee = makeSide(relayOnly(), kMic, kHeadset);
    auto [offer, answer] = negotiate(caller, callee);
    for (const auto& d : {offer, answer}) {
        EXPECT_TRUE(d.sdp.contains("typ relay")) << d.sdp.toStdString();
        EXPECT_FALSE(d.sdp.contains("typ host")) << d.sdp.toStdString();
    }
    ASSERT_TRUE(waitConnected(caller));
    ASSERT_TRUE(waitConnected(callee));
    EXPECT_TRUE(bytesReceivedGrow(callee));
    EXPECT_TRUE(hearsTone(kHeadset));
    caller.pc->close();
    callee.pc->close();
}

TEST_F(WebRtcRelay, WrongTurnCredentialsGatherNoRelayCandidate) {
    Configuration c = relayOnly();
    c.iceServers[0].credential = "wrong";
    Side caller = makeSide(c, QString(kToneSink) + ".monitor");
    auto offer = vennari::test::runTask(caller.pc->createOffer({}));
    offer = setLocalAndGather(*caller.pc, offer);
    EXPECT_FALSE(offer.sdp.contains("a=candidate:")) << offer.sdp.toStdString();
    caller.pc->close();
}

}  // namespace
}  // namespace vennari::webrtc::test
