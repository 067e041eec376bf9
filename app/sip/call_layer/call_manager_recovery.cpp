// CallManager: calls brought through a network loss (queued BYEs, calls lost in setup, re-INVITEs
// with or without ICE restart, audio refresh, the public address from Via), the registration
// before a call, the clean-up of calls stuck in setup, and the call volumes.
#include <QString>
#include <regex>
#include <sstream>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/core/state/while_alive.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/timers/timers.h"
#include "app/sip/ua.h"
#include "platform/webrtc/webrtc_types.h"

namespace vennari::sip {

namespace {

// Any one of the three flags marks the call as given up by the user. handleReconnectToCall uses
// this to skip renegotiation, and retryUserHangupAfterReconnect uses it to pick the calls whose
// BYE is sent again.
bool userHungUp(const Call& call) {
    return call.isHangingUp || call.isHangupDone || call.isEndedByUser;
}

// The output or input volume on each audio track of a stream, a line for each.
void setTrackVolumes(const webrtc::MediaStream& stream, double volume, const char* kind,
                     const char* side) {
    for (const auto& track : stream.audioTracks()) {
        std::ostringstream line;
        line << "Setting " << kind << " volume " << volume << " on " << side
             << " track: " << track->id().toStdString();
        Log::printWrapped(line.str());
        track->setVolume(volume);
    }
}

// Runs `apply`, then says the output or input volume is set, or why it is not.
template <class Apply>
void settingVolume(const char* kind, double volume, Apply apply) {
    // The catch surrounds the whole of apply, so an exception on one track ends the pass: calls
    // not yet reached keep their old volume, and the error line is logged in place of the success
    // line.
    try {
        apply();
        std::ostringstream line;
        line << "Successfully set WebRTC " << kind << " volume: " << volume;
        Log::printWrapped(line.str());
    } catch (const std::exception& error) {
        Log::printWrapped(std::string("Error setting WebRTC ") + kind + " volume: " + error.what());
    }
}
// For logs only: "null" means the call has no peer connection, "unknown" that the state has no
// printable name.
std::string iceName(std::optional<webrtc::IceConnectionState> state) {
    if (!state)
        return "null";
    const QString name = webrtc::toString(*state);
    return name.isEmpty() ? "unknown" : name.toStdString();
}
// An empty result means there is no peer connection. An empty optional compares unequal to every
// state, so callers can test the result against a state directly, and a call without a connection
// takes none of those branches.
std::optional<webrtc::IceConnectionState> iceOf(const Call& call) {
    const auto& pc = call.session->connection();
    if (!pc)
        return std::nullopt;
    return pc->iceConnectionState();
}

}  // namespace

// Settles hang-ups first, then goes through the remaining calls: those still in setup are
// terminated, with at most one outbound retry noted, and the others get a re-INVITE whose
// completion starts the audio refresh.
void CallManager::handleReconnectToCall() {
    const auto now = clock().monotonic();
    // The time is stored only for a pass that goes ahead, so dropped signals don't extend the
    // window. With signals at 0, 1500 and 2500 ms, the second is dropped and the third runs,
    // because it is measured from 0. The clock is monotonic, so a change of the wall time has no
    // effect.
    if (_lastReconnectAt && now - *_lastReconnectAt < std::chrono::milliseconds(2000)) {
        Log::d("CallManager handleReconnectToCall - Debouncing: too soon after last reconnect (" +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(now - *_lastReconnectAt)
                       .count()) +
               "ms < 2000ms)");
        return;
    }
    _lastReconnectAt = now;
    // Must come before the active-call check: the deferred BYE queue can hold sessions whose calls
    // have already been removed, and these need their BYE even when no call is left.
    retryUserHangupAfterReconnect();
    if (!hasActiveCalls())
        return;
    Log::d("CallManager handleReconnectToCall - Handling reconnection for active calls");
    Log::d("CallManager handleReconnectToCall - Last known public IP: " +
           _lastPublicIp.value_or("null"));
    auto token = lifeToken();
    // Iterates over a copy, so a removal from _calls set off by terminate or by a notification
    // can't invalidate the loop, and the copied shared_ptr keeps the call alive through its turn.
    for (auto& [id, call] : std::map<std::string, std::shared_ptr<Call>>(_calls)) {
        if (userHungUp(*call)) {
            Log::d("CallManager handleReconnectToCall - Skipping renegotiation for " + id +
                   "; user already requested hangup");
            continue;
        }
        const auto status = call->session->status();
        if (isInProgress(status)) {
            const auto& participants = call->session->participants();
            // The first participant is kept for a new attempt only while the retry count is 0. If
            // two outbound calls are in setup, the one with the lower id takes the retry, raising
            // the count to 1, and the other is just terminated. The fields are set before
            // terminate, so they are already in place for anything the termination triggers.
            if (call->direction == CallDirectionEnum::OUTBOUND && _outboundSetupRetryCount < 1 &&
                participants.is_array() && !participants.empty()) {
                _pendingRetryParticipant = participants.front();
                _outboundRetryPending = true;
                ++_outboundSetupRetryCount;
                Log::d("CallManager handleReconnectToCall - Outbound call " + id +
                       " failed during setup, scheduling retry (attempt " +
                       std::to_string(_outboundSetupRetryCount) + "/1)");
            } else {
                Log::d("CallManager handleReconnectToCall - Call " + id +
                       " is still in setup (status=" + std::to_string(static_cast<int>(status)) +
                       "), terminating immediately — INVITE transaction is orphaned on dead "
                       "transport");
            }
            try {
                TerminateOptions options;
                options.status_code = 503;
                options.reason_phrase = "Connection lost during call setup";
                call->session->terminate(options);
            } catch (const std::exception& error) {
                Log::d("CallManager handleReconnectToCall - Error terminating pre-confirmed call " +
                       id + ": " + error.what());
            }
            // A call in setup gets no re-INVITE, whether or not terminate threw; the renegotiation
            // below is for calls past setup.
            continue;
        }
        // From here the flag has to be cleared on both ways out: in the completion callback if the
        // renegotiation starts, or right after the call if it does not. Each change is followed by
        // notifyReconnecting, so observers see both edges.
        call->session->setReconnecting(true);
        notifyReconnecting(*call);
        Log::d("CallManager handleReconnectToCall - Setting isInReconnection flag for call " + id);
        const auto ice = iceOf(*call);
        Log::d("CallManager handleReconnectToCall - Call " + id + " ICE state: " + iceName(ice));
        if (ice == webrtc::IceConnectionState::Connected ||
            ice == webrtc::IceConnectionState::Completed)
            Log::d("CallManager handleReconnectToCall - ICE already connected for " + id +
                   "; sending plain re-INVITE (no ICE restart) to re-sync media after reconnect");
        // A restart is asked for only when ICE has failed, dropped or closed. New, Checking and a
        // missing connection give false, as do Connected and Completed, and lead to a plain
        // re-INVITE.
        const bool iceRestart = ice == webrtc::IceConnectionState::Failed ||
                                ice == webrtc::IceConnectionState::Disconnected ||
                                ice == webrtc::IceConnectionState::Closed;
        Log::d("Attempting to renegotiate call: " + id +
               ", iceRestart: " + (iceRestart ? "true" : "false"));
        // The callback holds the call weakly, so a pending renegotiation doesn't keep a removed
        // call alive; the token does the same job for the manager, and both are checked before
        // anything is touched.
        std::weak_ptr<Call> weak = call;
        const bool started = renegotiate(
            *call,
            [this, token, weak, iceRestart](std::shared_ptr<IncomingResponse> response) {
                auto call = weak.lock();
                if (!token.alive() || !call)
                    return;
                Log::d("Call renegotiation after reconnect completed for " + call->id);
                if (response)
                    checkForIpChangeInResponse(*response);
                // The refresh can take several seconds of ICE waits and delays, so it runs
                // detached, and the reconnecting flag is cleared without waiting for it.
                runDetached(refreshAudioAfterReconnection(call, iceRestart));
                call->session->setReconnecting(false);
                notifyReconnecting(*call);
                Log::d(
                    "CallManager handleReconnectToCall - Cleared isInReconnection flag for "
                    "call " +
                    call->id);
            },
            iceRestart);
        // A false result means no re-INVITE was started, so the flag is lowered here instead of in
        // the callback.
        if (!started) {
            call->session->setReconnecting(false);
            notifyReconnecting(*call);
        }
    }
}

