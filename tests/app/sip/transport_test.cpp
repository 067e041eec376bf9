// The transport's recovery rules in virtual time: connect watchdog, back-off bounds, forced
// reconnections, connectivity changes, sends while down, disconnect() and preferred endpoints.
#include <gtest/gtest.h>

#include "app/sip/socket_transport.h"
#include "app/sip/syntax/exceptions.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/fakes.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;

struct Rig {
    Rig()
        : socket(std::make_shared<FakeSocket>()),
          transport(clock, {socket}, RecoveryOptions{2, 30}, calls, &online) {
        transport.onconnecting = [this](SIPUASocketInterface*, int) { ++connecting; };
        transport.onconnect = [this](SocketTransport*) { ++connected; };
        transport.ondisconnect = [this](SIPUASocketInterface*, const ErrorCause& c) {
            causes.push_back(c);
        };
        transport.onreconnectToCall = [this](SocketTransport*) { ++reconnectedToCall; };
        transport.ondata = [this](SocketTransport*, const std::string& text) {
            data.push_back(text);
        };
    }
    FakeClock clock;
    FakeCalls calls;
    BroadcastStream<bool> online;
    std::shared_ptr<FakeSocket> socket;
    SocketTransport transport;
    int connecting = 0, connected = 0, reconnectedToCall = 0;
    std::vector<ErrorCause> causes;
    std::vector<std::string> data;
};

TEST(SocketTransport, EmptySocketListIsRefused) {
    FakeClock clock;
    FakeCalls calls;
    EXPECT_THROW(SocketTransport(clock, {}, RecoveryOptions{}, calls), SipTypeError);
}

TEST(SocketTransport, WatchdogTurnsASilentAttemptIntoADisconnect) {
    Rig rig;
    rig.transport.connect();
    EXPECT_EQ(rig.transport.status, TransportStatus::connecting);
    rig.clock.advance(4999ms);
    EXPECT_TRUE(rig.causes.empty());
    rig.clock.advance(1ms);
    ASSERT_EQ(rig.causes.size(), 1u);
    EXPECT_EQ(rig.causes[0].status_code, 0);
    EXPECT_EQ(rig.causes[0].cause, "error");
    EXPECT_EQ(rig.causes[0].reason_phrase, "Connection timeout after 5 seconds");
    EXPECT_EQ(rig.transport.status, TransportStatus::disconnected);
    EXPECT_EQ(rig.transport.pool()[0].status, SocketStatus::error);
    rig.socket->open();  // a late open is ignored
    EXPECT_EQ(rig.connected, 0);
    // The only socket is put back to ready and picked again.
    rig.transport.connect();
    EXPECT_EQ(rig.socket->connects, 2);
}

TEST(SocketTransport, ConnectWhileConnectedOrRegisteringOpensNothing) {
    Rig rig;
    rig.calls.registering = true;
    rig.transport.connect();
    EXPECT_EQ(rig.socket->connects, 0);
    rig.calls.registering = false;
    rig.transport.connect();
    rig.socket->open();
    EXPECT_EQ(rig.connected, 1);
    rig.transport.connect();
    EXPECT_EQ(rig.connected, 2);
    EXPECT_EQ(rig.socket->connects, 1);
}

TEST(SocketTransport, BackOffStaysWithinItsBoundsAndHalvesDuringACall) {
    struct Case {
        int attempt;
        int lowMs, highMs;
    } cases[] = {
        {1, 2000, 2000}, {2, 2000, 4000}, {3, 2000, 8000}, {5, 2000, 30000}, {10, 2000, 30000}};
    for (int trial = 0; trial < 20; ++trial) {
        for (bool call : {false, true}) {
            Rig rig;
            rig.transport.connect();
            rig.socket->open();
            rig.calls.active = call;
            rig.socket->drop(1006);  // call: internal reconnection; no call: reported
            if (!call) {
                ASSERT_EQ(rig.causes.size(), 1u);
                EXPECT_FALSE(rig.transport.recoveryScheduled());
                continue;
            }
            EXPECT_TRUE(rig.causes.empty());
            for (const auto& c : cases) {
                while (rig.transport.recoveryAttempts() < c.attempt) {
                    ASSERT_TRUE(rig.transport.recoveryScheduled());
                    const int delay = rig.transport.lastRecoveryDelayMs();
                    if (rig.transport.recoveryAttempts() == c.attempt - 1)
                        break;
                    rig.clock.advance(std::chrono::milliseconds(delay));
                    rig.socket->drop(1001);  // the forced attempt failed with a non-zero code
                }
                if (rig.transport.recoveryAttempts() != c.attempt) {
                    rig.clock.advance(
                        std::chrono::milliseconds(rig.transport.lastRecoveryDelayMs()));
                    rig.socket->drop(1001);
                }
                ASSERT_EQ(rig.transport.recoveryAttempts(), c.attempt);
                EXPECT_GE(rig.transport.lastRecoveryDelayMs(), c.lowMs / 2);
                EXPECT_LE(rig.transport.lastRecoveryDelayMs(), c.highMs / 2);
            }
            EXPECT_TRUE(rig.causes.empty());
        }
    }
}

