// Alice's user agent on a fake TCP socket and a virtual clock: the base of the call-session
// fixtures that build their sessions by hand. It neither registers nor starts; the fixture
// decides. Members go in reverse order, so the user agent goes before the socket, the WebRTC
// layer and the clock it uses.
#pragma once

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/alice_settings.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/rtc_session/session_fakes.h"

namespace vennari::sip::test {

// Over the scripted WebRTC layer.
struct AliceOnFakeTcp {
    AliceOnFakeTcp() { ua->setWebRtcPlatform(&platform); }
    // Nothing a test made may outlive it: the user agent stops, what is in flight runs out, and
    // then no session, dialog, transaction or timer is left.
    ~AliceOnFakeTcp() {
        ua->stop();
        clock.advance(std::chrono::seconds(64));
        EXPECT_EQ(ua->liveSessionCount(), 0u) << "a call session outlived the test";
        EXPECT_EQ(ua->sessionCount(), 0u);
        EXPECT_EQ(ua->dialogCount(), 0u);
        EXPECT_EQ(ua->transactionCount(), 0u);
        EXPECT_EQ(clock.pendingTimers(), 0u) << "a timer outlived the test";
    }

    FakeClock clock;
    FakeCalls calls;
    FakeWebRtc platform;
    std::shared_ptr<FakeSocket> socket = std::make_shared<FakeSocket>("127.0.0.1", "TCP");
    std::unique_ptr<UA> ua = std::make_unique<UA>(clock, aliceSettings(socket), calls);
};

}  // namespace vennari::sip::test
