// SIP over plain TCP (RFC 3261 section 18): a SIPUASocketInterface over one SIPUATcpSocketImpl
// per connect(). No keep-alive of its own.
#pragma once

#include <memory>
#include <string>

#include "app/sip/transports/socket_interface.h"
#include "app/sip/transports/tcp_socket_impl.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

class SIPUATcpSocket final : public SIPUASocketInterface {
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

    bool connected() const { return _connected; }
    bool connecting() const { return _connecting; }

private:
    void onClosed(int code, std::string reason);

    Clock& _clock;
    std::optional<std::string> _host;
    std::optional<std::string> _port;
    std::string _sipUri;
    std::unique_ptr<SIPUATcpSocketImpl> _impl;
    bool _closed = false;
    bool _connected = false;
    bool _connecting = false;
    // The end of the current connection (or of the failed attempt) has been reported.
    bool _endReported = false;
    TcpSocketSettings _tcpSocketSettings;
};

}  // namespace vennari::sip
