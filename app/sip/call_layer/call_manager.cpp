// CallManager core: the instance, listeners and the call-event stream, placing and ending calls,
// look-ups. The start and stop of the user agent are in call_manager_start.cpp, the session-event
// handlers in call_manager_session_events.cpp, recovery and the registration before a call in
// call_manager_recovery.cpp.
#include "app/sip/call_layer/call_manager.h"

#include <QUuid>
#include <algorithm>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/core/state/while_alive.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/services/client.h"
#include "app/sip/call_layer/call_connection_manager.h"
#include "app/sip/call_layer/registration_manager.h"
#include "app/sip/timers/timers.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "kit/call_reconnection_player.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "platform/webrtc/webrtc_types.h"

namespace vennari::sip {

namespace {

// Gives the same id for the same name each time: a version 5 UUID is a hash of the namespace and
// the name. It comes back in capitals, with hyphens and without braces, so compare it only with
// strings in that form.
std::string upperUuid5(const std::string& name) {
    static const QUuid dns("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    return QUuid::createUuidV5(dns, QByteArray::fromStdString(name))
        .toString(QUuid::WithoutBraces)
        .toUpper()
        .toStdString();
}

}  // namespace

// Built on first use. The clock is a function static because the manager keeps a plain pointer to
// it. No media platform is set here, so captures give null until setWebRtcPlatform(); isLoggedIn
// is left empty for the constructor to fill.
CallManager& CallManager::instance() {
    // The process-wide managers it uses are taken before its own slot, so that at exit they are
    // destroyed after it: its destructor still removes its listener from the power tracker.
    static QtClock clock;
    auto& connection = ConnectionManager::instance();
    auto& lifecycle = DesktopAppLifecycleTracker::instance();
    auto& ping = CallReconnectionPlayer::instance();
    auto& slot = instanceSlot<CallManager>();
    if (!slot) {
        Dependencies deps;
        deps.clock = &clock;
        deps.connection = &connection;
        deps.lifecycle = &lifecycle;
        deps.ping = &ping;
        // The credentials manager is looked up when the callback runs, not while the call manager
        // is being built.
        deps.backupCredentials = [] { return CredentialsManager::instance().getCredentials(); };
        deps.backupCredentialInfo = [] {
            return CredentialsManager::instance().getCredentialInfo();
        };
        slot.reset(new CallManager(std::move(deps)));
    }
    return *slot;
}

std::unique_ptr<CallManager> CallManager::create(Dependencies dependencies) {
    return std::unique_ptr<CallManager>(new CallManager(std::move(dependencies)));
}

// Installing a manager destroys the one in the slot, so references taken earlier from instance()
// end with it. Passing null leaves the slot empty, and the next instance() builds the process-wide
// one again.
void CallManager::setInstanceForTesting(std::unique_ptr<CallManager> manager) {
    instanceSlot<CallManager>() = std::move(manager);
}

void CallManager::releaseInstance() {
    instanceSlot<CallManager>().reset();
}

CallManager::CallManager(Dependencies dependencies) : _deps(std::move(dependencies)) {
    Log::d("CallManager instance created");
    if (!_deps.isLoggedIn)
        _deps.isLoggedIn = [] { return ServiceClient::isLoggedIn; };
    // Without a lifecycle tracker no wake-up time is recorded and the destructor has no listener
    // to remove.
    if (_deps.lifecycle) {
        auto token = lifeToken();
        _lifecycleListener =
            _deps.lifecycle->addEventListener([this, token](DesktopLifecycleState s) {
                // The token is tested before any member is touched, because the callback holds a
                // plain `this`.
                if (!token.alive() || s != DesktopLifecycleState::active)
                    return;
                // Taken from the monotonic clock, so that a correction of the wall clock after
                // waking does not distort an interval measured from it. The wall time goes to the
                // log only.
                _wokeFromSleepAt = clock().monotonic();
                Log::d("CallManager: woke from sleep at " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          clock().now().time_since_epoch())
                                          .count()));
            });
    }
}

