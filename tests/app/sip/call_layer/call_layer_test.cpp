// The call layer's pieces that need no peer: the start configuration's reading and text form
// (no password in it), the registration back-off schedule with its jitter, and the application's
// input volume through the real tone plug-in, whose audio manager is not running here: the
// plug-in answers false and the log says the volume was not set; the simulated outage's settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>
#include <set>

#include "app/sip/call_layer/app_audio_device_manager.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/call_layer/disconnection_test_harness.h"
#include "app/sip/call_layer/registration_manager.h"
#include "platform/channels/binary_messenger.h"
#include "platform/embedder/engine.h"
#include "plugin/vennari_kit_plugin_c_api.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/sip/call_layer/call_layer_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

TEST(CallManagerConfigTest, ReadsTheMapAndNeverWritesThePassword) {
    const Json map = {{"endpoint", "wss://edge:19306/ws"},
                      {"authUser", "1001"},
                      {"password", "s3cret"},
                      {"transportSchema", "wss"},
                      {"transportType", "TransportType.WS"},
                      {"version", "2.1.0"}};
    auto config = CallManagerConfig::fromMap(map);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->transportType, TransportType::WS);
    EXPECT_FALSE(config->host);
    EXPECT_EQ(config->toString(),
              "CallManagerConfig(endpoint: wss://edge:19306/ws, authUser: 1001, transportSchema: "
              "wss, transportType: TransportType.WS, host: null, port: null, version: 2.1.0)");
    EXPECT_EQ(config->toString().find("s3cret"), std::string::npos);

    struct Case {
        const char* key;
        Json value;
    };
    for (const Case& c : {Case{"transportType", "WS"}, Case{"transportType", 1},
                          Case{"password", nullptr}, Case{"version", 2}}) {
        Json broken = map;
        broken[c.key] = c.value;
        EXPECT_FALSE(CallManagerConfig::fromMap(broken)) << c.key << " " << c.value.dump();
    }
    Json tcp = map;
    tcp["transportType"] = "TransportType.TCP";
    tcp["host"] = "10.0.0.1";
    tcp["port"] = "5060";
    auto parsed = CallManagerConfig::fromMap(tcp);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->transportType, TransportType::TCP);
    EXPECT_EQ(parsed->port, "5060");
}

TEST(CallLayerTextTest, CausesAndStatesAsTheLogsWriteThem) {
    EXPECT_EQ(toString(ErrorCause{403, "Rejected", "Forbidden"}),
              "Code: [403], Cause: Rejected, Reason: Forbidden");
    EXPECT_EQ(toString(RegistrationStateEnum::REGISTRATION_FAILED),
              "RegistrationStateEnum.REGISTRATION_FAILED");
    EXPECT_EQ(toString(CallStateEnum::CALL_CONFERENCED_FAIL),
              "CallStateEnum.CALL_CONFERENCED_FAIL");
    EXPECT_EQ(transportTypeName(TransportType::TCP), "TransportType.TCP");
}

// The wait before attempt n is ceil(b/2 + r*b/2) with b = min(2^n, 30): 1-2 s, 2-4, 4-8, 8-16,
// then 15-30 s from attempt 5 on, the jitter below b/2 and not the same every time.
TEST(RegistrationBackoffTest, WaitsFollowTheScheduleWithJitter) {
    FakeClock clock;
    CallLayerRig rig(clock);
    auto& policy = rig.manager->registrationManager();
    struct Row {
        int attempt, base, min, max;
    };
    for (const Row& row : {Row{1, 2, 1, 2}, Row{2, 4, 2, 4}, Row{3, 8, 4, 8}, Row{4, 16, 8, 16},
                           Row{5, 30, 15, 30}, Row{11, 30, 15, 30}}) {
        std::set<int> seen;
        for (int i = 0; i < 200; ++i) {
            const auto wait = policy.backoff(row.attempt);
            EXPECT_EQ(wait.base, row.base);
            EXPECT_GE(wait.seconds, row.min);
            EXPECT_LE(wait.seconds, row.max);
            EXPECT_GE(wait.jitter, 0);
            EXPECT_LT(wait.jitter, row.base / 2.0);
            seen.insert(wait.seconds);
        }
        // ceil(1 + r) is 2 but for r = 0; from attempt 2 on the jitter shows in whole seconds.
        if (row.attempt > 1) {
            EXPECT_GT(seen.size(), 1u) << "attempt " << row.attempt << " never varies";
        }
    }
}

