// The TCP socket, alone and under the transport, against an in-process peer (QTcpServer on
// loopback): every end of a connection is reported once, however it ended and whoever connects
// again afterwards, and a reconnection that succeeds is reported once. Socket I/O on the real
// loop; the send pacing and the transport's timers run on virtual time (FakeClock).
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

#include "app/sip/socket_transport.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/transports/tcp_socket.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/fakes.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip {
namespace {

using namespace std::chrono_literals;
using vennari::test::drainLoop;
using vennari::test::waitUntil;
using Close = std::pair<int, std::string>;

const std::string kOptions = "OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nContent-Length: 0\r\n\r\n";

// Accepts connections; `peer` is the latest one (owned by the server).
struct Peer {
    Peer() {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++accepted;
                peer = s;
                QObject::connect(s, &QTcpSocket::readyRead,
                                 [this, s] { received += s->readAll().toStdString(); });
            }
        });
    }
    std::string port() const { return std::to_string(server.serverPort()); }
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    int accepted = 0;
    std::string received;
};

struct Client {
    Client(FakeClock& clock, const std::string& port)
        : socket(clock, std::string("127.0.0.1"), port) {
        socket.onconnect = [this] { ++opened; };
        socket.ondisconnect = [this](SIPUASocketInterface*, bool, std::optional<int> code,
                                     std::optional<std::string> reason) {
            closes.push_back({code.value_or(-1), reason.value_or("")});
        };
    }
    SIPUATcpSocket socket;
    int opened = 0;
    std::vector<Close> closes;
};

// How the far end can end a connection, and what the socket reports for it.
struct Loss {
    const char* name;
    std::function<void(Peer&)> cause;
    Close expected;
};

const Loss kLosses[] = {
    {"peer closes",
     [](Peer& p) { p.peer->disconnectFromHost(); },
     {500, "Connection closed by peer"}},
    {"peer sends an unframed stream",
     [](Peer& p) { p.peer->write("NOTIFY sip:a@b SIP/2.0\r\nTo: x\r\n\r\n"); },
     {500, "Unframed SIP data on stream"}},
};

TEST(TcpSocket, EachLossIsReportedOnceAcrossReconnections) {
    for (const auto& loss : kLosses) {
        SCOPED_TRACE(loss.name);
        FakeClock clock;
        Peer peer;
        Client client(clock, peer.port());
        client.socket.connect();
        ASSERT_TRUE(waitUntil([&] { return client.opened == 1 && peer.accepted == 1; }, 5s));

        loss.cause(peer);
        ASSERT_TRUE(waitUntil([&] { return !client.closes.empty(); }, 5s));
        EXPECT_EQ(client.closes, std::vector<Close>{loss.expected});
        EXPECT_FALSE(client.socket.connected());

        // Connecting again starts a new connection; the old one's end was reported already.
        client.socket.connect();
        EXPECT_EQ(client.closes.size(), 1u);
        ASSERT_TRUE(waitUntil([&] { return client.opened == 2 && peer.accepted == 2; }, 5s));
        EXPECT_EQ(client.closes.size(), 1u);
        EXPECT_TRUE(client.socket.connected());
        client.socket.send(kOptions);
        clock.advance(1ms);  // the send pacing
        ASSERT_TRUE(waitUntil([&] { return peer.received == kOptions; }, 5s));

        // A second loss is a new one, and is reported.
        peer.peer->disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return client.closes.size() == 2; }, 5s));
        EXPECT_EQ(client.closes[1], (Close{500, "Connection closed by peer"}));
        drainLoop();
        EXPECT_EQ(client.closes.size(), 2u);
        EXPECT_EQ(client.opened, 2);
    }
}

// A request with two different lengths: the answer written while it was delivered (the UA's
// 400) reaches the peer, then the connection closes, and nothing behind it is delivered.
TEST(TcpSocket, TwoLengthsAreAnsweredThenTheConnectionCloses) {
    FakeClock clock;
    Peer peer;
    Client client(clock, peer.port());
    std::vector<std::string> delivered;
    const std::string answer = "SIP/2.0 400 Invalid Content-Length Header\r\nl: 0\r\n\r\n";
    client.socket.ondata = [&](const SocketData& data) {
        delivered.push_back(std::get<std::string>(data));
        client.socket.send(answer);
    };
    client.socket.connect();
    ASSERT_TRUE(waitUntil([&] { return client.opened == 1 && peer.accepted == 1; }, 5s));
    const std::string head = "INVITE sip:a@b SIP/2.0\r\nContent-Length: 4\r\nl: 40\r\n\r\n";
    peer.peer->write((head + "abcdOPTIONS sip:a@b SIP/2.0\r\nl: 0\r\n\r\n").c_str());
    ASSERT_TRUE(waitUntil([&] { return !client.closes.empty(); }, 5s));
    EXPECT_EQ(client.closes, (std::vector<Close>{{500, "Unframed SIP data on stream"}}));
    EXPECT_EQ(delivered, std::vector<std::string>{head});
    ASSERT_TRUE(waitUntil([&] { return peer.received == answer; }, 5s));
    ASSERT_TRUE(
        waitUntil([&] { return peer.peer->state() == QAbstractSocket::UnconnectedState; }, 5s));
}

