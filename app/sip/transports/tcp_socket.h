// SIP over plain TCP (RFC 3261 section 18): a SIPUASocketInterface over one SIPUATcpSocketImpl
// per connect(). No keep-alive of its own.
#pragma once

#include <memory>
#include <string>

#include "app/sip/transports/socket_base.h"
#include "app/sip/transports/tcp_socket_impl.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

class SIPUATcpSocket final : public SIPUASocketBase {
public:
    SIPUATcpSocket(Clock& clock, std::optional<std::string> host, std::optional<std::string> port);
    ~SIPUATcpSocket() override;

    void connect() override;
    void disconnect() override;
    bool send(std::string_view text) override;
    std::string via_transport() const override { return "TCP"; }
    std::string description() const override {
        return _host.value_or("") + ":" + _port.value_or("");
    }
    std::string sipUri() const override { return _sipUri; }
    std::string host() const override { return _host.value_or(""); }

    bool connecting() const { return _connecting; }

private:
    Clock& _clock;
    std::optional<std::string> _host;
    std::optional<std::string> _port;
    std::string _sipUri;
    std::unique_ptr<SIPUATcpSocketImpl> _impl;
    bool _connecting = false;
    TcpSocketSettings _tcpSocketSettings;
};

}  // namespace vennari::sip
