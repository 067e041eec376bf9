// Device enumeration and choice on a private sound server whose null devices carry the names
// and descriptions of real ones.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::webrtc::test {
namespace {

using vennari::test::runTask;

class WebRtcDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(SoundWorld::start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() { SoundWorld::stop(); }
    std::unique_ptr<WebRtcPlatform> platform = createGstWebRtcPlatform();
};

TEST_F(WebRtcDevices, EnumerationListsInputsThenOutputsWithTheirLabels) {
    auto devices = runTask(platform->mediaDevices().enumerateDevices());
    auto has = [&](const char* kind, const QString& id, const QString& label) {
        return std::any_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo& d) {
            return d.kind == kind && d.deviceId == id && d.label == label;
        });
    };
    EXPECT_TRUE(has("audioinput", kMic, kMicLabel));
    EXPECT_TRUE(has("audioinput", kHeadsetMic, kHeadsetMicLabel));
    EXPECT_TRUE(has("audioinput", QString(kToneSink) + ".monitor",
                    QString("Monitor of ") + kToneSinkLabel));
    EXPECT_TRUE(has("audiooutput", kSpeaker, kSpeakerLabel));
    EXPECT_TRUE(has("audiooutput", kHeadset, kHeadsetLabel));
    auto firstOutput = std::find_if(devices.begin(), devices.end(), [](const MediaDeviceInfo& d) {
        return d.kind == "audiooutput";
    });
    EXPECT_TRUE(std::all_of(firstOutput, devices.end(),
                            [](const MediaDeviceInfo& d) { return d.kind == "audiooutput"; }));
}

TEST_F(WebRtcDevices, AnInputChosenByLabelIsWhatTheNextCaptureHears) {
    auto devices = runTask(platform->mediaDevices().enumerateDevices());
    QString id;
    for (const auto& d : devices)
        if (d.kind == "audioinput" && d.label == QString("Monitor of ") + kToneSinkLabel)
            id = d.deviceId;
    ASSERT_FALSE(id.isEmpty());
    runTask(platform->mediaDevices().selectAudioInput(id));
    EXPECT_EQ(platform->mediaDevices().selectedAudioInput(), id);
    // A capture on the chosen input carries the tone; one pinned to the silent microphone does not.
    auto toned = runTask(platform->mediaDevices().getUserMedia({}));
    auto pinned = runTask(platform->mediaDevices().getUserMedia(
        MediaConstraints::fromJson({{"audio", {{"deviceId", {{"exact", kMic}}}}}})));
    EXPECT_EQ(toned->audioTracks().front()->label(), QString("Monitor of ") + kToneSinkLabel);
    EXPECT_EQ(pinned->audioTracks().front()->label(), kMicLabel);
    auto pc = platform->createPeerConnection(loopbackConfiguration());
    pc->addTrack(toned->audioTracks().front(), toned);
    auto other = platform->createPeerConnection(loopbackConfiguration());
    other->addTrack(pinned->audioTracks().front(), pinned);
    runTask(pc->createOffer({}));
    runTask(other->createOffer({}));
    auto level = [](PeerConnection& c) {
        for (const auto& r : stats(c))
            if (r.type == "media-source")
                return r.values["audioLevel"].get<double>();
        return -1.0;
    };
    // The levels come once the captures run, which a loaded machine delays.
    vennari::test::waitUntil([&] { return level(*pc) > 0.1 && level(*other) >= 0; },
                             std::chrono::seconds(10));
    EXPECT_GT(level(*pc), 0.1);
    EXPECT_EQ(level(*other), 0.0);
    toned->dispose();
    pinned->dispose();
}

TEST_F(WebRtcDevices, WithoutASoundServerThereAreNoDevicesAndNoCapture) {
    QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    auto devices = runTask(platform->mediaDevices().enumerateDevices());
    QString captureError = errorName([](MediaDevices* m) -> QCoro::Task<> {
        auto media = m->getUserMedia({});
        co_await std::move(media);
    }(&platform->mediaDevices()));
    qputenv("PULSE_SERVER", server);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(captureError, "NotFoundError");
}

}  // namespace
}  // namespace vennari::webrtc::test
