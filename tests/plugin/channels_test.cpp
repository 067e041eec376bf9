// Both method channels of the plug-in, registered the way the runner registers it, answer every
// method with the replies and error codes the application relies on. No sound server is needed:
// the players only log when they cannot play.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>

#include "platform/channels/method_channel.h"
#include "platform/embedder/engine.h"
#include "plugin/vennari_kit_plugin_c_api.h"
#ifdef VENNARI_WITH_RUNNER
#include "runner/plugin_registrant.h"
#endif

namespace vennari_kit {
namespace {

using namespace vennari::channels;
using vennari::embedder::Engine;

// No sound server: the players must answer all the same.
const bool kNoSoundServer = [] {
#ifdef _WIN32
    return true;
#else
    return setenv("PULSE_SERVER", "unix:/nonexistent/vennari-test", 1) == 0;
#endif
}();

struct Loop {
    std::deque<Engine::Task> tasks;
    void runAll() {
        for (int i = 0; i < 10000 && !tasks.empty(); ++i) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

struct PluginChannels : ::testing::Test {
    Loop loop;
    std::optional<Engine> engine;
    std::optional<EmbedderMessenger> app;

    void SetUp() override {
        engine.emplace([this](Engine::Task t) { loop.tasks.push_back(std::move(t)); });
#ifdef VENNARI_WITH_RUNNER
        vennari::runner::PluginContext context;
        vennari::runner::registerNativePlugins(*engine, context);
#else
        VennariKitPluginRegisterWithRegistrar(engine->registrarForPlugin("VennariKitPlugin"));
#endif
        app.emplace(engine->messenger());
    }
    void TearDown() override {
        app.reset();
        engine.reset();  // destroys the plug-in, which stops the audio manager
    }

    MethodReply call(const char* channel, const std::string& method,
                     const EncodableValue& args = {}) {
        std::optional<MethodReply> reply;
        MethodChannel(&*app, channel).invokeMethod(method, args, [&](Decoded<MethodReply> r) {
            if (r)
                reply = *r.value;
        });
        loop.runAll();
        EXPECT_TRUE(reply) << method;
        return reply.value_or(MethodReply::notImplemented());
    }
    MethodReply tone(const std::string& method, const EncodableValue& args = {}) {
        return call("vennari_kit", method, args);
    }
    MethodReply appAudio(const std::string& method, const EncodableValue& args = {}) {
        return call("vennari_app_audio", method, args);
    }
};

TEST_F(PluginChannels, ToneMethodsSucceedWithoutAValue) {
    const std::pair<const char*, EncodableValue> calls[] = {
        {"startDTMFTone", EncodableMap{{"digit", "5"}}},
        {"startDTMFTone",
         EncodableMap{{"digit", "A"}}},  // not a keypad key: succeeds, plays nothing
        {"stopDTMFTone", {}},
        {"startRing", EncodableMap{{"locale", "RingLocale.US"}}},
        {"stopRing", {}},
        {"playErrorTone", {}},
        {"stopRing", {}},
        {"playCallWaitingTone", "ignored argument"},
        {"stopRing", {}},
        {"startReconnectionPing", {}},
        {"stopReconnectionPing", {}},
        {"setRingAudioOutput", EncodableMap{{"outputDevice", "No such device"}}},
    };
    for (const auto& [method, args] : calls) {
        EXPECT_EQ(tone(method, args), MethodReply::success()) << method;
    }
}

TEST_F(PluginChannels, DtmfDeviceReplyEchoesTheNameWhetherOrNotADeviceHasIt) {
    EXPECT_EQ(tone("setDTMFOutputDevice", EncodableMap{{"deviceName", "Nowhere Speakers"}}),
              MethodReply::success(EncodableMap{
                  {"success", true}, {"deviceName", "Nowhere Speakers"}, {"isBluetooth", false}}));
}

TEST_F(PluginChannels, BadArgumentsGetEachMethodsOwnError) {
    const auto invalid = [](const char* code, const char* message) {
        return MethodReply::error(code, std::string(message));
    };
    const auto badVariant = invalid("NATIVE_EXCEPTION", "bad variant access");
    const struct {
        const char* method;
        EncodableValue args;
        MethodReply expected;
    } cases[] = {
        {"startDTMFTone", {}, invalid("Invalid Arguments", "Expected 'digit' argument")},
        {"startDTMFTone", EncodableMap{{"key", "5"}},
         invalid("Invalid Arguments", "Expected 'digit' argument")},
        {"startDTMFTone", EncodableMap{{"digit", int32_t(5)}},
         invalid("Invalid Arguments", "Expected 'digit' argument")},
        {"startDTMFTone", "5", invalid("Invalid Arguments", "Expected 'digit' argument")},
        {"startRing", {}, invalid("INVALID_ARGUMENT", "Locale is required")},
        {"startRing", EncodableList{"RingLocale.US"},
         invalid("INVALID_ARGUMENT", "Locale is required")},
        {"startRing", EncodableMap{{"locale", int32_t(1)}}, badVariant},
        {"setDTMFOutputDevice", {}, invalid("INVALID_ARGUMENTS", "Device name not provided")},
        {"setDTMFOutputDevice", EncodableMap{{"deviceName", true}}, badVariant},
        {"setRingAudioOutput", EncodableMap{{"device", "x"}},
         invalid("INVALID_ARGUMENTS", "Output device not provided")},
        {"setRingAudioOutput", EncodableMap{{"outputDevice", 2.0}}, badVariant},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tone(c.method, c.args), c.expected) << c.method << " " << describe(c.args);
    }
    const struct {
        EncodableValue args;
        MethodReply expected;
    } volumes[] = {
        {{}, invalid("INVALID_ARGUMENTS", "Volume not provided")},
        {EncodableMap{{"level", 0.5}}, invalid("INVALID_ARGUMENTS", "Volume not provided")},
        {EncodableMap{{"volume", int32_t(1)}}, badVariant},
        {EncodableMap{{"volume", "0.5"}}, badVariant},
    };
    for (const auto& v : volumes) {
        EXPECT_EQ(appAudio("setApplicationInputVolume", v.args), v.expected) << describe(v.args);
    }
}

TEST_F(PluginChannels, UnknownAndMiscasedNamesAreNotImplemented) {
    for (const char* method :
         {"playMp3", "cleanupDTMF", "startring", "StartRing", "stopDtmfTone", ""}) {
        EXPECT_EQ(tone(method).kind, MethodReply::Kind::NotImplemented) << method;
    }
    for (const char* method :
         {"stopAudioManager", "getcurrentaudiodevice", "setApplicationinputVolume"}) {
        EXPECT_EQ(appAudio(method).kind, MethodReply::Kind::NotImplemented) << method;
    }
}

TEST_F(PluginChannels, AppAudioAnswersItsFixedValuesAndFalseForTheInputVolume) {
    for (const char* method :
         {"startAudioManager", "attachToSession", "setAppAudioDevice", "setApplicationVolume",
          "setApplicationInputDevice", "setAppInputDevice", "setUserChangeGracePeriod",
          "testConnection", "testVolumeCallback", "testAudioMonitoring", "forceAttachToSession"}) {
        EXPECT_EQ(appAudio(method, EncodableMap{{"anything", 1.0}}), MethodReply::success(true))
            << method;
    }
    EXPECT_EQ(appAudio("getCurrentAudioDevice"), MethodReply::success(std::string()));
    EXPECT_EQ(appAudio("getAvailableAppAudioDevices"), MethodReply::success(EncodableList{}));
    EXPECT_EQ(appAudio("getAvailableInputDevices"), MethodReply::success(EncodableList{}));
    // Nothing in the application starts the audio manager, so the volume is not applied.
    EXPECT_EQ(appAudio("setApplicationInputVolume", EncodableMap{{"volume", 0.5}}),
              MethodReply::success(false));
}

}  // namespace
}  // namespace vennari_kit
