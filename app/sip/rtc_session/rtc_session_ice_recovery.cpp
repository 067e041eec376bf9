// Call sessions: ICE restart and media recovery: when a restart is safe, the audio flow check,
// natural recovery and the restart itself.
//
// Every asynchronous member here holds a shared_ptr to the session for its whole run and
// re-reads `status` after each wait: a call can end while an offer is being made or applied.
#include <QUrl>
#include <algorithm>
#include <coroutine>
#include <sstream>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/rtc_session/rtc_session_support.h"
#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "app/sip/syntax/utils.h"
#include "app/sip/ua.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip {

namespace {

using rtc_session_support::flag;
using rtc_session_support::renegotiationFailure;

// Resumes the awaiting coroutine after `ms` milliseconds of the session's clock.
struct Sleep {
    Clock& clock;
    int ms;
    // A wait of zero or less does not suspend at all, so the coroutine simply runs on.
    bool await_ready() const noexcept { return ms <= 0; }
    // The timer callback resumes the coroutine, so the code after the wait runs inside that
    // callback. Until then the suspended frame, with every shared_ptr it holds, stays alive.
    void await_suspend(std::coroutine_handle<> handle) {
        setTimeout(
            clock, [handle] { handle.resume(); }, ms);
    }
    void await_resume() const noexcept {}
};

// Audio byte counters of one statistics reading.
struct AudioCounters {
    // Empty means that no report carried the counter, which is kept apart from a counter that
    // reads zero.
    std::optional<std::int64_t> received;
    std::optional<std::int64_t> sent;
};

// Picks the byte counters out of the audio RTP reports and passes over reports of other kinds,
// other types or without the counter.
AudioCounters readCounters(const std::vector<webrtc::StatsReport>& reports) {
    AudioCounters counters;
    for (const auto& report : reports) {
        const auto kind = report.values.find("kind");
        if (kind == report.values.end() || *kind != "audio")
            continue;
        const char* key = report.type == QLatin1String("inbound-rtp")    ? "bytesReceived"
                          : report.type == QLatin1String("outbound-rtp") ? "bytesSent"
                                                                         : nullptr;
        if (!key)
            continue;
        const auto value = report.values.find(key);
        if (value == report.values.end())
            continue;
        // A counter of the wrong type is an error rather than a zero. _isAudioFlowing catches it
        // and reports that audio is not flowing.
        if (!value->is_number_integer())
            throw std::runtime_error(std::string(key) + " is not an integer");
        (report.type == QLatin1String("inbound-rtp") ? counters.received : counters.sent) =
            value->get<std::int64_t>();
    }
    return counters;
}

// Recent flow is judged over this window: one reading, a pause, a second reading.
constexpr int kAudioFlowWindowMs = 1000;
constexpr int kIceRecheckMs = 2000;
constexpr int kNaturalRecoveryDebounceMs = 3000;

}  // namespace

// Returns a reference to one static value, so assigning through it switches the behaviour for all
// sessions of the process at once.
bool& RTCSession::enableAutoIceRestart() {
    // On: a dead media path is recovered by itself. The start-up reads the "iceRestart"
    // preference, which a developer may turn off.
    static bool value = true;
    return value;
}

// A missing user agent and a failing check both count as not connected, so callers need no error
// handling of their own.
bool RTCSession::_isSocketConnected() {
    if (!_ua)
        return false;
    try {
        const bool connected = _ua->isConnected();
        Log::d("RTCSession: Socket connected check: " + flag(connected));
        return connected;
    } catch (const std::exception& error) {
        Log::e("RTCSession: Error checking socket connection: " + std::string(error.what()));
        return false;
    }
}

// The answer holds only for the moment of the call. _decideIceRestart therefore asks again after
// its waits instead of relying on the check made in _onIceDisconnected.
bool RTCSession::_isSafeToRestartIce() {
    if (_isRenegotiating) {
        Log::d("RTCSession: ⚠️ ICE restart blocked - renegotiation in progress");
        return false;
    }
    if (_isReconnecting) {
        Log::d("RTCSession: ⚠️ ICE restart blocked - reconnection in progress");
        return false;
    }
    if (!_isSocketConnected()) {
        Log::d("RTCSession: ⚠️ ICE restart blocked - socket not connected");
        return false;
    }
    if (!_isReadyToReOffer()) {
        Log::d("RTCSession: ⚠️ ICE restart blocked - re-offer already in progress");
        return false;
    }
    Log::d("RTCSession: ✅ ICE restart safety checks passed");
    return true;
}

