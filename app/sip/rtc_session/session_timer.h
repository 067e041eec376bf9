// The session timer of one call (RFC 4028): the interval its last offer and answer agreed, which
// side refreshes, and the one timer that either sends the refresh (at half the interval) or ends
// the call (a little after the interval, when the refresh the peer owes never came).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/sip_method.h"
#include "app/sip/timers/timers.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

class SessionTimer {
public:
    SessionTimer(Clock& clock, bool enabled, SipMethod refreshMethod);
    ~SessionTimer();
    SessionTimer(const SessionTimer&) = delete;
    SessionTimer& operator=(const SessionTimer&) = delete;

    bool enabled() const { return _enabled; }
    SipMethod refreshMethod() const { return _refreshMethod; }
    int defaultExpires() const { return _defaultExpires; }
    std::optional<int> currentExpires() const { return _currentExpires; }
    // Started once: a re-offer from then on names the interval and the refresher.
    bool running() const { return _running; }
    // This side sends the refreshes (else the peer does, and this side ends the call without).
    bool refresher() const { return _refresher; }
    bool pending() const { return _timer.active(); }

    // The interval an outgoing call asks for, in seconds; below 60 the default of 90 stays.
    void askFor(double seconds);
    // "Session-Expires: <default>" of the first INVITE.
    std::string offerHeader() const;
    // "Session-Expires: <interval>;refresher=uac|uas" of a re-offer.
    std::string refreshHeader() const;
    // Takes the interval of a received request (this side is the UAS: it refreshes unless the
    // request names the other side) and returns the header line its answer carries.
    std::string takeRequest(const IncomingMessage& request);
    // Takes the interval of a received answer (this side is the UAC).
    void takeResponse(const IncomingMessage& response);

    // (Re)starts the one timer: `refresh` at half the interval when this side refreshes, else
    // `expire` at 1.1 times the interval. Neither runs after cancel() or destruction.
    void start(std::function<void()> refresh, std::function<void()> expire);
    // Cancels what is pending; the agreed interval stays for later re-offers.
    void cancel();

private:
    // Takes the interval of a received Session-Expires (the default below 60 s); returns the
    // refresher it names, else `refresher`.
    std::string take(const IncomingMessage& message, std::string refresher);

    Clock& _clock;
    bool _enabled;
    SipMethod _refreshMethod;
    int _defaultExpires = 90;
    std::optional<int> _currentExpires;
    bool _running = false;
    bool _refresher = false;
    TimerHandle _timer;
};

}  // namespace vennari::sip
