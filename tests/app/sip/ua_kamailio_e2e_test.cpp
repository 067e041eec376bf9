// The user agent against a real kamailio registrar (scripts/world/kamailio, loopback): digest
// registration, refresh before expiry, 423, wrong password, unregister and "unregister all",
// over TCP and over secure WebSocket, and recovery after the registrar restarts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/sip/registrator.h"
#include "app/sip/transports/tcp_socket.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/peers/world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/timer_watch_clock.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::waitUntil;

// kamailio with this process's ports; each start may add settings of its own.
struct World : Peer {
    World() : Peer("kamailio") {}
    // The environment is rebuilt on each call, so extra settings last for one command only. A
    // restart has to pass its KAMAILIO_ values again.
    bool run(const QString& command, const QStringList& extra = {}) {
        env = QStringList{"KAMAILIO_TCP_PORT=" + QString::number(tcp),
                          "KAMAILIO_WS_PORT=" + QString::number(ws),
                          "KAMAILIO_WSS_PORT=" + QString::number(wss)} +
              extra;
        return Peer::run(QStringList{command});
    }
    // The other two ports are derived from this one, so it has to be declared before them, and the
    // two ports after the base belong to this world as well.
    int tcp = vennari::test::e2ePort(vennari::test::e2e_port::kKamailioUa);
    int ws = tcp + 1;
    int wss = tcp + 2;
};

// Each test starts kamailio, builds a user agent around a socket and starts it. The handlers turn
// events into strings such as "registered 200", and the tests wait until count() reaches the
// number they expect.
class KamailioE2E : public ::testing::Test {
protected:
    void startWorld(const QStringList& env = {"KAMAILIO_MAX_EXPIRES=12"}) {
        // A failed ASSERT leaves only this function. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops too.
        ASSERT_TRUE(world.run("start", env)) << world.output;
    }
    void TearDown() override {
        // The user agent goes first, while the registrar still runs. Its handlers write to events,
        // which is declared after ua and would be destroyed before it if ua were left to the
        // destructor.
        ua.reset();
        if (HasFailure())  // which of our requests reached the proxy, and when
            std::cerr << world.tail("kamailio.log");
        world.run("stop");
        QDir(world.dir).removeRecursively();
    }

    // Builds the user agent and attaches the handlers but does not start it, so a test can still
    // prepare state before any traffic.
    void makeUA(std::shared_ptr<SIPUASocketInterface> socket,
                const std::string& password = "alicepw") {
        Settings s;
        s.sockets = {std::move(socket)};
        s.uri_text = "alice@127.0.0.1";
        s.password = password;
        s.transport_type = TransportType::TCP;
        ua = std::make_unique<UA>(clock, s, calls);
        ua->on<EventRegistered>([this](const EventRegistered& e) {
            events.push_back("registered " + std::to_string(e.cause.status_code));
        });
        ua->on<EventUnregister>([this](const EventUnregister& e) {
            events.push_back("unregister " + std::to_string(e.cause.status_code));
        });
        ua->on<EventRegistrationFailed>([this](const EventRegistrationFailed& e) {
            events.push_back("failed " + std::to_string(e.cause.status_code));
        });
        ua->on<EventSocketDisconnected>(
            [this](const EventSocketDisconnected&) { events.push_back("disconnected"); });
    }
    std::shared_ptr<SIPUATcpSocket> tcpSocket() {
        return std::make_shared<SIPUATcpSocket>(clock, std::string("127.0.0.1"),
                                                std::to_string(world.tcp));
    }
    // Counts since the start of the test, not since the last check, which is why a second
    // registration is awaited as 2.
    int count(const std::string& what) const {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }

    World world;
    vennari::test::TimerWatchClock clock;
    FakeCalls calls;
    std::unique_ptr<UA> ua;
    std::vector<std::string> events;
};

TEST_F(KamailioE2E, TcpRegisterWithDigestRefreshAndUnregister) {
    ASSERT_NO_FATAL_FAILURE(startWorld());
    makeUA(tcpSocket());
    ua->start();
    ASSERT_TRUE(waitUntil([&] { return count("registered 200") == 1; }, 5s)) << events.size();
    EXPECT_TRUE(ua->configuration().ha1);  // the 401 was answered with digest credentials
    // The first REGISTER drew the 401 and the second carried the credentials.
    EXPECT_EQ(ua->registrator().cseq(), 2);

    // kamailio grants at most 12 s: the refresh leaves 5 s before, about 7 s after the 200.
    QElapsedTimer elapsed;
    elapsed.start();
    // A third CSeq means that the refresh has been sent. It may be challenged in turn and use a
    // fourth, hence "at least".
    ASSERT_TRUE(waitUntil([&] { return ua->registrator().cseq() >= 3; }, 10s));
    // The timer starts a little after the 200 arrived, so the expected 7 s is checked with one
    // second to spare.
    EXPECT_GE(elapsed.elapsed(), 6000);
    ASSERT_TRUE(waitUntil([&] { return !ua->registrator().registering(); }, 5s));
    EXPECT_TRUE(ua->isRegistered());
    EXPECT_EQ(count("failed 401"), 0);

    ua->unregister();
    ASSERT_TRUE(waitUntil([&] { return count("unregister 200") == 1; }, 5s));
    ua->register_();
    ASSERT_TRUE(waitUntil([&] { return count("registered 200") == 2; }, 5s));
    // Empty until the callback runs, which keeps "not called yet" apart from a reported failure.
    std::optional<bool> all;
    ua->unregisterAll([&](bool ok) { all = ok; });
    ASSERT_TRUE(waitUntil([&] { return all.has_value(); }, 6s));
    EXPECT_TRUE(*all);
    EXPECT_FALSE(ua->isRegistered());
}