CallManager::~CallManager() {
    // Marked first, so that callbacks and suspended coroutines holding a LifeToken, such as the
    // wait in call(), find the manager gone while the members below are taken down.
    _life->exists = false;
    if (_deps.lifecycle && _lifecycleListener)
        _deps.lifecycle->removeEventListener(*_lifecycleListener);
    // The supervisors listen here; they go before the user agent and the calls.
    _registrationManager.reset();
    _connectionSupervisor.reset();
    _ua.reset();
    _calls.clear();
    _callStack.clear();
    _recentlyEndedCalls.clear();
}

// Kept in the dependencies as well as passed on: ensureMediaStream() reads it there, and it may be
// set before a user agent exists.
void CallManager::setWebRtcPlatform(webrtc::WebRtcPlatform* platform) {
    _deps.webrtc = platform;
    if (_ua)
        _ua->setWebRtcPlatform(platform);
}

ConnectionManager& CallManager::connection() const {
    return _deps.connection ? *_deps.connection : ConnectionManager::instance();
}

// `life` belongs to the follower, not to this manager: it is what stops `onChange` from running
// once the follower has gone.
Subscription CallManager::followConnectivity(std::weak_ptr<HolderLife> life,
                                             std::function<void(bool)> onChange) const {
    return connection().connectionStream().listenChanges(
        whileAlive(LifeToken(std::move(life)), std::move(onChange)));
}

bool CallManager::isLoggedIn() const {
    return _deps.isLoggedIn();
}

RegistrationManager& CallManager::registrationManager() {
    if (!_registrationManager)
        _registrationManager = std::make_unique<RegistrationManager>(*this);
    return *_registrationManager;
}

CallConnectionManager& CallManager::connectionSupervisor() {
    // Created on the first request rather than in the constructor. The ping player is handed over
    // at that moment, so a later change of the dependency would not reach an existing supervisor.
    if (!_connectionSupervisor)
        _connectionSupervisor = std::make_unique<CallConnectionManager>(*this, _deps.ping);
    return *_connectionSupervisor;
}

// ---- listeners ------------------------------------------------------------------------------

