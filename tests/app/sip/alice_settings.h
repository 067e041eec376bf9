// Alice's user-agent settings for the tests that build a user agent by hand over one socket
// (a fake one or a real connection to a scripted peer): who she is, her password as the test
// world's registrar knows it, and no REGISTER at start. What a suite changes beyond that
// (session timers, the edge, timeouts, registering) it sets on the result, so the difference
// stays visible in the suite.
#pragma once

#include <memory>
#include <utility>

#include "app/sip/config.h"

namespace vennari::sip::test {

inline Settings aliceSettings(std::shared_ptr<SIPUASocketInterface> socket,
                              TransportType transport = TransportType::TCP) {
    Settings s;
    s.sockets = {std::move(socket)};
    s.uri_text = "alice@127.0.0.1";
    s.password = "alicepw";
    s.transport_type = transport;
    s.register_ = false;
    return s;
}

}  // namespace vennari::sip::test
