// The WebSocket socket against an in-process edge (QWebSocketServer): the "sip" subprotocol,
// keep-alive answered and lost, a sleep detected by the boot-time clock, binary frames, a close
// from the edge, and each loss reported once when the socket connects again. Socket I/O on the
// real loop; keep-alive time is virtual (FakeClock).
#include <gtest/gtest.h>

#include <QWebSocket>
#include <QWebSocketServer>

#include "app/sip/syntax/exceptions.h"
#include "app/sip/transports/tcp_socket_impl.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/fakes.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip {
namespace {

using namespace std::chrono_literals;
using vennari::test::drainLoop;
using vennari::test::waitUntil;

// Stands in for the remote server. The constructor listens at once; from then on the Qt loop fills
// in peer, connections, protocol and received, and a test waits on those values. The lambdas
// capture this, so they write to this object for as long as the server and its connections emit
// signals.
struct Edge {
    Edge() : server("edge", QWebSocketServer::NonSecureMode) {
        // A subprotocol is agreed only when both sides name it, so reading "sip" back from peer
        // shows that the client asked for it.
        server.setSupportedSubprotocols({"sip"});
        // Port 0 lets the system choose a free port, which url() then reads from the listening
        // server.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            // Only the latest connection is kept. After a reconnect, closing or sending through
            // peer acts on the new connection.
            peer = server.nextPendingConnection();
            ++connections;
            protocol = peer->subprotocol().toStdString();
            QObject::connect(peer, &QWebSocket::textMessageReceived, [this](const QString& t) {
                received.push_back(t.toStdString());
                // A double CRLF is the keep-alive ping and a single CRLF its answer. The ping was
                // logged just above, so the size of received counts keep-alives along with SIP
                // messages.
                if (answerKeepAlive && t == "\r\n\r\n")
                    peer->sendTextMessage("\r\n");
            });
        });
    }
    std::string url() const {
        return "ws://127.0.0.1:" + std::to_string(server.serverPort()) + "/ws";
    }
    QWebSocketServer server;
    QWebSocket* peer = nullptr;
    int connections = 0;
    std::string protocol;
    std::vector<std::string> received;
    // Read again for each ping, so a test can switch the answers off in the middle of a
    // connection.
    bool answerKeepAlive = true;
};

// Holds the socket under test and turns its callbacks into counters and lists that a test can wait
// on. The callbacks capture this, so a Client has to stay where it was constructed. Nothing
// connects until the test calls socket.connect().
struct Client {
    Client(FakeClock& clock, const std::string& url) : socket(clock, url) {
        socket.onconnect = [this] { ++opened; };
        socket.ondisconnect = [this](SIPUASocketInterface*, bool, std::optional<int> code,
                                     std::optional<std::string> reason) {
            // A missing code is stored as -1 and a missing reason as "", so a match with {1000,
            // "bye"} also shows that both were supplied.
            closes.push_back({code.value_or(-1), reason.value_or("")});
        };
        socket.ondata = [this](const SocketData& d) {
            // Only the string form of the variant is kept. A payload handed up in another form
            // would leave data empty, and the tests waiting on it would time out.
            if (auto* s = std::get_if<std::string>(&d))
                data.push_back(*s);
        };
    }
    SIPUAWebSocket socket;
    int opened = 0;
    std::vector<std::pair<int, std::string>> closes;
    std::vector<std::string> data;
};

TEST(WebSocketEdge, UrlChecksAndSipUri) {
    FakeClock clock;
    // The constructor itself rejects the URL, so a bad one fails before any connect().
    EXPECT_THROW(SIPUAWebSocket(clock, "sip://example.com"), SipAssertionError);
    EXPECT_THROW(SIPUAWebSocket(clock, "not a url"), SipAssertionError);
    SIPUAWebSocket wss(clock, "wss://edge.example.com:19306/ws");
    EXPECT_EQ(wss.sipUri(), "sip:edge.example.com:19306;transport=wss");
    EXPECT_EQ(wss.via_transport(), "WSS");
    WebSocketSettings upper;
    upper.transportSchema = "WSS";
    SIPUAWebSocket ws(clock, "ws://edge.example.com/ws", upper);
    EXPECT_EQ(ws.sipUri(), "sip:edge.example.com;transport=wss");
}

