// One TCP connection of a SIPUATcpSocket: opens the platform socket, frames the received byte
// stream into SIP messages by Content-Length, reports the end of the stream, and writes each
// queued text as its UTF-8 bytes in one write, one message per millisecond, in order.
#pragma once

#include <QPointer>
#include <QTcpSocket>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/sip/timers/timers.h"
#include "app/sip/transports/outgoing_queue.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

struct TcpSocketSettings {};

// Splits a SIP byte stream into messages. CRLF keep-alives between messages come out as "\r\n".
class SipStreamFramer {
public:
    // Appends bytes; returns the complete messages now available, in order.
    std::vector<std::string> feed(std::string_view bytes);
    // A header block without a readable Content-Length, or longer than this, is a framing error.
    static constexpr std::size_t kMaxMessage = 1 << 20;
    bool failed() const { return _failed; }
    std::size_t buffered() const { return _buffer.size(); }
    // Bytes the search for the end of a header block has looked at since the start: each byte
    // of the stream is looked at about once, however it is split into reads.
    std::size_t searched() const { return _searched; }

private:
    std::string _buffer;
    // Where the search for the blank line resumes in the buffer, and the size of the message at
    // its front once its header block is complete (0 while it is not).
    std::size_t _searchFrom = 0;
    std::size_t _pendingTotal = 0;
    std::size_t _searched = 0;
    bool _failed = false;
};

class SIPUATcpSocketImpl {
public:
    SIPUATcpSocketImpl(Clock& clock, std::string host, std::string port);
    ~SIPUATcpSocketImpl();

    void connect(const TcpSocketSettings& settings);
    void send(std::string text);
    void close();

    std::function<void()> onOpen;
    std::function<void(std::string)> onMessage;
    std::function<void(int code, std::string reason)> onClose;

    std::string host;
    std::string port;

private:
    void reportClose(int code, std::string reason);

    Clock& _clock;
    std::unique_ptr<QTcpSocket> _socket;
    bool _open = false;
    bool _closeReported = false;
    SipStreamFramer _framer;
    OutgoingQueue _outgoing;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vennari::sip
