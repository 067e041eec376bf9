// The audio manager against a private sound server: this process's streams move to the chosen
// sink and source (as pactl sees them), routing to a device that does not exist fails without
// touching the defaults, and default-device changes, streams moved by someone else and volume
// changes reach the callbacks.
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "plugin/audio_manager_c_api.h"
#include "plugin/platform_outputs.h"
#include "plugin/ring_player.h"
#include "plugin/wide_text.h"
#include "tests/plugin/sound_server.h"
#include "tests/support/poll.h"

namespace vennari_kit::testing {
namespace {

using namespace std::chrono_literals;

struct Heard {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::wstring> migrations;
    std::vector<std::pair<float, bool>> volumes;
};
Heard g_heard;

void onMigration(const wchar_t* id) {
    std::lock_guard l(g_heard.m);
    g_heard.migrations.emplace_back(id);
    g_heard.cv.notify_all();
}
void onVolume(float v, bool muted) {
    std::lock_guard l(g_heard.m);
    g_heard.volumes.emplace_back(v, muted);
    g_heard.cv.notify_all();
}

// Blocks of `pactl list <kind>` that belong to this process: index -> device index.
std::map<int, int> ownStreams(const std::string& kind, const std::string& deviceField) {
    std::map<int, int> out;
    std::istringstream in(run("pactl list " + kind));
    std::string line;
    int index = -1, device = -1;
    const std::string pid = "application.process.id = \"" + std::to_string(getpid()) + "\"";
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, std::regex("^\\S.* #(\\d+)$"))) {
            index = std::stoi(m[1]);
            device = -1;
        } else if (std::regex_search(line, m, std::regex("^\\s*" + deviceField + ": (\\d+)$"))) {
            device = std::stoi(m[1]);
        } else if (line.find(pid) != std::string::npos && index >= 0) {
            out[index] = device;
        }
    }
    return out;
}

int deviceIndex(const std::string& kind, const std::string& name) {
    std::istringstream in(run("pactl list short " + kind));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int index;
        std::string n;
        if (fields >> index >> n && n == name)
            return index;
    }
    return -1;
}

class AudioRouting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ok = startSoundServer(error);
        if (!ok)
            message = error;
    }
    static void TearDownTestSuite() { stopSoundServer(); }

    void SetUp() override {
        ASSERT_TRUE(ok) << message;
        {
            std::lock_guard l(g_heard.m);
            g_heard.migrations.clear();
            g_heard.volumes.clear();
        }
        ring = std::make_unique<ToneRingPlayer>(makePlatformToneOutput());
        ring->startRing("RingLocale.US");  // gives this process a playback stream
        pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
        capture = pa_simple_new(nullptr, "routing test", PA_STREAM_RECORD, nullptr, "capture",
                                &spec, nullptr, nullptr, nullptr);
        ASSERT_TRUE(capture);
        ASSERT_TRUE(StartAudioManager());
        // The manager exists once it lists devices; callbacks registered after that reach it.
        vennari::test::pollUntil(
            [] { return std::wstring(GetAvailableAudioDevicesThreadSafe()) != L"[]"; });
        RegisterDeviceMigrationCallback(&onMigration);
        RegisterVolumeChangeCallback(&onVolume);
        RegisterInputVolumeChangeCallback(&onVolume);
    }
    void TearDown() override {
        RegisterDeviceMigrationCallback(nullptr);
        RegisterVolumeChangeCallback(nullptr);
        RegisterInputVolumeChangeCallback(nullptr);
        StopAudioManager();
        if (capture)
            pa_simple_free(capture);
        ring.reset();
        run(std::string("pactl set-default-sink ") + kBuiltIn);
        run(std::string("pactl set-default-source ") + kMic);
    }

    static std::vector<std::wstring> migrations(size_t n) {
        std::unique_lock l(g_heard.m);
        g_heard.cv.wait_for(l, 5s, [&] { return g_heard.migrations.size() >= n; });
        return g_heard.migrations;
    }
    template <class Pred>
    static bool eventually(Pred p) {
        return vennari::test::pollUntil(p, 3s);
    }
    // Waits until `id` has been reported since the list was last cleared.
    static bool reported(const std::wstring& id) {
        std::unique_lock l(g_heard.m);
        return g_heard.cv.wait_for(l, 5s, [&] {
            return std::find(g_heard.migrations.begin(), g_heard.migrations.end(), id) !=
                   g_heard.migrations.end();
        });
    }
    static void forgetReported() {
        std::lock_guard l(g_heard.m);
        g_heard.migrations.clear();
    }

    std::unique_ptr<ToneRingPlayer> ring;
    pa_simple* capture = nullptr;
    static inline bool ok = false;
    static inline std::string message;
};