// Shared by the reconnect pass and the ICE restart fallback, so both offers carry the manager's
// configured event handlers. Returns whether the renegotiation was started; the outcome arrives
// through done.
bool CallManager::renegotiate(Call& call,
                              std::function<void(std::shared_ptr<IncomingResponse>)> done,
                              bool iceRestart) {
    SessionOptions options;
    options.eventHandlers = this->options().eventHandlers;
    return call.renegotiate(std::move(done), iceRestart, options);
}

// Handles two groups: calls still in _calls that the user has hung up, and sessions queued by
// notifyHangupDeferred after their call was ended locally.
void CallManager::retryUserHangupAfterReconnect() {
    // Collected first and handled afterwards, because the failure path below removes calls from
    // _calls, which would break a loop running over that map.
    std::vector<std::shared_ptr<Call>> hungUp;
    for (const auto& [id, call] : _calls)
        if (userHungUp(*call))
            hungUp.push_back(call);
    if (!hungUp.empty())
        Log::d("CallManager handleReconnectToCall - Retrying user-initiated hangup for " +
               std::to_string(hungUp.size()) + " call(s) after reconnect");
    for (const auto& call : hungUp) {
        Log::d("CallManager handleReconnectToCall - Retrying BYE for user-hungup call " + call->id +
               " (state=" + toString(call->state) +
               ", isEnded=" + (call->isEnded ? "true" : "false") +
               ", isEndedByUser=" + (call->isEndedByUser ? "true" : "false") + ")");
        try {
            call->session->terminate();
        } catch (const std::exception& error) {
            Log::d("CallManager handleReconnectToCall - Best-effort BYE for " + call->id +
                   " failed: " + error.what());
            // If the BYE can't even be attempted, the call is ended locally, so it doesn't linger
            // in _calls after the user has given it up.
            call->isEnded = true;
            removeCallById(call->id);
        }
    }
    if (_deferredByeQueue.empty())
        return;
    // The queue is taken over whole before any BYE is sent, so an entry added while the loop runs
    // goes into the emptied member and waits for the next pass. The clear is needed because a
    // moved-from map has no guaranteed content. An entry gets one attempt: a failure is logged and
    // not queued again.
    auto queue = std::move(_deferredByeQueue);
    _deferredByeQueue.clear();
    Log::d("CallManager handleReconnectToCall - Retrying deferred BYE for " +
           std::to_string(queue.size()) + " offline-hungup call(s)");
    for (auto& [id, session] : queue) {
        if (isEnded(session->status())) {
            Log::d("CallManager handleReconnectToCall - Deferred BYE for " + id +
                   " not needed — session already terminated");
            continue;
        }
        Log::d("CallManager handleReconnectToCall - Retrying deferred BYE for " + id);
        try {
            session->terminate();
        } catch (const std::exception& error) {
            Log::d("CallManager handleReconnectToCall - Best-effort deferred BYE for " + id +
                   " failed: " + error.what());
        }
    }
}

