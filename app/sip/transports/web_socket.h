// SIP over WebSocket (RFC 7118) with the "sip" subprotocol: a SIPUASocketInterface over one
// SIPUAWebSocketImpl per connect(). Writes every sent and received message to the SIP log.
#pragma once

#include <memory>
#include <string>

#include "app/sip/transports/socket_base.h"
#include "app/sip/transports/web_socket_impl.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

class SIPUAWebSocket final : public SIPUASocketBase {
public:
    // Throws SipAssertionError("Invalid argument: " + url) unless url is a ws or wss URL with a
    // host.
    SIPUAWebSocket(Clock& clock, std::string url,
                   std::optional<WebSocketSettings> settings = std::nullopt);
    ~SIPUAWebSocket() override;

    void connect() override;
    void disconnect() override;
    bool send(std::string_view text) override;
    std::string via_transport() const override { return _via_transport; }
    std::string description() const override { return url; }
    std::string sipUri() const override { return _sipUri; }
    std::string host() const override { return _host; }

    bool isConnecting() const { return _impl && _impl->isConnecting(); }
    void setPingInterval();
    const WebSocketSettings& settings() const { return _webSocketSettings; }

    const std::string url;

private:
    Clock& _clock;
    std::string _host;
    std::string _sipUri;
    std::string _via_transport;
    std::unique_ptr<SIPUAWebSocketImpl> _impl;
    WebSocketSettings _webSocketSettings;
};

}  // namespace vennari::sip