// Takes about a second, and is true only when bytes moved in both directions. A missing connection
// or a failed reading gives false, which callers treat the same as silence.
QCoro::Task<bool> RTCSession::_isAudioFlowing() {
    auto self = shared_from_this();
    if (!_connection) {
        Log::d("RTCSession: Audio flow check - no connection");
        co_return false;
    }
    // Lifetime totals say nothing once audio has passed: flow is judged by what moved between
    // two readings.
    try {
        auto first = _connection->getStats();
        const AudioCounters before = readCounters(co_await std::move(first));
        Sleep window{_clock, kAudioFlowWindowMs};
        co_await window;
        // The connection can be dropped during the pause, so it has to be tested again before the
        // second reading.
        if (!_connection) {
            Log::d("RTCSession: Audio flow check - no connection");
            co_return false;
        }
        auto second = _connection->getStats();
        const AudioCounters after = readCounters(co_await std::move(second));
        // A counter missing from the first reading counts as zero. With nothing before and 5000
        // bytes after, the difference is 5000 and the direction counts as flowing; 5000 before and
        // 5000 after gives 0, which does not.
        const std::int64_t received = after.received.value_or(0) - before.received.value_or(0);
        const std::int64_t sent = after.sent.value_or(0) - before.sent.value_or(0);
        const bool inbound = after.received.has_value() && received > 0;
        const bool outbound = after.sent.has_value() && sent > 0;
        Log::d("RTCSession: Audio flow check - Inbound: " + flag(inbound) + " (" +
               std::to_string(received) + " bytes), Outbound: " + flag(outbound) + " (" +
               std::to_string(sent) + " bytes)");
        co_return inbound&& outbound;
    } catch (const std::exception& error) {
        Log::e("RTCSession: Error checking audio flow: " + std::string(error.what()));
        co_return false;
    }
}

// Starts the call recovery after the transport came back without a restart. The checks come before
// the debounce stamp, so an event skipped by them does not use up the debounce period.
void RTCSession::_recoverMediaAfterNaturalIceRecovery() {
    if (_isReconnecting || _isRenegotiating) {
        Log::d("RTCSession: ICE recovery skipped — reconnection/renegotiation already in progress");
        return;
    }
    if (!_isReadyToReOffer()) {
        Log::d("RTCSession: ICE recovery skipped — session not ready to re-offer");
        return;
    }
    if (!_isSocketConnected()) {
        Log::d("RTCSession: ICE recovery skipped — transport not connected");
        return;
    }
    const MonotonicTime now = _clock.monotonic();
    if (_lastNaturalIceRecovery) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *_lastNaturalIceRecovery)
                .count();
        // The period is measured from the last recovery that was acted on. With one at 0 ms,
        // another at 2000 ms is dropped and leaves the stamp alone, and one at 3100 ms goes
        // through because 3100 is not below 3000.
        if (elapsed < kNaturalRecoveryDebounceMs) {
            Log::d("RTCSession: ICE recovery debounced (" + std::to_string(elapsed) + "ms < " +
                   std::to_string(kNaturalRecoveryDebounceMs) + "ms)");
            return;
        }
    }
    _lastNaturalIceRecovery = now;
    Log::d(
        "RTCSession: ICE recovered naturally (Disconnected → Connected) with transport up — "
        "driving active-call "
        "recovery (plain re-INVITE + audio refresh)");
    // _ua needs no test here: _isSocketConnected has already returned true, which it cannot do
    // without a user agent.
    _ua->triggerReconnectToCall();
}

void RTCSession::_onIceNaturalRecovery() {
    _recoverMediaAfterNaturalIceRecovery();
}

// The quick checks run at once, and the slower decision, which has to watch the audio, goes on
// detached.
void RTCSession::_onIceDisconnected() {
    if (!enableAutoIceRestart()) {
        Log::d(
            "RTCSession: ICE disconnected - auto ICE restart disabled by config "
            "(enableAutoIceRestart = false), will "
            "re-sync media via plain re-INVITE if ICE recovers");
        return;
    }
    Log::d("RTCSession: ICE disconnected - checking if restart is needed and safe");
    if (!_isSafeToRestartIce()) {
        Log::d("RTCSession: ICE restart deferred - conditions not safe");
        return;
    }
    runDetached(_decideIceRestart());
}

