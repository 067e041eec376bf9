// The microphone recorder over a private sound server (scripts/world/pulseaudio): what it
// writes plays as long as it recorded, from a plain source and from a virtual one that renders
// in long blocks (the sandbox's tone microphone).
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/audio_recorder/audio_recorder.h"

namespace {

using namespace std::chrono_literals;
using vennari::platform::createAudioRecorder;
using vennari::platform::RecordingSettings;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 256> chunk{};
        while (fgets(chunk.data(), chunk.size(), pipe))
            out += chunk.data();
        pclose(pipe);
    }
    return out;
}

// The file's length as its container gives it, in seconds; negative when it does not read.
double lengthOf(const std::string& path) {
    GstElement* pipeline = gst_parse_launch(
        ("filesrc location=\"" + path + "\" ! qtdemux ! fakesink").c_str(), nullptr);
    if (!pipeline)
        return -1;
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    gint64 length = -1;
    const bool known = gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return known ? double(length) / GST_SECOND : -1;
}

class AudioRecorderWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        const char* bin = std::getenv("VENNARI_BINARY_DIR");
        dir() =
            std::string(bin ? bin : "/tmp") + "/tests/recorder-pulse-" + std::to_string(getpid());
        const std::string out = run(
            std::string(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/pulseaudio start " +
            dir() + " --sink speaker --source plain_microphone --tone-source tone_microphone");
        const auto at = out.find("PULSE_SERVER=");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string server = out.substr(at + 13, out.find('\n', at) - at - 13);
        setenv("PULSE_SERVER", server.c_str(), 1);
    }
    static void TearDownTestSuite() {
        run(std::string(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/pulseaudio stop " +
            dir());
    }
    static std::string& dir() {
        static std::string value;
        return value;
    }
};

TEST_F(AudioRecorderWorld, TheFileHoldsAsLongAsTheRecordingRan) {
    for (const char* device : {"plain_microphone", "tone_microphone"}) {
        SCOPED_TRACE(device);
        const std::string path = dir() + "/" + device + ".m4a";
        auto recorder = createAudioRecorder();
        ASSERT_NE(recorder, nullptr);
        const auto failure = recorder->start(device, path, RecordingSettings{});
        ASSERT_FALSE(failure.has_value()) << *failure;
        EXPECT_TRUE(recorder->isRecording());
        // fixed wait: the recording's own length, which the file is measured against.
        std::this_thread::sleep_for(4s);
        std::promise<std::string> written;
        recorder->stop([&](std::string file) { written.set_value(std::move(file)); });
        auto done = written.get_future();
        ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(done.get(), path);
        EXPECT_FALSE(recorder->isRecording());
        // The first block of a virtual source may come a moment after the start, and the last
        // one is cut by the end; a lost block is a second or more.
        EXPECT_GT(lengthOf(path), 3.3);
    }
}

}  // namespace
