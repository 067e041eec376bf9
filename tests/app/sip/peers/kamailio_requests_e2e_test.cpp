// Our user agent registered at a real kamailio (scripts/world/kamailio) and reached by a sipp
// caller through it: OPTIONS answered 200 with Allow and Accept, MESSAGE 405 without a listener
// and 200 with one, over WebSocket and secure WebSocket; and a registrar restart without a call,
// which is reported to the call layer instead of being mended by the transport.
#include <gtest/gtest.h>
#include <memory>
#include <utility>

#include "app/sip/registrator.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/transports/tcp_socket.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/peers/world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/timer_watch_clock.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::waitUntil;

class KamailioRequests : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kamailio.start()) << kamailio.output; }
    void TearDown() override {
        ua.reset();
        if (HasFailure())
            std::cerr << kamailio.file("kamailio.log").substr(0, 20000) << "\n"
                      << sipp.diagnostics() << "\n";
    }

    void registerAlice(std::shared_ptr<SIPUASocketInterface> socket, TransportType type) {
        Settings s;
        s.sockets = {std::move(socket)};
        s.uri_text = "alice@127.0.0.1";
        s.password = "alicepw";
        s.transport_type = type;
        ua = std::make_unique<UA>(clock, s, calls);
        ua->on<EventRegistered>([this](const EventRegistered&) { ++registered; });
        ua->on<EventUnregister>([this](const EventUnregister&) { ++unregistered; });
        ua->on<EventSocketDisconnected>([this](const EventSocketDisconnected& e) {
            ++disconnects;
            lastDisconnect = e.cause;
        });
        ua->start();
        ASSERT_TRUE(waitUntil([&] { return registered == 1; }, 8s))
            << kamailio.file("kamailio.log");
    }
    std::shared_ptr<SIPUAWebSocket> webSocket(bool secure) {
        WebSocketSettings settings;
        if (secure)
            settings.caCertificateFiles = {(kamailio.dir + "/cert.pem").toStdString()};
        const int port = secure ? wss : ws;
        return std::make_shared<SIPUAWebSocket>(
            clock,
            std::string(secure ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port) + "/ws",
            settings);
    }
    // Runs one sipp caller scenario against kamailio's TCP port to its end.
    int call(const QString& scenario) {
        if (!sipp.start(scenario))
            return -2;
        if (!waitUntil([&] { return sipp.ended(); }, 15s))
            return -1;
        return sipp.result();
    }

    int tcp = basePort(1), ws = basePort(2), wss = basePort(3);
    Peer kamailio{
        "kamailio",
        {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(ws),
         "KAMAILIO_WSS_PORT=" + QString::number(wss)}};
    Sipp sipp{basePort(4), "127.0.0.1:" + QString::number(tcp)};
    vennari::test::TimerWatchClock clock;
    FakeCalls calls;
    std::unique_ptr<UA> ua;
    int registered = 0, unregistered = 0, disconnects = 0;
    ErrorCause lastDisconnect;
};

TEST_F(KamailioRequests, OptionsAndMessageReachOurWebSocketContact) {
    ASSERT_NO_FATAL_FAILURE(registerAlice(webSocket(false), TransportType::WS));
    EXPECT_EQ(call("options_message_to_alice.xml"), 0) << sipp.diagnostics();

    std::vector<std::string> messages;
    ua->on<EventNewMessage>([&](const EventNewMessage& e) {
        EXPECT_EQ(e.originator, Originator::remote);
        messages.push_back(std::string(e.request->body()));
    });
    EXPECT_EQ(call("message_to_alice.xml"), 0) << sipp.diagnostics();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages.front().find("hello alice"), std::string::npos);
    EXPECT_EQ(ua->applicantCount(), 0u);  // the handler closed after answering
}

TEST_F(KamailioRequests, OptionsAndMessageOverSecureWebSocket) {
    ASSERT_NO_FATAL_FAILURE(registerAlice(webSocket(true), TransportType::WS));
    EXPECT_EQ(call("options_message_to_alice.xml"), 0) << sipp.diagnostics();
}

TEST_F(KamailioRequests, RegistrarRestartWithoutACallIsReportedAndLeftToTheCallLayer) {
    registerAlice(
        std::make_shared<SIPUATcpSocket>(clock, std::string("127.0.0.1"), std::to_string(tcp)),
        TransportType::TCP);
    ASSERT_TRUE(kamailio.stop());
    ASSERT_TRUE(waitUntil([&] { return disconnects == 1; }, 5s));
    EXPECT_EQ(lastDisconnect.status_code, 500);
    EXPECT_FALSE(ua->isConnected());
    EXPECT_FALSE(ua->isRegistered());
    EXPECT_EQ(ua->status, UAStatus::notReady);
    // No call: the transport does not reconnect by itself, now or on a timer of the first
    // back-off's reach.
    ASSERT_TRUE(vennari::test::quietFor(clock, 2500ms));
    EXPECT_FALSE(ua->transport()->isReconnectingForCall());
    EXPECT_EQ(ua->transport()->recoveryAttempts(), 0);
    EXPECT_EQ(disconnects, 1);

    // The call layer decides to connect again: the user agent registers anew.
    ASSERT_TRUE(kamailio.start()) << kamailio.output;
    ua->transport()->connect();
    ASSERT_TRUE(waitUntil([&] { return registered == 2; }, 8s));
    EXPECT_TRUE(ua->isRegistered());
    EXPECT_TRUE(ua->isConnected());
    EXPECT_EQ(disconnects, 1);  // connecting again does not report the old loss a second time
}

}  // namespace
}  // namespace vennari::sip::test