TEST_F(AudioRouting, ListsTheServersDevicesAsJson) {
    EXPECT_EQ(toUtf8(GetAvailableAudioDevicesThreadSafe()),
              std::string("[{\"id\":\"") + kBuiltIn + "\",\"name\":\"" + kBuiltInDescription +
                  "\"},{\"id\":\"" + kHeadset + "\",\"name\":\"" + kHeadsetDescription + "\"}]");
    const std::string inputs = toUtf8(GetAvailableInputDevicesThreadSafe());
    EXPECT_NE(inputs.find(kMic), std::string::npos);
    EXPECT_NE(inputs.find(kHeadsetMic), std::string::npos);
    EXPECT_EQ(inputs.find(".monitor"), std::string::npos);
    EXPECT_EQ(toUtf8(GetCurrentAudioSessionDeviceThreadSafe()), kBuiltIn);
}

TEST_F(AudioRouting, ThisProcesssStreamsMoveToTheChosenSinkAndSource) {
    ASSERT_FALSE(ownStreams("sink-inputs", "Sink").empty());
    ASSERT_TRUE(SetApplicationAudioDeviceThreadSafe(fromUtf8(kHeadset).c_str()));
    EXPECT_EQ(migrations(1), std::vector<std::wstring>{fromUtf8(kHeadset)});
    const int headset = deviceIndex("sinks", kHeadset);
    for (const auto& [stream, sink] : ownStreams("sink-inputs", "Sink"))
        EXPECT_EQ(sink, headset) << stream;
    EXPECT_EQ(toUtf8(GetCurrentAudioSessionDeviceThreadSafe()), kHeadset);

    ASSERT_TRUE(SetApplicationInputDeviceThreadSafe(fromUtf8(kHeadsetMic).c_str()));
    EXPECT_EQ(migrations(2).back(), L"INPUT:" + fromUtf8(kHeadsetMic));
    const int mic = deviceIndex("sources", kHeadsetMic);
    const auto captures = ownStreams("source-outputs", "Source");
    ASSERT_FALSE(captures.empty());
    for (const auto& [stream, source] : captures)
        EXPECT_EQ(source, mic) << stream;

    // A stream opened later follows the routing.
    ring->stopRing();
    ring->playErrorTone();
    EXPECT_TRUE(eventually([&] {
        const auto streams = ownStreams("sink-inputs", "Sink");
        return !streams.empty() && std::all_of(streams.begin(), streams.end(),
                                               [&](auto& s) { return s.second == headset; });
    }));
    // The system defaults were left alone.
    EXPECT_EQ(run("pactl get-default-sink"), std::string(kBuiltIn) + "\n");
}

TEST_F(AudioRouting, RoutingToAMissingDeviceFailsAndLeavesTheDefaultsAlone) {
    ASSERT_TRUE(
        SetApplicationAudioDeviceThreadSafe(L"alsa_output.usb-Nothing_There-00.analog-stereo"));
    // The next successful request is the barrier: the failed one before it reported nothing.
    ASSERT_TRUE(SetApplicationAudioDeviceThreadSafe(fromUtf8(kBuiltIn).c_str()));
    EXPECT_EQ(migrations(1), std::vector<std::wstring>{fromUtf8(kBuiltIn)});
    EXPECT_EQ(run("pactl get-default-sink"), std::string(kBuiltIn) + "\n");
}

TEST_F(AudioRouting, DefaultDeviceChangesFireTheCallbackOutsideTheGracePeriod) {
    // The helper thread takes its requests in order, and the sound server's events in order:
    // a choice of microphone, reported as soon as the helper handles it, shows that a request
    // posted before it has been applied; a new default microphone, reported by the server's
    // event, shows that the server's events before it have been handled.
    const std::wstring mic = L"INPUT:" + fromUtf8(kMic);
    const std::wstring headsetMic = L"INPUT:" + fromUtf8(kHeadsetMic);
    ASSERT_TRUE(SetUserChangeGracePeriodThreadSafe(true));
    ASSERT_TRUE(TestLoggingAndMonitoringThreadSafe());
    ASSERT_TRUE(SetApplicationInputDeviceThreadSafe(fromUtf8(kMic).c_str()));
    ASSERT_TRUE(reported(mic)) << "the grace period was not set";
    forgetReported();
    run(std::string("pactl set-default-sink ") + kHeadset);
    run(std::string("pactl set-default-source ") + kHeadsetMic);
    ASSERT_TRUE(reported(headsetMic));
    {
        std::lock_guard l(g_heard.m);
        for (const auto& id : g_heard.migrations)
            EXPECT_EQ(id, headsetMic) << "a switch made during the grace period was reported";
    }
    ASSERT_TRUE(SetUserChangeGracePeriodThreadSafe(false));
    ASSERT_TRUE(SetApplicationInputDeviceThreadSafe(fromUtf8(kMic).c_str()));
    ASSERT_TRUE(reported(mic)) << "the grace period was not ended";
    forgetReported();
    run(std::string("pactl set-default-sink ") + kBuiltIn);
    run(std::string("pactl set-default-source ") + kMic);
    const std::wstring input = mic;
    ASSERT_TRUE(reported(input));
    std::unique_lock l(g_heard.m);
    // The new default, and the move of this process's stream that follows it, name the same
    // device; the switch made during the grace period is not reported.
    for (const auto& id : g_heard.migrations) {
        if (id != input) {
            EXPECT_EQ(id, fromUtf8(kBuiltIn));
        }
    }
    EXPECT_GE(g_heard.migrations.size(), 2u);
}