void CallManager::addListener(CallManagerListener* listener) {
    // Adding a listener twice keeps its first position, so it hears each event once and the
    // notification order does not change.
    if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void CallManager::removeListener(CallManagerListener* listener) {
    std::erase(_listeners, listener);
}

void CallManager::notifyCallState(const CallManagerEvent& event, const CallManagerState& state) {
    // An event without an id, or whose call has already left _calls, reaches neither the listeners
    // nor the stream. A call must therefore be in _calls before its first event and stay there
    // until its last.
    auto it = event.id ? _calls.find(*event.id) : _calls.end();
    if (it == _calls.end()) {
        Log::d("CallManager: _notifyCallStateListeners — " + event.id.value_or("null") +
               " not in _calls (likely a deferred-BYE retry); skipping listener notification");
        return;
    }
    auto call = it->second;  // a listener may remove it
    // Set before anyone is told, so that the leg check and the listeners read the new state from
    // the call itself.
    call->state = state.state;
    debugLogActiveLegInvariant("stateChange:" + toString(state.state));
    // The round runs over a copy, so listeners may add or remove others meanwhile. One removed
    // during the round is still called in it and must outlive the round; one added is first called
    // in the next.
    for (auto* listener : listenersCopy())
        listener->callStateChanged(*call, state);
    _callEventStream.add(event);
}

int CallManager::debugLogActiveLegInvariant(const std::string& label) const {
    std::vector<const Call*> legs;
    for (const auto& [id, call] : _calls)
        if (!call->isEnded && call->isActive() && !call->isOnHold() && !call->isInConference &&
            !call->isMergingConference)
            legs.push_back(call.get());
    // Two confirmed calls with neither on hold give 2 and a warning; once one of them is held the
    // result is 1 and nothing is logged. Ended legs and legs in or joining a conference are not
    // counted.
    if (legs.size() > 1) {
        std::string line = "CallManager: INVARIANT VIOLATION [" + label + "] " +
                           std::to_string(legs.size()) +
                           " legs are connected and not on hold; the service will send BYE to "
                           "one of these legs:";
        for (const auto* leg : legs)
            line += " {id=" + leg->id + " lumoraCallId=" + leg->lumoraCallId() +
                    " uuid5=" + leg->uuid5 + " state=" + toString(leg->state) + "}";
        Log::w(line);
    }
    return static_cast<int>(legs.size());
}

// Every failure ends in a null stream instead of an exception, so callers must test the result.
QCoro::Task<std::shared_ptr<webrtc::MediaStream>> CallManager::ensureMediaStream() {
    if (!_deps.webrtc) {
        Log::d("Error getting user media: no WebRTC platform");
        co_return std::shared_ptr<webrtc::MediaStream>();
    }
    const auto constraints = webrtc::MediaConstraints::fromJson(Json{{"audio",
                                                                      {{"echoCancellation", true},
                                                                       {"noiseSuppression", true},
                                                                       {"autoGainControl", true},
                                                                       {"channelCount", 2}}},
                                                                     {"video", false}});
    try {
        // Awaited inside the try block: a capture that fails later throws at this point, and
        // returning the task unawaited would carry the exception past the handler.
        co_return co_await _deps.webrtc->mediaDevices().getUserMedia(constraints);
    } catch (const std::exception& error) {
        Log::d(std::string("Error getting user media: ") + error.what());
    }
    co_return std::shared_ptr<webrtc::MediaStream>();
}

void CallManager::ensureMediaStreamDiscarded(std::string reason) {
    // The stream is only opened to wake the capture device after the media path changed; it
    // never joins a call, so it is stopped and released as soon as it arrives.
    runDetached([](QCoro::Task<std::shared_ptr<webrtc::MediaStream>> capture,
                   std::string why) -> QCoro::Task<> {
        // The lambda captures nothing and takes the task and the reason by value. The lambda
        // object is a temporary, while the parameters live in the coroutine's frame until the
        // capture has arrived.
        auto stream = co_await std::move(capture);
        if (!stream)
            co_return;
        try {
            for (const auto& track : stream->tracks())
                track->stop();
            stream->dispose();
            Log::d("CallManager: discarded media stream disposed (" + why + ")");
        } catch (const std::exception& error) {
            Log::d("CallManager: disposing the discarded media stream failed (" + why +
                   "): " + error.what());
        }
    }(ensureMediaStream(), std::move(reason)));
}

void CallManager::notifyTransport(const TransportState& state) {
    for (auto* listener : listenersCopy())
        listener->transportStateChanged(state);
}

// Only passes the state on; _registrationState is not changed here.
void CallManager::notifyRegistration(const RegistrationState& state) {
    for (auto* listener : listenersCopy())
        listener->registrationStateChanged(state);
}

// ---- new sessions ---------------------------------------------------------------------------

void CallManager::onNewSession(const EventNewRTCSession& event) {
    auto session = event.session;
    const bool incoming = event.originator == Originator::remote;
    if (incoming) {
        reportAppEvent("call incoming");
        // Only incoming sessions get their handlers here. An outgoing one had its options,
        // handlers included, passed to the user agent by placeCall().
        auto options = this->options();
        session->addAllEventHandlers(*options.eventHandlers);
    }
    const auto& data = session->participants();
    (void)data;
    auto call = std::make_shared<Call>(*this, session, incoming ? event.request : nullptr, true);
    // Entered before the CALL_INITIATION event below, which notifyCallState() would otherwise drop
    // as belonging to an unknown call.
    _calls[call->id] = call;
    if (incoming) {
        // Derived from the platform's call id in the INVITE header, so the same platform call
        // gives the same uuid5 again. An outgoing call has its SIP Call-ID hashed instead, or the
        // Call's own id when no sent request is at hand.
        call->uuid5 = upperUuid5(call->header("X-Lumora-Call-Id"));
        call->setInboundParticipant();
    } else {
        call->uuid5 = upperUuid5(event.sentRequest ? event.sentRequest->call_id : call->id);
    }
    // The session's flags are optional. An absent one counts as false and leaves the value the
    // Call was built with.
    if (session->isAttemptingTransfer().value_or(false))
        call->isAttemptingTransfer = true;
    if (session->isAttemptingBlindTransfer().value_or(false))
        call->isAttemptingBlindTransfer = true;
    if (session->add2Call().value_or(false))
        call->add2Call = true;
    // Worked out before the new call joins the stack, or the call would count itself. Ended calls
    // still on the stack do not count.
    const bool othersLive = std::any_of(_callStack.begin(), _callStack.end(),
                                        [](const auto& c) { return !c->isEnded; });
    // The front of the stack is what activeCall() returns, so a new session becomes the active
    // call even while another is in progress.
    _callStack.insert(_callStack.begin(), call);
    if (!incoming && !othersLive)
        runDetached(session->reapplyAudioDeviceIds());
    // Sent last because listeners run synchronously and may look the call up: by now its ids, its
    // flags and its place in _calls and on the stack are all set.
    CallManagerEvent e;
    e.type = CallStateEnum::CALL_INITIATION;
    e.id = call->id;
    e.session = session;
    e.originator = event.originator;
    notifyCallState(e, {CallStateEnum::CALL_INITIATION, std::nullopt});
}

// ---- placing and ending calls ---------------------------------------------------------------

QCoro::Task<bool> CallManager::call(Json participant, std::optional<Json> customOptions) {
    // Read and cleared before any check, so the retry mark left by
    // consumePendingRetryParticipant() counts for this attempt alone, even when the attempt is
    // refused below.
    const bool wasRetry = _retryPlacementPending;
    _retryPlacementPending = false;
    // Needed for the wait further down, during which the manager may be destroyed.
    auto token = lifeToken();
    if (!participant.is_object() || participant.empty()) {
        Log::d("CallManager: Cannot make call - participant data is empty");
        co_return false;
    }
    const auto number = participant.find("number");
    // The type is tested before the value is read, since get() throws on another type. A number
    // given as a JSON number, such as 123, is refused; "123" is accepted.
    if (number == participant.end() || !number->is_string() || number->get<std::string>().empty()) {
        Log::d("CallManager: Cannot make call - no valid phone number in participant data");
        co_return false;
    }
    // The transport connection is enough to go on; registration is not tested here.
    if (_ua && _ua->isConnected()) {
        const bool placed = co_await placeCall(participant, customOptions);
        if (placed)
            resetOutboundSetupRetryCount(wasRetry);
        co_return placed;
    }
    auto& registration = registrationManager();
    if (registration.isRecoveringFromSleep() && registration.sleepRecoveryResult()) {
        Log::d("CallManager: Recovering from sleep, waiting for registration before call...");
        // Shared by the 5 s timer and the watch below: whichever completes it first decides how
        // long the caller waits.
        Completion<bool> outcome;
        auto timer = setTimeout(
            clock(), [outcome]() mutable { outcome.complete(false); }, 5000);
        // Takes both completions by value, because it can go on waiting for the recovery after the
        // timer has won and call() has returned.
        auto watch = [](Completion<bool> recovery, Completion<bool> out) -> QCoro::Task<> {
            out.complete(co_await recovery);
        };
        runDetached(watch(*registration.sleepRecoveryResult(), outcome));
        const bool recovered = co_await outcome;
        clearTimeout(timer);
        if (!token.alive())
            co_return false;
        // Checked afresh after the wait: the user agent may have been replaced or stopped
        // meanwhile, and placeCall() uses _ua without testing it.
        if (recovered && _ua && _ua->isConnected()) {
            Log::d("CallManager: Sleep recovery succeeded, proceeding with call");
            const bool placed = co_await placeCall(participant, customOptions);
            if (placed)
                resetOutboundSetupRetryCount(wasRetry);
            co_return placed;
        }
        if (!recovered)
            Log::d("CallManager: Sleep recovery timed out after 5 seconds");
    }
    // Also reached when the recovery succeeded but the user agent is still not connected. The
    // participant is not kept for later, so the caller has to try again.
    Log::d("CallManager: UA not connected, cannot initiate call");
    co_return false;
}

// Requires a user agent, which call() has checked. Nothing in here suspends, so that check still
// holds when _ua is used.
QCoro::Task<bool> CallManager::placeCall(Json participant, std::optional<Json> customOptions) {
    auto callOptions = options();
    if (customOptions && customOptions->is_object()) {
        const auto& custom = *customOptions;
        // Custom headers are added after the manager's own and do not replace them. Entries that
        // are not strings are skipped.
        if (auto it = custom.find("extraHeaders"); it != custom.end() && it->is_array())
            for (const auto& h : *it)
                if (h.is_string())
                    callOptions.extraHeaders.push_back(h.get<std::string>());
        // Only a real JSON boolean counts: true gives true, while the string "true" or a missing
        // key gives none. The result overwrites whatever options() had set for that flag.
        auto flag = [&](const char* key) -> std::optional<bool> {
            auto it = custom.find(key);
            return it != custom.end() && it->is_boolean() ? std::optional<bool>(it->get<bool>())
                                                          : std::nullopt;
        };
        callOptions.add2Call = flag("add2Call");
        callOptions.isAttemptingTransfer = flag("isAttemptingTransfer");
        callOptions.isAttemptingBlindTransfer = flag("isAttemptingBlindTransfer");
    }
    try {
        _ua->call(participant, std::move(callOptions));
    } catch (const std::exception& error) {
        Log::e(std::string("CallManager: call failed: ") + error.what());
        co_return false;
    }
    // True means that the user agent took the call, not that it rings or was answered; its further
    // course arrives as call events.
    co_return true;
}

void CallManager::resetOutboundSetupRetryCount(bool wasRetry) {
    // An automatic retry keeps the count, since zeroing it would lose track of the retry just
    // used. With a count of 1 the log reads "(1/1)". A placement without the mark starts again
    // from 0.
    if (wasRetry) {
        Log::d("CallManager: outbound placement is an automatic retry (" +
               std::to_string(_outboundSetupRetryCount) + "/1)");
        return;
    }
    _outboundSetupRetryCount = 0;
}

std::optional<CallManager::Json> CallManager::consumePendingRetryParticipant() {
    auto participant = std::move(_pendingRetryParticipant);
    // Moving from an optional leaves it engaged with a moved-from value. Without this reset a
    // second call would return that leftover as a participant.
    _pendingRetryParticipant.reset();
    _outboundRetryPending = false;
    // Marks the next call() as a retry. With nothing pending the mark is left as it was, so an
    // ordinary call keeps its fresh count.
    if (participant)
        _retryPlacementPending = true;
    return participant;
}

void CallManager::terminateCalls() {
    Log::d("CallManager terminateCalls - terminating " + std::to_string(_calls.size()) +
           " call(s)");
    // Iterates over a copy, because hanging up may remove calls from _calls, and the copied
    // pointers keep each call alive for the loop.
    auto calls = _calls;
    for (auto& [id, call] : calls) {
        const auto status = call->session->status();
        TerminateOptions options;
        // A session that has not been answered is ended with 486 (Busy Here). From answered on,
        // the status code stays unset, as an established dialog is ended by a BYE, which carries
        // none.
        if (status != RtcSessionState::answered && status != RtcSessionState::waitingForAck &&
            status != RtcSessionState::confirmed)
            options.status_code = 486;
        runDetached(call->hangup(options));
    }
}

// The stack is cleaned even when _calls does not know the id. The call is returned so that it
// outlives both containers for as long as the caller needs it; null means it was not in _calls.
std::shared_ptr<Call> CallManager::removeCallById(const std::string& id) {
    std::erase_if(_callStack, [&](const auto& c) { return c->id == id; });
    auto it = _calls.find(id);
    if (it == _calls.end())
        return nullptr;
    auto call = it->second;
    _calls.erase(it);
    return call;
}

std::shared_ptr<Call> CallManager::findCallByLumoraCallId(const std::string& lumoraCallId) const {
    // Searched from the front, so if several calls carry the same platform id, the one most
    // recently made active wins.
    for (const auto& call : _callStack)
        if (call->lumoraCallId() == lumoraCallId && !call->isEnded)
            return call;
    return nullptr;
}

std::shared_ptr<Call> CallManager::callById(const std::string& id) const {
    auto it = _calls.find(id);
    return it == _calls.end() ? nullptr : it->second;
}

std::string CallManager::queueNameByCallId(const std::string& id) const {
    auto call = callById(id);
    return call ? call->queueName() : std::string();
}

// Ended calls can still be in _calls, so a non-empty map is not enough; liveCallCount() counts
// those too. Each query logs every call and reports an app event for it, which matters if it is
// called often.
bool CallManager::hasActiveCalls() const {
    std::vector<std::string> all, active;
    for (const auto& [id, call] : _calls) {
        all.push_back(id);
        if (!call->isEnded)
            active.push_back(id);
    }
    if (!all.empty()) {
        auto join = [](const std::vector<std::string>& ids) {
            std::string out = "[";
            for (size_t i = 0; i < ids.size(); ++i)
                out += (i ? ", " : "") + ids[i];
            return out + "]";
        };
        Log::d("CallManager: hasActiveCalls - All call IDs: " + join(all));
        for (const auto& [id, call] : _calls) {
            Log::d("CallManager: hasActiveCalls - Call " + id + ": state=" + toString(call->state) +
                   ", isEnded=" + (call->isEnded ? "true" : "false") +
                   ", direction=" + toString(call->direction));
            reportAppEvent("active call " + toString(call->state) +
                           (call->isEnded ? " ended" : " live"));
        }
        if (!active.empty())
            Log::d("CallManager: hasActiveCalls - Active (non-ended) call IDs: " + join(active));
    }
    return !active.empty();
}

// Simply the front of the stack: it may have ended already and not yet been removed, so check
// isEnded where that matters.
std::shared_ptr<Call> CallManager::activeCall() const {
    return _callStack.empty() ? nullptr : _callStack.front();
}

int CallManager::liveSessionCount() const {
    return _ua ? static_cast<int>(_ua->liveSessionCount()) : 0;
}

bool CallManager::connected() const {
    return _ua && _ua->isConnected();
}

bool CallManager::uaRegistered() const {
    return _ua && _ua->isRegistered();
}

std::optional<bool> CallManager::hasConsentForAnyExternalCall() const {
    // An identity longer than six characters is taken as external: "100234" is passed over,
    // "1002345" counts. The first such call from the front decides, with unknown consent given as
    // false; none is returned only when no call qualifies.
    for (const auto& call : _callStack)
        if (call->remote_identity().size() > 6)
            return call->recordingConsent.value_or(false);
    return std::nullopt;
}

bool CallManager::hasDeniedRecordingConsent(const Call& call) const {
    // An empty optional does not equal false, so a call whose consent is still unknown is not a
    // denial. One denial anywhere on the stack counts for every call: with A unknown and B denied,
    // the answer for A is true.
    if (call.recordingConsent == false)
        return true;
    return std::any_of(_callStack.begin(), _callStack.end(),
                       [](const auto& c) { return c->recordingConsent == false; });
}

void CallManager::setWebSocketPingInterval() {
    Log::d("CallManager: Setting WebSocket ping interval to 20000ms");
    if (!_ua || !_ua->transport())
        return;
    // The cast gives null for a missing socket or another kind of socket, and then nothing is
    // changed.
    if (auto* ws = dynamic_cast<SIPUAWebSocket*>(_ua->transport()->socket.get()))
        ws->setPingInterval();
}

void CallManager::notifyAudioDeviceTopologyChanged() {
    // Remembered only while no call is live; a change during a call leaves the flag as it was.
    if (!hasActiveCalls())
        _audioDevicesChanged = true;
}

void CallManager::swapCall(Call& target) {
    auto it = std::find_if(_callStack.begin(), _callStack.end(),
                           [&](const auto& c) { return c.get() == &target; });
    if (it == _callStack.end())
        return;
    // Copied before the erase, which invalidates the iterator and drops the stack's own reference
    // to the call.
    auto call = *it;
    _callStack.erase(it);
    _callStack.insert(_callStack.begin(), call);
    // A call that is being hung up is not put on hold: its BYE is on the way (or waits for the
    // transport), and a re-INVITE now would only fail.
    try {
        // The others are held before the target is taken off hold, so that two legs are not asked
        // to be live together. With A active and B held, swapping to B makes the stack B, A, then
        // holds A and resumes B. Calls still in setup are left alone.
        for (const auto& other : _callStack)
            if (other != call && !other->isEnded && !other->isHangingUp &&
                other->session->status() == RtcSessionState::confirmed && !other->isOnHold())
                other->hold();
        if (call->isOnHold())
            call->unhold();
    } catch (const std::exception& error) {
        // A failure skips the remaining hold changes, but the new stack order stays and the swap
        // is still announced below.
        Log::d(std::string("CallManager: swap could not change hold: ") + error.what());
    }
    CallManagerEvent e;
    e.type = CallStateEnum::CALL_SWAP;
    e.id = call->id;
    e.session = call->session;
    e.originator = Originator::local;
    // This also sets the call's own state to CALL_SWAP, as notifyCallState() stores the state it
    // reports.
    notifyCallState(e, {CallStateEnum::CALL_SWAP, std::nullopt});
}

}  // namespace vennari::sip
