/*
 * Keeps the agreed session interval and the one timer that acts on it. A received message goes
 * through takeRequest or takeResponse, which store the interval and who refreshes; start then arms
 * a refresh or an expiry from those two values, so it has to come after them. With 90 seconds, a
 * refresh fires after 45000 ms and an expiry after 99000 ms.
 */
#include "app/sip/rtc_session/session_timer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vennari::sip {

SessionTimer::SessionTimer(Clock& clock, bool enabled, SipMethod refreshMethod)
    : _clock(clock), _enabled(enabled), _refreshMethod(refreshMethod) {}

SessionTimer::~SessionTimer() {
    cancel();
}

void SessionTimer::askFor(double seconds) {
    // Held as a received interval is: a larger one would not fit the timer.
    _defaultExpires =
        seconds >= 60 ? static_cast<int>(std::min<double>(seconds, kLongestTimerMs / 1100)) : 90;
}

std::string SessionTimer::offerHeader() const {
    return "Session-Expires: " + std::to_string(_defaultExpires);
}

// Whoever sends the re-offer is its UAC, so "uac" here means this side refreshes. In takeRequest
// this side is the UAS and the same role reads "uas".
std::string SessionTimer::refreshHeader() const {
    return "Session-Expires: " + std::to_string(_currentExpires.value_or(_defaultExpires)) +
           ";refresher=" + (_refresher ? "uac" : "uas");
}

std::string SessionTimer::take(const IncomingMessage& message, std::string refresher) {
    if (message.session_expires && *message.session_expires >= 60) {
        // Held to what the timer can count at 1.1 times the interval.
        _currentExpires = static_cast<int>(
            std::min<std::int64_t>(*message.session_expires, kLongestTimerMs / 1100));
        if (message.session_expires_refresher)
            refresher = *message.session_expires_refresher;
    } else {
        _currentExpires = _defaultExpires;
    }
    return refresher;
}

std::string SessionTimer::takeRequest(const IncomingMessage& request) {
    const std::string refresher = take(request, "uas");
    _refresher = refresher == "uas";
    return "Session-Expires: " + std::to_string(*_currentExpires) + ";refresher=" + refresher;
}

void SessionTimer::takeResponse(const IncomingMessage& response) {
    _refresher = take(response, "uac") == "uac";
}

// The old timer is cleared first, so at most one is pending and each new agreement pushes the
// deadline back. The callback that does not apply is dropped.
void SessionTimer::start(std::function<void()> refresh, std::function<void()> expire) {
    const int expires = _currentExpires.value_or(_defaultExpires);
    _running = true;
    clearTimeout(_timer);
    if (_refresher)
        _timer = setTimeout(_clock, std::move(refresh), expires * 500);
    else
        _timer = setTimeout(_clock, std::move(expire), expires * 1100);
}

void SessionTimer::cancel() {
    clearTimeout(_timer);
}

}  // namespace vennari::sip
