// Two peer connections of one process calling each other over loopback ICE, with real capture
// and playback on a private sound server.
#include <gtest/gtest.h>

#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::webrtc::test {
namespace {

using vennari::test::runTask;
using vennari::test::waitUntil;
using namespace std::chrono_literals;

class WebRtcCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(SoundWorld::start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() { SoundWorld::stop(); }

    void SetUp() override {
        caller = makeSide(loopbackConfiguration(), QString(kToneSink) + ".monitor", kSpeaker);
        callee = makeSide(loopbackConfiguration(), kMic, kHeadset);
    }
    void TearDown() override {
        if (caller.pc) caller.pc->close();
        if (callee.pc) callee.pc->close();
    }
    Side caller;
    Side callee;
};

TEST_F(WebRtcCall, OfferAnswerCarriesTheToneToTheFarEnd) {
    auto [offer, answer] = negotiate(caller, callee);
    for (const auto& d : {offer, answer}) {
        EXPECT_TRUE(d.sdp.contains("a=candidate:")) << d.sdp.toStdString();
        EXPECT_TRUE(d.sdp.contains("c=IN IP4 127.0.0.1")) << d.sdp.toStdString();
        EXPECT_FALSE(d.sdp.contains("m=audio 9 ")) << d.sdp.toStdString();
    }
    ASSERT_TRUE(waitConnected(caller));
    ASSERT_TRUE(waitConnected(callee));
    auto heard = SoundWorld::record(kHeadset, 1200);
    EXPECT_TRUE(hasTone(heard)) << "mean square " << meanSquare(heard) << " over " << heard.size() << " samples, 440 Hz power " << tonePower(heard, 440);
}

}  // namespace
}  // namespace vennari::webrtc::test
