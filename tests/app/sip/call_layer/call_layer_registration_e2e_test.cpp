// Registration supervision of the call layer against real registrars on loopback, in virtual
// time: kamailio over secure WebSocket with digest users (a primary and a backup edge, each its
// own instance with its own test certificate), and sipp registrars that refuse with 403 or never
// answer. The network traffic is real; the fake clock moves only as the test drives it, so the
// back-off schedule, the 20 s fail-over, the 300 s recovery and the wake are checked exactly.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <set>
#include <utility>

#include "app/core/state/run_detached.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/call_layer/registration_manager.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "platform/device_info/device_info.h"
#include "tests/app/sip/call_layer/call_layer_world.h"
#include "tests/app/sip/peers/world.h"
#include "tests/support/await_events.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;

class CallLayerRegistration : public ::testing::Test {
protected:
    void SetUp() override { rig = std::make_unique<CallLayerRig>(clock); }
    void TearDown() override { rig.reset(); }

    // Handles the real traffic while the fake clock moves by `step` per round; true once
    // `condition` holds (false after `fakeLimit` of virtual or 60 s of real time). While a real
    // connection attempt is under way the clock stands still (up to 10 s of real time), so a
    // loaded machine's slow TLS handshake is not cut off by the connect watchdog's virtual 5 s;
    // and so it does while a REGISTER awaits an answering registrar's answer (AwaitedAnswers).
    bool drive(const std::function<bool()>& condition, Microseconds fakeLimit,
               Microseconds step = 20ms) {
        QDeadlineTimer deadline(60000);
        const auto end = clock.monotonic() + fakeLimit;
        while (!condition()) {
            if (deadline.hasExpired() || clock.monotonic() >= end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            clock.advance(step);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            for (QDeadlineTimer attempt(10000);
                 rig->recorder.transportConnecting() && !attempt.hasExpired() && !condition();)
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            if (registrarAnswers)
                answers.await(*rig->manager, condition);
            if (!condition())
                vennari::test::awaitEvents(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Reads the network, until the condition holds or the real deadline passes, with the clock
    // standing still but for the write steps of a request that awaits its answer (AwaitedAnswers).
    bool awaitNetwork(const std::function<bool()>& condition, int realMs) {
        for (QDeadlineTimer deadline(realMs); !condition() && !deadline.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
            answers.await(*rig->manager, condition);
        }
        return condition();
    }
    void start(CallManagerConfig config) {
        vennari::runDetached([](CallManager* m, CallManagerConfig c) -> QCoro::Task<> {
            co_await m->startWithConfig(std::move(c));
        }(rig->manager.get(), std::move(config)));
        // The start hands the registration manager's own start to a zero-delay timer, which a
        // real clock fires before any answer from the network; the fake clock fires it only
        // when moved, and drive() reads the network first, so a fast failure (a refused TLS
        // handshake under load) could come before the manager listened.
        clock.advance(0us);
    }
    CallManagerConfig wss(int port, const std::string& password = "alicepw") const {
        CallManagerConfig c;
        c.endpoint = "wss://127.0.0.1:" + std::to_string(port) + "/ws";
        c.authUser = "alice";
        c.password = password;
        c.transportSchema = "wss";
        c.version = "1.0.0";
        return c;
    }
    CallManagerConfig tcp(int port) const {
        CallManagerConfig c;
        c.endpoint = "wss://127.0.0.1:" + std::to_string(port) + "/ws";
        c.authUser = "alice";
        c.password = "alicepw";
        c.transportSchema = "tcp";
        c.transportType = TransportType::TCP;
        c.host = "127.0.0.1";
        c.port = std::to_string(port);
        c.version = "1.0.0";
        return c;
    }
    void trust(const Peer& kamailio, const std::string& defaultEndpoint) {
        auto s = rig->manager->settings();
        s.caCertificateFiles = {(kamailio.dir + "/cert.pem").toStdString()};
        s.defaultEndpoint = defaultEndpoint;
        rig->manager->setSettings(s);
    }
    // A secure WebSocket start at `port` whose TLS fails: no fast retries, the application
    // told once with the certificate message, then only the 300 s recovery tries again.
    void expectOnlyRecoveryAttempts(int port) {
        auto s = rig->manager->settings();
        s.defaultEndpoint = "wss://127.0.0.1:" + std::to_string(port) + "/ws";
        rig->manager->setSettings(s);
        start(wss(port));
        auto& policy = rig->manager->registrationManager();
        ASSERT_TRUE(drive([&] { return policy.recoveryScheduled(); }, 10s));
        EXPECT_EQ(policy.retryCount(), RegistrationManager::kMaxRetries);
        ASSERT_EQ(rig->app.size(), 1u);
        EXPECT_EQ(rig->app[0],
                  "failed: Unable to verify the calling service certificate.\nCheck your network "
                  "security settings or contact support.");
        const int attempts = connecting();
        drive([] { return false; }, 290s, 500ms);
        EXPECT_EQ(connecting(), attempts) << "a fast retry ran";
        ASSERT_TRUE(drive([&] { return connecting() > attempts; }, 15s, 100ms));
        EXPECT_EQ(registered(), 0);
    }
    int registered() const { return rig->recorder.count("RegistrationStateEnum.REGISTERED"); }
    int failed() const { return rig->recorder.count("RegistrationStateEnum.REGISTRATION_FAILED"); }
    int connecting() const { return rig->recorder.count("TransportStateEnum.CONNECTING"); }

    static QStringList kamailioEnv(int first) {
        return {"KAMAILIO_TCP_PORT=" + QString::number(basePort(first)),
                "KAMAILIO_WS_PORT=" + QString::number(basePort(first + 1)),
                "KAMAILIO_WSS_PORT=" + QString::number(basePort(first + 2))};
    }
    FakeClock clock;
    AwaitedAnswers answers{clock};
    // False for a registrar that leaves REGISTERs unanswered: then the clock runs on.
    bool registrarAnswers = true;
    std::unique_ptr<CallLayerRig> rig;
};

// The primary edge over wss with the account's digest credentials; the application hears that
// the account is online and registered.
TEST_F(CallLayerRegistration, RegistersWithThePrimaryOverSecureWebSocket) {
    Peer primary{"kamailio", kamailioEnv(1)};
    ASSERT_TRUE(primary.start()) << primary.output;
    const auto edge = wss(basePort(3));
    trust(primary, "wss://127.0.0.1:" + std::to_string(basePort(12)) + "/ws");
    start(edge);
    ASSERT_TRUE(drive([&] { return registered() == 1; }, 10s));
    EXPECT_TRUE(rig->manager->uaRegistered());
    EXPECT_EQ(rig->manager->endpoint(), edge.endpoint);
    EXPECT_FALSE(rig->manager->isRegistering());
    EXPECT_EQ(rig->app, (std::vector<std::string>{"online", "restored"}));
    EXPECT_FALSE(rig->manager->registrationManager().failOverScheduled());
    // The requests name this build, as the package describes it, not a placeholder.
    const auto package = platform::packageInfo();
    EXPECT_NE(package.version, "0.0.0");
    EXPECT_FALSE(package.buildNumber.empty());
    EXPECT_EQ(rig->manager->ua()->userAgent(),
              "Vennari " + package.version + "(" + package.buildNumber + ") LumoraWebRTC");
}

// The primary edge is down: the first retry goes to the default (backup) edge and registers
// there; the application is not told of a failure, since the account never was registered.
TEST_F(CallLayerRegistration, FailsOverToTheBackupEdgeWhenThePrimaryIsDown) {
    Peer backup{"kamailio", kamailioEnv(9)};
    ASSERT_TRUE(backup.start()) << backup.output;
    const std::string backupEdge = "wss://127.0.0.1:" + std::to_string(basePort(11)) + "/ws";
    trust(backup, backupEdge);
    // Nobody listens on the primary's port.
    start(wss(basePort(3)));
    ASSERT_TRUE(drive([&] { return registered() == 1; }, 60s)) << rig->manager->endpoint();
    EXPECT_EQ(rig->manager->endpoint(), backupEdge);
    EXPECT_GE(rig->recorder.count("TransportStateEnum.DISCONNECTED"), 1);
    EXPECT_EQ(rig->app, (std::vector<std::string>{"online", "restored"}));
}

// Every REGISTER refused with 403: attempt 0 at once, then waits of ceil(b/2 + r*b/2) seconds for
// b = 2, 4, 8, 16, 30, ..., each within [b/2, b] and with its own jitter; after twelve attempts
// only the 300 s recovery tries again.
TEST_F(CallLayerRegistration, ForbiddenIsRetriedWithJitteredBackOffThenEvery300Seconds) {
    Sipp registrar(basePort(13));
    registrar.env << "SIPP_TIMEOUT=200";
    ASSERT_TRUE(registrar.start("register_forbidden.xml", {"-m", "40"})) << registrar.output;
    auto& policy = rig->manager->registrationManager();
    std::vector<RegistrationManager::Wait> waits;
    start(tcp(basePort(13)));
    const auto firstFailure = [&] { return failed() == 1; };
    ASSERT_TRUE(drive(firstFailure, 5s) || awaitNetwork(firstFailure, 15000))
        << registrar.diagnostics();
    // Follow the schedule until the recovery phase.
    for (int round = 0; round < 40 && policy.retryCount() < RegistrationManager::kMaxRetries;
         ++round) {
        ASSERT_TRUE(drive([&] { return policy.retryScheduled(); }, 5s))
            << "no retry scheduled after attempt " << policy.retryCount();
        waits.push_back(*policy.lastWait());
        // The retry was scheduled by the failure it follows, in the same turn.
        const auto scheduledAt =
            rig->recorder.times("RegistrationStateEnum.REGISTRATION_FAILED").back();
        const int before = connecting();
        ASSERT_TRUE(drive([&] { return connecting() > before; }, 40s, 50ms));
        const auto waited =
            rig->recorder.times("TransportStateEnum.CONNECTING").back() - scheduledAt;
        EXPECT_GE(waited, std::chrono::seconds(waits.back().seconds));
        EXPECT_LE(waited, std::chrono::seconds(waits.back().seconds) + 200ms);
        // The registrar's answer needs no timer: wait for it in real time, so a loaded machine
        // cannot run the fake clock past the round before the answer is read.
        const int failures = failed();
        awaitNetwork([&] { return failed() > failures; }, 15000);
    }
    ASSERT_GE(waits.size(), 5u);
    int atThirty = 0;
    std::set<int> jitters;
    for (const auto& w : waits) {
        EXPECT_GE(w.seconds, (w.base + 1) / 2) << "base " << w.base;
        EXPECT_LE(w.seconds, w.base) << "base " << w.base;
        EXPECT_GE(w.jitter, 0.0);
        EXPECT_LT(w.jitter, w.base / 2.0);
        if (w.base == 30) {
            ++atThirty;
            jitters.insert(static_cast<int>(w.jitter * 1000));
        }
    }
    EXPECT_EQ(waits.front().base, 2);
    EXPECT_GT(atThirty, 2);
    EXPECT_GT(jitters.size(), 1u) << "every wait at the 30 s base had the same jitter";
    EXPECT_EQ(policy.retryCount(), RegistrationManager::kMaxRetries);
    ASSERT_TRUE(drive([&] { return policy.recoveryScheduled(); }, 40s));
    EXPECT_EQ(rig->app, std::vector<std::string>{}) << "never registered: no failure to report";

    // The recovery phase: nothing for 300 s, then one attempt.
    const int before = connecting();
    const auto recoveryFrom = clock.monotonic();
    ASSERT_TRUE(drive([&] { return connecting() > before; }, 310s, 500ms));
    EXPECT_GE(clock.monotonic() - recoveryFrom, 250s);
}

// A registrar that never answers: the 20 s fail-over check starts the next attempt, and the
// attempts after it wait by the back-off schedule on top of it.
TEST_F(CallLayerRegistration, UnansweredRegistrationFailsOverAfter20SecondsAndBacksOff) {
    Sipp registrar(basePort(13), {});
    registrar.env << "SIPP_TIMEOUT=200";
    registrarAnswers = false;
    ASSERT_TRUE(registrar.start("register_unanswered.xml", {"-m", "10"})) << registrar.output;
    start(tcp(basePort(13)));
    ASSERT_TRUE(drive([&] { return connecting() == 1; }, 5s)) << registrar.diagnostics();
    std::vector<MonotonicTime> attempts{
        rig->recorder.times("TransportStateEnum.CONNECTING").back()};
    auto& policy = rig->manager->registrationManager();
    for (int i = 0; i < 2; ++i) {
        const int before = connecting();
        ASSERT_TRUE(drive([&] { return connecting() > before; }, 60s, 50ms)) << "attempt " << i + 2;
        attempts.push_back(rig->recorder.times("TransportStateEnum.CONNECTING").back());
    }
    // 20 s, then 20 s + 1..2 s.
    auto gap = [&](int i) { return attempts[i + 1] - attempts[i]; };
    EXPECT_GE(gap(0), 20s - 100ms);
    EXPECT_LE(gap(0), 20s + 500ms);
    EXPECT_GE(gap(1), 21s - 100ms);
    EXPECT_LE(gap(1), 22s + 500ms);
    EXPECT_EQ(registered(), 0);
    EXPECT_LE(policy.retryCount(), 3);
}

// The edge's certificate is not trusted: the transport's handshake failure skips the fast
// retries, the application is told once with the certificate message, and only the 300 s
// recovery tries again.
TEST_F(CallLayerRegistration, UntrustedCertificateSkipsTheFastRetries) {
    Peer primary{"kamailio", kamailioEnv(1)};
    ASSERT_TRUE(primary.start()) << primary.output;
    expectOnlyRecoveryAttempts(basePort(3));  // no trust anchor for the test certificate
}

// A TLS handshake that fails for another reason (the edge's port answers in plain text, no TLS
// at all) is treated as the untrusted certificate is.
TEST_F(CallLayerRegistration, FailedHandshakeSkipsTheFastRetries) {
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, quint16(basePort(14))));
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (auto* socket = plain.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    expectOnlyRecoveryAttempts(basePort(14));
}

// The registrar restarts between calls: the first attempt finds it not listening yet, and the
// next one follows the back-off (2 s) rather than the 20 s registration time-out, so the
// account is registered again within 3 s of its return. A call asked for meanwhile waits for the
// restored registration, and one asked for while nothing answers says it could not be placed.
TEST_F(CallLayerRegistration, RegistrarRestartBetweenCallsRegistersAgainWithinThreeSeconds) {
    Peer primary{"kamailio", kamailioEnv(1)};
    ASSERT_TRUE(primary.start()) << primary.output;
    const auto edge = wss(basePort(3));
    trust(primary, edge.endpoint);
    start(edge);
    ASSERT_TRUE(drive([&] { return registered() == 1; }, 10s));
    drive([] { return false; }, 3s);  // past the start spacing
    auto& policy = rig->manager->registrationManager();

    ASSERT_TRUE(primary.stop());
    const int disconnections = rig->recorder.count("TransportStateEnum.DISCONNECTED");
    // The loss, then the immediate attempt that finds nobody listening.
    ASSERT_TRUE(drive(
        [&] {
            return rig->recorder.count("TransportStateEnum.DISCONNECTED") >= disconnections + 2;
        },
        5s));
    EXPECT_TRUE(policy.retryScheduled()) << "nothing would try again before the 20 s time-out";
    // A call asked for now waits for the registration being restored.
    std::optional<bool> ready;
    vennari::runDetached([](CallManager* m, std::optional<bool>* out) -> QCoro::Task<> {
        *out = co_await m->retryRegisterBeforeCall();
    }(rig->manager.get(), &ready));
    drive([] { return false; }, 500ms);
    EXPECT_FALSE(ready.has_value()) << "the call did not wait for the registration";
    ASSERT_TRUE(primary.start()) << primary.output;
    const auto back = clock.monotonic();
    ASSERT_TRUE(drive([&] { return registered() == 2; }, 10s));
    EXPECT_LE(clock.monotonic() - back, 3s);
    ASSERT_TRUE(drive([&] { return ready.has_value(); }, 1s));
    EXPECT_TRUE(*ready) << "the waiting call was not let through";

    // The registrar stays away: the wait is bounded and answers that the call cannot go out.
    drive([] { return false; }, 3s);
    ASSERT_TRUE(primary.stop());
    ASSERT_TRUE(drive([&] { return !rig->manager->uaRegistered(); }, 5s));
    ready.reset();
    vennari::runDetached([](CallManager* m, std::optional<bool>* out) -> QCoro::Task<> {
        *out = co_await m->retryRegisterBeforeCall();
    }(rig->manager.get(), &ready));
    const auto asked = clock.monotonic();
    ASSERT_TRUE(drive([&] { return ready.has_value(); }, 15s));
    EXPECT_FALSE(*ready);
    EXPECT_LE(clock.monotonic() - asked,
              std::chrono::milliseconds(CallManager::kRestoreWaitMs) + 100ms);
}

// A wake from sleep forces a fresh registration (the old binding is removed first); a sleep
// pauses the retries meanwhile.
TEST_F(CallLayerRegistration, WakeFromSleepForcesARegistration) {
    Peer primary{"kamailio", kamailioEnv(1)};
    ASSERT_TRUE(primary.start()) << primary.output;
    const auto edge = wss(basePort(3));
    trust(primary, edge.endpoint);
    start(edge);
    ASSERT_TRUE(drive([&] { return registered() == 1; }, 10s));
    auto& policy = rig->manager->registrationManager();
    drive([] { return false; }, 3s);  // past the start spacing
    rig->tracker.set(DesktopLifecycleState::sleep);
    EXPECT_TRUE(policy.pauseRegistrationAttempts());
    drive([] { return false; }, 2s);
    EXPECT_EQ(registered(), 1);
    rig->tracker.set(DesktopLifecycleState::active);
    EXPECT_FALSE(policy.pauseRegistrationAttempts());
    EXPECT_TRUE(policy.isRecoveringFromSleep());
    ASSERT_TRUE(policy.sleepRecoveryResult().has_value());
    auto recovery = *policy.sleepRecoveryResult();
    ASSERT_TRUE(drive([&] { return registered() == 2; }, 15s));
    EXPECT_FALSE(policy.isRecoveringFromSleep());
    ASSERT_TRUE(recovery.isCompleted());
    EXPECT_TRUE(*recovery.value());
    EXPECT_TRUE(rig->manager->uaRegistered());
}

}  // namespace
}  // namespace vennari::sip::test
