// Alice's user agent on a fake TCP socket and a virtual clock: the base of the call-session
// fixtures that build their sessions by hand. It neither registers nor starts; the fixture
// decides. Members go in reverse order, so the user agent goes before the socket, the WebRTC
// layer and the clock it uses.
#pragma once

#include <memory>

#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/alice_settings.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/rtc_session/session_fakes.h"

namespace vennari::sip::test {

// Over the scripted WebRTC layer.
struct AliceOnFakeTcp {
    AliceOnFakeTcp() { ua->setWebRtcPlatform(&platform); }

    FakeClock clock;
    FakeCalls calls;
    FakeWebRtc platform;
    std::shared_ptr<FakeSocket> socket = std::make_shared<FakeSocket>("127.0.0.1", "TCP");
    std::unique_ptr<UA> ua = std::make_unique<UA>(clock, aliceSettings(socket), calls);
};

}  // namespace vennari::sip::test
