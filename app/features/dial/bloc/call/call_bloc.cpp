/*
 * Turns the call layer's events into the single screen state that the interface draws for a phone
 * call. A layer event enters handleCallEvent, which drops unknown and repeated ones, takes a
 * snapshot of the call and adds a bloc event; the matching handler reads the call again from the
 * layer and emits a new CallState. Work that must wait for an answer, such as looking up the
 * contact or the service's ids, runs in coroutines that write their result into the call layer and
 * then add another event, so the state is refreshed by the handlers. The shown state is also an
 * input: with several calls alive, handlers compare the event's call with the displayed one before
 * replacing it. Sets of call ids, kept for the life of the bloc, make sure that setup, progress
 * and end of a call are each acted on once.
 */
#include "app/features/dial/bloc/call/call_bloc.h"

#include <algorithm>
#include <chrono>
#include <regex>

#include "app/core/state/delay.h"
#include "app/features/dial/bloc/call/call_bloc_parties.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/services/client.h"
#include "app/utils/ascii_text.h"

namespace vennari::callbloc {

using Kind = CallState::Kind;
using sip::CallStateEnum;
using namespace std::chrono;
using namespace detail;

namespace {

// Overrides nothing, so an unset user port answers with whatever defaults CallUserFacts defines.
class NullUserFacts final : public CallUserFacts {};
class NullAppEvents final : public CallAppEvents {
public:
    void showCallFailed(const std::string&, const std::string&, bool) override {}
    void showToast(const std::string&) override {}
};
class NullContacts final : public CallContactLookup {
public:
    // Answers "nobody found" without suspending, so a caller awaiting it takes its normal
    // no-contact path.
    QCoro::Task<std::optional<Contact>> fetchContactById(std::string) override {
        co_return std::nullopt;
    }
};
class NullCallIds final : public CallIdLookup {
public:
    QCoro::Task<std::optional<Ids>> queryCallData(CallInfo) override { co_return std::nullopt; }
};
class NullSignals final : public RecordingSignalSender {
public:
    void send(Signal) override {}
};
class NullCrm final : public CrmLinkOpener {
public:
    void openInBrowser(const std::string&) override {}
};

}  // namespace

// Holds one fallback object for each optional port. _deps keeps plain pointers into this struct,
// so it has to live as long as the bloc uses _deps; being on the heap, its members keep their
// addresses.
struct CallBloc::NullPorts {
    NullUserFacts user;
    NullAppEvents app;
    NullContacts contacts;
    NullCallIds callIds;
    PostCallInsightsSaver saver;
    ExecutedCallPlanRegistry registry;
    RecordingControl recording;
    NullSignals signalSender;
    NullCrm crm;
    PostCallScreens screens;
};

// The clock and the call layer have no fallback and are used during construction, so both must be
// set. The base class reads deps.clock before deps is moved into _deps, which works because bases
// are initialised before members.
CallBloc::CallBloc(Dependencies deps)
    : Bloc<CallState>("CallBloc", CallState::initial({}, deps.clock->now())),
      _deps(std::move(deps)),
      _null(std::make_unique<NullPorts>()) {
    // Each port left null is pointed at its fallback, so the handlers below can call through _deps
    // without testing for null.
    if (!_deps.user)
        _deps.user = &_null->user;
    if (!_deps.app)
        _deps.app = &_null->app;
    if (!_deps.contacts)
        _deps.contacts = &_null->contacts;
    if (!_deps.callIds)
        _deps.callIds = &_null->callIds;
    if (!_deps.insightsSaver)
        _deps.insightsSaver = &_null->saver;
    if (!_deps.planRegistry)
        _deps.planRegistry = &_null->registry;
    if (!_deps.recording)
        _deps.recording = &_null->recording;
    if (!_deps.recordingSignals)
        _deps.recordingSignals = &_null->signalSender;
    if (!_deps.crm)
        _deps.crm = &_null->crm;
    if (!_deps.screens)
        _deps.screens = &_null->screens;
    // Starts the stamp sequence at the initial state's time, so the first emitted state is already
    // later than the initial one.
    _lastStamp = state().timestamp;

    // The listener captures this, so the subscription must not outlive the bloc; close() cancels
    // it.
    _callEvents = _deps.callLayer->callEvents().listen(
        [this](const sip::CallManagerEvent& event) { handleCallEvent(event); });

    // The bloc also adds some of these events itself: auto-answer adds OnAcceptCallEvent and the
    // retry in onFailed adds OnMakeCallEvent. A change to onAccept or onMakeCall therefore affects
    // those paths as well as the user's own actions.
    on<CallConnectingEvent>(&CallBloc::onConnecting);
    on<CallAcceptedEvent>(&CallBloc::onAccepted);
    on<CallConfirmedEvent>(&CallBloc::onConfirmed);
    on<CallHeldEvent>(&CallBloc::onHeld);
    on<CallUnHeldEvent>(&CallBloc::onUnHeld);
    on<CallMutedEvent>(&CallBloc::onMuted);
    on<CallUnmutedEvent>(&CallBloc::onUnmuted);
    on<CallSwappedEvent>(&CallBloc::onSwapped);
    on<CallUpdateMwbParticipantEvent>(&CallBloc::onMwbParticipant);
    on<CallConferencedEvent>(&CallBloc::onConferenced);
    on<CallTransferredEvent>(&CallBloc::onTransferred);
    on<CallUpdateCdrIdEvent>(&CallBloc::onCdrId);
    on<CallUpdateContactUpdateEvent>(&CallBloc::onContactUpdate);
    on<CallUpdateCampaignInfoEvent>(&CallBloc::onCampaignInfo);
    on<CallReconnectingChangedEvent>(&CallBloc::onReconnectingChanged);
    on<CallFailedEvent>(&CallBloc::onFailed);
    on<CallEndedEvent>(&CallBloc::onEnded);
    on<CallInitialEvent>(&CallBloc::onInitial);
    on<OnMakeCallEvent>(&CallBloc::onMakeCall);
    on<OnAdd2CallEvent>(&CallBloc::onAdd2Call);
    on<OnAcceptCallEvent>(&CallBloc::onAccept);
    on<OnDeclineCallEvent>(&CallBloc::onDecline);
    on<OnHoldCallAndAcceptCallEvent>(&CallBloc::onHoldAndAccept);
    on<OnEndCallAndAcceptCallEvent>(&CallBloc::onEndAndAccept);
    on<OnSwapCallEvent>(&CallBloc::onSwap);
    on<OnHangupCallEvent>(&CallBloc::onHangup);
    on<OnHoldCallEvent>(&CallBloc::onHold);
    on<OnUnholdCallEvent>(&CallBloc::onUnhold);
    on<OnMuteCallEvent>(&CallBloc::onMute);
    on<OnUnmuteCallEvent>(&CallBloc::onUnmute);
    on<OnBlindCallTransferCallEvent>(&CallBloc::onBlindTransfer);
    on<OnAttendedCallTransferCallEvent>(&CallBloc::onAttendedTransfer);
    on<OnOpenAdd2CallEvent>(&CallBloc::onOpenAdd2Call);
    on<OnOpenTransferCallEvent>(&CallBloc::onOpenTransfer);
    on<OnOpenNotePanelCallEvent>(&CallBloc::onOpenNotePanel);
    on<OnMwbModeChangedCallEvent>(&CallBloc::onMwbModeChanged);
    on<OnOpenAiAssistCallEvent>(&CallBloc::onOpenAiAssist);
    on<OnOpenKeypadCallEvent>(&CallBloc::onOpenKeypad);
    on<OnOpenParticipantsCallEvent>(&CallBloc::onOpenParticipants);
    on<OnMergeCallEvent>(&CallBloc::onMerge);
    on<OnCompleteCallAttendedTransferCallEvent>(&CallBloc::onCompleteAttendedTransfer);
    on<OnCompleteCallBlindTransferCallEvent>(&CallBloc::onCompleteBlindTransfer);
    on<OnRouteCallToVoicemailEvent>(&CallBloc::onRouteToVoicemail);
    on<OnToggleSpeakerCallEvent>(&CallBloc::onToggleSpeaker);
    on<OnSendTouchToneEvent>(&CallBloc::onSendTouchTone);
    on<CallManagerStartEvent>(&CallBloc::onManagerStart);
    on<C2CSoftPhoneCallEvent>(&CallBloc::onClickToCall);
    on<CallRecordingStartedEvent>(&CallBloc::onRecordingStarted);
    on<OnContactNameSearchEvent>(&CallBloc::onContactNameSearch);
}

// After close() has run, _timer is empty and nothing is cancelled a second time.
CallBloc::~CallBloc() {
    if (_timer)
        _deps.clock->cancelTimer(*_timer);
}

// The incoming subscriptions go first, so the call layer can't deliver an event while the timer
// and the output streams are being shut down. The base class is closed last.
void CallBloc::close() {
    _liveCallSubscription.cancel();
    _callEvents.cancel();
    if (_timer) {
        _deps.clock->cancelTimer(*_timer);
        _timer.reset();
    }
    _timerSeconds.close();
    _recordingStarted.close();
    Bloc<CallState>::close();
}

// Every state gets a later stamp than the one before, so that a re-emission is never equal to
// the state it refreshes, even when the clock has not moved.
WallTime CallBloc::stamp() {
    auto now = _deps.clock->now();
    // A clock that was set back is covered too: with the last stamp at 10:00:05 and the clock now
    // at 10:00:03, the result is 10:00:05 plus one microsecond.
    _lastStamp = now > _lastStamp ? now : _lastStamp + microseconds(1);
    return _lastStamp;
}

// An injected predicate takes precedence; the global flag of ServiceClient is read only when none
// was given.
bool CallBloc::loggedIn() const {
    return _deps.isLoggedIn ? _deps.isLoggedIn() : ServiceClient::isLoggedIn;
}

// Events carry a copy of the call made when they were added, and the call may have changed before
// the handler runs. The layer's present version is preferred; the copy is used once the layer no
// longer finds the call.
CallInfo CallBloc::current(const CallInfo& call) const {
    auto live = _deps.callLayer->findCall(call.id);
    return live ? *live : call;
}

// ---- participants --------------------------------------------------------------------------

std::vector<Json> CallBloc::mergedParticipants(const CallInfo& call) const {
    // The call's own parties come first, without exact duplicates (whole JSON objects are
    // compared). Parties of the other live calls follow unless their id already belongs to this
    // call. Own ids 1 and 2 with another leg's 2 and 3 give 1, 2, 3.
    std::vector<Json> merged;
    for (const auto& p : call.participants)
        if (std::find(merged.begin(), merged.end(), p) == merged.end())
            merged.push_back(p);
    for (const auto& other : _deps.callLayer->callTable()) {
        // An ended leg can still be in the table; its parties are no longer part of the
        // conversation and are left out.
        if (other.isEnded)
            continue;
        for (const auto& p : other.participants) {
            // A missing id reads as null, so a party without an id counts as known when this call
            // also has one without an id.
            const auto id = p.value("id", Json());
            bool known =
                std::any_of(call.participants.begin(), call.participants.end(),
                            [&](const Json& own) { return own.value("id", Json()) == id; });
            if (!known)
                merged.push_back(p);
        }
    }
    return merged;
}

// Gathers in one value what the events carry, so a handler sees call, parties and call stack from
// the same moment. participantJson is the call's first party, or an empty object when there is
// none, never null.
CallSnapshot CallBloc::snapshotOf(const CallInfo& call) const {
    CallSnapshot s;
    s.participantJson = call.participants.empty() ? Json::object() : call.participants.front();
    s.participants = mergedParticipants(call);
    s.call = call;
    s.calls = _deps.callLayer->callStack();
    s.callState = call.state;
    return s;
}

// A supervisor's screen keeps the monitored agent it shows, whatever the session reports.
std::pair<Json, std::vector<Json>> CallBloc::participantsForUi(const CallInfo& call,
                                                               const CallSnapshot& data) const {
    // Only applies once the screen has parties; before that even a monitored call takes them from
    // the event.
    if (call.isMwb() && !state().participants.empty())
        return {state().participantJson, state().participants};
    return {data.participantJson, data.participants};
}

// Tells whether an event about one leg should leave another leg on screen. True only if a
// different call is shown, that call has not ended and the stack holds at least two calls. With A
// shown and B held in the background, a hold event for B returns true; once A has ended it returns
// false and B may take the screen.
bool CallBloc::shouldKeepDisplayedCall(const CallInfo& call, const std::string& label) const {
    const auto& shown = state().call;
    if (!shown || shown->id == call.id)
        return false;
    if (current(*shown).isEnded || _deps.callLayer->callStack().size() < 2)
        return false;
    Log::d("CallBloc: " + label + " for non-displayed leg " + call.id +
           " - keeping displayed call " + shown->id);
    return true;
}

// The state again with a fresh timestamp. States hold copies of the calls, so the copy takes
// the calls as they are now (new ids, flags) while keeping the shown call and its parties.
void CallBloc::reEmit(Emitter<CallState>& emit) {
    // Without a call on screen there is nothing to refresh, and a late event must not bring one
    // back.
    if (!state().isInCall())
        return;
    auto next = state().copyWith(stamp());
    // This is how ids or flags written into the call layer reach the state: the shown call is
    // fetched again, while its kind and parties stay as they were.
    if (next.call)
        next.call = current(*next.call);
    next.calls = _deps.callLayer->callStack();
    emit(std::move(next));
}

// ---- the call layer's events ---------------------------------------------------------------

void CallBloc::handleCallEvent(const sip::CallManagerEvent& event) {
    if (isClosed())
        return;
    Log::d("CallManager CallBloc _handleCallEvent CallEvent " + sip::toString(event.type));
    if (!event.id)
        return;
    const std::string id = *event.id;
    auto found = _deps.callLayer->findCall(id);
    // An ended call may have left the active table before its event is handled, so the recently
    // ended ones are searched as well. Any other event for an unknown call is dropped.
    if (!found && event.type == CallStateEnum::ENDED)
        found = _deps.callLayer->findRecentlyEndedCall(id);
    if (!found)
        return;
    const CallInfo call = *found;

    const bool ending = event.type == CallStateEnum::ENDED || event.type == CallStateEnum::FAILED;
    // Both sides hanging up at once can report one end twice (or an end and a failure): the
    // end of a call is handled once.
    if (ending && !_endedSessionIds.insert(id).second) {
        Log::d("CallBloc: end of call " + id + " already handled, ignoring " +
               sip::toString(event.type));
        return;
    }

    const auto table = _deps.callLayer->callTable();
    // The two tests count differently: a failure looks at the whole table, an end only at calls
    // not flagged as ended. If A ends while B alone is live, the count is 1 and onEnded goes on to
    // show B; with B and C both live the count is 2 and the event stops here.
    const auto notEnded =
        std::count_if(table.begin(), table.end(), [](const CallInfo& c) { return !c.isEnded; });
    if ((event.type == CallStateEnum::FAILED && table.size() > 1) ||
        (event.type == CallStateEnum::ENDED && notEnded > 1)) {
        Log::d("CallManager CallBloc call failed but has hasMultipleCallsActive");
        return;
    }

    // Taken before the try block so that the catch branch can still report the failure with the
    // call's data.
    const CallSnapshot data = snapshotOf(call);
    try {
        switch (event.type) {
            case CallStateEnum::CALL_INITIATION: {
                // A second initiation for the same id would start the id lookup and the
                // auto-answer again. The id leaves the set when the call's end is handled.
                if (!_seenSessionIds.insert(id).second) {
                    Log::d(
                        "CallManager CallBloc: Skipping duplicate EventNewRTCSession for "
                        "session: " +
                        id);
                    return;
                }
                if (call.isIncoming()) {
                    _deps.callLayer->seedMwbParticipant(id, _deps.user->userId());
                    // current() is needed here because the local copy was made before the
                    // participant was seeded in the call layer.
                    replayPendingMwbLiveCall(current(call));
                }
                // All four conditions must hold, including that the user's default device is not a
                // desk phone. The accept is added ahead of the connecting event below.
                if (call.isIncoming() && call.isXDialerCall &&
                    _deps.user->hasAutoAnswerFeaturePermission() &&
                    !_deps.user->isDeskPhoneC2CDefaultDevice()) {
                    Log::d("CallBloc: auto-answering X-Dialer inbound leg " + id +
                           " (company && user autoAnswer enabled)");
                    add(OnAcceptCallEvent{id});
                }
                if (call.isOutgoing()) {
                    // The task is deliberately not awaited: a QCoro task starts running at once
                    // and carries on after its handle is destroyed. The connecting event below is
                    // therefore not held up by the lookup, which reports back through
                    // CallUpdateCdrIdEvent.
                    QCoro::Task<> resolving = updateCallId(id);
                }
                add(snapshotEvent<CallConnectingEvent>(data));
                break;
            }
            case CallStateEnum::PROGRESS:
                // Progress can be reported several times while a call rings; only the first report
                // starts the contact lookup. No event is added here, since resolveProgress adds
                // the connecting event when the contact is known.
                if (!_progressedCallIds.insert(id).second) {
                    Log::d("CallManager CallBloc: Skipping duplicate EventCallProgress for call: " +
                           id);
                    return;
                }
                { QCoro::Task<> resolving = resolveProgress(id); }
                break;
            case CallStateEnum::ACCEPTED:
                add(snapshotEvent<CallAcceptedEvent>(data));
                break;
            case CallStateEnum::CONFIRMED:
                add(snapshotEvent<CallConfirmedEvent>(data));
                break;
            case CallStateEnum::HOLD:
                add(snapshotEvent<CallHeldEvent>(data));
                break;
            case CallStateEnum::UNHOLD:
                add(snapshotEvent<CallUnHeldEvent>(data));
                break;
            case CallStateEnum::MUTED:
                add(snapshotEvent<CallMutedEvent>(data));
                break;
            case CallStateEnum::UNMUTED:
                add(snapshotEvent<CallUnmutedEvent>(data));
                break;
            case CallStateEnum::CALL_SWAP:
                add(snapshotEvent<CallSwappedEvent>(data));
                break;
            case CallStateEnum::CALL_CONFERENCED:
                // A transfer's REFER that was taken merges nothing: what the user sees next
                // comes from the legs themselves (their end, or the retrieved one).
                if (event.move == sip::kMoveTransfer) {
                    Log::d("Unhandled call event type: " + sip::toString(event.type) +
                           " (transfer)");
                    break;
                }
                add(snapshotEvent<CallConferencedEvent>(data));
                break;
            case CallStateEnum::REFER:
                add(snapshotEvent<CallTransferredEvent>(data));
                break;
            case CallStateEnum::RECONNECTING:
                add(CallReconnectingChangedEvent{});
                break;
            case CallStateEnum::CALL_CONFERENCED_FAIL:
                // The calls stay as they were: the user is told, and decides what next.
                _deps.app->showToast(event.move == sip::kMoveMerge ? kMergeFailed
                                                                   : kTransferFailed);
                break;
            case CallStateEnum::FAILED:
                if (data.calls.size() >= 2) {
                    add(snapshotEvent<CallConfirmedEvent>(data));
                } else {
                    // The snapshot has no field filled with the cause, so it is copied over
                    // separately; onFailed derives the user's message and the reporting decision
                    // from it.
                    auto failed = snapshotEvent<CallFailedEvent>(data);
                    failed.cause = event.cause;
                    add(std::move(failed));
                }
                break;
            case CallStateEnum::ENDED: {
                // Both duplicate guards are released with the call, while _endedSessionIds keeps
                // the id so that a repeated end is still recognised.
                _seenSessionIds.erase(id);
                _progressedCallIds.erase(id);
                // The server ends a call to an unknown extension with cause 1 (unallocated
                // number); cause 16 and the like are ordinary ends.
                static const std::regex unallocated("cause=1(?!\\d)");
                // The lookahead refuses a following digit: "cause=1;" matches, "cause=16" does
                // not. External calls are excluded because the message speaks of an extension.
                if (!call.isExternal() && std::regex_search(event.endReason, unallocated))
                    _deps.app->showToast("Extension does not exist");
                add(snapshotEvent<CallEndedEvent>(data));
                break;
            }
            default:
                Log::d("Unhandled call event type: " + sip::toString(event.type));
                break;
        }
    } catch (const std::exception& error) {
        Log::d(std::string("Error handling call event: ") + error.what());
        // Any exception while dispatching becomes a failed call without a cause, so the screen
        // does not stay on a half-made call.
        add(snapshotEvent<CallFailedEvent>(data));
    }
}

// Runs at call setup and again when resolveProgress has finished its lookup. By then the call may
// have been answered, so this handler has to choose between opening the connecting screen and
// refreshing the one in use.
void CallBloc::onConnecting(CallConnectingEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    if (!call.isEnded)
        publishRecordingSignal(call, false, true);
    auto [json, parties] = participantsForUi(call, e);
    const auto& now = state();
    std::optional<std::string> displayedId;
    if (now.call && (now.kind == Kind::Conference || now.kind == Kind::Confirmed ||
                     now.kind == Kind::Accepted || now.kind == Kind::Connected))
        displayedId = now.call->id;

    // A new or other call, or an incoming call of the shown conference or confirmed screen
    // that is still being set up, gets the connecting screen; otherwise the in-call screen is
    // refreshed with the (possibly late) data.
    bool showConnecting = true;
    // Example: call A is shown as Connected and its contact arrives late. The ids match and the
    // kind is Connected, so A is redrawn as Connected with the new parties. If the event is for
    // call B instead, this block is skipped and B gets the connecting screen.
    if (displayedId && *displayedId == call.id) {
        if (now.kind == Kind::Accepted || now.kind == Kind::Connected || !call.isIncoming() ||
            call.isConfirmed)
            showConnecting = false;
        else
            showConnecting = call.state == CallStateEnum::PROGRESS ||
                             call.state == CallStateEnum::CALL_INITIATION;
    }
    // An event that arrives after its call has ended does not open a connecting screen for it.
    if (showConnecting && !call.isEnded) {
        emit(
            CallState::inCall(Kind::Connecting, json, parties, call, e.calls, call.state, stamp()));
        return;
    }
    switch (now.kind) {
        case Kind::Connected:
        case Kind::Confirmed:
        case Kind::Accepted:
        case Kind::Conference:
            emit(CallState::inCall(now.kind, json, parties, call, e.calls, call.state, stamp()));
            return;
        default:
            if (!call.isEnded)
                emit(CallState::inCall(Kind::Connecting, json, parties, call, e.calls, call.state,
                                       stamp()));
    }
}

void CallBloc::onAccepted(CallAcceptedEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    auto [json, parties] = participantsForUi(call, e);
    emit(CallState::inCall(Kind::Accepted, json, parties, call, e.calls, call.state, stamp()));
    // The question is skipped when consent is already recorded, for monitoring sessions (a
    // non-empty mwbMode) and for X-Dialer calls. It follows the emit, so the accepted call is
    // already the current state when it appears.
    if (!call.recordingConsent && call.mwbMode.empty() && !call.isXDialerCall)
        checkAndShowConsentDialog(call);
}

void CallBloc::onConfirmed(CallConfirmedEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    Log::p("Call Direction: " + sip::toString(call.direction));
    // Voicemail drop needs the user's setting and a call that goes out; campaign calls qualify
    // whatever their direction.
    const bool vmDrop =
        _deps.user->isVoicemailDropEnabled() && (call.isOutgoing() || call.isCampaignCall);
    Json json = e.participantJson;
    std::vector<Json> parties = e.participants;
    if (call.isMwb() && !state().participants.empty()) {
        json = state().participantJson;
        parties = state().participants;
    }
    if (emit.isDone())
        return;
    auto next =
        CallState::inCall(Kind::Confirmed, json, parties, call, e.calls, call.state, stamp());
    // Holds the direction from an id lookup that has already finished. The lookup started below
    // runs after this state is built, so its answer is not in it.
    next.cdrCallDirection = _cdrCallDirection;
    next.showVMDropButton = vmDrop;
    emit(std::move(next));
    startTimer();
    // For an incoming call this is the first id lookup, as initiation starts one only for outgoing
    // calls.
    QCoro::Task<> resolving = updateCallId(call.id);
    // After the confirmed state: a party named at once (a stored colleague) redraws over it
    // instead of being drawn over by it.
    checkAndOpenDeeplink(call);
}

// Uses the event's parties as they are instead of going through participantsForUi. A changed
// monitored participant needs this: the other route would return the parties already on screen and
// the change would never show.
void CallBloc::connectedOrConnecting(const CallSnapshot& e, Emitter<CallState>& emit) {
    const CallInfo call = current(*e.call);
    emit(CallState::inCall(call.isConfirmed ? Kind::Connected : Kind::Connecting, e.participantJson,
                           e.participants, call, e.calls, call.state, stamp()));
}

// Holding a background leg only refreshes the screen, whereas un-holding a leg always brings it to
// the front. With A shown, a hold on B keeps A and an un-hold of B shows B. For the displayed call
// both take the same path.
void CallBloc::onHeld(CallHeldEvent e, Emitter<CallState> emit) {
    if (shouldKeepDisplayedCall(*e.call, "CallHeldEvent")) {
        reEmit(emit);
        return;
    }
    onUnHeld(snapshotEvent<CallUnHeldEvent>(e), emit);
}

void CallBloc::onUnHeld(CallUnHeldEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    auto [json, parties] = participantsForUi(call, e);
    emit(CallState::inCall(call.isConfirmed ? Kind::Connected : Kind::Connecting, json, parties,
                           call, e.calls, call.state, stamp()));
}

void CallBloc::mutedOrUnmuted(const CallSnapshot& e, const std::string& label,
                              Emitter<CallState>& emit) {
    if (shouldKeepDisplayedCall(*e.call, label)) {
        reEmit(emit);
        return;
    }
    const CallInfo call = current(*e.call);
    auto [json, parties] = participantsForUi(call, e);
    // An unconfirmed call is redrawn only from the Connecting or Connected screen; on other kinds
    // a mute change emits nothing.
    if (call.isConfirmed)
        emit(CallState::inCall(Kind::Connected, json, parties, call, e.calls, call.state, stamp()));
    else if (state().kind == Kind::Connecting || state().kind == Kind::Connected)
        emit(
            CallState::inCall(Kind::Connecting, json, parties, call, e.calls, call.state, stamp()));
}

void CallBloc::onMuted(CallMutedEvent e, Emitter<CallState> emit) {
    mutedOrUnmuted(e, "CallMutedEvent", emit);
}

void CallBloc::onUnmuted(CallUnmutedEvent e, Emitter<CallState> emit) {
    mutedOrUnmuted(e, "CallUnmutedEvent", emit);
}

void CallBloc::onSwapped(CallSwappedEvent e, Emitter<CallState> emit) {
    connectedOrConnecting(e, emit);
    // The recording display follows the call now on screen, so a swap has to switch it as well.
    showRecordingOf(current(*e.call));
}

void CallBloc::onMwbParticipant(CallUpdateMwbParticipantEvent e, Emitter<CallState> emit) {
    connectedOrConnecting(e, emit);
}

void CallBloc::onConferenced(CallConferencedEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    emit(CallState::inCall(Kind::Conference, e.participantJson, e.participants, call, e.calls,
                           call.state, stamp()));
    _deps.callLayer->markMergeConfirmed(call.id, _deps.clock->now());
    // The merged conference is one call now: its plan is saved again for the external party.
    std::optional<Json> party;
    // The first external party is taken. In a conference of one colleague and one customer that is
    // the customer; with colleagues only, party stays empty and nothing is saved again.
    for (const auto& p : call.participants)
        if (isExternalParty(p)) {
            party = p;
            break;
        }
    if (!party) {
        Log::d("[CallBloc] merge re-save skip — all-internal conference cdrCallId=" +
               call.cdrCallId);
        return;
    }
    const auto contactId = partyContactId(*party);
    Log::d("[CallBloc] conference merged — re-saving call plan cdrCallId=" + call.cdrCallId +
           " contactId=" + (contactId.empty() ? "<none>" : contactId) +
           " phone=" + text(*party, "number"));
    // The contact id may be empty when the party is not a stored contact; the number is passed
    // along in either case.
    _deps.insightsSaver->resaveForMergedConference(contactId, text(*party, "number"));
}

void CallBloc::onCdrId(CallUpdateCdrIdEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    // The ids arrive from a lookup that may finish after the call; a screen that was reset or
    // never opened must stay that way.
    if (call.isEnded || !state().call || state().kind == Kind::Reset ||
        state().kind == Kind::Initial)
        return;
    // The check decides only about the log line. The state is re-emitted for a background leg too,
    // because its new ids belong in the state's list of calls.
    if (!shouldKeepDisplayedCall(call, "CallUpdateCdrIdEvent"))
        Log::d("[CallBloc] re-emitting " + kindName(state().kind) +
               " with resolved ids cdrCallId=" + call.cdrCallId +
               " lumoraCallId=" + call.lumoraCallId);
    reEmit(emit);
}

void CallBloc::onContactUpdate(CallUpdateContactUpdateEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    // A monitoring session keeps the parties it shows, so a contact found for it is not drawn.
    if (call.isMwb())
        return;
    if (shouldKeepDisplayedCall(call, "CallUpdateContactUpdateEvent")) {
        reEmit(emit);
        return;
    }
    // Accepted and Confirmed move on to Connected here, while Connecting stays. On any other kind,
    // a conference for instance, the update emits nothing.
    const auto kind = state().kind;
    if (kind == Kind::Connected || kind == Kind::Accepted || kind == Kind::Confirmed)
        emit(CallState::inCall(Kind::Connected, e.participantJson, e.participants, call, e.calls,
                               call.state, stamp()));
    else if (kind == Kind::Connecting)
        emit(CallState::inCall(Kind::Connecting, e.participantJson, e.participants, call, e.calls,
                               call.state, stamp()));
}

// The event's content is not read: reEmit takes the current calls from the layer, which must
// therefore be updated before the event is added.
void CallBloc::onCampaignInfo(CallUpdateCampaignInfoEvent, Emitter<CallState> emit) {
    reEmit(emit);
}

void CallBloc::onReconnectingChanged(CallReconnectingChangedEvent, Emitter<CallState> emit) {
    reEmit(emit);
}

void CallBloc::onInitial(CallInitialEvent, Emitter<CallState> emit) {
    emit(CallState::initial({}, stamp()));
}

QCoro::Task<> CallBloc::onFailed(CallFailedEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    auto& layer = *_deps.callLayer;
    // The direction is tested before consumePendingRetryParticipant, so a failing incoming call
    // can't use up the retry meant for an outgoing one. If no participant is waiting, the failure
    // is handled as an ordinary one below.
    if (layer.outboundRetryPending() && call.isOutgoing()) {
        if (auto party = layer.consumePendingRetryParticipant()) {
            Log::d("CallBloc: Outbound call failed during setup — retrying to " +
                   text(*party, "number"));
            layer.stopAllRinging();
            emit(CallState::failed(stamp()));
            add(CallInitialEvent{});
            // The failed and initial states get half a second before the number is dialled again.
            // The bloc may be closed in that time, hence the isDone test before the new call is
            // added.
            co_await delay(*_deps.clock, milliseconds(500));
            if (emit.isDone())
                co_return;
            add(OnMakeCallEvent{*party});
            co_return;
        }
    }
    const auto message = failedCallMessage(e.cause);
    // An incoming call that failed as it was answered, for want of a microphone, is told too:
    // the user pressed answer and is owed the reason it did not connect.
    const bool mediaFailed = message == kNoMicrophone;
    // The user is told about outgoing failures and a missing microphone, but not when the call was
    // already being hung up. An incoming call that fails for another reason stays silent, and so
    // does an outgoing one the user cancelled.
    const bool tellUser =
        (call.isOutgoing() || mediaFailed) && !call.isHangingUp && !call.isHangupDone;
    // The table is read now and not when the event was added, since calls may have come or gone in
    // between.
    if (layer.callTable().size() < 2) {
        if (tellUser)
            _deps.app->showCallFailed(message, call.id, false);
        emit(CallState::failed(stamp()));
        layer.stopAllRinging();
        add(CallInitialEvent{});
        // The service keeps failed calls in the history; busy, cancelled and declined calls are
        // its own to record.
        const auto code = e.cause ? e.cause->status_code : 0;
        // A failure without a cause has code 0 and is not reported. 404 would be reported; 486
        // would not.
        if (code != 0 && code != 486 && code != 487 && code != 603)
            _deps.callIds->reportFailedCall(failedCallReport(call));
        co_return;
    }
    // With more than one call in the table the failed screen is passed over and the first call of
    // the stack is shown as Connected.
    const auto stack = layer.callStack();
    const auto& first = stack.front();
    emit(CallState::inCall(Kind::Connected,
                           first.participants.empty() ? Json::object() : first.participants[0],
                           first.participants, first, stack, call.state, stamp()));
    if (tellUser)
        _deps.app->showCallFailed(message, call.id, false);
}

void CallBloc::onEnded(CallEndedEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    // The call is remembered under each of its three ids, so it can be recognised by whichever one
    // is at hand. Blank ids stay out, because any call whose ids are not resolved yet would match
    // them.
    for (const auto& id : {call.cdrCallId, call.lumoraCallId, call.id}) {
        auto trimmed = ascii::trim(id);
        if (!trimmed.empty())
            _endedCallIds.insert(trimmed);
    }
    auto& layer = *_deps.callLayer;
    const auto stack = layer.callStack();
    std::optional<CallInfo> survivor;
    // Takes the first call in stack order that is neither this one nor ended.
    for (const auto& c : stack)
        if (c.id != call.id && !c.isEnded) {
            survivor = c;
            break;
        }
    if (!survivor) {
        // A consent question about a call that no longer exists would answer for nobody.
        if (_deps.recording->consentBannerShowing())
            Log::d("CallBloc: CallEndedEvent: dismissing consent overlay, call ended");
        _deps.recording->dismissConsentIfShowing();
    }
    clearCampaignInfoForEndedCall(call);
    if (survivor) {
        // A survivor not answered yet (a call waiting behind this one, a consultation call
        // still ringing out) is shown as being set up, so its screen offers the answer.
        emit(CallState::inCall(
            survivor->isConfirmed ? Kind::Connected : Kind::Connecting,
            survivor->participants.empty() ? Json::object() : survivor->participants.front(),
            survivor->participants, *survivor, stack, call.state, stamp()));
        runPostCallInsightsForSurvivingCall(call);
        // With a survivor on screen the reset below must not run: it would clear the screen and
        // the recording state of a call still in progress.
        return;
    }
    // Reset marks the end of the last call; the added event then brings the bloc back to Initial,
    // ready for the next one.
    emit(CallState::reset(CallStateEnum::NONE, stamp()));
    add(CallInitialEvent{});
    if (_deps.recording->mounted())
        _deps.recording->reset();
    Log::d("CallManager CallBloc Current ended call: " +
           (_currentLiveFeed ? _currentLiveFeed->toJson().dump() : std::string("none")));
    // The post-call work is skipped when the service's id for the call was never resolved.
    if (ascii::trim(call.cdrCallId).empty())
        return;
    runPostCallWork(call);
}

// ---- the service's ids of a call ------------------------------------------------------------

QCoro::Task<std::optional<Contact>> CallBloc::findContactByPhoneNumberAndUpdateCall(
    std::string callId, std::string contactId) {
    // The arguments are taken by value because the coroutine outlives its caller's statement. The
    // token tells after each wait whether the bloc still exists; without that test the code after
    // co_await could touch a destroyed object.
    auto token = lifeToken();
    auto call = _deps.callLayer->findCall(callId);
    if (!call)
        co_return std::nullopt;
    // A contact that already has a deeplink is complete enough to be returned without another
    // lookup.
    if (call->contact && !call->contact->deeplinkUrl.value_or("").empty())
        co_return call->contact;
    // The search stays with local contacts if the user has no access to CRM contacts or the plan
    // restricts them.
    const bool localOnly =
        !_deps.user->isAccessToCRMContacts() || _deps.user->crmContactsPlanRestricted();
    auto lookup = _deps.contacts->findContactByPhoneNumber(*call, std::move(contactId), localOnly);
    auto found = co_await std::move(lookup);
    if (!token.alive())
        co_return std::nullopt;
    // The result is passed on even when empty; callers get the same value back.
    _deps.callLayer->setContact(callId, found);
    co_return found;
}

// Finds out who the other party is, first as a campaign contact and otherwise by phone number, and
// then adds a connecting event with the improved list of parties. The call is looked up again
// after the waits, since it may have ended or changed meanwhile.
QCoro::Task<> CallBloc::resolveProgress(std::string callId) {
    auto token = lifeToken();
    auto call = _deps.callLayer->findCall(callId);
    if (!call)
        co_return;
    auto campaign = _deps.contacts->contactForCampaignCall(call->lumoraCallId);
    std::optional<Contact> contact = co_await std::move(campaign);
    if (!token.alive())
        co_return;
    call = _deps.callLayer->findCall(callId);
    if (!call)
        co_return;
    const CallSnapshot before = snapshotOf(*call);
    std::vector<Json> participants = before.participants;
    // The contact as the call's party, dialled at the call's number; null when it cannot be
    // one (a contact without any number).
    const auto asParty = [&](const Contact& c) -> Json {
        try {
            return Participant::fromContact(c, call->remoteIdentity).toJson();
        } catch (const std::exception& error) {
            Log::d(std::string("Error fetching contact ") + error.what());
            return Json();
        }
    };
    if (!contact) {
        const Json& counterpart = before.participantJson;
        // True for a party that is known but has no id, such as a bare phone number. Only then is
        // the stored _c2cContactId passed to the lookup and a new first party built. If the party
        // already has an id, the contact is stored and the list stays as it was.
        const bool withoutId = !counterpart.empty() && counterpart.is_object() &&
                               (!counterpart.contains("id") || counterpart["id"].is_null());
        auto lookup = findContactByPhoneNumberAndUpdateCall(callId, withoutId ? _c2cContactId : "");
        contact = co_await std::move(lookup);
        if (!token.alive())
            co_return;
        if (withoutId) {
            Json first = contact ? asParty(*contact) : Json();
            // Three steps down: the contact as a party, else the known party put through
            // Participant, else its JSON unchanged. The front entry is therefore never null.
            if (first.is_null()) {
                try {
                    first = Participant::fromJson(counterpart).toJson();
                } catch (const std::exception&) {
                    first = counterpart;
                }
            }
            // The new entry goes in front and the earlier ones move back: a list with only P
            // becomes X, P.
            participants.insert(participants.begin(), std::move(first));
        }
    } else if (Json first = asParty(*contact); !first.is_null()) {
        participants.insert(participants.begin(), std::move(first));
    }
    // Needed for a campaign contact, which has not been stored yet; the lookup by number has
    // already stored its own result.
    if (contact)
        _deps.callLayer->setContact(callId, contact);
    auto now = _deps.callLayer->findCall(callId);
    if (!now || now->isEnded)
        co_return;
    // Call state and stack are taken afresh after the waits; only the list of parties comes from
    // the work above. onConnecting then decides whether this opens a screen or refreshes one.
    CallSnapshot data = snapshotOf(*now);
    data.participants = std::move(participants);
    add(snapshotEvent<CallConnectingEvent>(data));
}

QCoro::Task<> CallBloc::updateCallId(std::string callId) {
    auto token = lifeToken();
    std::optional<CallIdLookup::Ids> ids;
    // Up to five queries, the first at once and the others after a 200 ms pause, so the pauses add
    // at most 800 ms to the queries themselves. The loop ends as soon as ids arrive, or if the
    // call or the bloc is gone.
    for (int attempt = 1; attempt <= 5 && !ids; ++attempt) {
        if (attempt > 1) {
            co_await delay(*_deps.clock, milliseconds(200));
            if (!token.alive())
                co_return;
        }
        // Fetched on each round, so every query is made with the call as it is at that moment.
        auto call = _deps.callLayer->findCall(callId);
        if (!call)
            co_return;
        auto query = _deps.callIds->queryCallData(*call);
        ids = co_await std::move(query);
        if (!token.alive())
            co_return;
    }
    if (!ids)
        co_return;
    // The ids are written to the layer before the call is read again, so everything below, from
    // the recording signal to the refreshed state, works with a call that carries them.
    _deps.callLayer->setCallIds(callId, ids->cdrCallId, ids->lumoraCallId);
    // One field for the whole bloc: it holds the direction from the latest completed lookup, or
    // Unknown when the service gave none.
    _cdrCallDirection = ids->direction.value_or(graphql::CallDirection::Unknown);
    auto call = _deps.callLayer->findCall(callId);
    if (!call)
        co_return;
    publishRecordingSignal(*call, false, true);
    Log::d("CallManager CallBloc lumoraCallId: " + call->lumoraCallId +
           ", cdrCallId: " + call->cdrCallId);
    reportAppEvent("call ids " + call->lumoraCallId + " " + call->cdrCallId);
    // The call's quality rating is kept from the moment its ids are known.
    initializeCallRating(call->lumoraCallId, call->cdrCallId);
    // A call that ended during the lookup has no screen to refresh, yet its rating above is set up
    // all the same.
    if (!call->isEnded && !call->cdrCallId.empty())
        add(snapshotEvent<CallUpdateCdrIdEvent>(snapshotOf(*call)));
    // After the state carries the ids: the recording asks for the call the state names, and a
    // start made before would go out without the call's platform id.
    if (_deps.recording->mounted())
        _deps.recording->startAutomaticRecording();
    // An outgoing call to a contact files its record under that contact.
    if (call->isOutgoing() && !call->participants.empty() &&
        detail::text(call->participants.front(), "participantType") == "Contact") {
        auto mapping = _deps.contacts->saveContactMapping(*call);
        // Nothing of the bloc is used after this wait, so no further life check is needed; code
        // added below would need one.
        co_await std::move(mapping);
    }
}

}  // namespace vennari::callbloc