// Ends a call locally when its BYE can't be sent: picks another live call, marks this one ended,
// queues the session, tells listeners and the event stream, and removes the call last.
void CallManager::notifyHangupDeferred(Call& target) {
    // Looked up again by id so that a shared_ptr holds the call through the listener calls, and so
    // that a call already cleaned up doesn't report its end a second time.
    auto call = callById(target.id);
    if (!call) {
        Log::d("CallManager: notifyHangupDeferred — " + target.id +
               " already cleaned up by another path, skipping");
        return;
    }
    if (_callStack.size() > 1) {
        // Switches to the first other call on the stack that has not ended. The loop uses a copy
        // because swapCall may reorder the stack.
        for (const auto& other : std::vector<std::shared_ptr<Call>>(_callStack)) {
            if (other->id != call->id && !other->isEnded) {
                swapCall(*other);
                break;
            }
        }
    }
    // Set before listeners run, so they see an ended call; a running audio refresh also tests this
    // flag after its waits and stops.
    call->isEnded = true;
    call->state = CallStateEnum::ENDED;
    if (isEnded(call->session->status())) {
        Log::d("CallManager: Hangup deferred for " + call->id +
               " but session already terminated — no BYE to retry");
    } else {
        // The queue owns the session itself, so it outlives the removal of the call below and can
        // still send its BYE on the next reconnect. Being keyed by call id, it holds at most one
        // entry for a call.
        _deferredByeQueue[call->id] = call->session;
        Log::d("CallManager: Hangup deferred for " + call->id +
               " (transport closed) — BYE retry queued for next reconnect");
    }
    const ErrorCause cause{0, "Transport closed",
                           "Hangup honored locally; BYE deferred until reconnect"};
    CallManagerEvent event;
    event.type = CallStateEnum::ENDED;
    event.id = call->id;
    event.session = call->session;
    event.originator = Originator::local;
    event.cause = cause;
    const CallManagerState state{CallStateEnum::ENDED, cause};
    // The call is still in _calls at this point, hence the minus one: with three calls stored, the
    // log says two remain.
    Log::d("CallManager: Local Call ended => " + call->id +
           ", transport closed, BYE deferred Remaining Count: " +
           std::to_string(static_cast<int>(_calls.size()) - 1));
    rememberEndedCall(call->id, call);
    for (auto* listener : listenersCopy()) {
        // Caught for each listener separately, so one that throws doesn't keep the others, the
        // event stream or the removal from being reached.
        try {
            listener->callStateChanged(*call, state);
        } catch (const std::exception& error) {
            Log::e(std::string("CallManager: deferred-hangup listener error: ") + error.what());
        }
    }
    _callEventStream.add(event);
    removeCallLater(call->id);
}

