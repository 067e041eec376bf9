// Enumerations shared by the transport and user-agent layers, with the text forms their log
// lines use ("TransportStatus.connected").
#pragma once

#include <string>

namespace vennari::sip {

// Scoped enumerations for the state of connections, sockets and user agents, with toString
// overloads that turn the first three into qualified names. The argument's type selects the
// overload, so Originator, Direction and UAStatus have no text form here.
enum class TransportStatus { connecting, connected, disconnected };
enum class SocketStatus { ready, error };
enum class TransportType { TCP, WS };
enum class Originator { local, remote, system };
enum class Direction { incoming, outgoing };
enum class UAStatus { init, ready, userClosed, notReady };

inline std::string toString(TransportStatus s) {
    switch (s) {
        case TransportStatus::connecting:
            return "TransportStatus.connecting";
        case TransportStatus::connected:
            return "TransportStatus.connected";
        // Leaves the switch for the return below it, which also serves a value outside the
        // enumerators, so that each path yields a string.
        case TransportStatus::disconnected:
            break;
    }
    return "TransportStatus.disconnected";
}
inline std::string toString(SocketStatus s) {
    return s == SocketStatus::ready ? "SocketStatus.ready" : "SocketStatus.error";
}
inline std::string toString(TransportType t) {
    return t == TransportType::TCP ? "TransportType.TCP" : "TransportType.WS";
}

}  // namespace vennari::sip
