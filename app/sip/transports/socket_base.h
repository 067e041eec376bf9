// What the TCP and WebSocket sockets share: whether the socket is closed for good and whether
// it is connected, the steps that open and close a connection, and the rule that one
// connection's end reaches ondisconnect once, whether the connection ended by itself (possibly
// noticed on more than one path) or disconnect() ended it.
#pragma once

#include <string>
#include <utility>

#include "app/sip/transports/socket_interface.h"

namespace vennari::sip {

class SIPUASocketBase : public SIPUASocketInterface {
public:
    bool connected() const { return _connected; }

protected:
    // `kind` names the socket in log lines: "TcpSocket", "WebSocket".
    explicit SIPUASocketBase(std::string kind) : _kind(std::move(kind)) {}

    // A new connection (or attempt) begins: its end is still to be told.
    void beginConnection() { _endReported = false; }
    // The connection is up: the socket is open again, and onconnect is told.
    void connectionOpened();
    // Tells ondisconnect that the current connection ended, unless that was told already.
    void reportEnd(int code, std::string reason);
    // The first step of disconnect(): false when the socket was closed already, otherwise it is
    // now closed and no longer connected.
    bool beginClose();

    bool _closed = false;
    bool _connected = false;

private:
    std::string _kind;
    bool _endReported = false;
};

}  // namespace vennari::sip
