// The audio settings over a private sound server (scripts/world/pulseaudio) with null devices
// named like a real headset: the endpoints and the system volume as the sound server layer
// reports them (pactl changing them behind the application's back, a headset's sink unloaded
// and loaded again), the microphone test's recording, and the state holder over those layers:
// an outside volume change reverted inside the guard after a device change and taken after it,
// and a headset unloaded during a call falling back to the built-in speakers and coming back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/features/audio_settings/presentation/audio_platform_ports.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/app/features/audio_settings/audio_settings_fakes.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using Json = nlohmann::ordered_json;

const char* kSpeakers = "alsa_output.pci-0000_00_1f.3.analog-stereo";
const char* kHeadset = "jabra_evolve_65";

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(("timeout 10 " + command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

class SoundServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* bin = std::getenv("VENNARI_BINARY_DIR");
        dir() = std::string(bin ? bin : "/tmp") + "/tests/audio-pulse-" + std::to_string(getpid());
        const std::string out = run(
            script() + " start " + dir() + " --sink '" + kSpeakers +
            "=Built-in Audio Analog Stereo' --sink '" + kHeadset +
            "=Speakers (Jabra Evolve 65)' --tone-source 'alsa_input.pci-0000_00_1f.3.analog-stereo"
            "=Built-in Audio Analog Stereo' --source 'jabra_evolve_65_mic=Headset Microphone "
            "(Jabra Evolve 65)'");
        const auto at = out.find("PULSE_SERVER=");
        ASSERT_NE(at, std::string::npos) << out;
        const auto end = out.find('\n', at);
        setenv("PULSE_SERVER", out.substr(at + 13, end - at - 13).c_str(), 1);
    }
    static void TearDownTestSuite() { run(script() + " stop " + dir()); }
    static std::string& dir() {
        static std::string folder;
        return folder;
    }
    static std::string script() {
        return std::string(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/pulseaudio";
    }
    static std::string pactl(const std::string& arguments) { return run("pactl " + arguments); }
    // The headset's null sink, taken away and put back as an unplugged and replugged headset.
    static std::string headsetModule() {
        const std::string list = pactl("list short modules");
        size_t at = list.find(std::string("sink_name=") + kHeadset);
        if (at == std::string::npos)
            return {};
        const size_t line = list.rfind('\n', at);
        const size_t start = line == std::string::npos ? 0 : line + 1;
        return list.substr(start, list.find('\t', start) - start);
    }
    static void unplugHeadset() { pactl("unload-module " + headsetModule()); }
    static void plugHeadset() {
        // The module's own argument quoting inside the shell's.
        pactl(std::string("load-module module-null-sink rate=44100 sink_name=") + kHeadset +
              " 'sink_properties=\"device.description='\\''Speakers (Jabra Evolve 65)'\\''\"'");
    }
    static double sinkVolume(const char* sink) {
        const std::string out = pactl(std::string("get-sink-volume ") + sink);
        const auto slash = out.find('/');
        const auto percent = out.find('%', slash);
        if (slash == std::string::npos || percent == std::string::npos)
            return -1;
        return std::stod(out.substr(slash + 1, percent - slash - 1)) / 100.0;
    }
};

TEST_F(SoundServer, TheLayerSeesDevicesAndVolumeChangedBehindItsBack) {
    SoundServerEndpoints endpoints(platform::createSystemAudio());
    std::vector<std::vector<OutputDeviceInfo>> lists;
    std::vector<double> levels;
    endpoints.watchOutputs([&](std::vector<OutputDeviceInfo> l) { lists.push_back(l); });
    endpoints.watchSystemVolume([&](double v) { levels.push_back(v); });
    ASSERT_TRUE(waitUntil([&] { return !lists.empty() && !levels.empty(); }, 10s));
    EXPECT_EQ(lists.back().size(), 2u);
    EXPECT_EQ(endpoints.systemOutputName(), std::string("pulse/") + kSpeakers);
    EXPECT_EQ(endpoints.systemInputId(), "alsa_input.pci-0000_00_1f.3.analog-stereo");

    pactl(std::string("set-sink-volume ") + kSpeakers + " 40%");
    EXPECT_TRUE(waitUntil([&] { return std::abs(levels.back() - 0.4) < 0.01; }, 10s));
    endpoints.setSystemVolume(0.7);
    EXPECT_TRUE(waitUntil([&] { return std::abs(sinkVolume(kSpeakers) - 0.7) < 0.01; }, 10s));

    unplugHeadset();
    ASSERT_TRUE(waitUntil([&] { return lists.back().size() == 1; }, 10s));
    EXPECT_EQ(lists.back().front().description, "Built-in Audio Analog Stereo");
    plugHeadset();
    ASSERT_TRUE(waitUntil([&] { return lists.back().size() == 2; }, 10s));
    EXPECT_EQ(lists.back().back(),
              (OutputDeviceInfo{std::string("pulse/") + kHeadset, "Speakers (Jabra Evolve 65)"}));
}

TEST_F(SoundServer, TheMicrophoneTestRecordsAacInMp4) {
    QTemporaryDir folder;
    GstTestRecorder recorder;
    ASSERT_TRUE(recorder.hasPermission());
    const std::string path = folder.filePath("audio_test_1.m4a").toStdString();
    const auto failure =
        recorder.start({"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in"}, path);
    ASSERT_EQ(failure, std::nullopt) << *failure;
    EXPECT_TRUE(recorder.isRecording());
    // Recording once the sound server streams the microphone to it.
    EXPECT_TRUE(waitUntil([] { return !pactl("list short source-outputs").empty(); }, 10s));
    const std::string recorded = test::runTask(recorder.stop(), 10s);
    EXPECT_EQ(recorded, path);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(12);
    EXPECT_EQ(head.mid(4, 4), "ftyp") << "an MP4 file";
    EXPECT_GT(file.size(), 100);
    const auto missing = recorder.start({"no_such_source", "Nothing"}, path + ".2");
    if (!missing) {
        // pulsesrc opens a missing device only when it starts streaming: the stop says so.
        EXPECT_EQ(test::runTask(recorder.stop(), 10s), "");
    }
}

TEST_F(SoundServer, TheStateHolderRevertsAnOutsideLevelRightAfterASwitchAndFallsBackInACall) {
    test::AudioWorld w;  // the record and the fake call layer; the sound server is real
    SoundServerEndpoints endpoints(platform::createSystemAudio());
    AudioSettingBloc::Dependencies d;
    d.clock = &QtClock::instance();
    d.prefs = w.prefs.get();
    d.endpoints = &endpoints;
    d.calls = &w.calls;
    d.recorder = &w.recorder;
    d.deviceLost = &w.alert;
    d.documentsFolder = w.folder.path().toStdString();
    pactl(std::string("set-sink-volume ") + kSpeakers + " 80%");
    AudioSettingBloc bloc(std::move(d));
    bloc.add(SetDefaultAudioSettingsEvent{});
    bloc.add(InitializeAudioSettingsEvent{false, false});
    ASSERT_TRUE(waitUntil([&] { return bloc.state().isLoaded(); }, 20s));
    const OutputDeviceInfo headset{std::string("pulse/") + kHeadset, "Speakers (Jabra Evolve 65)"};
    ASSERT_EQ(bloc.state().loaded.availableOutputDevices.size(), 2u);

    bloc.add(UpdateOutputDeviceEvent{headset, false, false});
    ASSERT_TRUE(waitUntil([&] { return bloc.state().loaded.outputDevice == headset; }, 5s));
    pactl(std::string("set-sink-volume ") + kSpeakers + " 30%");
    EXPECT_TRUE(waitUntil([&] { return std::abs(sinkVolume(kSpeakers) - 0.8) < 0.01; }, 5s))
        << "put back inside the guard";
    EXPECT_EQ(bloc.state().loaded.outputVolume, 0.8);
    ASSERT_TRUE(waitUntil([&] { return !bloc.isOutputVolumeGuardActive(); }, 10s));
    pactl(std::string("set-sink-volume ") + kSpeakers + " 30%");
    EXPECT_TRUE(
        waitUntil([&] { return std::abs(bloc.state().loaded.outputVolume - 0.3) < 0.01; }, 5s))
        << "taken once the guard has passed";
    EXPECT_EQ(w.record()["outputVolume"], bloc.state().loaded.outputVolume);

    w.calls.active = true;
    unplugHeadset();
    EXPECT_TRUE(waitUntil(
        [&] { return bloc.state().loaded.outputDevice.name == std::string("pulse/") + kSpeakers; },
        15s));
    ASSERT_FALSE(w.alert.log.empty());
    EXPECT_EQ(w.alert.log.front().rfind("show Speakers (Jabra Evolve 65)", 0), 0u);
    plugHeadset();
    EXPECT_TRUE(waitUntil([&] { return bloc.state().loaded.outputDevice == headset; }, 30s))
        << "back within 30 s";
    bloc.close();
}

}  // namespace
}  // namespace vennari