class AppInputVolume : public vennari::test::LogFixture {
protected:
    bool logged(const std::string& text) {
        for (const auto& line : consoleLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// The simulated outage's three settings start at 8 s, 20 s and 2 outages; a listener hears each
// change of value once, nothing for the value already held, and a value below zero is refused.
TEST(DisconnectionTestHarnessTest, SettingsStartAtTheirDefaultsAndTellOnlyChanges) {
    auto& harness = DisconnectionTestHarness::instance();
    EXPECT_EQ(&harness, &DisconnectionTestHarness::instance());
    EXPECT_EQ(harness.outageSeconds.value(), 8);
    EXPECT_EQ(harness.intervalSeconds.value(), 20);
    EXPECT_EQ(harness.count.value(), 2);

    ObservableInt setting(8);
    std::vector<int> heard;
    auto subscription = setting.listen([&](int v) { heard.push_back(v); });
    struct Step {
        int value;
        bool accepted;
        int held;
    };
    for (const auto& step : std::vector<Step>{
             {8, true, 8}, {12, true, 12}, {12, true, 12}, {-1, false, 12}, {0, true, 0}}) {
        SCOPED_TRACE(step.value);
        EXPECT_EQ(setting.set(step.value), step.accepted);
        EXPECT_EQ(setting.value(), step.held);
    }
    EXPECT_EQ(heard, (std::vector<int>{12, 0}));
    subscription.cancel();
    setting.set(5);
    EXPECT_EQ(heard.size(), 2u) << "a cancelled listener hears nothing";
}

// The speaker button's toggles are accepted at most once per 2 s of the wall clock.
TEST(SpeakerToggle, ASecondToggleWithinTwoSecondsIsRefused) {
    FakeClock clock;
    CallLayerRig rig(clock);
    struct Step {
        Microseconds after;
        bool accepted;
    };
    for (const auto& step : std::vector<Step>{{0ms, true},
                                              {500ms, false},
                                              {1499ms, false},  // 1.999 s after the first
                                              {1ms, true},      // 2 s after it
                                              {1999ms, false},
                                              {5s, true}}) {
        clock.advance(step.after);
        EXPECT_EQ(rig.manager->toggleSpeaker(), step.accepted)
            << "at "
            << std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
                   .count();
    }
}

// The plug-in answers false while its audio manager is not running: the outcome logged is the
// failure, not "Input volume set successfully".
TEST_F(AppInputVolume, LogsTheOutcomeThePluginReports) {
    std::optional<embedder::Engine> engine;
    engine.emplace([](embedder::Engine::Task task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    });
    VennariKitPluginRegisterWithRegistrar(engine->registrarForPlugin("VennariKitPlugin"));
    channels::EmbedderMessenger messenger(engine->messenger());
    const bool set =
        vennari::test::runTask(AppAudioDeviceManager::setAppInputVolume(&messenger, 0.425));
    EXPECT_FALSE(set);
    drain();
    EXPECT_TRUE(logged("AppAudioDeviceManager: Setting input volume to: 42.5%"));
    EXPECT_TRUE(
        logged("AppAudioDeviceManager: Failed to set input volume: the plug-in reported false"));
    EXPECT_FALSE(logged("Input volume set successfully"));
}

}  // namespace
}  // namespace vennari::sip::test
