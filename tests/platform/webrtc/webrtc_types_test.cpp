// The maps the call code keeps (configuration, offer constraints, capture constraints) read
// into the layer's values.
#include <gtest/gtest.h>

#include "platform/webrtc/webrtc_types.h"

namespace vennari::webrtc {
namespace {

using json = nlohmann::ordered_json;

TEST(WebRtcTypes, ConfigurationFromTheSessionsMap) {
    auto c = Configuration::fromJson(json::parse(R"({
        "iceServers": [{"urls": "stun:stun.example.net:3478"},
                       {"urls": ["turn:turn.example.net:3478?transport=udp", "turn:turn.example.net:443"],
                        "username": "u", "credential": "p"},
                       {"url": "stun:legacy.example.net"}, 7],
        "iceTransportPolicy": "relay", "sdpSemantics": "plan-b", "bundlePolicy": "max-bundle"})"));
    ASSERT_EQ(c.iceServers.size(), 3u);
    EXPECT_EQ(c.iceServers[0].urls, QStringList{"stun:stun.example.net:3478"});
    EXPECT_EQ(c.iceServers[1].urls.size(), 2);
    EXPECT_EQ(c.iceServers[1].username, "u");
    EXPECT_EQ(c.iceServers[1].credential, "p");
    EXPECT_EQ(c.iceServers[2].urls, QStringList{"stun:legacy.example.net"});
    EXPECT_EQ(c.iceTransportPolicy, "relay");
    EXPECT_EQ(c.sdpSemantics, "plan-b");
    auto defaults = Configuration::fromJson(json::object());
    EXPECT_EQ(defaults.sdpSemantics, "unified-plan");
    EXPECT_EQ(defaults.iceTransportPolicy, "all");
    EXPECT_TRUE(Configuration::fromJson(json::array()).iceServers.empty());
}

TEST(WebRtcTypes, OfferConstraintsInBothForms) {
    struct Case {
        const char* constraints;
        bool iceRestart;
    };
    for (auto c :
         {Case{R"({"mandatory": {"IceRestart": true}})", true},
          Case{R"({"mandatory": {"IceRestart": "true"}})", true},
          Case{R"({"mandatory": {"IceRestart": false, "OfferToReceiveAudio": true}})", false},
          Case{R"({"mandatory": {"IceRestart": "yes"}})", false},
          Case{R"({"mandatory": {}, "optional": []})", false},
          Case{R"({"iceRestart": true})", true}, Case{R"(null)", false}})
        EXPECT_EQ(OfferOptions::fromConstraints(json::parse(c.constraints)).iceRestart,
                  c.iceRestart)
            << c.constraints;
    EXPECT_FALSE(OfferOptions::fromConstraints(
                     json::parse(R"({"mandatory": {"OfferToReceiveAudio": false}})"))
                     .offerToReceiveAudio);
}

TEST(WebRtcTypes, CaptureConstraints) {
    auto plain = MediaConstraints::fromJson(json::parse(R"({"audio": true, "video": false})"));
    EXPECT_TRUE(plain.audio);
    EXPECT_FALSE(plain.video);
    EXPECT_TRUE(plain.audioDeviceId.isEmpty());
    EXPECT_EQ(MediaConstraints::fromJson(json::parse(R"({"audio": {"deviceId": "mic-1"}})"))
                  .audioDeviceId,
              "mic-1");
    EXPECT_EQ(
        MediaConstraints::fromJson(json::parse(R"({"audio": {"deviceId": {"exact": "mic-2"}}})"))
            .audioDeviceId,
        "mic-2");
    EXPECT_TRUE(
        MediaConstraints::fromJson(json::parse(R"({"audio": true, "video": {"width": 640}})"))
            .video);
    EXPECT_FALSE(MediaConstraints::fromJson(json::parse(R"({"video": true})")).audio);
}

// Voice processing is on unless the constraints turn it off, flag by flag.
TEST(WebRtcTypes, VoiceProcessingConstraints) {
    struct Case {
        const char* constraints;
        bool echo, noise, gain;
    } cases[] = {
        {R"({"audio": true})", true, true, true},
        {R"({"audio": {"deviceId": "mic-1"}})", true, true, true},
        {R"({"audio": {"echoCancellation": false}})", false, true, true},
        {R"({"audio": {"noiseSuppression": {"exact": false}, "autoGainControl": false}})", true,
         false, false},
        {R"({"audio": {"echoCancellation": {"ideal": false}, "noiseSuppression": true}})", false,
         true, true},
        // Not a boolean: the default stays.
        {R"({"audio": {"echoCancellation": "no", "autoGainControl": {"min": 1}}})", true, true,
         true},
    };
    for (const auto& c : cases) {
        auto parsed = MediaConstraints::fromJson(json::parse(c.constraints));
        EXPECT_EQ(parsed.echoCancellation, c.echo) << c.constraints;
        EXPECT_EQ(parsed.noiseSuppression, c.noise) << c.constraints;
        EXPECT_EQ(parsed.autoGainControl, c.gain) << c.constraints;
    }
}

TEST(WebRtcTypes, W3CSpellings) {
    EXPECT_EQ(toString(IceConnectionState::Disconnected), "disconnected");
    EXPECT_EQ(toString(IceGatheringState::Complete), "complete");
    EXPECT_EQ(toString(SignalingState::HaveRemoteOffer), "have-remote-offer");
    for (auto d : {TransceiverDirection::SendRecv, TransceiverDirection::SendOnly,
                   TransceiverDirection::RecvOnly, TransceiverDirection::Inactive})
        EXPECT_EQ(directionFromString(toString(d)), d);
    EXPECT_EQ(directionFromString("stopped"), std::nullopt);
}

}  // namespace
}  // namespace vennari::webrtc
