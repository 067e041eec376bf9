// What every signalling socket offers the transport. The transport fills the three slots
// before connect(); an empty slot means "ignore this event". On the SIP event loop only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/sip/syntax/ua_hooks.h"

namespace vennari::sip {

// One received item: a text frame, or bytes (a binary WebSocket frame) holding UTF-8 text.
using SocketData = std::variant<std::string, std::vector<unsigned char>>;

class SIPUASocketInterface {
public:
    using OnConnect = std::function<void()>;
    using OnDisconnect =
        std::function<void(SIPUASocketInterface* socket, bool error, std::optional<int> code,
                           std::optional<std::string> reason)>;
    using OnData = std::function<void(const SocketData& data)>;

    virtual ~SIPUASocketInterface() = default;

    virtual void connect() = 0;
    virtual void disconnect() = 0;
    // Queues the text; throws TransportClosedError after disconnect().
    virtual bool send(std::string_view text) = 0;
    // Via transport token: WSS, WS or TCP.
    virtual std::string via_transport() const = 0;
    // The URL, or host ":" port, for log lines.
    virtual std::string description() const = 0;
    virtual std::string sipUri() const = 0;
    // The host this socket connects to (used to check preferred endpoints).
    virtual std::string host() const = 0;

    void detach() {
        onconnect = [] {};
        ondisconnect = [](SIPUASocketInterface*, bool, std::optional<int>,
                          std::optional<std::string>) {};
        ondata = [](const SocketData&) {};
    }

    OnConnect onconnect;
    OnDisconnect ondisconnect;
    OnData ondata;
};

}  // namespace vennari::sip

namespace vennari::sip {

// The transport as transactions see it: sends text and names the Via transport token.
class ViaTransport : public SipTransport {
public:
    virtual std::string viaTransport() const = 0;
};

}  // namespace vennari::sip