// A zero-delay timer puts the removal after the current call chain, so code further up the stack
// can go on using the call. The id is taken by value because the call that owns the original
// string may be gone by then, and whileAlive drops the removal if the manager is.
void CallManager::removeCallLater(std::string id) {
    setTimeout(clock(), whileAlive(lifeToken(), [this, id = std::move(id)] { removeCallById(id); }),
               0);
}

QCoro::Task<bool> CallManager::waitIceConnected(std::shared_ptr<Call> call) {
    co_return co_await call->session->waitForIceConnected();
}

// Waits for ICE to connect, tries a restart if it doesn't, and then refreshes the audio in either
// case unless the call has ended or the manager is gone. The iceRestart argument matters only when
// the first wait succeeds. The call is held by shared_ptr, so it stays valid across the
// suspensions.
QCoro::Task<> CallManager::refreshAudioAfterReconnection(std::shared_ptr<Call> call,
                                                         bool iceRestart) {
    auto token = lifeToken();
    const std::string prefix = "CallManager: _refreshAudioAfterReconnection - ";
    Log::d(prefix + "Refreshing audio for call " + call->id +
           ", iceRestart: " + (iceRestart ? "true" : "false"));
    bool connectedNow = co_await waitIceConnected(call);
    // The manager can be destroyed or the call ended during any co_await, so the token is tested
    // before members are used again. The token is a local copy and can be read even after the
    // manager is gone.
    if (!token.alive() || call->isEnded)
        co_return;
    if (connectedNow) {
        Log::d(prefix + "ICE connected in phase 1");
        if (iceRestart) {
            Log::d(prefix + "ICE restart: waiting 500ms for DTLS stabilization");
            co_await delay(clock(), std::chrono::milliseconds(500));
            if (!token.alive())
                co_return;
            // After a restart the refresh is held back by 500 ms, plus up to five polls of 100 ms
            // while ICE is Connected but not Completed, so about one second at most. Completed is
            // not required: when the polls run out, the refresh goes ahead.
            if (iceOf(*call) == webrtc::IceConnectionState::Connected) {
                Log::d(prefix + "Waiting up to 500ms more for ICE COMPLETED...");
                for (int i = 0; i < 5; ++i) {
                    co_await delay(clock(), std::chrono::milliseconds(100));
                    if (!token.alive())
                        co_return;
                    if (iceOf(*call) == webrtc::IceConnectionState::Completed) {
                        Log::d(prefix + "ICE reached COMPLETED state");
                        break;
                    }
                }
            }
        }
        Log::d(prefix + "Proceeding with audio refresh");
        co_await performAudioRefresh(call);
        co_return;
    }
    const auto state = iceOf(*call);
    Log::d(prefix + "Phase 1 timeout, ICE state: " + iceName(state));
    // Checking gets a second wait, since candidates may still pair up. If that also fails, a
    // restart follows from Checking or Failed; from another state, such as Disconnected, the code
    // goes straight to the final refresh.
    if (state == webrtc::IceConnectionState::Checking) {
        Log::d(prefix + "ICE stuck in CHECKING state");
        Log::d(prefix + "Possible causes: IP address changed, symmetric NAT, or no TURN server");
        if (_lastPublicIp)
            Log::d("CallManager: Last known public IP was: " + *_lastPublicIp);
        Log::d(prefix + "Entering phase 2 (5 more seconds)...");
        connectedNow = co_await waitIceConnected(call);
        if (!token.alive() || call->isEnded)
            co_return;
        if (connectedNow) {
            Log::d(prefix + "ICE connected in phase 2");
            co_await performAudioRefresh(call);
            co_return;
        }
        const auto final = iceOf(*call);
        Log::d(prefix + "Phase 2 timeout, final ICE state: " + iceName(final));
        if (final == webrtc::IceConnectionState::Checking ||
            final == webrtc::IceConnectionState::Failed) {
            Log::d(prefix + "Attempting ICE restart as fallback");
            co_await attemptIceRestart(call);
        }
    } else if (state == webrtc::IceConnectionState::Failed) {
        Log::d(prefix + "ICE FAILED, attempting restart");
        co_await attemptIceRestart(call);
    } else if (state == webrtc::IceConnectionState::Disconnected) {
        Log::d(prefix + "ICE DISCONNECTED, waiting for recovery...");
        connectedNow = co_await waitIceConnected(call);
        if (!token.alive() || call->isEnded)
            co_return;
        if (!connectedNow) {
            Log::d(prefix + "ICE did not recover, attempting restart");
            co_await attemptIceRestart(call);
        }
    }
    // Reached after a restart attempt, after a recovery from Disconnected, and directly for New,
    // Closed or no connection. performAudioRefresh itself gives up if there is no connection.
    if (!token.alive() || call->isEnded)
        co_return;
    Log::d(prefix + "Proceeding with audio refresh despite ICE issues");
    co_await performAudioRefresh(call);
}