// Takes one connection through three 20 s ticks. The first sends a ping that is answered, the
// second sends one that is not, and the third finds the answer missing and closes.
TEST(WebSocketEdge, KeepAliveAnsweredThenLost) {
    FakeClock clock;
    Edge edge;
    Client client(clock, edge.url());
    client.socket.connect();
    // The handshake is real socket I/O, so it is waited for in real time; the virtual clock stays
    // where it is.
    ASSERT_TRUE(waitUntil([&] { return client.opened == 1; }, 5s));
    EXPECT_EQ(edge.protocol, "sip");

    // A message both ways; the send queue writes on a later (virtual) loop turn.
    client.socket.send("OPTIONS sip:a@b SIP/2.0\r\n\r\n");
    // Advancing by zero runs what is already due without moving time, so the keep-alive ticks
    // still fall at 20, 40 and 60 s.
    clock.advance(0us);
    ASSERT_TRUE(waitUntil([&] { return edge.received.size() == 1; }, 5s));
    // Sent as a binary frame, yet it has to reach ondata as a string, the only form that Client
    // records.
    edge.peer->sendBinaryMessage("SIP/2.0 200 OK\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return client.data.size() == 1; }, 5s));
    EXPECT_EQ(client.data[0], "SIP/2.0 200 OK\r\n\r\n");

    clock.advance(20s);  // keep-alive, answered
    ASSERT_TRUE(waitUntil([&] { return edge.received.size() == 2; }, 5s));
    EXPECT_EQ(edge.received[1], "\r\n\r\n");
    // The ping has reached the edge, but its answer may still be on the way. Draining the loop
    // lets it arrive before the size check and before the next tick, which would otherwise find
    // the first ping unanswered.
    drainLoop();
    EXPECT_EQ(client.data.size(), 1u);  // the answer is not passed up
    edge.answerKeepAlive = false;
    clock.advance(20s);  // answered earlier: a new keep-alive goes out, unanswered this time
    ASSERT_TRUE(waitUntil([&] { return edge.received.size() == 3; }, 5s));
    // An unanswered ping is not yet a loss; it is judged at the following tick.
    EXPECT_TRUE(client.closes.empty());
    clock.advance(20s);
    // There is no wait here: the tick inside advance() reports the close before it returns.
    ASSERT_FALSE(client.closes.empty());
    EXPECT_EQ(client.closes[0],
              (std::pair<int, std::string>{1001, "Ping timeout — no keepalive pong"}));
    EXPECT_FALSE(client.socket.connected());
}

TEST(WebSocketEdge, SleepSeenByTheBootClockClosesAsStale) {
    FakeClock clock;
    Edge edge;
    Client client(clock, edge.url());
    client.socket.connect();
    ASSERT_TRUE(waitUntil([&] { return client.opened == 1; }, 5s));
    clock.suspend(21s);  // the monotonic clock stood still; timers did not run
    // The gap is 21 s asleep plus 20 s awake, while the monotonic clock saw only the 20 s. No ping
    // was outstanding at this first tick, so the reason has to be the sleep and not a ping
    // timeout.
    clock.advance(20s);  // the next tick sees a 41 s gap
    ASSERT_EQ(client.closes.size(), 1u);
    EXPECT_EQ(client.closes[0], (std::pair<int, std::string>{
                                    1001, "Resumed from sleep — connection presumed stale"}));
}

TEST(WebSocketEdge, EdgeCloseAndRefusedConnectionAreReported) {
    FakeClock clock;
    Edge edge;
    Client client(clock, edge.url());
    client.socket.connect();
    ASSERT_TRUE(waitUntil([&] { return client.opened == 1; }, 5s));
    edge.peer->close(QWebSocketProtocol::CloseCodeNormal, "bye");
    ASSERT_TRUE(waitUntil([&] { return !client.closes.empty(); }, 5s));
    EXPECT_EQ(client.closes[0], (std::pair<int, std::string>{1000, "bye"}));

    // Saved first, because serverPort() returns 0 once the server has stopped listening.
    const std::string url = edge.url();
    edge.server.close();
    Client refused(clock, url);
    refused.socket.connect();
    ASSERT_TRUE(waitUntil([&] { return !refused.closes.empty(); }, 5s));
    // No close frame can come from a connection that never opened. The code reported, 500, lies
    // below the WebSocket close codes, which start at 1000.
    EXPECT_EQ(refused.closes[0].first, 500);
    refused.socket.disconnect();
    // After disconnect() a send has to throw, so the caller learns that the message was not
    // accepted.
    EXPECT_THROW(refused.socket.send("x"), TransportClosedError);
}

// Messages up to the TCP framer's limit arrive whole, in one frame or several; one byte more
// closes the connection with 1009 and nothing of it reaches the user agent.
TEST(WebSocketEdge, MessagesOverTheStreamLimitCloseWith1009) {
    const qint64 limit = static_cast<qint64>(SipStreamFramer::kMaxMessage);
    struct Case {
        const char* name;
        qint64 size;
        quint64 edgeFrameSize;  // the edge's outgoing frame size
        bool delivered;
    };
    // Size and framing are varied separately. The outcome has to follow the length of the whole
    // message, so the same size must give the same result in one frame or in many.
    for (const auto& c : {Case{"at the limit, one frame", limit, quint64(limit), true},
                          Case{"at the limit, in 64 KiB frames", limit, 64 * 1024, true},
                          Case{"one byte over, one frame", limit + 1, quint64(limit + 1), false},
                          Case{"one byte over, in 64 KiB frames", limit + 1, 64 * 1024, false}}) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Edge edge;
        Client client(clock, edge.url());
        client.socket.connect();
        ASSERT_TRUE(waitUntil([&] { return client.opened == 1; }, 5s));
        // Has to be set before sendTextMessage(), which cuts the message into frames of this size.
        edge.peer->setOutgoingFrameSize(c.edgeFrameSize);
        std::string message = "MESSAGE sip:a@b SIP/2.0\r\n\r\n";
        // Pads with "x" to the exact size. The text is plain ASCII, so its length in bytes is the
        // same after the conversion to QString and back to UTF-8.
        message.resize(static_cast<size_t>(c.size), 'x');
        edge.peer->sendTextMessage(QString::fromStdString(message));
        // Waits for either outcome, so a wrong one fails at the checks below and not as a timeout.
        ASSERT_TRUE(waitUntil([&] { return !client.data.empty() || !client.closes.empty(); }, 10s));
        if (c.delivered) {
            ASSERT_EQ(client.data.size(), 1u);
            EXPECT_EQ(client.data[0].size(), static_cast<size_t>(c.size));
            EXPECT_TRUE(client.closes.empty());
        } else {
            EXPECT_TRUE(client.data.empty());
            ASSERT_EQ(client.closes.size(), 1u);
            EXPECT_EQ(client.closes[0].first, 1009) << client.closes[0].second;
        }
    }
}

