// CallManager: the options of every session (WebRTC configuration and the bus of handlers
// through which its events come back here), the handlers themselves, the end of a call, and the
// audio checks after every confirmation (refresh after wake or device change, the outbound-audio
// watchdog with its watch on the sending pace, and the inbound-flow diagnosis).
#include <cmath>
#include <cstdio>
#include <regex>
#include <type_traits>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/core/state/while_alive.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/timers/timers.h"

namespace vennari::sip {

namespace {

std::string exponent(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2e", value);
    return buffer;
}
std::string fixed4(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    return buffer;
}
std::optional<double> number(const nlohmann::ordered_json& stats, const char* key) {
    auto it = stats.find(key);
    if (it == stats.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Silence is counted from the last packet or from the call's latest ICE restart, whichever is
// later, whoever restarted it (the session on its ICE agent's report, or the inbound-media
// watch): the new path needs its checks and the relay's first packets before it can be judged,
// and a second restart close behind the first has left the call without audio.
MonotonicTime silentSince(const Call& call, MonotonicTime lastPacketAt) {
    const auto restarted = call.session->lastIceRestartAt();
    return restarted && *restarted > lastPacketAt ? *restarted : lastPacketAt;
}

}  // namespace

CallOptions CallManager::options() {
    CallOptions o;
    o.eventHandlers = std::make_shared<EventManager>();
    attachSessionHandlers(*o.eventHandlers);
    Json ice = Json::array();
    for (const auto& host : _deps.settings.stunHosts)
        ice.push_back(Json{{"url", "stun:" + host + ":19302"}});
    Json pcConfig = Json{{"sdpSemantics", "unified-plan"}, {"iceServers", ice}};
    for (const auto& [key, value] : _deps.settings.pcConfigExtra.items())
        pcConfig[key] = value;
    o.pcConfig = connectionConfiguration(pcConfig);
    o.mediaConstraints = CallMediaConstraints::audioOnly();
    o.offerOptions.offerToReceiveAudio = true;
    o.offerOptions.offerToReceiveVideo = false;
    // Session timers are asked for here but the user agent runs without them.
    o.sessionTimersExpires = 300;
    return o;
}

AnswerOptions CallManager::answerOptions() const {
    auto o = const_cast<CallManager*>(this)->options();
    AnswerOptions a;
    a.mediaConstraints = *o.mediaConstraints;
    a.pcConfig = o.pcConfig;
    return a;
}

void CallManager::attachSessionHandlers(EventManager& bus) {
    auto token = lifeToken();
    // The manager's event for a session's: its id and session, and who raised it and why where
    // the session's event says.
    auto make = []<typename E>(const E& e, CallStateEnum type) {
        CallManagerEvent out;
        out.type = type;
        out.id = e.id();
        if (e.session)
            out.session = e.session->shared_from_this();
        if constexpr (requires { e.originator; })
            out.originator = e.originator;
        if constexpr (requires { e.cause; })
            out.cause = e.cause;
        return out;
    };
    // The events that only pass the call's new state on, after their log line.
    auto relay = [&]<typename E>(std::type_identity<E>, const char* logName, CallStateEnum type) {
        bus.on<E>([this, token, make, logName, type](const E& e) {
            if (!token.alive())
                return;
            Log::d(std::string("CallManager: ") + logName + " " + e.id().value_or(""));
            notifyCallState(make(e, type), {type, std::nullopt});
        });
    };
    bus.on<EventCallConnecting>([this, token](const EventCallConnecting& e) {
        if (!token.alive())
            return;
        Log::d("CallManager: EventCallConnecting " + e.id().value_or(""));
        if (auto call = e.id() ? callById(*e.id()) : nullptr)
            call->connectingAt = clock().now();
    });
    bus.on<EventCallProgress>([this, token, make](const EventCallProgress& e) {
        if (!token.alive())
            return;
        Log::d("CallManager: EventCallProgress " + e.id().value_or(""));
        if (_calls.size() < 2 || !e.id()) {
            notifyCallState(make(e, CallStateEnum::PROGRESS), {CallStateEnum::PROGRESS, e.cause});
            return;
        }
        auto current = activeCall();
        if (!current)
            return;
        CallManagerEvent out;
        out.type = CallStateEnum::PROGRESS;
        out.id = current->id;
        out.session = current->session;
        out.originator = e.originator;
        out.cause = e.cause;
        notifyCallState(out, {CallStateEnum::PROGRESS, std::nullopt});
    });
    relay(std::type_identity<EventCallAccepted>{}, "EventCallAccepted", CallStateEnum::ACCEPTED);
    bus.on<EventCallConfirmed>(
        whileAlive(token, [this](const EventCallConfirmed& e) { onConfirmed(e); }));
    bus.on<EventCallHold>([this, token, make](const EventCallHold& e) {
        if (!token.alive())
            return;
        Log::d("CallManager: EventCallHold " + e.id().value_or(""));
        auto current = activeCall();
        if (!current || e.id() != current->id)
            return;
        notifyCallState(make(e, CallStateEnum::HOLD), {CallStateEnum::HOLD, std::nullopt});
    });
    relay(std::type_identity<EventCallUnhold>{}, "EventCallUnHold", CallStateEnum::UNHOLD);
    relay(std::type_identity<EventCallMuted>{}, "EventCallMuted", CallStateEnum::MUTED);
    relay(std::type_identity<EventCallUnmuted>{}, "EventCallUnmuted", CallStateEnum::UNMUTED);
    bus.on<EventCallStream>([this, token, make](const EventCallStream& e) {
        if (!token.alive())
            return;
        if (e.originator == Originator::remote && e.stream)
            if (auto call = e.id() ? callById(*e.id()) : nullptr)
                call->remoteStreams.push_back(e.stream);
        auto out = make(e, CallStateEnum::STREAM);
        out.stream = e.stream;
        notifyCallState(out, {CallStateEnum::STREAM, std::nullopt});
    });
    bus.on<EventCallFailed>([this, token, make](const EventCallFailed& e) {
        if (!token.alive())
            return;
        auto out = make(e, CallStateEnum::FAILED);
        handleFailOrEnded(out, true);
    });
    bus.on<EventCallEnded>([this, token, make](const EventCallEnded& e) {
        if (!token.alive())
            return;
        auto out = make(e, CallStateEnum::ENDED);
        if (e.request)
            if (const auto reason = e.request->getHeader("Reason"))
                out.endReason = std::string(*reason);
        handleFailOrEnded(out, false);
    });
    bus.on<EventReInvite>([this, token](const EventReInvite&) {
        if (!token.alive())
            return;
        Log::d("CallManager: Reinvite received in helper, notifying listeners");
        for (auto* listener : listenersCopy())
            listener->reInviteReceived();
    });
    bus.on<EventCallRefer>([this, token, make](const EventCallRefer& e) {
        if (!token.alive())
            return;
        Log::d("CallManager: Refer received, Transfer current call to => " + e.target);
        auto out = make(e, CallStateEnum::REFER);
        out.referTarget = e.target;
        notifyCallState(out, {CallStateEnum::REFER, std::nullopt});
        // The session only raises this for sip and sips targets (it answers any other scheme
        // with 416 before the event), so accepting here never dials anything but a SIP URI.
        if (e.accept)
            e.accept([](RTCSession&) { Log::d("CallManager: session initialized."); }, options());
    });
}

void CallManager::onConfirmed(const EventCallConfirmed& e) {
    Log::d("CallManager: EventCallConfirmed " + e.id().value_or(""));
    reportAppEvent("call confirmed");
    auto call = e.id() ? callById(*e.id()) : nullptr;
    if (!call)
        return;
    call->isConfirmed = true;
    CallManagerEvent out;
    out.type = CallStateEnum::CONFIRMED;
    out.originator = e.originator;
    if (_calls.size() > 1 && activeCall()) {
        out.id = activeCall()->id;
        out.session = activeCall()->session;
    } else {
        out.id = call->id;
        out.session = call->session;
    }
    notifyCallState(out, {CallStateEnum::CONFIRMED, std::nullopt});
    if (call->direction == CallDirectionEnum::OUTBOUND && _outboundSetupRetryCount > 0) {
        Log::d("CallManager: outbound call confirmed after " +
               std::to_string(_outboundSetupRetryCount) + " setup retries");
        _outboundSetupRetryCount = 0;
    }
    call->session->logSenderTrackIds("confirm");
    const bool recent = isRecentlyWokenFromSleep();
    bool refresh = false;
    if (call->direction == CallDirectionEnum::INBOUND && recent && !_audioDevicesChanged) {
        Log::d("CallManager: post-sleep refresh skipped for " + call->id +
               ": the answer path already re-applied the devices and captured the microphone "
               "after the wake; the watchdog will verify the outbound flow");
    } else if ((recent && call->direction == CallDirectionEnum::OUTBOUND) || _audioDevicesChanged) {
        refresh = true;
        Log::d(std::string("CallManager: post-") +
               (_audioDevicesChanged ? "device-change" : "sleep") +
               " audio refresh — scheduling refreshAudioTracks");
        _wokeFromSleepAt.reset();
        _audioDevicesChanged = false;
        runDetached(postConfirmRefresh(call));
    }
    runDetached(outboundFlowWatchdog(call, refresh));
    runDetached(watchInboundMedia(call));
}

bool CallManager::isRecentlyWokenFromSleep() const {
    return _wokeFromSleepAt &&
           clock().monotonic() - *_wokeFromSleepAt < std::chrono::milliseconds(120000);
}

// Its waits hold the call weakly: a call that ends meanwhile (or a manager torn down with the
// timer still pending) is not kept alive, with its session, by a refresh it no longer needs.
QCoro::Task<> CallManager::postConfirmRefresh(std::weak_ptr<Call> watched) {
    auto token = lifeToken();
    co_await delay(clock(), std::chrono::milliseconds(500));
    auto call = watched.lock();
    if (!token.alive() || !call || call->isEnded)
        co_return;
    co_await repairAudio(
        std::move(call),
        "CallManager: post-confirm reapplyAudioDeviceIds failed (continuing to refresh): ");
}

// The wait holds the call weakly, as the callers' own.
QCoro::Task<bool> CallManager::repairAudio(std::shared_ptr<Call> call, std::string failure) {
    auto token = lifeToken();
    const std::weak_ptr<Call> watched = call;
    try {
        co_await call->session->reapplyAudioDeviceIds();
    } catch (const std::exception& error) {
        Log::d(failure + error.what());
    }
    call.reset();
    // The wait's clock is this manager's: it may have gone during the re-apply.
    if (!token.alive())
        co_return false;
    co_await delay(clock(), std::chrono::milliseconds(300));
    call = watched.lock();
    if (!token.alive() || !call || call->isEnded)
        co_return false;
    co_await call->session->refreshAudioTracks();
    co_return true;
}

void CallManager::handleFailOrEnded(const CallManagerEvent& event, bool failed) {
    if (failed)
        reportAppEvent("call failed " + (event.cause ? std::to_string(event.cause->status_code) +
                                                           " " + event.cause->cause
                                                     : std::string("without a cause")));
    auto call = event.id ? callById(*event.id) : nullptr;
    if (call)
        call->isEnded = true;
    if (event.id && _deferredByeQueue.erase(*event.id))
        Log::d("CallManager: deferred BYE for " + *event.id +
               " no longer needed — session ended (" + (failed ? "failed" : "ended") +
               "), pruned from retry queue");
    if (call)
        rememberEndedCall(call->id, call);
    if (_callStack.size() > 1 && event.id) {
        for (const auto& other : std::vector<std::shared_ptr<Call>>(_callStack)) {
            if (other->id != *event.id && !other->isEnded) {
                swapCall(*other);
                break;
            }
        }
    }
    Log::d("CallManager: Call ended => " + (event.cause ? toString(*event.cause) : "null") +
           " Remaining Count:  " + std::to_string(static_cast<int>(_calls.size()) - 1) +
           " registrationState  " + toString(_registrationState.state) +
           " transportState:" + (connected() ? "true" : "false") + (failed ? "" : " "));
    reportAppEvent("call ended");
    reportAppEvent("calls left " + std::to_string(static_cast<int>(_calls.size()) - 1));
    notifyCallState(event, {failed ? CallStateEnum::FAILED : CallStateEnum::ENDED, event.cause});
    if (event.id)
        removeCallLater(*event.id);
}

void CallManager::rememberEndedCall(const std::string& id, std::shared_ptr<Call> call) {
    _recentlyEndedCalls[id] = std::move(call);
    setTimeout(clock(), whileAlive(lifeToken(), [this, id] { _recentlyEndedCalls.erase(id); }),
               60000);
}

std::shared_ptr<Call> CallManager::findRecentlyEndedCall(const std::string& id) const {
    auto it = _recentlyEndedCalls.find(id);
    return it == _recentlyEndedCalls.end() ? nullptr : it->second;
}

// As postConfirmRefresh, its waits hold the call weakly.
QCoro::Task<> CallManager::outboundFlowWatchdog(std::weak_ptr<Call> watched, bool refreshRan) {
    auto token = lifeToken();
    std::string prefix = "CallManager: outbound-flow watchdog ";
    if (auto call = watched.lock())
        prefix += call->id;
    else
        co_return;
    co_await delay(clock(), std::chrono::milliseconds(kWatchdogDelayMs));
    auto call = watched.lock();
    if (!token.alive() || !call || call->isEnded || !call->isConfirmed)
        co_return;
    if (call->isMuted() || call->isOnHold()) {
        Log::d(prefix + " skipped: call is " + (call->isMuted() ? "muted" : "on hold"));
        co_return;
    }
    auto sent = co_await call->session->outboundAudioBytesSent();
    if (!token.alive() || call->isEnded)
        co_return;
    if (!sent) {
        Log::d(prefix + ": no outbound RTP statistics yet");
        co_return;
    }
    if (*sent == 0) {
        Log::e(prefix + ": ZERO outbound audio bytes sent " + std::to_string(kWatchdogDelayMs) +
               "ms after confirm" + (refreshRan ? " (post-confirm repair already ran)" : "") +
               " — running audio repair now");
        ++_watchdogRepairs;
        call->session->logSenderTrackIds("watchdog-before-repair");
        if (!co_await repairAudio(std::move(call),
                                  prefix + ": reapplyAudioDeviceIds failed (continuing): "))
            co_return;
        co_await delay(clock(), std::chrono::milliseconds(4000));
        call = watched.lock();
        if (!token.alive() || !call || call->isEnded)
            co_return;
        auto after = co_await call->session->outboundAudioBytesSent();
        if (!token.alive())
            co_return;
        if (!after || *after == 0)
            Log::e(prefix + ": outbound audio still dead after repair (bytesSent=" +
                   (after ? std::to_string(*after) : std::string("null")) +
                   ") — no further automatic action");
        else {
            Log::d(prefix +
                   ": repair restored outbound audio (bytesSent=" + std::to_string(*after) + ")");
            runDetached(watchOutboundPace(call));
        }
        co_return;
    }
    auto capture = co_await call->session->outboundAudioCaptureStats();
    if (!token.alive() || call->isEnded)
        co_return;
    const auto energy = number(capture, "totalAudioEnergy");
    const auto level = number(capture, "audioLevel");
    Log::d(prefix + ": healthy (bytesSent=" + std::to_string(*sent) +
           " captureEnergy=" + (energy ? exponent(*energy) : "n/a") + " audioLevel=" +
           (level ? fixed4(*level) : "n/a") + " @ +" + std::to_string(kWatchdogDelayMs) + "ms)");
    if (energy && *energy < 0.0001)
        Log::e(prefix + " is sending (NEAR-)SILENCE (totalAudioEnergy=" + exponent(*energy) +
               " after " + std::to_string(kWatchdogDelayMs) +
               "ms with bytesSent=" + std::to_string(*sent) +
               ") — check the OS input level / mute, the headset inline mute and Windows "
               "microphone privacy for the selected microphone");
    co_await logInboundFlow(call);
    // On its own: this task's hold on the call ends here.
    if (token.alive() && !call->isEnded)
        runDetached(watchOutboundPace(call));
}

// The first look only tells that audio went out. A sender that stops after its first seconds (a
// capture that delivers no more, a chain that stalls) shows in the packets it sends from then
// on: one per 20 ms frame while the call is neither muted nor held. Logs a stall once, and the
// flow coming back; it never changes the call.
QCoro::Task<> CallManager::watchOutboundPace(std::weak_ptr<Call> watched) {
    auto token = lifeToken();
    auto call = watched.lock();
    if (!call)
        co_return;
    const std::string prefix = "CallManager: outbound-flow watchdog " + call->id;
    constexpr std::int64_t kExpected = kPaceSpanMs / 20;
    std::optional<std::int64_t> last;
    bool stalled = false;
    for (;;) {
        if (call->isMuted() || call->isOnHold()) {
            last.reset();  // a span that was muted or held in part says nothing
        } else {
            const auto sent = co_await call->session->outboundAudioPacketsSent();
            if (!token.alive() || call->isEnded)
                co_return;
            // A stream whose count went back is a new one (a restarted transport): it starts
            // the count again. A sender that has gone quiet may lose its statistics: no
            // reading after a baseline counts as nothing sent.
            if (sent && last && *sent < *last)
                last.reset();
            if (last && !call->isMuted() && !call->isOnHold()) {
                const std::int64_t packets = sent ? *sent - *last : 0;
                const std::string span = std::to_string(packets) + " packets in the last " +
                                         std::to_string(kPaceSpanMs) + "ms";
                if (packets < kExpected / 2 && !stalled) {
                    stalled = true;
                    ++_outboundStalls;
                    Log::e(prefix + ": outbound audio STALLED: " + span + ", about " +
                           std::to_string(kExpected) +
                           " expected — the microphone capture or the sender stopped delivering");
                    reportAppEvent("outbound audio stalled");
                } else if (packets >= kExpected / 2 && stalled) {
                    stalled = false;
                    Log::d(prefix + ": outbound audio flows again (" + span + ")");
                }
            }
            if (sent)
                last = sent;
        }
        call.reset();  // the wait does not keep an ended call alive
        co_await delay(clock(), std::chrono::milliseconds(kPaceSpanMs));
        call = watched.lock();
        if (!token.alive() || !call || call->isEnded)
            co_return;
    }
}

void CallManager::notifyReconnecting(const Call& call) {
    CallManagerEvent event;
    event.type = CallStateEnum::RECONNECTING;
    event.id = call.id;
    event.session = call.session;
    _callEventStream.add(event);
}

// Dead media while the signalling is up (a media relay that restarted, a path that died without
// the ICE agent noticing): no audio packet arrives. Recovering it is the call's normal
// behaviour; meanwhile the call shows as reconnecting.
QCoro::Task<> CallManager::watchInboundMedia(std::weak_ptr<Call> watched) {
    auto token = lifeToken();
    std::optional<std::int64_t> last;
    MonotonicTime movedAt = clock().monotonic();
    std::optional<MonotonicTime> recoveredAt;
    int attempts = 0;
    for (;;) {
        auto call = watched.lock();
        if (!token.alive() || !call || call->isEnded)
            co_return;
        const auto now = clock().monotonic();
        // Silence by design, or a signalling outage, which the transport's recovery handles.
        const bool quiet = call->isOnHold() || call->session->isOnHold().remote ||
                           call->isInConference || !connected();
        std::optional<std::int64_t> packets;
        if (!quiet) {
            const Json stats = co_await call->session->inboundAudioStats();
            if (!token.alive() || call->isEnded)
                co_return;
            if (auto value = number(stats, "packetsReceived"))
                packets = static_cast<std::int64_t>(*value);
        }
        const bool moved = packets && (!last || *packets != *last);
        // Before the first reading (no statistics yet) nothing is judged; once audio has been
        // counted, a transport that has none to report (a restart that was refused) carries none.
        if (quiet || moved || (!packets && !last)) {
            movedAt = now;
            if (moved && call->mediaRecovering) {
                Log::d("CallManager: media of " + call->id + " flows again");
                call->mediaRecovering = false;
                notifyReconnecting(*call);
            }
            if (moved)
                attempts = 0;
        } else if (now - silentSince(*call, movedAt) >=
                   std::chrono::milliseconds(kDeadMediaAfterMs)) {
            // Shown as reconnecting whichever path recovers it (the ICE agent's own report of
            // the loss may have started an ICE restart already).
            if (!call->mediaRecovering && attempts < kDeadMediaAttempts) {
                call->mediaRecovering = true;
                notifyReconnecting(*call);
            }
            // An ICE agent still checking (an ICE restart under way) is left to finish: a
            // second restart on top of it loses both. Any other state with no audio for this
            // long is a dead path: connected or disconnected with nothing arriving (a relay
            // that restarted forgot the session), failed, or a transport that never started
            // (its restart was refused while the relay was not back yet).
            const auto& connection = call->session->connection();
            const auto ice =
                connection ? std::optional(connection->iceConnectionState()) : std::nullopt;
            const bool settled = ice && *ice != webrtc::IceConnectionState::Checking &&
                                 *ice != webrtc::IceConnectionState::Closed;
            if (attempts < kDeadMediaAttempts && settled &&
                (!recoveredAt ||
                 now - *recoveredAt >= std::chrono::milliseconds(kDeadMediaRetryMs)) &&
                !call->session->isRenegotiating() && !call->session->isReconnecting()) {
                const auto silent =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - movedAt).count();
                Log::e("CallManager: no inbound audio on " + call->id + " for " +
                       std::to_string(silent) +
                       "ms while the signalling is up — recovering the media path (ICE restart)");
                ++_deadMediaRecoveries;
                ++attempts;
                recoveredAt = now;
                runDetached(call->session->iceRestart());
                if (!token.alive())
                    co_return;
            }
        }
        if (attempts >= kDeadMediaAttempts && call->mediaRecovering && recoveredAt &&
            now - *recoveredAt >= std::chrono::milliseconds(kDeadMediaRetryMs)) {
            Log::e("CallManager: media of " + call->id + " not recovered after " +
                   std::to_string(attempts) + " ICE restarts — no further automatic action");
            call->mediaRecovering = false;
            notifyReconnecting(*call);
        }
        if (packets)
            last = packets;
        call.reset();  // the wait does not keep an ended call alive
        co_await delay(clock(), std::chrono::milliseconds(kDeadMediaCheckMs));
    }
}

QCoro::Task<> CallManager::logInboundFlow(std::shared_ptr<Call> call) {
    auto token = lifeToken();
    const std::string prefix = "CallManager: inbound-flow " + call->id;
    try {
        auto stats = co_await call->session->inboundAudioStats();
        if (!token.alive() || call->isEnded)
            co_return;
        auto endpoints = co_await call->session->describeSelectedAudioEndpoints();
        if (!token.alive() || call->isEnded)
            co_return;
        const std::string suffix = endpoints.empty() ? "" : " endpoints: " + endpoints;
        const auto packets = number(stats, "packetsReceived");
        if (!packets) {
            Log::d(prefix + ": no inbound RTP statistics yet at +" +
                   std::to_string(kWatchdogDelayMs) + "ms" + suffix);
            co_return;
        }
        auto show = [&](const char* key) {
            auto v = number(stats, key);
            return v ? std::to_string(static_cast<long long>(*v)) : std::string("n/a");
        };
        const auto energy = number(stats, "totalAudioEnergy");
        const auto level = number(stats, "audioLevel");
        const auto played = number(stats, "playoutSamples");
        Log::d(prefix + ": packetsReceived=" + show("packetsReceived") + " bytesReceived=" +
               show("bytesReceived") + " decodedEnergy=" + (energy ? exponent(*energy) : "n/a") +
               " audioLevel=" + (level ? fixed4(*level) : "n/a") + " concealedSamples=" +
               show("concealedSamples") + " playoutSamples=" + show("playoutSamples") + " @ +" +
               std::to_string(kWatchdogDelayMs) + "ms" + suffix);
        static const std::regex zeroLevel(R"(output\[level=0%)");
        if (*packets == 0)
            Log::e(prefix + " NO INBOUND RTP " + std::to_string(kWatchdogDelayMs) +
                   "ms after confirm — far end / media path is not sending (ICE, firewall, or "
                   "far-end mute), not a local device problem");
        else if (energy && *energy < 0.0001)
            Log::w(prefix +
                   " RTP is arriving but decodes to (near-)silence — far end is "
                   "quiet/muted or the codec path is dead; the local render device is not "
                   "the cause");
        else if (played && *played == 0)
            Log::e(prefix +
                   " decoded audio is present but NO samples were pulled to playout — "
                   "the ADM has no running render client (check the selected output "
                   "device / InitPlayout)");
        else if (endpoints.find("appSessions=0") != std::string::npos)
            Log::e(prefix +
                   " this process has NO audio session on the selected output endpoint "
                   "— WebRTC playout is bound to a different device than the one "
                   "selected");
        else if (endpoints.find("muted=true") != std::string::npos ||
                 endpoints.find("sessionMuted=true") != std::string::npos ||
                 std::regex_search(endpoints, zeroLevel))
            Log::e(prefix +
                   " audio is decoding and playing but the OS render endpoint/session is "
                   "muted or at 0% — see endpoints above");
    } catch (const std::exception& error) {
        Log::e(prefix + ": diagnosis failed: " + error.what());
    }
}

}  // namespace vennari::sip