// Unlike the reconnect pass, the callback here starts no audio refresh and leaves the reconnecting
// flag alone: the caller refreshes the audio once this returns. Exceptions are logged and
// swallowed so that the caller still gets that far.
QCoro::Task<> CallManager::attemptIceRestart(std::shared_ptr<Call> call) {
    auto token = lifeToken();
    try {
        Log::d("CallManager: _attemptIceRestart - Initiating ICE restart for call " + call->id);
        Log::d("CallManager: _attemptIceRestart - Sending re-INVITE with ICE restart");
        const bool started = renegotiate(
            *call,
            [this, token](std::shared_ptr<IncomingResponse> response) {
                if (!token.alive())
                    return;
                Log::d("CallManager: _attemptIceRestart - ICE restart renegotiation completed");
                if (response)
                    checkForIpChangeInResponse(*response);
            },
            true);
        if (!started) {
            // The session refuses a re-offer it is not ready for (no dialog, another offer
            // pending, WebRTC busy).
            Log::d(
                "CallManager: _attemptIceRestart - Session not ready for renegotiation, "
                "skipping ICE restart");
            co_return;
        }
        // Gives the restarted ICE three seconds before the caller goes on to the audio refresh.
        // The state read afterwards is only logged and decides nothing.
        co_await delay(clock(), std::chrono::milliseconds(3000));
        if (!token.alive())
            co_return;
        Log::d("CallManager: _attemptIceRestart - Post-restart ICE state: " +
               iceName(iceOf(*call)));
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager: _attemptIceRestart - Error during ICE restart: ") +
               error.what());
    }
}

// Refreshes the session's audio tracks, lets them settle for 500 ms, then toggles the remote ones.
// The conditions are tested again after the delay because the call may have ended or lost its
// connection meanwhile.
QCoro::Task<> CallManager::performAudioRefresh(std::shared_ptr<Call> call) {
    auto token = lifeToken();
    if (call->isEnded || !call->session->connection())
        co_return;
    co_await call->session->refreshAudioTracks();
    co_await delay(clock(), std::chrono::milliseconds(500));
    if (!token.alive() || call->isEnded || !call->session->connection())
        co_return;
    Log::d("CallManager: _refreshAudioAfterReconnection - Re-applying speaker settings");
    reapplyRemoteAudioStreams(*call);
}

