/*
 * Turns the call layer's reports and the user's commands into the one CallState that the screen
 * shows. handleCallEvent finds the call, drops repeats and adds a typed event with a snapshot;
 * handlers that need the call read it again, since it may have changed while the event waited.
 * Commands go the other way, into the call layer, whose later reports bring the result back. The
 * end of a call also feeds the plan registry, the recording signal and the insights saver.
 * Coroutines and timers outlast single events, so they test the emitter or a life token before
 * touching members.
 */
#include "app/bloc/call/call_bloc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>

#include <QUrl>

#include "app/core/state/delay.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/services/client.h"
#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::callbloc {

using Kind = CallState::Kind;
using sip::CallStateEnum;
using namespace std::chrono;

namespace {

// This and the following null classes stand in for collaborators the owner leaves out, so the
// handlers can call through their pointers without testing for null.
class NullUserFacts final : public CallUserFacts {};
class NullAppEvents final : public CallAppEvents {
public:
    void showCallFailed(const std::string&, const std::string&, bool) override {}
    void showToast(const std::string&) override {}
};
class NullContacts final : public CallContactLookup {
public:
    QCoro::Task<std::optional<Contact>> fetchContactById(std::string) override {
        co_return std::nullopt;
    }
};
class NullSignals final : public RecordingSignalSender {
public:
    void send(Signal) override {}
};
class NullCrm final : public CrmLinkOpener {
public:
    void openInBrowser(const std::string&) override {}
};

std::string text(const Json& map, const char* key) {
    if (!map.is_object())
        return "";
    // A value that is not text counts as missing: an id given as the number 42 reads as "", while
    // "42" is found.
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isAnonymous(const Json& party) {
    return text(party, "participantType") == "Anonymous" ||
           text(party, "participantType") == "ANONYMOUS";
}

// The id of a party: its data's "id", else its own id unless it is anonymous.
std::string partyContactId(const Json& party) {
    // The data need not be an object, because text() gives "" for anything else. An id found here
    // is used even for an anonymous party, whose own id is ignored below.
    if (party.is_object() && party.contains("data")) {
        auto id = text(party["data"], "id");
        if (!id.empty())
            return ascii::trim(id);
    }
    return isAnonymous(party) ? "" : ascii::trim(text(party, "id"));
}

bool isExternalParty(const Json& party) {
    // More than six characters mark an outside number: "5550100" has seven and counts as external,
    // "555010" has six and does not. Punctuation is counted too, as the text is not cleaned first.
    return text(party, "participantType") == "Contact" || text(party, "number").size() > 6;
}

// The party a call was with: the external leg of a conference, the callee of an outgoing call,
// the caller of an incoming one.
std::optional<Json> partyOf(const CallInfo& call) {
    if (call.participants.empty())
        return std::nullopt;
    if (call.isInConference) {
        for (const auto& p : call.participants)
            if (isExternalParty(p))
                return p;
        // In an all-internal conference no leg passes the test, and the first participant stands
        // for the call.
        return call.participants.front();
    }
    return call.isOutgoing() ? call.participants.back() : call.participants.front();
}

template <class Event>
Event snapshotEvent(const CallSnapshot& data) {
    Event e;
    // Copies just the snapshot part. Fields that an event type adds, such as the cause of a
    // failure, keep their defaults and are filled in by the caller.
    static_cast<CallSnapshot&>(e) = data;
    return e;
}

}  // namespace

// Owned by the holder, so the addresses the constructor puts into _deps stay valid while the
// holder exists.
struct CallBloc::NullPorts {
    NullUserFacts user;
    NullAppEvents app;
    NullContacts contacts;
    PostCallInsightsSaver saver;
    ExecutedCallPlanRegistry registry;
    RecordingControl recording;
    NullSignals signalSender;
    NullCrm crm;
};

// The base class is initialised first and reads deps.clock, before deps is moved into _deps. The
// clock and the call layer get no replacement below, so the owner has to supply both.
CallBloc::CallBloc(Dependencies deps)
    : Bloc<CallState>("CallBloc", CallState::initial({}, deps.clock->now())),
      _deps(std::move(deps)),
      _null(std::make_unique<NullPorts>()) {
    if (!_deps.user)
        _deps.user = &_null->user;
    if (!_deps.app)
        _deps.app = &_null->app;
    if (!_deps.contacts)
        _deps.contacts = &_null->contacts;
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
    // Starting from the initial state's time makes the first stamp() later than the state already
    // shown.
    _lastStamp = state().timestamp;

    _callEvents = _deps.callLayer->callEvents().listen(
        [this](const sip::CallManagerEvent& event) { handleCallEvent(event); });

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
    on<CallFailedEvent>(&CallBloc::onFailed);
    on<CallEndedEvent>(&CallBloc::onEnded);
    on<CallInitialEvent>(&CallBloc::onInitial);
    on<OnMakeCallEvent>(&CallBloc::onMakeCall);
    on<OnAdd2CallEvent>(&CallBloc::onAdd2Call);
    on<OnAcceptCallEvent>(&CallBloc::onAccept);
    on<OnDeclineCallEvent>(&CallBloc::onDecline);
    on<OnHangupCallEvent>(&CallBloc::onHangup);
    on<OnHoldCallEvent>(&CallBloc::onHold);
    on<OnUnholdCallEvent>(&CallBloc::onUnhold);
    on<OnMuteCallEvent>(&CallBloc::onMute);
    on<OnUnmuteCallEvent>(&CallBloc::onUnmute);
    on<OnBlindCallTransferCallEvent>(&CallBloc::onBlindTransfer);
    on<OnRouteCallToVoicemailEvent>(&CallBloc::onRouteToVoicemail);
    on<OnToggleSpeakerCallEvent>(&CallBloc::onToggleSpeaker);
    on<OnSendTouchToneEvent>(&CallBloc::onSendTouchTone);
    on<CallManagerStartEvent>(&CallBloc::onManagerStart);
    on<C2CSoftPhoneCallEvent>(&CallBloc::onClickToCall);
    on<CallRecordingStartedEvent>(&CallBloc::onRecordingStarted);
    on<OnContactNameSearchEvent>(&CallBloc::onContactNameSearch);
}

CallBloc::~CallBloc() {
    // Covers a holder destroyed without close(). After close() the timer is already reset and
    // there is nothing left to cancel.
    if (_timer)
        _deps.clock->cancelTimer(*_timer);
}

void CallBloc::close() {
    // The call layer is silenced first, so no new event is added during the teardown. The timer is
    // cancelled before its stream is closed, because a tick writes to that stream.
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
    // With a last stamp of 10.000000 s, a clock at 10.000000 or at 9.5 gives 10.000001, and a
    // clock at 10.2 is taken as it is. Stamps can run ahead of the clock, so they give an order
    // rather than an exact time.
    _lastStamp = now > _lastStamp ? now : _lastStamp + microseconds(1);
    return _lastStamp;
}

bool CallBloc::loggedIn() const {
    // A supplied test takes precedence; the static flag counts when the owner gave none.
    return _deps.isLoggedIn ? _deps.isLoggedIn() : ServiceClient::isLoggedIn;
}

CallInfo CallBloc::current(const CallInfo& call) const {
    // A call the layer no longer finds falls back to the copy carried by the event, so the
    // handlers have a call to work with either way.
    auto live = _deps.callLayer->findCall(call.id);
    return live ? *live : call;
}

// ---- participants --------------------------------------------------------------------------

std::vector<Json> CallBloc::mergedParticipants(const CallInfo& call) const {
    // The call's own participants go in first with exact duplicates left out, so its first party
    // stays at the front of the merged list.
    std::vector<Json> merged;
    for (const auto& p : call.participants)
        if (std::find(merged.begin(), merged.end(), p) == merged.end())
            merged.push_back(p);
    for (const auto& other : _deps.callLayer->callTable()) {
        if (other.isEnded)
            continue;
        for (const auto& p : other.participants) {
            // Parties of other calls are matched by id against this call's own list. With own ids
            // 1 and 2 and another live call holding 2 and 3, the result is 1, 2, 3. A missing id
            // is compared as null and therefore equals another missing id.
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

CallSnapshot CallBloc::snapshotOf(const CallInfo& call) const {
    CallSnapshot s;
    // This is the call's own first party even when the merged list is longer. A call without
    // participants gives an empty object instead of null, so that later key lookups find an
    // object.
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
    // While no participants are on screen yet, the event's data is used, so that the first report
    // of a monitored call can fill the screen.
    if (call.isMwb() && !state().participants.empty())
        return {state().participantJson, state().participants};
    return {data.participantJson, data.participants};
}

bool CallBloc::shouldKeepDisplayedCall(const CallInfo& call, const std::string& label) const {
    // The answer is yes when the report concerns another call, the shown one is still alive and
    // the stack holds at least two. With A shown and B waiting, a mute report for B leaves A on
    // screen; once A has ended, B may take it over.
    const auto& shown = state().call;
    if (!shown || shown->id == call.id)
        return false;
    if (current(*shown).isEnded || _deps.callLayer->callStack().size() < 2)
        return false;
    Log::d("CallBloc: " + label + " for non-displayed leg " + call.id +
           " - keeping displayed call " + shown->id);
    return true;
}

void CallBloc::reEmit(Emitter<CallState>& emit) {
    // Emits the shown state again with a new stamp, since an equal state would not count as a
    // change. Outside a call nothing is emitted, so a late event cannot bring back the screen of a
    // finished call.
    if (state().isInCall())
        emit(state().copyWith(stamp()));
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
    // A call may have left the table before its end is reported, so an end also searches the
    // recently ended calls. For other reports an unknown id stops the handling here.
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

    // The two tests count differently: a failure looks at the size of the whole table, ended calls
    // included, while an end counts the calls not yet ended. With one ended and one live call in
    // the table, an end goes on and a failure stops here.
    const auto table = _deps.callLayer->callTable();
    const auto notEnded =
        std::count_if(table.begin(), table.end(), [](const CallInfo& c) { return !c.isEnded; });
    if ((event.type == CallStateEnum::FAILED && table.size() > 1) ||
        (event.type == CallStateEnum::ENDED && notEnded > 1)) {
        Log::d("CallManager CallBloc call failed but has hasMultipleCallsActive");
        return;
    }

    // Taken now rather than in the handler, so the event keeps the participants and the stack as
    // they were at the time of the report.
    const CallSnapshot data = snapshotOf(call);
    try {
        switch (event.type) {
            case CallStateEnum::CALL_INITIATION: {
                // A second initiation of the same session would queue another automatic answer and
                // build the connecting screen again.
                if (!_seenSessionIds.insert(id).second) {
                    Log::d(
                        "CallManager CallBloc: Skipping duplicate EventNewRTCSession for "
                        "session: " +
                        id);
                    return;
                }
                // An automatic answer needs all four: an incoming call, a dialer leg, the
                // permission, and a default device that is not the desk phone. The connecting
                // event is added as well, so the call gets its screen whether or not it is
                // answered here.
                if (call.isIncoming() && call.isXDialerCall &&
                    _deps.user->hasAutoAnswerFeaturePermission() &&
                    !_deps.user->isDeskPhoneC2CDefaultDevice()) {
                    Log::d("CallBloc: auto-answering X-Dialer inbound leg " + id +
                           " (company && user autoAnswer enabled)");
                    add(OnAcceptCallEvent{id});
                }
                add(snapshotEvent<CallConnectingEvent>(data));
                break;
            }
            case CallStateEnum::PROGRESS:
                if (!_progressedCallIds.insert(id).second) {
                    Log::d("CallManager CallBloc: Skipping duplicate EventCallProgress for call: " +
                           id);
                    return;
                }
                // The leg may have ended since it was looked up, and a connecting event would then
                // bring up a screen for a dead call.
                if (!current(call).isEnded)
                    add(snapshotEvent<CallConnectingEvent>(data));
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
                add(snapshotEvent<CallConferencedEvent>(data));
                break;
            case CallStateEnum::REFER:
                add(snapshotEvent<CallTransferredEvent>(data));
                break;
            case CallStateEnum::FAILED:
                if (data.calls.size() >= 2) {
                    add(snapshotEvent<CallConfirmedEvent>(data));
                } else {
                    auto failed = snapshotEvent<CallFailedEvent>(data);
                    // The cause is no part of the snapshot and has to be copied on its own;
                    // onFailed builds the user's message from it.
                    failed.cause = event.cause;
                    add(std::move(failed));
                }
                break;
            case CallStateEnum::ENDED:
                // The start and progress marks are dropped with the call. Its entry in
                // _endedSessionIds stays, which is what makes a second report of this end be
                // ignored.
                _seenSessionIds.erase(id);
                _progressedCallIds.erase(id);
                add(snapshotEvent<CallEndedEvent>(data));
                break;
            default:
                Log::d("Unhandled call event type: " + sip::toString(event.type));
                break;
        }
    } catch (const std::exception& error) {
        Log::d(std::string("Error handling call event: ") + error.what());
        // An exception while the event is being prepared is treated as a failed call. No cause is
        // set, so the message does not name a SIP reason.
        add(snapshotEvent<CallFailedEvent>(data));
    }
}

void CallBloc::onConnecting(CallConnectingEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    // Announces that no recording has begun yet. Repeated connecting events may come this way,
    // because publishRecordingSignal remembers the session and sends this notice once.
    if (!call.isEnded)
        publishRecordingSignal(call, false, true);
    auto [json, parties] = participantsForUi(call, e);
    const auto& now = state();
    std::optional<std::string> displayedId;
    // These four kinds mean that an in-call screen is up. A connecting screen does not count, so
    // another connecting event for the same call builds it afresh.
    if (now.call && (now.kind == Kind::Conference || now.kind == Kind::Confirmed ||
                     now.kind == Kind::Accepted || now.kind == Kind::Connected))
        displayedId = now.call->id;

    // A new or other call, or an incoming call of the shown conference or confirmed screen
    // that is still being set up, gets the connecting screen; otherwise the in-call screen is
    // refreshed with the (possibly late) data.
    bool showConnecting = true;
    // For the call already on screen the kind decides. Shown as Accepted or Connected it is
    // refreshed and not moved back to connecting. An unconfirmed incoming call shown as Conference
    // goes to connecting in state PROGRESS, but is refreshed in a state such as HOLD.
    if (displayedId && *displayedId == call.id) {
        if (now.kind == Kind::Accepted || now.kind == Kind::Connected || !call.isIncoming() ||
            call.isConfirmed)
            showConnecting = false;
        else
            showConnecting = call.state == CallStateEnum::PROGRESS ||
                             call.state == CallStateEnum::CALL_INITIATION;
    }
    if (showConnecting && !call.isEnded) {
        emit(
            CallState::inCall(Kind::Connecting, json, parties, call, e.calls, call.state, stamp()));
        return;
    }
    // A refresh keeps the kind already shown and replaces the data, so late participant details
    // arrive without moving the screen back a step.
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
    // recordingConsent is optional, and the test asks whether there is an answer, not whether it
    // was yes: an earlier no also keeps the question away. Monitored calls and dialer legs are not
    // asked. The accepted state goes out first, so the screen is there before the banner.
    if (!call.recordingConsent && call.mwbMode.empty() && !call.isXDialerCall)
        checkAndShowConsentDialog(call);
}

void CallBloc::onConfirmed(CallConfirmedEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    // The CRM link is opened on confirmation and not while the call is still ringing. Errors
    // derived from std::exception are caught inside, so a bad contact record does not hold back
    // the confirmed state.
    checkAndOpenDeeplink(call);
    Log::p("Call Direction: " + sip::toString(call.direction));
    // The button needs the permission and either an outgoing call or a campaign call, whose
    // direction may be incoming.
    const bool vmDrop =
        _deps.user->isVoicemailDropEnabled() && (call.isOutgoing() || call.isCampaignCall);
    Json json = e.participantJson;
    std::vector<Json> parties = e.participants;
    // The same rule as in participantsForUi: a monitored call keeps the participants already on
    // screen.
    if (call.isMwb() && !state().participants.empty()) {
        json = state().participantJson;
        parties = state().participants;
    }
    if (emit.isDone())
        return;
    auto next =
        CallState::inCall(Kind::Confirmed, json, parties, call, e.calls, call.state, stamp());
    next.cdrCallDirection = graphql::CallDirection::Unknown;
    next.showVMDropButton = vmDrop;
    emit(std::move(next));
    // Has to follow the emit, because startTimer takes the call from state() and would otherwise
    // time whatever was shown before.
    startTimer();
}

void CallBloc::connectedOrConnecting(const CallSnapshot& e, Emitter<CallState>& emit) {
    const CallInfo call = current(*e.call);
    // Takes the event's participants directly, without participantsForUi. A participant update of
    // a monitored call therefore does replace what is shown.
    emit(CallState::inCall(call.isConfirmed ? Kind::Connected : Kind::Connecting, e.participantJson,
                           e.participants, call, e.calls, call.state, stamp()));
}

void CallBloc::onHeld(CallHeldEvent e, Emitter<CallState> emit) {
    // A second leg going on hold must not push the displayed call off the screen; the shown state
    // is only refreshed.
    if (shouldKeepDisplayedCall(*e.call, "CallHeldEvent")) {
        reEmit(emit);
        return;
    }
    // Hold and unhold choose the screen in the same way. The difference lies in the call and its
    // state, not in the kind, so the snapshot is handed on as the other event type.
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
    // A confirmed call goes to Connected. An unconfirmed one refreshes a Connecting or Connected
    // screen and nothing else, so a late mute report cannot replace a failed or initial state.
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
}

void CallBloc::onMwbParticipant(CallUpdateMwbParticipantEvent e, Emitter<CallState> emit) {
    connectedOrConnecting(e, emit);
}

void CallBloc::onConferenced(CallConferencedEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    // Emitted before the search for an external party, so an all-internal conference still gets
    // its screen although nothing is saved again for it.
    emit(CallState::inCall(Kind::Conference, e.participantJson, e.participants, call, e.calls,
                           call.state, stamp()));
    // The merged conference is one call now: its plan is saved again for the external party.
    std::optional<Json> party;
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
    // The contact id may be empty, as for an anonymous party without a data id. It is passed on as
    // it is, together with the number.
    _deps.insightsSaver->resaveForMergedConference(contactId, text(*party, "number"));
}

void CallBloc::onCdrId(CallUpdateCdrIdEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    // The ids can arrive late, when the call has ended or the screen has been reset; neither may
    // be brought back by a refresh.
    if (call.isEnded || !state().call || state().kind == Kind::Reset ||
        state().kind == Kind::Initial)
        return;
    // The test decides just whether the line is logged. The refresh below copies the shown state,
    // so it cannot switch the screen to another leg.
    if (!shouldKeepDisplayedCall(call, "CallUpdateCdrIdEvent"))
        Log::d("[CallBloc] re-emitting " + kindName(state().kind) +
               " with resolved ids cdrCallId=" + call.cdrCallId +
               " lumoraCallId=" + call.lumoraCallId);
    reEmit(emit);
}

void CallBloc::onContactUpdate(CallUpdateContactUpdateEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    // The screen of a monitored call belongs to the agent shown there, so contact data found for
    // the session must not replace it.
    if (call.isMwb())
        return;
    if (shouldKeepDisplayedCall(call, "CallUpdateContactUpdateEvent")) {
        reEmit(emit);
        return;
    }
    // Accepted and Confirmed move on to Connected with the new data. A Conference screen matches
    // neither branch and stays untouched.
    const auto kind = state().kind;
    if (kind == Kind::Connected || kind == Kind::Accepted || kind == Kind::Confirmed)
        emit(CallState::inCall(Kind::Connected, e.participantJson, e.participants, call, e.calls,
                               call.state, stamp()));
    else if (kind == Kind::Connecting)
        emit(CallState::inCall(Kind::Connecting, e.participantJson, e.participants, call, e.calls,
                               call.state, stamp()));
}

void CallBloc::onCampaignInfo(CallUpdateCampaignInfoEvent, Emitter<CallState> emit) {
    reEmit(emit);
}

void CallBloc::onInitial(CallInitialEvent, Emitter<CallState> emit) {
    emit(CallState::initial({}, stamp()));
}

QCoro::Task<> CallBloc::onFailed(CallFailedEvent e, Emitter<CallState> emit) {
    const CallInfo call = current(*e.call);
    auto& layer = *_deps.callLayer;
    // A retry needs an outgoing call, the pending flag and a participant handed over by the layer.
    // If no participant comes back, the failure is treated like any other below.
    if (layer.outboundRetryPending() && call.isOutgoing()) {
        if (auto party = layer.consumePendingRetryParticipant()) {
            Log::d("CallBloc: Outbound call failed during setup — retrying to " +
                   text(*party, "number"));
            layer.stopAllRinging();
            emit(CallState::failed(stamp()));
            // The screen passes through failed and initial before the number is tried again half a
            // second later. The isDone test after the pause keeps a retry from starting once the
            // holder has been closed.
            add(CallInitialEvent{});
            co_await delay(*_deps.clock, milliseconds(500));
            if (emit.isDone())
                co_return;
            add(OnMakeCallEvent{*party});
            co_return;
        }
    }
    const auto message = buildSipErrorMessage(e.cause);
    // Failures are reported for calls the user placed, but not while the user is hanging up:
    // cancelling a call that still rings can also come back as a failure.
    const bool tellUser = call.isOutgoing() && !call.isHangingUp && !call.isHangupDone;
    // With fewer than two calls in the table there is no other call to return to, so the screen
    // goes back to initial. Otherwise the first call of the stack takes the screen, and the
    // message is shown after that.
    if (layer.callTable().size() < 2) {
        if (tellUser)
            _deps.app->showCallFailed(message, call.id, false);
        emit(CallState::failed(stamp()));
        layer.stopAllRinging();
        add(CallInitialEvent{});
        co_return;
    }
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
    // A call may be known by any of its three ids, so all of them are remembered. Blank ones are
    // left out, because a single empty entry would match every call that lacks an id.
    for (const auto& id : {call.cdrCallId, call.lumoraCallId, call.id}) {
        auto trimmed = ascii::trim(id);
        if (!trimmed.empty())
            _endedCallIds.insert(trimmed);
    }
    auto& layer = *_deps.callLayer;
    const auto stack = layer.callStack();
    std::optional<CallInfo> survivor;
    // The first stack entry that is another call and has not ended takes over the screen.
    for (const auto& c : stack)
        if (c.id != call.id && !c.isEnded) {
            survivor = c;
            break;
        }
    if (survivor) {
        emit(CallState::inCall(
            Kind::Connected,
            survivor->participants.empty() ? Json::object() : survivor->participants.front(),
            survivor->participants, *survivor, stack, call.state, stamp()));
        // The work is done for the call that ended, not for the survivor now on screen. The
        // recording control is not reset on this path, as the surviving call goes on.
        runPostCallInsightsForSurvivingCall(call);
        return;
    }
    emit(CallState::reset(CallStateEnum::NONE, stamp()));
    add(CallInitialEvent{});
    // Comes before the id test below, so the control is reset even when the ended call has no
    // cdrCallId and the remaining work is skipped.
    if (_deps.recording->mounted())
        _deps.recording->reset();
    if (ascii::trim(call.cdrCallId).empty())
        return;
    runPostCallWork(call);
}

// ---- end of a call -------------------------------------------------------------------------

bool CallBloc::recordingDenied(const CallInfo& call) const {
    // Comparing the optional with false is true for an explicit no and not for a missing answer. A
    // no on another call still in the table counts for this one as well, and the registry is asked
    // last, by the trimmed id.
    if (call.recordingConsent == false)
        return true;
    for (const auto& other : _deps.callLayer->callTable())
        if (other.recordingConsent == false)
            return true;
    return _deps.planRegistry->wasRecordingConsentDeniedForCall(ascii::trim(call.cdrCallId));
}

void CallBloc::runPostCallWork(const CallInfo& call) {
    const auto cdr = ascii::trim(call.cdrCallId);
    const auto party = partyOf(call);
    const auto contactId = party ? partyContactId(*party) : std::string();
    const bool denied = recordingDenied(call);
    // A refusal outweighs both signs of a recording. The armed flag is one of them because
    // onRecordingStarted sets it, so it stands for a recording even where the call itself is not
    // marked as recorded.
    const bool recorded = !denied && (_extensionPlanArmed || call.isRecorded);
    if (denied)
        Log::d(
            "[CallBloc] plan-execution gate — recording consent denied, treating call as "
            "unrecorded cdrCallId=" +
            cdr + " (armed=" + (_extensionPlanArmed ? "true" : "false") +
            " isRecorded=" + (call.isRecorded ? "true" : "false") + ")");
    auto& registry = *_deps.planRegistry;
    if (recorded) {
        registry.markRecordingStartedForCall(cdr);
        registry.openSummaryEditWindow(cdr);
    } else {
        registry.markCallEndedWithoutRecording(cdr);
    }
    // When the start of this recording was already signalled, a recorded end sends nothing more,
    // as both would use the same word and key. An unrecorded end is sent as "ended_not_recorded".
    publishRecordingSignal(call, recorded, false);

    std::optional<std::string> planContactId;
    // A plan latched by click-to-call runs when the ended call was with the same contact and was
    // recorded. With "42" latched, a recorded call with "42" passes it on, while a call with "7"
    // or an unrecorded one does not. In each case the latch is cleared, so the plan cannot run
    // after a later call.
    if (_extensionPlanContactId && !ascii::trim(*_extensionPlanContactId).empty()) {
        const auto latched = ascii::trim(*_extensionPlanContactId);
        if (latched == contactId) {
            if (recorded)
                planContactId = latched;
            else
                Log::d(
                    "[CallBloc] extension executeCallPlan skipped — recording never started "
                    "for cdrCallId=" +
                    cdr + " contactId=" + latched);
        } else {
            Log::d("[CallBloc] extension executeCallPlan skipped — endedContactId=" +
                   (contactId.empty() ? std::string("<none>") : contactId) +
                   " != latched=" + latched);
        }
        _extensionPlanContactId.reset();
    }
    // Disarmed even without a latched contact; otherwise the next call would count as recorded
    // because of this one.
    _extensionPlanArmed = false;

    PostCallInsightsSaver::EndedCall ended;
    ended.recorded = recorded;
    ended.cdrCallId = cdr;
    ended.userId = _deps.user->userId();
    ended.contactId = contactId;
    ended.interactionId = call.queueInteractionId;
    ended.phoneNumber =
        call.participants.empty() ? "" : text(call.participants.front(), "formattedPhoneNumber");
    ended.executePlanContactId = planContactId;
    _deps.insightsSaver->ensureSavedForEndedCall(std::move(ended));
}

void CallBloc::runPostCallInsightsForSurvivingCall(const CallInfo& call) {
    const auto cdr = ascii::trim(call.cdrCallId);
    // The registry and the saver work by this id, so without it there is nothing to file the
    // result under.
    if (cdr.empty()) {
        Log::d("[CallBloc] hangup with surviving call(s) — no cdrCallId for " + call.lumoraCallId +
               ", post-call insights skipped");
        return;
    }
    if (call.participants.empty()) {
        Log::d("[CallBloc] hangup with surviving call(s) — no participants for cdrCallId=" + cdr +
               ", post-call insights skipped");
        return;
    }
    const auto party = partyOf(call);
    const auto contactId = party ? partyContactId(*party) : std::string();
    const bool denied = recordingDenied(call);
    // The armed flag is not consulted here, since it could belong to the call that goes on. The
    // registry is asked instead, because it remembers a start under this call's own id. For the
    // same reason the latched plan is neither run nor cleared here.
    const bool recorded =
        !denied && (call.isRecorded || _deps.planRegistry->wasRecordingStartedForCall(cdr));
    if (recorded) {
        _deps.planRegistry->markRecordingStartedForCall(cdr);
        _deps.planRegistry->openSummaryEditWindow(cdr);
    } else {
        _deps.planRegistry->markCallEndedWithoutRecording(cdr);
    }
    publishRecordingSignal(call, recorded, false);
    Log::d(
        "[CallBloc] hangup with surviving call(s) — post-call insights saver for ended "
        "cdrCallId=" +
        cdr + " contactId=" + (contactId.empty() ? "<none>" : contactId) + " recorded=" +
        (recorded ? "true" : "false") + " consentDenied=" + (denied ? "true" : "false"));
    PostCallInsightsSaver::EndedCall ended;
    ended.recorded = recorded;
    ended.cdrCallId = cdr;
    ended.userId = _deps.user->userId();
    ended.contactId = contactId;
    ended.interactionId = call.queueInteractionId;
    ended.phoneNumber = text(call.participants.front(), "formattedPhoneNumber");
    _deps.insightsSaver->ensureSavedForEndedCall(std::move(ended));
}

// ---- recording consent and the recording signal ---------------------------------------------

void CallBloc::checkAndShowConsentDialog(const CallInfo& call) {
    auto& recording = *_deps.recording;
    // Without a mounted control there is nothing that could show a banner or a recording state.
    if (!recording.mounted())
        return;
    using State = RecordingControl::State;
    // A paused recording counts as running, so it is not thrown back to the start further down.
    const bool alreadyRecording = call.isRecorded || recording.state() == State::RECORDING ||
                                  recording.state() == State::PAUSE;
    const auto& user = *_deps.user;
    const bool mayRecord =
        user.hasCallRecordingPermission() && user.hasCompanyCallRecordingPermission();
    // With permission and a consent rule, an internal call is set to CONSENT_REQUIRED without a
    // banner and an external one gets the question. With permission but no such rule, recording
    // may be started by hand. Without permission the state becomes NONE.
    if (mayRecord && user.hasCompanyCallRecordingConsent()) {
        if (!call.isExternal()) {
            recording.changeRecordingState(State::CONSENT_REQUIRED);
            return;
        }
        // The answer comes later and acts on this call, whatever started meanwhile.
        const std::string callId = call.id;
        // The callback holds the control's address and a copy of the id, not the CallInfo
        // reference, which would be gone by the time the answer comes. The control itself has to
        // outlive the banner.
        auto* control = &recording;
        recording.showConsentBanner(
            user.companyCallRecordingConsentMessage(),
            [control, callId](RecordingControl::ConsentType answer) {
                using Consent = RecordingControl::ConsentType;
                Log::d(std::string("CallBloc: checkAndShowConsentDialog: consentType: ") +
                       (answer == Consent::YES  ? "YES"
                        : answer == Consent::NO ? "NO"
                                                : "DISMISS"));
                switch (answer) {
                    case Consent::YES:
                        // The consent is saved before the recording is started, so the start finds
                        // it in place.
                        control->saveCallConsent(callId, true);
                        control->startRecordingOnConsent(callId);
                        break;
                    case Consent::NO:
                        control->saveCallConsent(callId, false);
                        control->changeRecordingState(State::NONE);
                        break;
                    case Consent::DISMISS:
                        // Closing the banner is no answer: nothing is saved, and recordingDenied
                        // does not take it for a no.
                        control->changeRecordingState(State::CONSENT_REQUIRED);
                        break;
                }
            });
        return;
    }
    if (mayRecord) {
        // Setting RECORDING_NOT_STARTED now would hide a recording that is running or paused.
        if (alreadyRecording) {
            Log::d(
                "CallBloc: checkAndShowConsentDialog preserving recording state, recording "
                "already started");
            return;
        }
        Log::d(
            "CallBloc: checkAndShowConsentDialog RECORDING_NOT_STARTED, user can start "
            "recording");
        recording.changeRecordingState(State::RECORDING_NOT_STARTED);
        return;
    }
    Log::d("CallBloc: checkAndShowConsentDialog NONE, user cannot record");
    recording.changeRecordingState(State::NONE);
}

void CallBloc::publishRecordingSignal(const CallInfo& call, bool started, bool initial) {
    const auto cdr = ascii::trim(call.cdrCallId);
    const auto platform = ascii::trim(call.lumoraCallId);
    // The platform id serves as the key as long as cdrCallId is blank. Both ids are looked up
    // later: a start filed under platform id P is still recognised after the call has received
    // cdrCallId C.
    const auto key = cdr.empty() ? platform : cdr;
    std::string contactId;
    if (auto party = partyOf(call)) {
        // The callee of an outgoing call that is no conference leg; else the first party.
        const Json& p =
            call.isOutgoing() && !call.isInConference ? *party : call.participants.front();
        contactId = partyContactId(p);
    }
    const auto seen = [&](const std::string& k) {
        return !k.empty() && _recordingSignalKeys.count(k) > 0;
    };
    if (started) {
        // A start is sent once per call. Without either id a repeat could not be recognised, so
        // nothing is sent at all.
        if (key.empty() || seen(cdr) || seen(platform))
            return;
        _recordingSignalKeys.insert(key);
    } else {
        const auto word = initial ? "recording_not_started" : "ended_not_recorded";
        // A word that says "not recorded" must not follow a start for the same call, so both the
        // keys kept here and the registry are asked.
        if (seen(cdr) || seen(platform) ||
            (!cdr.empty() && _deps.planRegistry->wasRecordingStartedForCall(cdr))) {
            Log::d(
                "[CallBloc] recording-state signal skipped — recording already started for "
                "cdrCallId=" +
                (cdr.empty() ? std::string("<none>") : cdr) + " (would have sent " + word + ")");
            return;
        }
        if (initial) {
            // With neither a contact nor a call id the receiver could not tell what the notice is
            // about.
            if (contactId.empty() && key.empty())
                return;
            auto id = ascii::trim(call.id);
            if (id.empty())
                id = key;
            // The prefix keeps this mark apart from the start keys. For session s1 with cdrCallId
            // C, the first notice stores "init:s1" and a later start stores "C", so both go out; a
            // second notice for s1 finds its mark and stops.
            if (id.empty() || !_recordingSignalKeys.insert("init:" + id).second)
                return;
        }
    }
    const std::string word = started   ? "recording_started"
                             : initial ? "recording_not_started"
                                       : "ended_not_recorded";
    Log::d("[CallBloc] recording-state signal → " + word +
           " cdrCallId=" + (cdr.empty() ? "<none>" : cdr) +
           " contactId=" + (contactId.empty() ? "<none>" : contactId));
    // consentGranted is passed on as an optional, so an unanswered question stays distinct from a
    // no. callId carries the platform id and may be empty while cdrCallId is set.
    _deps.recordingSignals->send({.callId = platform,
                                  .consentGranted = call.recordingConsent,
                                  .contactId = contactId,
                                  .word = word,
                                  .interactionId = call.queueInteractionId,
                                  .recorded = started,
                                  .cdrCallId = cdr});
}

void CallBloc::onRecordingStarted(CallRecordingStartedEvent e, Emitter<CallState>) {
    auto found = _deps.callLayer->findCall(e.callId);
    if (!found)
        return;
    const auto cdr = ascii::trim(found->cdrCallId);
    _deps.planRegistry->markRecordingStartedForCall(cdr);
    // Recording has really begun, so a refusal remembered for this id no longer holds. Left in
    // place, it would make recordingDenied treat the call as unrecorded when it ends.
    _deps.planRegistry->clearRecordingConsentDeniedForCall(cdr);
    publishRecordingSignal(*found, true, false);
    _recordingStarted.add(found->id);
    // The plan is armed by a recording start while a contact is latched. Whether the call was with
    // that contact is checked later, in runPostCallWork.
    if (_extensionPlanContactId && !ascii::trim(*_extensionPlanContactId).empty() &&
        !_extensionPlanArmed) {
        _extensionPlanArmed = true;
        Log::d("[CallBloc] extension executeCallPlan armed — recording started contactId=" +
               *_extensionPlanContactId + " cdrCallId=" + cdr);
    }
}

// ---- user actions --------------------------------------------------------------------------

// One stamp for placements (2 s) and hold/unhold (1 s), in whole seconds; a clock that went
// back counts as redundant.
bool CallBloc::isRedundant(seconds window) {
    const auto now = _deps.clock->now();
    // A difference of 1.9 s is cut to 1: a second placement is dropped as 1 is below 2, while a
    // hold passes its window of 1. A dropped action leaves the stamp alone, an accepted one moves
    // it for both kinds.
    if (_lastActionAt && duration_cast<seconds>(now - *_lastActionAt) < window)
        return true;
    _lastActionAt = now;
    return false;
}

void CallBloc::addInitialLater(Microseconds wait) {
    // The timer's id is not kept, so close() cannot cancel it. The token tells the callback
    // whether the holder still exists before it is used.
    auto token = lifeToken();
    _deps.clock->startTimer(wait, [this, token] {
        if (token.alive())
            add(CallInitialEvent{});
    });
}

QCoro::Task<> CallBloc::onMakeCall(OnMakeCallEvent e, Emitter<CallState> emit) {
    if (isRedundant(seconds(2))) {
        Log::d("CallManager CallBloc: Skipping redundant OnMakeCallEvent (within 2s)");
        co_return;
    }
    // The stamp above covers two seconds, but registering and placing may take longer, which is
    // why a separate flag guards the whole placement.
    if (_isPlacingOutboundCall) {
        Log::d(
            "CallManager CallBloc: Skipping OnMakeCallEvent — outbound call already in "
            "progress");
        co_return;
    }
    auto& layer = *_deps.callLayer;
    // With a call already active the request becomes an add-to-call, and the placing flag is not
    // taken.
    if (layer.hasActiveCalls()) {
        add(OnAdd2CallEvent{e.participantJson});
        co_return;
    }
    // Set before the first suspension point, so a second request handled during one of the waits
    // below finds it.
    _isPlacingOutboundCall = true;
    // Cleared on every way out while the holder exists.
    struct Placing {
        // The coroutine's frame may be destroyed after the holder. The shared life record is
        // therefore asked before anything is written through the raw pointer.
        std::weak_ptr<HolderLife> life;
        bool* flag;
        ~Placing() {
            if (auto l = life.lock(); l && l->exists)
                *flag = false;
        }
    } placing{_life, &_isPlacingOutboundCall};
    // The message does not depend on the emitter, the state change does. The failed state stays
    // for 100 ms before the initial event follows.
    auto failed = [this, &emit](const std::string& message, bool show) {
        if (show)
            _deps.app->showCallFailed(message, "", true);
        if (!emit.isDone()) {
            emit(CallState::failed(stamp()));
            addInitialLater(milliseconds(100));
        }
    };
    try {
        if (!layer.isRegistered()) {
            Log::d("CallManager CallBloc: Not registered, clearing pending calls before retry");
            layer.clearPendingCalls();
            auto retry = layer.retryRegisterBeforeCall();
            const bool registered = co_await std::move(retry);
            // The holder may have been closed during the wait, so this test comes before any
            // further use of it.
            if (emit.isDone())
                co_return;
            if (!registered) {
                Log::d("CallManager CallBloc: Registration retry failed, aborting call");
                co_return;
            }
        }
        Json party = e.participantJson.is_object() ? e.participantJson : Json::object();
        std::string dialled = text(party, "number");
        if (dialled.empty()) {
            _deps.app->showCallFailed("Please enter at least 3 digits.", "", true);
            co_return;
        }
        const auto ownExtension = _deps.user->extension();
        // Dialling one's own extension is turned into the starred form: 204 becomes *204, the form
        // that onRouteToVoicemail builds as well.
        if (!ownExtension.empty() && dialled == ownExtension)
            dialled = "*" + ownExtension;
        party["number"] = PhoneNumberFormatter::processNumberForDestination(dialled);
        auto placed = layer.placeCall(party);
        const bool ok = co_await std::move(placed);
        if (emit.isDone())
            co_return;
        // When the registration was lost meanwhile, the screen goes to failed without a message.
        if (!ok)
            failed("Unable to initiate call. Please try again.", layer.isRegistered());
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager CallBloc Error making call: ") + error.what());
        if (!emit.isDone())
            failed("Unable to initiate call. Please Try again.", true);
    }
}

void CallBloc::onAdd2Call(OnAdd2CallEvent e, Emitter<CallState>) {
    const auto dialled = text(e.participantJson, "number");
    // Calling oneself is refused here, whereas onMakeCall turns the same number into its starred
    // form.
    if (!dialled.empty() && dialled == _deps.user->extension()) {
        _deps.app->showCallFailed("You can not call yourself.", "", false);
        return;
    }
    // Adding a party to a live call belongs to the call layer's transfer and merge flows.
    Log::d("CallManager CallBloc: add-to-call requested for " + dialled);
}

void CallBloc::onAccept(OnAcceptCallEvent e, Emitter<CallState>) {
    _deps.callLayer->answer(e.callId);
}

void CallBloc::onDecline(OnDeclineCallEvent e, Emitter<CallState> emit) {
    if (auto call = _deps.callLayer->findCall(e.callId)) {
        try {
            // A call not yet established is refused with 603, the SIP status for Decline; an
            // established one is ended without a status.
            _deps.callLayer->hangup(call->id,
                                    call->isEstablished ? std::nullopt : std::optional<int>(603));
        } catch (const std::exception& error) {
            Log::d(std::string("CallManager CallBloc Error declining call: ") + error.what());
            emit(CallState::ended(stamp()));
        }
    }
    // Added even when the call is no longer known, so the user's decline closes the screen in that
    // case too.
    add(CallInitialEvent{});
}

void CallBloc::onHangup(OnHangupCallEvent e, Emitter<CallState> emit) {
    auto call = _deps.callLayer->findCall(e.callId);
    if (!call)
        return;
    Log::d("CallBloc: OnHangupCallEvent source=" + e.source + " callId=" + call->id +
           " direction=" + sip::toString(call->direction) +
           " established=" + (call->isEstablished ? "true" : "false"));
    // Marked before the hangup request, so that reports caused by it already find the call marked
    // as ended from this side.
    _deps.callLayer->setLocalHangup(call->id);
    try {
        // A ringing incoming call is refused with 603; anything else ends with CANCEL or BYE.
        std::optional<int> status;
        if (!call->isEstablished && call->isIncoming())
            status = 603;
        _deps.callLayer->hangup(call->id, status);
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager CallBloc Error hanging up call: ") + error.what());
        // If the request throws, no end report can be relied on. The screen and the recording
        // control are therefore cleared here, as onEnded would do.
        emit(CallState::ended(stamp()));
        add(CallInitialEvent{});
        if (_deps.recording->mounted())
            _deps.recording->reset();
    }
}

void CallBloc::onHold(OnHoldCallEvent e, Emitter<CallState> emit) {
    if (isRedundant(seconds(1)))
        return;
    // The flag is set and the screen refreshed before the request goes out, so the button reacts
    // without waiting for the other side.
    _deps.callLayer->setHeld(e.callId, true);
    reEmit(emit);
    _deps.callLayer->hold(e.callId);
}

void CallBloc::onUnhold(OnUnholdCallEvent e, Emitter<CallState> emit) {
    // Shares its stamp with hold: after a hold at 5.0 s, an unhold at 5.4 s is dropped.
    if (isRedundant(seconds(1)))
        return;
    _deps.callLayer->setHeld(e.callId, false);
    reEmit(emit);
    _deps.callLayer->unhold(e.callId);
}

void CallBloc::onMute(OnMuteCallEvent e, Emitter<CallState>) {
    _deps.callLayer->mute(e.callId);
}

void CallBloc::onUnmute(OnUnmuteCallEvent e, Emitter<CallState>) {
    _deps.callLayer->unmute(e.callId);
}

namespace {
std::string transferTarget(const Json& party) {
    // The E.164 or extension field is preferred; when it is missing or blank after trimming, the
    // plain number is used.
    auto target = ascii::trim(text(party, "e164phoneOrExtension"));
    return target.empty() ? ascii::trim(text(party, "number")) : target;
}
std::string keysOf(const Json& party) {
    // Gathers the field names without their values, so the log line about an aborted transfer
    // shows what was supplied but no contact data.
    std::string keys;
    if (party.is_object())
        for (auto it = party.begin(); it != party.end(); ++it)
            keys += (keys.empty() ? "" : ",") + it.key();
    return keys;
}
}  // namespace

void CallBloc::onBlindTransfer(OnBlindCallTransferCallEvent e, Emitter<CallState>) {
    auto target = transferTarget(e.participantJson);
    if (target.empty()) {
        Log::e("[CallBloc] blindTransfer aborted — no destination in participant keys=" +
               keysOf(e.participantJson));
        return;
    }
    Log::d("[CallBloc] blindTransfer → " + target);
    _deps.callLayer->refer(e.callId, target);
}

void CallBloc::onRouteToVoicemail(OnRouteCallToVoicemailEvent e, Emitter<CallState>) {
    auto target = transferTarget(e.participantJson);
    if (target.empty()) {
        Log::e("[CallBloc] routeToVoicemail aborted — no destination in participant keys=" +
               keysOf(e.participantJson));
        return;
    }
    // The star is added once: 204 becomes *204, and *204 stays as it is. The test for an empty
    // target above is what makes front() valid.
    if (target.front() != '*')
        target = "*" + target;
    Log::d("[CallBloc] routeToVoicemail → " + target);
    _deps.callLayer->refer(e.callId, target);
}

void CallBloc::onToggleSpeaker(OnToggleSpeakerCallEvent, Emitter<CallState> emit) {
    _deps.callLayer->toggleSpeaker();
    reEmit(emit);
}

void CallBloc::onSendTouchTone(OnSendTouchToneEvent e, Emitter<CallState>) {
    _deps.callLayer->sendDtmf(e.callId, e.tones);
}

std::string CallBloc::buildSipErrorMessage(const std::optional<sip::ErrorCause>& cause) {
    if (!cause)
        return "Unknown SIP Error";
    // Takes the quoted text out of a SIP Reason value: SIP;cause=486;text="Busy Here" gives Busy
    // Here. Being static, the pattern is compiled once.
    static const std::regex reasonText(R"re(;text="([^"]*)")re");
    std::optional<std::string> reason;
    if (!cause->reason_phrase.empty()) {
        std::smatch match;
        // A quoted text is preferred. A phrase that starts with "SIP " but has no such text is a
        // raw protocol value and is passed over in favour of the cause; any other phrase is taken
        // whole.
        if (std::regex_search(cause->reason_phrase, match, reasonText))
            reason = match[1].str();
        else if (cause->reason_phrase.rfind("SIP ", 0) != 0)
            reason = cause->reason_phrase;
    }
    if (!reason)
        reason = cause->cause;
    const auto code = cause->status_code;
    // A 503 shows the reason without a number. Otherwise code 486 with Busy Here gives "SIP: 486
    // Busy Here", code 0 gives "SIP: Busy Here", and an empty reason ends in the unknown error.
    if (code == 503)
        return !reason->empty() ? *reason : "Connection lost during call setup";
    if (code != 0 && !reason->empty())
        return "SIP: " + std::to_string(code) + " " + *reason;
    if (!reason->empty())
        return "SIP: " + *reason;
    return "Unknown SIP Error";
}

// ---- the call timer ------------------------------------------------------------------------

void CallBloc::startTimer() {
    const auto& shown = state().call;
    if (!shown)
        return;
    // The old timer is cancelled first; otherwise two chains of ticks would run side by side.
    if (_timer)
        _deps.clock->cancelTimer(*_timer);
    _timer.reset();
    const auto id = shown->id;
    // The start time is kept per call, so a second confirmation of the same call does not set its
    // count back to zero.
    if (!_timerStartedAt.count(id))
        _timerStartedAt[id] = _deps.clock->now();
    if (_timerElapsed[id] > 0)
        _elapsedSeconds = _timerElapsed[id];
    armTimer();
}

// Each tick reads the call shown at that moment.
void CallBloc::armTimer() {
    // The timer fires once, and its callback arms the next one. The token guards against a tick
    // that arrives after the holder has gone.
    auto token = lifeToken();
    _timer = _deps.clock->startTimer(seconds(1), [this, token] {
        if (!token.alive())
            return;
        if (const auto& call = state().call) {
            if (auto it = _timerStartedAt.find(call->id); it != _timerStartedAt.end()) {
                // Worked out from the start time and not counted up, so late ticks add no error: a
                // start at 100 s and a tick at 103.4 s give 3.
                _elapsedSeconds = static_cast<int>(
                    duration_cast<seconds>(_deps.clock->now() - it->second).count());
                _timerSeconds.add(_elapsedSeconds);
            }
        }
        // Armed again even when no call is shown, so the ticking goes on until the timer is
        // cancelled.
        armTimer();
    });
}

void CallBloc::pauseTimer() {
    if (!_timer)
        return;
    _deps.clock->cancelTimer(*_timer);
    _timer.reset();
    // The seconds are stored under the call shown at this moment; resumeTimer reads them back by
    // the same id.
    if (const auto& call = state().call)
        _timerElapsed[call->id] = _elapsedSeconds;
}

void CallBloc::resumeTimer() {
    const auto& call = state().call;
    if (_timer || !call)
        return;
    _elapsedSeconds = _timerElapsed[call->id];
    // The start is moved forward so that the pause does not count. Paused at 40 and resumed when
    // the clock reads 1000, the call starts at 960, and the next tick gives 41.
    _timerStartedAt[call->id] = _deps.clock->now() - seconds(_elapsedSeconds);
    startTimer();
}

// ---- starting the call layer and click-to-call ---------------------------------------------

void CallBloc::userFetched(std::optional<user::Credentials> credentials) {
    Log::d(std::string("CallBloc: UserFetchedState hasStarted=") +
           (_hasStarted ? "true" : "false"));
    if (_hasStarted) {
        Log::d(
            "CallBloc: CallManager already started, ensuring CallNativeInboundManager is "
            "initialized");
        return;
    }
    Log::d("CallBloc: startCallManagerWithCredentials");
    // The task is not awaited here. The coroutine checks for itself, after its own wait, whether
    // the holder still exists.
    auto task = startCallManagerWithCredentials(std::move(credentials));
    (void)task;
}

QCoro::Task<> CallBloc::startCallManagerWithCredentials(
    std::optional<user::Credentials> credentials) {
    std::string username, password;
    if (credentials) {
        username = credentials->username.value_or("");
        password = credentials->password.value_or("");
    }
    // Half a pair is not completed from the backup: if either value is empty, both are replaced.
    if (username.empty() || password.empty()) {
        Log::d("CallBloc: Primary credentials missing, attempting to use backup credentials");
        std::optional<user::Credentials> backup;
        if (_deps.backupCredentials) {
            // Taken before the wait, because members may not be touched afterwards unless the
            // holder is still alive.
            auto token = lifeToken();
            auto read = _deps.backupCredentials();
            backup = co_await std::move(read);
            if (!token.alive())
                co_return;
        }
        if (!backup || backup->username.value_or("").empty() ||
            backup->password.value_or("").empty()) {
            Log::d("CallBloc: No backup credentials available - cannot start");
            co_return;
        }
        username = *backup->username;
        password = *backup->password;
        Log::d("CallBloc: Using backup credentials for user: " + username);
    }
    // Asked again because another fetched user may have started the manager while the backup was
    // being read. There is no suspension between this test and setting the flag, so one start
    // event is added.
    if (_hasStarted)
        co_return;
    _hasStarted = true;
    Log::d("CallBloc: Setting hasStarted = true, starting CallManager for user: " + username);
    add(CallManagerStartEvent{_deps.sipEndpoint, username, password, "wss"});
    Log::d("CallBloc: userBlocSubscription creating startEvent " + _deps.sipEndpoint +
           " userName: " + username);
}

void CallBloc::onManagerStart(CallManagerStartEvent e, Emitter<CallState>) {
    sip::CallManagerConfig config;
    config.endpoint = e.endpoint;
    config.authUser = e.authUser;
    config.password = e.password;
    config.transportSchema = e.transportSchema;
    config.transportType = sip::TransportType::WS;
    Log::d("CallManager CallBloc CallManagerStartEvent " + e.endpoint + " " + e.authUser);
    auto started = _deps.callLayer->start(std::move(config));
    (void)started;
}

void CallBloc::placeClickToCall(const std::string& number, const std::string& contactId) {
    C2CSoftPhoneCallEvent e;
    e.number = number;
    if (!contactId.empty())
        e.contactId = contactId;
    // Nothing is checked here; sign-in, contact lookup and choice of device all happen in
    // onClickToCall.
    add(std::move(e));
}

QCoro::Task<> CallBloc::onClickToCall(C2CSoftPhoneCallEvent e, Emitter<CallState> emit) {
    // A link of the URL scheme places a call only for a signed-in user, also when it was
    // admitted before a sign-out that happened while it waited.
    if (!loggedIn()) {
        Log::d("CallBloc: C2CSoftPhoneCallEvent ignored — no user is signed in");
        co_return;
    }
    // The contact id is preferred and the call plan id used instead when it is missing or blank.
    // The same key serves for the latch, the lookup and the participant.
    std::string key = ascii::trim(e.contactId.value_or(""));
    if (key.empty())
        key = ascii::trim(e.callPlanId.value_or(""));
    if (e.executeCallPlan && _deps.user->isKestraCallEnabled() && !key.empty()) {
        // Latched before the lookup and disarmed, so a recording that began earlier does not count
        // for this plan. runPostCallWork compares the latch with the contact of the ended call.
        _extensionPlanContactId = key;
        _extensionPlanArmed = false;
        Log::d("[CallBloc] extension executeCallPlan latched contactId=" + key +
               " (awaiting recording start)");
    }
    std::optional<Contact> contact;
    if (!key.empty()) {
        auto lookup = _deps.contacts->fetchContactById(key);
        contact = co_await std::move(lookup);
        if (emit.isDone())
            co_return;
        Log::d("CallBloc: C2CSoftPhoneCallEvent contact lookup by ID " + key + ": " +
               (contact ? ascii::trim(contact->firstName.value_or("") + " " +
                                      contact->lastName.value_or(""))
                        : std::string("not found")));
        // The user may have signed out during the lookup, so the sign-in test is repeated before a
        // call is prepared.
        if (!loggedIn())
            co_return;
    }
    const std::string number = e.number.value_or("");
    Json party;
    try {
        if (contact) {
            party = Participant::fromContact(*contact, number).toJson();
        } else {
            Participant p;
            p.participantType = ParticipantTypeEnum::Contact;
            p.number = PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(number);
            // Without a separate first name the full name goes whole into firstName, and lastName
            // stays empty unless it was given.
            p.firstName = e.contactFirstName.value_or(e.contactFullName.value_or(""));
            p.lastName = e.contactLastName.value_or("");
            p.formattedPhoneNumber = PhoneNumberFormatter::prettyPrint(number);
            p.id = key.empty() ? e.contactId : std::optional<std::string>(key);
            p.externalContactId = e.crmContactId;
            p.deeplinkUrl = e.contactDeepLinkUrl;
            party = p.toJson();
        }
    } catch (const std::exception& error) {
        Log::d(std::string("CallBloc: C2CSoftPhoneCallEvent: ") + error.what());
        co_return;
    }
    // The soft phone takes precedence when both tests hold, and its request passes the guards of
    // onMakeCall. The desk phone gets a state but no call from here, and with neither device
    // nothing happens.
    if (_deps.user->isSoftPhoneC2CDefaultDevice())
        add(OnMakeCallEvent{party});
    else if (_deps.user->isDeskPhoneC2CDefaultDevice())
        emit(CallState::deskPhoneCallInitiated(party, {party}, stamp()));
}

void CallBloc::onContactNameSearch(OnContactNameSearchEvent e, Emitter<CallState> emit) {
    std::string name;
    const auto length = e.number.size();
    // Numbers of one to three characters are compared with the emergency numbers. Any other number
    // leaves the name empty, and that empty name is still emitted, so it replaces an earlier
    // match.
    if (length >= 1 && length <= 3 && PhoneNumberFormatter::hasEmergencyNumberMatch(e.number))
        name = "Emergency Call";
    // The search result is a state of its own and would replace what is on screen, so it is held
    // back during a call and while an ended or failed state is shown.
    if (_deps.callLayer->hasActiveCalls() || state().kind == Kind::Ended ||
        state().kind == Kind::Failed)
        return;
    emit(CallState::contactNameSearched(name));
}

// ---- CRM links -----------------------------------------------------------------------------

void CallBloc::checkAndOpenDeeplink(const CallInfo& call) {
    try {
        if (!call.isOutgoing() || call.participants.empty())
            return;
        const auto& first = call.participants.front();
        if (text(first, "participantType") != "Contact")
            return;
        const bool openLink = _deps.user->shouldOpenCrmDeeplinkForDirection(false);
        const bool openNote = !_deps.user->crmContactsRestricted() && _deps.user->notesInCrm();
        if (!openLink)
            return;
        Contact contact;
        // The record under "data" is preferred; without one, the contact is built from the
        // participant's own fields.
        if (first.contains("data") && first["data"].is_object())
            contact = Contact::fromJson(first["data"]);
        else
            contact = Contact::fromParticipant(Participant::fromJson(first));
        if (!contact.deeplinkUrl || contact.deeplinkUrl->empty())
            return;
        openCrmDeeplink(contact, openNote);
    } catch (const std::exception& error) {
        Log::p(std::string("CallBloc: checkAndOpenDeeplink: ") + error.what());
    }
}

void CallBloc::openCrmDeeplink(const Contact& contact, bool openNote) {
    if (!contact.deeplinkUrl || contact.deeplinkUrl->empty())
        return;
    const auto& link = *contact.deeplinkUrl;
    if (link.find("bullhorn") != std::string::npos) {
        char color[16];
        // Six hex digits without a leading sign, padded with zeros: the value 0xa1ff becomes
        // "00a1ff".
        std::snprintf(color, sizeof color, "%06x",
                      ContactColor::getContactColor(link, contact.entity.value_or("")));
        _deps.crm->openInExtension({.deeplink = link,
                                    .colorCode = color,
                                    .entity = contact.entity.value_or(""),
                                    .firstName = contact.firstName.value_or(""),
                                    .lastName = contact.lastName.value_or(""),
                                    .openNote = openNote});
        return;
    }
    // The link comes from the CRM's data: only a web address goes to the desktop's opener,
    // never a file, a program or another scheme's handler.
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    const auto scheme = url.scheme().toLower();
    // A host is required as well as the scheme. A file link with three slashes has no host and is
    // refused by that alone, and the scheme is lowered first so that HTTPS passes too.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        Log::d("CallBloc: CRM link not opened, not an http or https address");
        return;
    }
    _deps.crm->openInBrowser(link);
}

}  // namespace vennari::callbloc