TEST(WebSocketEdge, EachLossIsReportedOnceAcrossReconnections) {
    struct Loss {
        const char* name;
        std::function<void(FakeClock&, Edge&)> cause;
        std::pair<int, std::string> expected;
    } losses[] = {
        {"edge closes",
         [](FakeClock&, Edge& e) { e.peer->close(QWebSocketProtocol::CloseCodeNormal, "bye"); },
         {1000, "bye"}},
        {"keep-alive unanswered",
         [](FakeClock& c, Edge& e) {
             e.answerKeepAlive = false;
             c.advance(40s);  // one keep-alive out, none back by the next tick
             e.answerKeepAlive = true;
         },
         {1001, "Ping timeout — no keepalive pong"}},
    };
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.name);
        FakeClock clock;
        Edge edge;
        Client client(clock, edge.url());
        client.socket.connect();
        // The client can be open before the edge has handled newConnection. Waiting for both sides
        // makes sure that peer is set before cause() uses it.
        ASSERT_TRUE(waitUntil([&] { return client.opened == 1 && edge.connections == 1; }, 5s));

        loss.cause(clock, edge);
        ASSERT_TRUE(waitUntil([&] { return !client.closes.empty(); }, 5s));
        // Comparing the whole list checks the count too: one loss, one entry.
        EXPECT_EQ(client.closes, (std::vector<std::pair<int, std::string>>{loss.expected}));

        // Connecting again starts a new connection; the old one's end was reported already.
        client.socket.connect();
        // Checked straight after connect(), to catch a report made inside the call, and again once
        // the new connection is up, to catch a late one.
        EXPECT_EQ(client.closes.size(), 1u);
        ASSERT_TRUE(waitUntil([&] { return client.opened == 2 && edge.connections == 2; }, 5s));
        EXPECT_EQ(client.closes.size(), 1u);
        EXPECT_TRUE(client.socket.connected());

        // A second loss is a new one, and is reported; disconnecting afterwards adds nothing.
        edge.peer->close(QWebSocketProtocol::CloseCodeNormal, "bye");
        ASSERT_TRUE(waitUntil([&] { return client.closes.size() == 2; }, 5s));
        EXPECT_EQ(client.closes[1], (std::pair<int, std::string>{1000, "bye"}));
        client.socket.disconnect();
        drainLoop();
        EXPECT_EQ(client.closes.size(), 2u);
        EXPECT_EQ(client.opened, 2);
        EXPECT_THROW(client.socket.send("x"), TransportClosedError);
    }
}