void CallManager::reapplyRemoteAudioStreams(Call& call) {
    const std::string prefix = "CallManager: _reapplyRemoteAudioStreams - ";
    if (call.isEnded || !call.session->connection()) {
        Log::d(prefix + "No connection or call ended, skipping");
        return;
    }
    try {
        Log::d(prefix + "Found " + std::to_string(call.remoteStreams.size()) + " remote streams");
        for (const auto& stream : call.remoteStreams) {
            const auto tracks = stream->audioTracks();
            Log::d(prefix + "Stream has " + std::to_string(tracks.size()) + " audio tracks");
            for (const auto& track : tracks) {
                // A disabled track is enabled first, so the switch to false below is a real change
                // for it too. Every track reached ends up enabled, including one that was disabled
                // before.
                if (!track->enabled()) {
                    Log::d(prefix + "Enabling disabled track " + track->id().toStdString());
                    track->setEnabled(true);
                }
                Log::d(prefix + "Toggling track " + track->id().toStdString() +
                       " to refresh audio");
                track->setEnabled(false);
                track->setEnabled(true);
            }
        }
        Log::d(prefix + "Completed audio refresh");
    } catch (const std::exception& error) {
        Log::d(prefix + "Error: " + error.what());
    }
}

// Reads the public address the server saw from the received parameter of the Via header, and the
// port from rport. Without received the stored address stays as it was; without rport the address
// is stored with no port.
void CallManager::checkForIpChangeInResponse(const IncomingResponse& response) {
    try {
        auto via = response.getHeader("via");
        if (!via)
            via = response.getHeader("Via");
        if (!via)
            return;
        // A named copy is needed: the match results hold iterators into this string, so it must
        // live as long as they are read.
        const std::string text(*via);
        static const std::regex received(R"(received=([^;,\s]+))");
        static const std::regex rport(R"(rport=(\d+))");
        std::smatch ip, port;
        if (!std::regex_search(text, ip, received))
            return;
        std::optional<std::string> portText;
        if (std::regex_search(text, port, rport))
            portText = port[1];
        // The comparison has to come before updatePublicIpFromVia, which overwrites the old
        // address. A true result also guarantees that _lastPublicIp holds a value, so it can be
        // dereferenced in the log.
        if (hasPublicIpChanged(ip[1])) {
            Log::d("CallManager: IP CHANGE DETECTED during reconnection!");
            Log::d("CallManager: Old IP: " + *_lastPublicIp + " → New IP: " + std::string(ip[1]) +
                   ":" + portText.value_or("null"));
            Log::d("CallManager: This may cause ICE connectivity issues without TURN servers");
        }
        updatePublicIpFromVia(ip[1], portText);
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager: Error parsing Via header for IP change detection: ") +
               error.what());
    }
}

void CallManager::updatePublicIpFromVia(const std::string& ip,
                                        const std::optional<std::string>& port) {
    if (ip.empty())
        return;
    if (_lastPublicIp && *_lastPublicIp != ip) {
        Log::d("CallManager: PUBLIC IP CHANGED: " + *_lastPublicIp + " → " + ip);
        Log::d("CallManager: Network change detected - ICE reconnection may fail without TURN");
    }
    // Read before the assignment, which would make it always false. The port is replaced along
    // with the address, but a change of port alone is not logged.
    const bool first = !_lastPublicIp;
    _lastPublicIp = ip;
    _lastPublicPort = port;
    if (first)
        Log::d("CallManager: Initial public IP recorded: " + ip + ":" + port.value_or("null"));
}

// With no address recorded yet the answer is false, so the first one learned doesn't count as a
// change.
bool CallManager::hasPublicIpChanged(const std::string& ip) const {
    return _lastPublicIp && *_lastPublicIp != ip;
}

// ---- before a call --------------------------------------------------------------------------

