#include "app/sip/transports/tcp_socket.h"

#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/sip_logger.h"

namespace vennari::sip {

SIPUATcpSocket::SIPUATcpSocket(Clock& clock, std::optional<std::string> host,
                               std::optional<std::string> port)
    : SIPUASocketBase("TcpSocket"), _clock(clock), _host(std::move(host)), _port(std::move(port)) {
    sipLogger().d("new() [host:" + _host.value_or("") + ":" + _port.value_or("") + "]");
    _sipUri = "sip:" + _host.value_or("") + ":" + _port.value_or("") + ";transport=tcp";
    sipLogger().d("TCPC SIP URI: " + _sipUri);
}

SIPUATcpSocket::~SIPUATcpSocket() = default;

void SIPUATcpSocket::connect() {
    sipLogger().d("connect()");
    if (!_host)
        throw SipAssertionError("Invalid argument: _host");
    if (!_port)
        throw SipAssertionError("Invalid argument: _port");
    if (_connected) {
        sipLogger().d("TCPSocket " + description() + " is already connected");
        return;
    }
    if (_connecting) {
        sipLogger().d("TCPSocket " + description() + " is connecting");
        return;
    }
    if (_impl)
        disconnect();
    sipLogger().d("connecting to TcpSocket " + description());
    _connecting = true;
    try {
        _impl = std::make_unique<SIPUATcpSocketImpl>(_clock, *_host, *_port);
        beginConnection();
        _impl->onOpen = [this] {
            _connecting = false;
            sipLogger().d("Tcp Socket is now connected?");
            connectionOpened();
        };
        _impl->onMessage = [this](std::string text) {
            sipLogger().d("Received TcpSocket data");
            if (ondata)
                ondata(SocketData(std::move(text)));
        };
        _impl->onClose = [this](int code, std::string reason) {
            sipLogger().d("Closed [" + std::to_string(code) + ", " + reason + "]!");
            _connected = false;
            _connecting = false;
            reportEnd(code, std::move(reason));
        };
        _impl->connect(_tcpSocketSettings);
    } catch (const std::exception& error) {
        sipLogger().e(error.what());
        sipLogger().e(std::string("TcpSocket error: ") + error.what());
        _connected = false;
        _connecting = false;
    }
}

void SIPUATcpSocket::disconnect() {
    if (!beginClose())
        return;
    _connecting = false;
    // A connection that ended by itself was reported when it ended (connect() comes through
    // here too).
    reportEnd(0, "Client send disconnect");
    if (_impl) {
        try {
            _impl->close();
        } catch (const std::exception& error) {
            sipLogger().e(std::string("close() | error closing the TcpSocket: ") + error.what());
        }
    }
}

bool SIPUATcpSocket::send(std::string_view text) {
    sipLogger().d("send()");
    if (_closed)
        throw TransportClosedError();
    if (!_impl) {
        sipLogger().e("send() | error sending message: no connection");
        throw std::runtime_error("no connection");
    }
    // True means handed on, not written: the implementation queues the text, or drops it while no
    // connection is open.
    _impl->send(std::string(text));
    return true;
}

}  // namespace vennari::sip