TEST_F(KamailioE2E, WrongPasswordStopsAfterTheSecondChallenge) {
    ASSERT_NO_FATAL_FAILURE(startWorld());
    makeUA(tcpSocket(), "wrong");
    ua->start();
    ASSERT_TRUE(waitUntil([&] { return count("failed 401") == 1; }, 5s));
    EXPECT_EQ(ua->registrator().cseq(), 2);
    ASSERT_TRUE(vennari::test::quietFor(clock, 1s));
    // Unchanged after a quiet second: the second 401 led to no third REGISTER.
    EXPECT_EQ(ua->registrator().cseq(), 2);
    EXPECT_FALSE(ua->isRegistered());
}

TEST_F(KamailioE2E, IntervalTooBriefIsRetriedWithMinExpires) {
    ASSERT_NO_FATAL_FAILURE(
        startWorld({"KAMAILIO_MIN_EXPIRES=400", "KAMAILIO_MIN_EXPIRES_MODE=1"}));
    makeUA(tcpSocket());
    ua->start();
    ASSERT_TRUE(waitUntil([&] { return count("registered 200") == 1; }, 5s));
    // The minimum of 400 is above the interval first asked for, so the registrar refuses it with a
    // 423. The registrator takes over the value from Min-Expires and keeps it.
    EXPECT_EQ(ua->registrator().expires, 400);
}

TEST_F(KamailioE2E, SecureWebSocketRegisterAndUnregister) {
    ASSERT_NO_FATAL_FAILURE(startWorld());
    WebSocketSettings settings;
    // The certificate in the world's directory is named as the authority, so that the TLS check
    // can accept this local server.
    settings.caCertificateFiles = {(world.dir + "/cert.pem").toStdString()};
    auto socket = std::make_shared<SIPUAWebSocket>(
        clock, "wss://127.0.0.1:" + std::to_string(world.wss) + "/ws", settings);
    EXPECT_EQ(socket->via_transport(), "WSS");
    makeUA(socket);
    ua->start();
    ASSERT_TRUE(waitUntil([&] { return count("registered 200") == 1; }, 8s));
    ua->unregister();
    ASSERT_TRUE(waitUntil([&] { return count("unregister 200") == 1; }, 5s));
}

TEST_F(KamailioE2E, RegistrarRestartDuringACallReconnectsAndRegistersAgain) {
    // With an hour granted, no regular refresh falls within the test, so a REGISTER seen after the
    // restart comes from the recovery. With 12 s it could be either.
    ASSERT_NO_FATAL_FAILURE(startWorld({"KAMAILIO_MAX_EXPIRES=3600"}));
    makeUA(tcpSocket());
    ua->start();
    ASSERT_TRUE(waitUntil([&] { return count("registered 200") == 1; }, 5s));
    // Has to be set before the registrar stops, since the loss is handled differently while a call
    // is up.
    calls.active = true;  // the transport then recovers by itself
    ASSERT_TRUE(world.run("stop"));
    ASSERT_TRUE(waitUntil([&] { return ua->transport()->isReconnectingForCall(); }, 5s));
    EXPECT_EQ(count("disconnected"), 0);  // not reported while a call is up
    // A failed attempt with the back-off: its failure schedules the next one.
    ASSERT_TRUE(waitUntil([&] { return ua->transport()->recoveryAttempts() >= 2; }, 20s));
    ASSERT_TRUE(world.run("start", {"KAMAILIO_MAX_EXPIRES=3600"})) << world.output;
    // Still registered as far as the user agent knows (the loss was not reported), so the new
    // REGISTER's 200 raises no second event: watch the registrator instead.
    const auto cseq = ua->registrator().cseq();
    // The restarted registrar challenges the first new REGISTER, so a completed registration takes
    // two more CSeq numbers. Waiting for registering() to end makes sure that the second one has
    // been answered.
    ASSERT_TRUE(waitUntil(
        [&] { return ua->registrator().cseq() >= cseq + 2 && !ua->registrator().registering(); },
        25s))
        << ua->transport()->recoveryAttempts();
    EXPECT_TRUE(ua->isRegistered());
    EXPECT_TRUE(ua->registrator().refreshScheduled());
    EXPECT_EQ(count("failed 401"), 0);
    EXPECT_TRUE(ua->isConnected());
    // A successful recovery sets the count back to zero.
    EXPECT_EQ(ua->transport()->recoveryAttempts(), 0);
}

}  // namespace
}  // namespace vennari::sip::test