QCoro::Task<bool> CallManager::retryRegisterBeforeCall() {
    // The last registration outcome outlives the connection it was made on: a registration that
    // counts is one on a connected user agent.
    if (_registrationState.state == RegistrationStateEnum::REGISTERED && _ua &&
        _ua->isConnected() && _ua->isRegistered())
        co_return true;
    if (!_ua) {
        Log::d("UA not initialized, cannot register");
        co_return co_await restartWithStoredConfig(_endpoint);
    }
    // Without a connection the registration is being restored (the registration manager retries
    // on its back-off): a REGISTER now could only fail, and so could an attempt that fails on the
    // way; the call waits for the restored registration, for a bounded time.
    const bool restoring = !_ua->isConnected();
    // Turns registration events into one awaited result. While a connection is being restored, a
    // failure is ignored, because a later attempt may still succeed; only success or the timeout
    // then ends the wait.
    struct Waiter final : CallManagerListener {
        explicit Waiter(bool r) : restoring(r) {}
        bool restoring;
        Completion<bool> result;
        void registrationStateChanged(const RegistrationState& s) override {
            if (s.state == RegistrationStateEnum::REGISTERED)
                result.complete(true);
            else if (s.state == RegistrationStateEnum::REGISTRATION_FAILED && !restoring)
                result.complete(false);
        }
    };
    auto token = lifeToken();
    // Shared with the timer's lambda, so the waiter stays valid for whichever of the two finishes
    // last. The manager gets a bare pointer, which is why the listener has to be removed before
    // the coroutine lets go of it.
    auto waiter = std::make_shared<Waiter>(restoring);
    // Added before register_ is called, so an outcome reported during that call isn't missed.
    addListener(waiter.get());
    bool registered = false;
    TimerHandle timer;
    try {
        timer = setTimeout(
            clock(),
            [waiter] {
                if (!waiter->result.isCompleted())
                    Log::d(waiter->restoring
                               ? "CallManager: Registration not restored within 10 seconds"
                               : "CallManager: Registration retry timed out after 30 seconds");
                waiter->result.complete(false);
            },
            restoring ? kRestoreWaitMs : 30000);
        if (restoring) {
            Log::d("CallManager: Not connected, waiting for the registration to be restored");
            reportAppEvent("call waits for the registration");
        } else {
            register_();
        }
        registered = co_await waiter->result;
    } catch (const std::exception&) {
        Log::d("CallManager: Error during registration retry");
    }
    // Runs after success, failure and exception alike. The listener is removed only while the
    // manager lives, since removeListener would otherwise touch a destroyed object.
    clearTimeout(timer);
    if (token.alive())
        removeListener(waiter.get());
    co_return registered;
}

// Terminates and removes the calls still in setup; established calls are left alone.
void CallManager::clearPendingCalls() {
    if (_calls.empty())
        return;
    Log::d("CallManager: Clearing " + std::to_string(_calls.size()) + " pending/failed calls");
    std::vector<std::string> cleared;
    for (auto& [id, call] : std::map<std::string, std::shared_ptr<Call>>(_calls)) {
        if (!isInProgress(call->session->status()))
            continue;
        Log::d("CallManager: Terminating pending call: " + id +
               ", state: " + toString(call->state));
        try {
            TerminateOptions options;
            options.cause = "clearing_pending_calls";
            call->session->terminate(options);
        } catch (const std::exception& error) {
            Log::d(std::string("CallManager: pending call not terminated: ") + error.what());
        }
        // Noted even when terminate threw, so a call that can't be terminated properly is still
        // dropped from the manager. The removal waits until the loop is over.
        cleared.push_back(id);
    }
    for (const auto& id : cleared)
        removeCallById(id);
    Log::d("CallManager: Cleared " + std::to_string(cleared.size()) + " pending calls");
}

// ---- volumes --------------------------------------------------------------------------------

QCoro::Task<> CallManager::setOutputVolume(double volume) {
    settingVolume("output", volume, [&] {
        for (const auto& [id, call] : _calls) {
            if (!call->session->connection())
                continue;
            for (const auto& stream : call->remoteStreams)
                setTrackVolumes(*stream, volume, "output", "remote");
            call->setVolume(volume);
        }
    });
    co_return;
}

// Works on the local stream's tracks only and, unlike the output volume, does not set a volume on
// the call itself. A call with no local stream is skipped.
QCoro::Task<> CallManager::setInputVolume(double volume) {
    settingVolume("input", volume, [&] {
        for (const auto& [id, call] : _calls) {
            if (!call->session->connection())
                continue;
            if (auto stream = call->session->localMediaStream())
                setTrackVolumes(*stream, volume, "input", "local");
        }
    });
    co_return;
}

}  // namespace vennari::sip