TEST(SocketTransport, ForcedReconnectionDuringACallReportsConnectThenReconnect) {
    Rig rig;
    rig.transport.connect();
    rig.socket->open();
    rig.calls.active = true;
    rig.socket->drop(1006);
    EXPECT_TRUE(rig.transport.isReconnectingForCall());
    EXPECT_THROW(rig.transport.send("BYE"), TransportClosedError);
    rig.clock.advance(std::chrono::milliseconds(rig.transport.lastRecoveryDelayMs()));
    rig.socket->drop(0);  // intermediate close of the old connection: suppressed
    EXPECT_TRUE(rig.causes.empty());
    rig.socket->open();
    EXPECT_EQ(rig.connected, 2);
    EXPECT_EQ(rig.reconnectedToCall, 1);
    EXPECT_FALSE(rig.transport.isReconnectingForCall());
    EXPECT_EQ(rig.transport.recoveryAttempts(), 0);
}

// The first attempt's watchdog outlives it. When it falls due while a later attempt on the same
// socket is still connecting (a loaded machine runs both timers in one turn of the loop), that
// later attempt is not its business.
TEST(SocketTransport, AnEarlierAttemptsWatchdogLeavesALaterAttemptAlone) {
    Rig rig;
    rig.transport.connect();  // its watchdog falls due at 5 s
    rig.clock.advance(10ms);
    rig.socket->open();
    rig.calls.active = true;
    rig.clock.advance(3000ms);
    rig.socket->drop(1006);
    // The forced reconnection starts just before the first watchdog and is still connecting.
    rig.clock.advance(std::chrono::milliseconds(rig.transport.lastRecoveryDelayMs()));
    ASSERT_EQ(rig.transport.status, TransportStatus::connecting);
    rig.clock.advance(2s);
    EXPECT_EQ(rig.transport.status, TransportStatus::connecting);
    EXPECT_TRUE(rig.causes.empty());
    rig.socket->open();
    EXPECT_EQ(rig.reconnectedToCall, 1);
    EXPECT_EQ(rig.transport.status, TransportStatus::connected);
}

TEST(SocketTransport, SafetyTimerAbandonsAForcedAttemptThatNeverEnds) {
    Rig rig;
    rig.transport.connect();
    rig.socket->open();
    rig.calls.active = true;
    rig.socket->drop(1006);
    rig.clock.advance(std::chrono::milliseconds(rig.transport.lastRecoveryDelayMs()));
    const int attempts = rig.transport.recoveryAttempts();
    rig.clock.advance(15s);  // safety timeout: still for a call, schedules the next attempt
    EXPECT_EQ(rig.transport.recoveryAttempts(), attempts + 1);
    EXPECT_TRUE(rig.transport.recoveryScheduled());
}

TEST(SocketTransport, ConnectivityOfflineClosesOnlineReconnects) {
    Rig rig;
    rig.transport.connect();
    rig.socket->open();
    rig.online.add(false);
    EXPECT_EQ(rig.socket->disconnects, 1);
    ASSERT_EQ(rig.causes.size(), 1u);
    EXPECT_EQ(rig.transport.status, TransportStatus::disconnected);
    const int connects = rig.socket->connects;
    rig.online.add(true);  // no call: a forced reconnection at once
    EXPECT_EQ(rig.socket->connects, connects + 1);
    rig.online.add(true);  // the subscription was cancelled: nothing more
    EXPECT_EQ(rig.socket->connects, connects + 1);
    rig.socket->open();
    EXPECT_EQ(rig.connected, 2);
}

// The network drops during a call and the first reconnection finds it still away: once the
// desktop reports it back, the call's signalling reconnects at once, not at the end of the
// back-off that grew meanwhile; with the network still away, the back-off goes on.
TEST(SocketTransport, AFailedReconnectionDuringACallGoesAgainOnceTheNetworkIsBack) {
    Rig rig;
    rig.transport.connect();
    rig.socket->open();
    rig.calls.active = true;
    rig.online.add(false);
    ASSERT_TRUE(rig.transport.isReconnectingForCall());
    rig.clock.advance(std::chrono::milliseconds(rig.transport.lastRecoveryDelayMs()));
    ASSERT_EQ(rig.socket->connects, 2);
    rig.socket->drop(500, "refused");  // the network is still away
    ASSERT_TRUE(rig.transport.recoveryScheduled());
    rig.online.add(false);  // no change: nothing
    EXPECT_EQ(rig.socket->connects, 2);
    rig.online.add(true);
    EXPECT_EQ(rig.socket->connects, 3);
    EXPECT_FALSE(rig.transport.recoveryScheduled());
    rig.socket->open();
    EXPECT_EQ(rig.reconnectedToCall, 1);
    EXPECT_EQ(rig.transport.status, TransportStatus::connected);
}

