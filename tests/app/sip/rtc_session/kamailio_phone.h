// The phones and suite fixtures of the call tests between our own user agents at kamailio: an
// account at kamailio's WebSocket port with its own real media platform (its microphone is the
// test tone, its output a sink of the private sound server), and test fixtures that start the
// sound server, and kamailio, once per suite. Everything lives on the test's Qt event loop.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/rtc_session/kamailio_calls.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {

using namespace std::chrono_literals;
using vennari::test::runTask;
using vennari::test::waitUntil;
namespace rtc = vennari::webrtc;
namespace sound = vennari::webrtc::test;

// One account and its media platform. The suites' phones derive from it and keep their calls;
// their destructors let go of the calls before stop(), so that no session outlives its user agent.
struct KamailioPhone {
    // adjust changes the account's settings before the user agent is made.
    KamailioPhone(Clock& clock, const KamailioCalls& k, const std::string& user, const char* output,
                  const std::function<void(Settings&)>& adjust = {})
        : name(user) {
        platform = rtc::createGstWebRtcPlatform();
        // Both phones' microphones play the same tone: a canceller would take each one's own
        // for the echo of what it plays.
        platform->mediaDevices().setVoiceProcessingAllowed(false);
        runTask(platform->mediaDevices().selectAudioInput(QString(sound::kToneSink) + ".monitor"));
        runTask(platform->mediaDevices().selectAudioOutput(QString::fromUtf8(output)));
        Settings s;
        s.sockets = {std::make_shared<SIPUAWebSocket>(clock, webSocketUrl(k))};
        s.uri_text = user + "@127.0.0.1";
        s.password = user + "pw";
        s.transport_type = TransportType::WS;
        s.ice_gathering_timeout = 300;
        // The bench's edge is kamailio's plain WebSocket port: calls are addressed
        // sip:...;transport=ws.
        s.sip_edge_url = webSocketUrl(k);
        if (adjust)
            adjust(s);
        ua = std::make_unique<UA>(clock, s, calls);
        ua->setWebRtcPlatform(platform.get());
        ua->on<EventRegistered>([this](const EventRegistered&) { ++registrations; });
    }
    ~KamailioPhone() { stop(); }
    KamailioPhone(const KamailioPhone&) = delete;
    KamailioPhone& operator=(const KamailioPhone&) = delete;

    void stop() {
        if (ua)
            ua->stop();
        ua.reset();
    }
    bool saw(const std::string& line) const {
        return std::find(events.begin(), events.end(), line) != events.end();
    }

    static std::string webSocketUrl(const KamailioCalls& k) {
        return "ws://127.0.0.1:" + std::to_string(k.ws) + "/ws";
    }
    // Audio only, gathering on loopback without STUN or TURN.
    static webrtc::Configuration loopbackPcConfig() {
        return connectionConfiguration(
            Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}});
    }
    static CallOptions callOptions() {
        CallOptions options;
        options.mediaConstraints =
            CallMediaConstraints::fromJson(Json{{"audio", true}, {"video", false}});
        options.pcConfig = loopbackPcConfig();
        return options;
    }
    static AnswerOptions answerOptions() {
        AnswerOptions options;
        options.pcConfig = loopbackPcConfig();
        return options;
    }

    std::string name;
    FakeCalls calls;
    std::unique_ptr<rtc::WebRtcPlatform> platform;
    std::unique_ptr<UA> ua;
    int registrations = 0;
    std::vector<std::string> events;
};

// Starts the phones' user agents and waits until every one is registered.
inline bool registerAll(std::initializer_list<KamailioPhone*> phones) {
    for (auto* p : phones)
        p->ua->start();
    return waitUntil(
        [&] {
            return std::all_of(phones.begin(), phones.end(),
                               [](const KamailioPhone* p) { return p->registrations > 0; });
        },
        5s);
}

// A suite on the private sound server, started once for the suite.
class SoundSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        soundReady = sound::SoundWorld::start(error);
        soundError = error.toStdString();
    }
    static void TearDownTestSuite() { sound::SoundWorld::stop(); }
    void SetUp() override { ASSERT_TRUE(soundReady) << soundError; }

    static inline bool soundReady = false;
    static inline std::string soundError;
    QtClock clock;
};

// A suite with kamailio too, started once for the suite. Each suite's SetUpTestSuite calls
// startWorld with a label that names kamailio's run folder (kamailio_calls.h).
class KamailioSuite : public SoundSuite {
protected:
    static void startWorld(const QString& label) {
        SoundSuite::SetUpTestSuite();
        kamailio = new KamailioCalls(label);
        kamailioReady = kamailio->run("start");
    }
    static void TearDownTestSuite() {
        delete kamailio;  // stops it and removes its folder
        kamailio = nullptr;
        SoundSuite::TearDownTestSuite();
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SoundSuite::SetUp());
        ASSERT_TRUE(kamailio && kamailioReady)
            << (kamailio ? kamailio->output : std::string("the suite started no kamailio"));
    }

    static inline KamailioCalls* kamailio = nullptr;
    static inline bool kamailioReady = false;
};

}  // namespace vennari::sip::test