TEST(TcpSocket, RefusedAttemptIsReportedOnceAndTheNextAttemptOpens) {
    FakeClock clock;
    Peer peer;
    const quint16 port = peer.server.serverPort();
    peer.server.close();
    Client client(clock, std::to_string(port));
    client.socket.connect();
    ASSERT_TRUE(waitUntil([&] { return !client.closes.empty(); }, 5s));
    EXPECT_EQ(client.closes[0].first, 500);

    ASSERT_TRUE(peer.server.listen(QHostAddress::LocalHost, port));
    client.socket.connect();
    ASSERT_TRUE(waitUntil([&] { return client.opened == 1; }, 5s));
    EXPECT_EQ(client.closes.size(), 1u);
}

TEST(TcpSocket, DisconnectReportsOnlyAConnectionStillUp) {
    FakeClock clock;
    Peer peer;
    Client client(clock, peer.port());
    client.socket.connect();
    ASSERT_TRUE(waitUntil([&] { return client.opened == 1; }, 5s));
    client.socket.disconnect();
    EXPECT_EQ(client.closes, (std::vector<Close>{{0, "Client send disconnect"}}));
    EXPECT_THROW(client.socket.send(kOptions), TransportClosedError);

    client.socket.connect();
    ASSERT_TRUE(waitUntil([&] { return client.opened == 2 && peer.accepted == 2; }, 5s));
    EXPECT_EQ(client.closes.size(), 1u);
    peer.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return client.closes.size() == 2; }, 5s));
    // Already lost: disconnecting now has nothing more to report, but the socket is closed for
    // sends.
    client.socket.disconnect();
    EXPECT_EQ(client.closes.size(), 2u);
    EXPECT_THROW(client.socket.send(kOptions), TransportClosedError);
}

// The transport over the real socket: what the user agent hears of one loss and its recovery.
struct TransportRig {
    TransportRig()
        : socket(std::make_shared<SIPUATcpSocket>(clock, std::string("127.0.0.1"), peer.port())),
          transport(clock, {socket}, RecoveryOptions{2, 30}, calls) {
        transport.onconnect = [this](SocketTransport*) { ++connected; };
        transport.ondisconnect = [this](SIPUASocketInterface*, const ErrorCause& c) {
            causes.push_back(c);
        };
        transport.onreconnectToCall = [this](SocketTransport*) { ++reconnectedToCall; };
    }
    FakeClock clock;
    Peer peer;
    test::FakeCalls calls;
    std::shared_ptr<SIPUATcpSocket> socket;
    SocketTransport transport;
    int connected = 0, reconnectedToCall = 0;
    std::vector<ErrorCause> causes;
};

TEST(TcpTransport, ConnectAfterALossReportsTheLossOnceAndConnectsOnce) {
    TransportRig rig;
    rig.transport.connect();
    ASSERT_TRUE(waitUntil([&] { return rig.connected == 1; }, 5s));
    rig.peer.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return !rig.causes.empty(); }, 5s));
    EXPECT_EQ(rig.causes[0].status_code, 500);
    EXPECT_EQ(rig.causes[0].reason_phrase, "Connection closed by peer");

    rig.transport.connect();
    EXPECT_EQ(rig.transport.status, TransportStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return rig.connected == 2; }, 5s));
    EXPECT_EQ(rig.causes.size(), 1u);
    EXPECT_EQ(rig.transport.status, TransportStatus::connected);
    rig.clock.advance(std::chrono::milliseconds(
        SocketTransport::kConnectWatchdogMs));  // the watchdog finds it connected
    EXPECT_EQ(rig.causes.size(), 1u);
    EXPECT_EQ(rig.transport.pool()[0].status, SocketStatus::ready);
}

TEST(TcpTransport, RecoveryForACallReportsNoLossAndReconnectsOnce) {
    TransportRig rig;
    rig.transport.connect();
    ASSERT_TRUE(waitUntil([&] { return rig.connected == 1; }, 5s));
    rig.calls.active = true;
    rig.peer.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return rig.transport.isReconnectingForCall(); }, 5s));
    ASSERT_TRUE(rig.transport.recoveryScheduled());

    rig.clock.advance(std::chrono::milliseconds(rig.transport.lastRecoveryDelayMs()));
    EXPECT_EQ(rig.transport.status, TransportStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return rig.connected == 2 && rig.reconnectedToCall == 1; }, 5s));
    EXPECT_TRUE(rig.causes.empty());
    EXPECT_EQ(rig.transport.status, TransportStatus::connected);
    EXPECT_EQ(rig.transport.pool()[0].status, SocketStatus::ready);
    drainLoop();
    EXPECT_EQ(rig.connected, 2);
    EXPECT_EQ(rig.reconnectedToCall, 1);
}

}  // namespace
}  // namespace vennari::sip