TEST_F(AudioRouting, StreamsMovedOrTurnedDownBySomeoneElseAreReported) {
    ASSERT_TRUE(SetApplicationAudioDeviceThreadSafe(fromUtf8(kBuiltIn).c_str()));
    ASSERT_EQ(migrations(1).size(), 1u);
    const auto streams = ownStreams("sink-inputs", "Sink");
    ASSERT_FALSE(streams.empty());
    const int stream = streams.begin()->first;
    run("pactl move-sink-input " + std::to_string(stream) + " " + kHeadset);
    EXPECT_EQ(migrations(2).back(), fromUtf8(kHeadset));
    run("pactl set-sink-input-volume " + std::to_string(stream) + " 50%");
    std::unique_lock l(g_heard.m);
    ASSERT_TRUE(g_heard.cv.wait_for(l, 5s, [] { return !g_heard.volumes.empty(); }));
    EXPECT_NEAR(g_heard.volumes.back().first, 0.5f, 0.01f);
    EXPECT_FALSE(g_heard.volumes.back().second);
}

// A move made by someone else while the caller's grace period runs is held back, not dropped:
// it is reported once the grace period ends if the stream is still on the other device, and not
// at all if it came back meanwhile.
TEST_F(AudioRouting, AMoveDuringTheGracePeriodIsReportedWhenItEndsIfItStillHolds) {
    const std::wstring mic = L"INPUT:" + fromUtf8(kMic);
    const std::wstring headsetMic = L"INPUT:" + fromUtf8(kHeadsetMic);
    const auto heard = [](const std::wstring& id) {
        std::lock_guard l(g_heard.m);
        return std::count(g_heard.migrations.begin(), g_heard.migrations.end(), id);
    };
    ASSERT_TRUE(SetApplicationAudioDeviceThreadSafe(fromUtf8(kBuiltIn).c_str()));
    ASSERT_TRUE(reported(fromUtf8(kBuiltIn)));
    const auto streams = ownStreams("sink-inputs", "Sink");
    ASSERT_FALSE(streams.empty());
    const std::string stream = std::to_string(streams.begin()->first);

    // The helper takes its requests in order: the choice of microphone, reported as the helper
    // handles it, shows that the grace period is set; the new default microphone, reported from
    // the server's events, shows that the move before it has been handled.
    ASSERT_TRUE(SetUserChangeGracePeriodThreadSafe(true));
    ASSERT_TRUE(SetApplicationInputDeviceThreadSafe(fromUtf8(kMic).c_str()));
    ASSERT_TRUE(reported(mic));
    forgetReported();
    run("pactl move-sink-input " + stream + " " + kHeadset);
    run(std::string("pactl set-default-source ") + kHeadsetMic);
    ASSERT_TRUE(reported(headsetMic));
    EXPECT_EQ(heard(fromUtf8(kHeadset)), 0) << "reported during the grace period";
    ASSERT_TRUE(SetUserChangeGracePeriodThreadSafe(false));
    EXPECT_TRUE(reported(fromUtf8(kHeadset))) << "the held-back move was never reported";

    // Moved away and back during the grace period: nothing to report when it ends.
    ASSERT_TRUE(SetUserChangeGracePeriodThreadSafe(true));
    ASSERT_TRUE(SetApplicationInputDeviceThreadSafe(fromUtf8(kHeadsetMic).c_str()));
    ASSERT_TRUE(reported(headsetMic));
    forgetReported();
    run("pactl move-sink-input " + stream + " " + kBuiltIn);
    run("pactl move-sink-input " + stream + " " + kHeadset);
    run(std::string("pactl set-default-source ") + kMic);
    ASSERT_TRUE(reported(mic));
    ASSERT_TRUE(SetUserChangeGracePeriodThreadSafe(false));
    ASSERT_TRUE(SetApplicationInputDeviceThreadSafe(fromUtf8(kHeadsetMic).c_str()));
    ASSERT_TRUE(reported(headsetMic));
    EXPECT_EQ(heard(fromUtf8(kHeadset)), 0);
    EXPECT_EQ(heard(fromUtf8(kBuiltIn)), 0);
}

TEST_F(AudioRouting, TheInputVolumeSetsTheDefaultMicrophone) {
    ASSERT_TRUE(SetApplicationInputVolumeThreadSafe(0.5f));
    EXPECT_TRUE(eventually([] {
        return run("pactl get-source-volume @DEFAULT_SOURCE@").find(" 50% ") != std::string::npos;
    })) << run("pactl get-source-volume @DEFAULT_SOURCE@");
}

}  // namespace
}  // namespace vennari_kit::testing