// Builds a complete request with the two-byte body "hi", which Content-Length has to match. The
// branch is also used as the Call-ID, so a new branch gives both a new transaction and a new call.
std::string edgeRequest(const std::string& method, const std::string& user,
                        const std::string& branch) {
    return method + " sip:" + user +
           "@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/WS edge.invalid;branch=" + branch +
           "\r\nMax-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=b\r\nTo: <sip:" + user +
           "@127.0.0.1>\r\nCall-ID: " + branch + "\r\nCSeq: 1 " + method +
           "\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi";
}

TEST(WebSocketEdge, UserAgentAnswersOptionsAndMessageOverTheConnection) {
    FakeClock clock;
    Edge edge;
    test::FakeCalls calls;
    Settings s;
    s.sockets = {std::make_shared<SIPUAWebSocket>(clock, edge.url())};
    s.uri_text = "alice@127.0.0.1";
    s.password = "pw";
    s.transport_type = TransportType::WS;
    // Without registration the user agent sends no REGISTER, and time never advances far enough
    // for a keep-alive, so what the edge receives are the answers.
    s.register_ = false;
    UA ua(clock, s, calls);
    ua.start();
    ASSERT_TRUE(waitUntil([&] { return ua.isConnected(); }, 5s));
    // Sends one request and returns the message that came back. If nothing arrives within 10 s it
    // returns an empty string, which then fails the caller's comparison.
    auto exchange = [&](const std::string& text) {
        const auto before = edge.received.size();
        edge.peer->sendTextMessage(QString::fromStdString(text));
        waitUntil(
            [&] {
                clock.advance(0us);  // the send queue's loop turn
                return edge.received.size() > before;
            },
            10s);
        return edge.received.size() > before ? edge.received.back() : std::string();
    };
    const std::string options = exchange(edgeRequest("OPTIONS", "alice", "z9hG4bKo1"));
    EXPECT_EQ(test::firstLine(options), "SIP/2.0 200 OK");
    EXPECT_EQ(test::headerOf(options, "Allow"),
              "INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY");
    EXPECT_EQ(test::headerOf(options, "Accept"), "application/sdp, application/dtmf-relay");
    // No handler for EventNewMessage is set yet, so the MESSAGE is refused. This has to run before
    // ua.on() below.
    EXPECT_EQ(test::firstLine(exchange(edgeRequest("MESSAGE", "alice", "z9hG4bKm1"))),
              "SIP/2.0 405 Method Not Allowed");
    std::vector<std::string> bodies;
    ua.on<EventNewMessage>(
        [&](const EventNewMessage& e) { bodies.push_back(std::string(e.request->body())); });
    // The new branch makes this a separate request; with the first one it would look like a
    // retransmission of the refused MESSAGE.
    EXPECT_EQ(test::firstLine(exchange(edgeRequest("MESSAGE", "alice", "z9hG4bKm2"))),
              "SIP/2.0 200 OK");
    EXPECT_EQ(bodies, std::vector<std::string>{"hi"});
}

}  // namespace
}  // namespace vennari::sip