// Restarts at once when audio has stopped. When audio still flows it waits two seconds, measures
// again and restarts only if the transport was still disconnected and the audio has stopped by
// then. Two one-second measurements and the pause make that longer route last about four seconds.
QCoro::Task<> RTCSession::_decideIceRestart() {
    auto self = shared_from_this();
    auto check = _isAudioFlowing();
    const bool flowing = co_await std::move(check);
    if (_status == RtcSessionState::terminated)
        co_return;
    // Another recovery may have restarted the transport during the check: a second restart on
    // top of it would lose both.
    if (!_connection ||
        _connection->iceConnectionState() != webrtc::IceConnectionState::Disconnected) {
        Log::d("RTCSession: ICE no longer disconnected after the audio check - no restart");
        co_return;
    }
    if (!flowing) {
        // Measuring took a second, in which a renegotiation may have begun or the socket may have
        // gone, so the conditions are tested once more right before the restart.
        if (_isSafeToRestartIce()) {
            Log::d(
                "RTCSession: 🔄 ICE disconnected and audio not flowing - attempting immediate ICE "
                "restart");
            _iceDisconnectedPending = false;
            runDetached(iceRestart());
        } else {
            Log::d("RTCSession: ICE restart blocked - conditions changed during audio check");
        }
        co_return;
    }
    Log::d(
        "RTCSession: ICE disconnected but audio still flowing - may be transient, monitoring...");
    // Gives a short network drop time to heal, since a restart means a new offer in a call that
    // can still be heard.
    Sleep pause{_clock, kIceRecheckMs};
    co_await pause;
    if (_status == RtcSessionState::terminated)
        co_return;
    const auto state =
        _connection ? std::optional(_connection->iceConnectionState()) : std::nullopt;
    auto recheck = _isAudioFlowing();
    const bool stillFlowing = co_await std::move(recheck);
    if (_status == RtcSessionState::terminated)
        co_return;
    Log::d("RTCSession: Recheck after 2s - ICE state: " +
           (state ? webrtc::toString(*state).toStdString() : std::string("none")) +
           ", audio flowing: " + flag(stillFlowing));
    // An empty state, meaning that the connection is gone, also differs from Disconnected and
    // takes this branch, so no restart is tried without a connection.
    if (state != webrtc::IceConnectionState::Disconnected) {
        Log::d("RTCSession: ✅ ICE recovered naturally - no restart needed");
    } else if (stillFlowing) {
        Log::d("RTCSession: ICE still disconnected but audio flowing - no restart needed");
    } else if (_isSafeToRestartIce()) {
        Log::d("RTCSession: 🔄 ICE still disconnected and audio stopped - attempting ICE restart");
        _iceDisconnectedPending = false;
        runDetached(iceRestart());
    } else {
        Log::d("RTCSession: ICE restart still blocked - conditions not safe");
    }
}

// Makes no safety checks itself, so an automatic caller has to pass _isSafeToRestartIce first. The
// work is handed to renegotiate, and the outcome arrives later through the two handlers; the end
// of this task does not mean that the restart is done.
QCoro::Task<> RTCSession::iceRestart() {
    Log::d("RTCSession: Initiating ICE restart (manual or automatic, reconnection mode: " +
           flag(_isReconnecting) + ")");
    auto handlers = std::make_shared<EventManager>();
    // The failure handler holds the session weakly, so that keeping the handlers does not keep the
    // session alive. If the session is gone by then, there is nothing left to terminate.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    handlers->on<EventSucceeded>(
        [](const EventSucceeded&) { Log::d("RTCSession: ✅ ICE Restart completed successfully"); });
    handlers->on<EventCallFailed>([weak](const EventCallFailed&) {
        auto s = weak.lock();
        if (!s)
            return;
        Log::e("RTCSession: ❌ ICE Restart failed - terminating call");
        s->terminate(renegotiationFailure());
    });
    SessionOptions options;
    options.eventHandlers = handlers;
    renegotiate(true, options);
    co_return;
}

}  // namespace vennari::sip