TEST(SocketTransport, SendWhileDownReportsOrThrows) {
    Rig rig;
    EXPECT_FALSE(rig.transport.send("OPTIONS"));
    ASSERT_EQ(rig.causes.size(), 1u);
    EXPECT_EQ(rig.causes[0].status_code, 500);
    EXPECT_EQ(rig.causes[0].reason_phrase, "Socket connection dropped");

    rig.transport.connect();
    rig.socket->open();
    EXPECT_TRUE(rig.transport.send("OPTIONS"));
    rig.transport.disconnect();
    EXPECT_EQ(rig.causes.back().cause, "disconnect");
    EXPECT_EQ(rig.causes.back().reason_phrase, "close by local");
    EXPECT_THROW(rig.transport.send("OPTIONS"), TransportClosedError);
    const int connects = rig.socket->connects;
    rig.transport.forceReconnect();
    rig.online.add(false);
    rig.online.add(true);
    EXPECT_EQ(rig.socket->connects, connects);
}

TEST(SocketTransport, KeepAliveAnswersAndBinaryFramesAsText) {
    Rig rig;
    rig.transport.connect();
    rig.socket->open();
    rig.socket->deliver("\r\n");
    const std::string text = "OPTIONS sip:a@b SIP/2.0\r\nSubject: caf\xc3\xa9\r\n\r\n";
    rig.socket->ondata(SocketData(std::vector<unsigned char>(text.begin(), text.end())));
    ASSERT_EQ(rig.data.size(), 1u);
    EXPECT_EQ(rig.data[0], text);  // UTF-8 bytes kept as they are
}

// The preferred endpoint is the configured socket the realm names (its own port, its own trust
// anchors), never an address made from the realm; a realm naming no configured host is refused.
TEST(SocketTransport, PreferredEndpointIsTheConfiguredSocketOfTheRealm) {
    FakeClock clock;
    FakeCalls calls;
    BroadcastStream<bool> online;
    auto edge = std::make_shared<FakeSocket>("edge.example.com");
    auto second = std::make_shared<FakeSocket>("second.example.net");
    SocketTransport transport(clock, {edge, second}, RecoveryOptions{2, 30}, calls, &online);
    int connected = 0;
    transport.onconnect = [&](SocketTransport*) { ++connected; };
    EXPECT_FALSE(transport.setPreferredEndpoint("attacker.example.org"));
    EXPECT_FALSE(transport.setPreferredEndpoint(""));
    EXPECT_FALSE(transport.preferredRealm());
    ASSERT_TRUE(transport.setPreferredEndpoint("second.example.net"));
    EXPECT_EQ(transport.preferredRealm(), "second.example.net");
    // connect() still picks from the pool; every forced reconnection goes to the preferred one.
    transport.connect();
    auto first = std::dynamic_pointer_cast<FakeSocket>(transport.socket);
    ASSERT_TRUE(first);
    first->open();
    for (int round = 0; round < 3; ++round) {
        online.add(false);
        online.add(true);
        EXPECT_EQ(transport.socket, second) << "round " << round;
        second->open();
    }
    EXPECT_EQ(connected, 4);
    EXPECT_EQ(transport.pool().size(), 2u);  // nothing made beside the configured sockets
}

// A challenged REGISTER during a call names the realm again while the preferred socket is the
// live one: the live socket keeps delivering what it receives, and the next forced reconnection
// still reaches the same configured edge.
TEST(SocketTransport, RealmNamedAgainDuringACallKeepsTheLiveSocket) {
    Rig rig;
    rig.calls.active = true;
    ASSERT_TRUE(rig.transport.setPreferredEndpoint("edge.example.com"));
    rig.transport.connect();
    rig.socket->open();
    rig.socket->drop(1006);  // the edge goes away during the call
    ASSERT_TRUE(rig.transport.isReconnectingForCall());
    rig.clock.advance(std::chrono::milliseconds(rig.transport.lastRecoveryDelayMs()));
    ASSERT_EQ(rig.socket->connects, 2);
    rig.socket->open();
    EXPECT_EQ(rig.reconnectedToCall, 1);
    for (int refresh = 0; refresh < 2; ++refresh) {
        EXPECT_TRUE(rig.transport.setPreferredEndpoint("edge.example.com"));
        rig.socket->deliver("SIP/2.0 200 OK\r\n\r\n");
    }
    EXPECT_EQ(rig.data.size(), 2u);
    EXPECT_TRUE(rig.transport.send("ACK"));
    EXPECT_EQ(rig.socket->sent.back(), "ACK");
    rig.socket->drop(1006);
    rig.clock.advance(std::chrono::milliseconds(rig.transport.lastRecoveryDelayMs()));
    EXPECT_EQ(rig.socket->connects, 3);
    rig.socket->open();
    EXPECT_EQ(rig.reconnectedToCall, 2);
}

}  // namespace
}  // namespace vennari::sip::test
