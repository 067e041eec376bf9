// The call state holder: the user's call actions, the call timer, starting the call layer and
// click-to-call. The parties' names and CRM links are in call_bloc_contacts.cpp.
#include <chrono>
#include <regex>

#include "app/core/state/run_detached.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_bloc_parties.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::callbloc {

using Kind = CallState::Kind;
using sip::CallStateEnum;
using namespace std::chrono;
using namespace detail;

namespace {
constexpr const char* kReconnectingToCalls =
    "Reconnecting to the calling service. Your call will be placed as soon as it is back.";
// Shown when the bounded registration retry in onMakeCall gives up; the text above it is the toast
// shown while that retry is still running.
constexpr const char* kCallsUnreachable =
    "The call could not be placed: the calling service cannot be reached. Check your "
    "connection and try again.";
}  // namespace

// ---- user actions --------------------------------------------------------------------------

// One stamp for placements (2 s) and hold/unhold (1 s), in whole seconds; a clock that went
// back counts as redundant.
bool CallBloc::isRedundant(seconds window) {
    // A refused action leaves the stamp as it was, so repeated clicks do not extend the window.
    // With a 1 s window and a stamp at 10.0, an action at 10.9 is 0 whole seconds later and is
    // refused, while one at 11.0 passes and becomes the new stamp. As the stamp is shared, a hold
    // right after a placement is refused too.
    const auto now = _deps.clock->now();
    if (_lastActionAt && duration_cast<seconds>(now - *_lastActionAt) < window)
        return true;
    _lastActionAt = now;
    return false;
}

// Returns the screen to its initial state after a delay, which leaves the state emitted just
// before it visible for that long.
void CallBloc::addInitialLater(Microseconds wait) {
    // The timer is not cancelled when the holder goes away, so the callback asks the token before
    // it touches the holder.
    auto token = lifeToken();
    _deps.clock->startTimer(wait, [this, token] {
        if (token.alive())
            add(CallInitialEvent{});
    });
}

QCoro::Task<> CallBloc::onMakeCall(OnMakeCallEvent e, Emitter<CallState> emit) {
    // The 2 s window guards against a double tap on a call being placed or up; once the last
    // call has ended, a new one goes out at once (a quick redial after a failed call).
    auto& layer = *_deps.callLayer;
    // Being inside the window is not enough to drop the request: it is dropped only while a
    // placement is running or a call is up. Otherwise it goes on as a redial.
    if (isRedundant(seconds(2))) {
        if (_isPlacingOutboundCall || layer.hasActiveCalls()) {
            Log::d("CallManager CallBloc: Skipping redundant OnMakeCallEvent (within 2s)");
            co_return;
        }
        // isRedundant does not move the stamp when it reports a repeat, so the accepted redial
        // sets it here and opens its own 2 s window.
        _lastActionAt = _deps.clock->now();
    }
    // Catches a request that comes after the 2 s window while the first placement still waits, for
    // example for registration or a contact look-up.
    if (_isPlacingOutboundCall) {
        Log::d(
            "CallManager CallBloc: Skipping OnMakeCallEvent — outbound call already in "
            "progress");
        co_return;
    }
    // With a call already up, the request becomes a further call and takes the rules of
    // onAdd2Call, including its refusal of the user's own extension.
    if (layer.hasActiveCalls()) {
        add(OnAdd2CallEvent{e.participantJson});
        co_return;
    }
    // Set before the first co_await. No suspension lies between the checks above and this line, so
    // two requests cannot both get past them.
    _isPlacingOutboundCall = true;
    // Cleared on every way out while the holder exists.
    struct Placing {
        // The coroutine frame may be destroyed after the holder. The flag is a member of the
        // holder, so the destructor writes through the pointer only when the life record says the
        // holder still exists.
        std::weak_ptr<HolderLife> life;
        bool* flag;
        ~Placing() {
            if (auto l = life.lock(); l && l->exists)
                *flag = false;
        }
    } placing{_life, &_isPlacingOutboundCall};
    // The common failure exit: an optional message, then the failed state, then the initial state
    // 100 ms later. The message does not depend on the emitter, while the state changes are left
    // out once the emitter is done.
    auto failed = [this, &emit](const std::string& message, bool show) {
        if (show)
            _deps.app->showCallFailed(message, "", true);
        if (!emit.isDone()) {
            emit(CallState::failed(stamp()));
            addInitialLater(milliseconds(100));
        }
    };
    try {
        // Pending calls are cleared before the retry, so an earlier attempt that is still waiting
        // is not left beside the one placed below.
        if (!layer.isRegistered()) {
            Log::d("CallManager CallBloc: Not registered, clearing pending calls before retry");
            reportAppEvent("pending calls cleared");
            layer.clearPendingCalls();
            // The wait is bounded by the call layer; meanwhile the user knows why nothing rings.
            _deps.app->showToast(kReconnectingToCalls);
            auto retry = layer.retryRegisterBeforeCall();
            const bool registered = co_await std::move(retry);
            // The handler may have been finished during the wait. This check follows each co_await
            // here, before members or the emitter are used again.
            if (emit.isDone())
                co_return;
            if (!registered) {
                Log::d("CallManager CallBloc: Registration retry failed, aborting call");
                failed(kCallsUnreachable, true);
                co_return;
            }
        }
        Json party = e.participantJson.is_object() ? e.participantJson : Json::object();
        // An empty number ends the request with a message alone: no state is emitted, so the
        // screen stays where it was.
        std::string dialled = text(party, "number");
        if (dialled.empty()) {
            _deps.app->showCallFailed("Please enter at least 3 digits.", "", true);
            co_return;
        }
        // The user's own extension is dialled with a star in front: for extension 204, "204"
        // becomes "*204". The comparison is exact, so "*204" typed by hand is left as it is.
        const auto ownExtension = _deps.user->extension();
        if (!ownExtension.empty() && dialled == ownExtension)
            dialled = "*" + ownExtension;
        const auto destination = PhoneNumberFormatter::processNumberForDestination(dialled);
        // A first call may name its contact by the id the party carries, and a user with
        // restricted CRM contacts is looked up among the stored contacts only. Further calls use
        // the defaults instead: by number, without that restriction.
        PartyLookup how;
        how.byId = true;
        how.localOnly = _deps.user->crmContactsRestricted();
        how.externalContactId = text(party, "externalContactId");
        auto resolving = resolveParty(party, dialled, destination, "MakeCall", how);
        party = co_await std::move(resolving);
        if (emit.isDone())
            co_return;
        auto placed = layer.placeCall(party);
        const bool ok = co_await std::move(placed);
        if (emit.isDone())
            co_return;
        // A refusal always leads to the failed state, but the message is shown only while the
        // layer is registered.
        if (!ok)
            failed("Unable to initiate call. Please try again.", layer.isRegistered());
    } catch (const std::exception& error) {
        // Look-up errors are already caught inside resolveParty, so what arrives here comes mainly
        // from registration or from placing the call.
        Log::d(std::string("CallManager CallBloc Error making call: ") + error.what());
        if (!emit.isDone())
            failed("Unable to initiate call. Please Try again.", true);
    }
}

namespace {
// The party of a further call, with its number made dialable (a map may carry a number as
// shown, with blanks and brackets).
Json dialableParty(const Json& party) {
    // A party that is not a JSON object becomes an empty one, so the key can be written without an
    // error. An empty number is left alone and not passed to the formatter.
    Json resolved = party.is_object() ? party : Json::object();
    const auto number = text(resolved, "number");
    if (!number.empty())
        resolved["number"] =
            PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(number);
    return resolved;
}
}  // namespace

// Passes on both forms of the number: the typed one, whose length decides between colleague and
// contact, and the dialable one, which is searched for and finally dialled.
QCoro::Task<Json> CallBloc::resolveOutboundParticipant(Json party, std::string label) {
    Json resolved = dialableParty(party);
    const auto number = text(party, "number");
    if (number.empty())
        co_return resolved;
    auto resolving = resolveParty(resolved, number, text(resolved, "number"), label, {});
    co_return co_await std::move(resolving);
}

QCoro::Task<Json> CallBloc::resolveParty(Json party, std::string number, std::string destination,
                                         std::string label, PartyLookup how) {
    Json resolved = party.is_object() ? party : Json::object();
    auto token = lifeToken();
    // The length of the typed number chooses the branch. "*204" has 4 characters and is searched
    // as extension 204, while "5550100" has 7 and is searched as a contact's number.
    if (number.size() < 7) {
        std::string extension = number;
        std::erase(extension, '*');
        std::optional<teammates::Teammate> teammate;
        std::string from = "the local store";
        // The local store is asked first, and the service only when the store has no match or
        // throws. Each look-up has its own try block, so a failing store does not prevent the
        // search.
        try {
            teammate = _deps.contacts->storedTeammateByExtension(extension);
        } catch (const std::exception& error) {
            Log::d("CallBloc: " + label + " stored teammate look-up failed: " + error.what());
        }
        if (!teammate) {
            from = "the service";
            try {
                auto search = _deps.contacts->searchTeammate(extension);
                teammate = co_await std::move(search);
            } catch (const std::exception& error) {
                // The party goes out as typed.
                Log::d("CallBloc: " + label + " teammate search failed: " + error.what());
            }
            // Checked outside the try block, so that it also covers a search that ended in an
            // exception after the holder was gone.
            if (!token.alive())
                co_return resolved;
        }
        if (teammate) {
            Log::d("CallBloc: " + label + " resolved extension " + extension + " to teammate " +
                   teammate->id + " from " + from);
            // The teammate's record replaces the whole party, so fields that came with the request
            // do not survive a match.
            resolved = Participant::fromTeammateByNumber(*teammate).toJson();
        }
    } else {
        // An id is trusted as a contact's id only when the caller asked for it and the party is
        // not anonymous. Any other party is looked up by its dialable number.
        const auto id = text(resolved, "id");
        const bool named =
            how.byId && !id.empty() && text(resolved, "participantType") != "ANONYMOUS";
        std::optional<Contact> contact;
        // A failed look-up leaves the contact empty, and the call then goes out with the party as
        // it was given. Finding a name is never a condition for placing the call.
        try {
            if (named) {
                // A party that carries its CRM entity is the contact already.
                if (!resolved.contains("entity") || resolved["entity"].is_null()) {
                    auto fetch = _deps.contacts->fetchContactById(id);
                    contact = co_await std::move(fetch);
                }
            } else {
                auto lookup = _deps.contacts->lookupContactByPhoneNumber(
                    destination, how.externalContactId, how.localOnly);
                contact = co_await std::move(lookup);
            }
        } catch (const std::exception& error) {
            Log::d("CallBloc: " + label + " contact look-up failed: " + error.what());
        }
        if (!token.alive())
            co_return resolved;
        if (contact) {
            Log::d("CallBloc: " + label + " resolved " + destination + " to contact " +
                   contact->id);
            resolved = Participant::fromContact(*contact, destination).toJson();
        }
    }
    // Written last because a match above replaced the party together with its number. What is
    // dialled is therefore the destination, whoever was found.
    resolved["number"] = destination;
    co_return resolved;
}

// A failed second call leaves the call in progress on screen: only the failure is shown. The
// screen returns to the dial pad only when no call is left.
void CallBloc::secondCallFailed(const std::string& message, Emitter<CallState>& emit) {
    _deps.app->showCallFailed(message, "", false);
    if (_deps.callLayer->hasActiveCalls() || emit.isDone())
        return;
    // Reached only when no call is left; the initial state is requested at once here, without the
    // 100 ms pause of onMakeCall.
    emit(CallState::failed(stamp()));
    add(CallInitialEvent{});
}

// The shared path of add-to-call and attended transfer, which differ in the member function given
// as place and in their log texts. Success emits nothing here; the new call shows itself through
// the call layer's events.
QCoro::Task<> CallBloc::placeSecondCall(Json party, std::string label, SecondCallPlacer place,
                                        std::string doing, Emitter<CallState> emit) {
    auto resolving = resolveOutboundParticipant(std::move(party), std::move(label));
    Json resolved = co_await std::move(resolving);
    if (emit.isDone())
        co_return;
    // Stays false when placing throws, so a refusal and an exception end in the same message
    // below.
    bool placed = false;
    try {
        auto placing = (_deps.callLayer->*place)(std::move(resolved));
        placed = co_await std::move(placing);
    } catch (const std::exception& error) {
        Log::d("CallManager CallBloc Error " + doing + ": " + error.what());
    }
    if (emit.isDone())
        co_return;
    if (!placed)
        secondCallFailed("Please Try again", emit);
}

QCoro::Task<> CallBloc::onAdd2Call(OnAdd2CallEvent e, Emitter<CallState> emit) {
    // Compares the number as typed with the user's extension. A further call to oneself is refused
    // here, unlike a first call, which onMakeCall turns into a star number. The call in progress
    // stays on screen.
    const auto dialled = text(e.participantJson, "number");
    if (!dialled.empty() && dialled == _deps.user->extension()) {
        _deps.app->showCallFailed("You can not call yourself.", "", false);
        co_return;
    }
    co_await placeSecondCall(std::move(e.participantJson), "Add2Call", &CallLayer::add2Call,
                             "adding second call", std::move(emit));
}

QCoro::Task<> CallBloc::onAttendedTransfer(OnAttendedCallTransferCallEvent e,
                                           Emitter<CallState> emit) {
    // A transfer needs a call to hand over; with an empty call stack the request is dropped
    // without a message.
    if (_deps.callLayer->callStack().empty())
        co_return;
    co_await placeSecondCall(std::move(e.participantJson), "AttendedTransfer",
                             &CallLayer::transferCall, "starting attended transfer",
                             std::move(emit));
}

void CallBloc::onOpenAdd2Call(OnOpenAdd2CallEvent e, Emitter<CallState>) {
    // The id may belong to a call that ended after the screen was drawn, so the panel opens only
    // for a call the layer still knows. The other panel handlers apply the same test.
    if (_deps.callLayer->findCall(e.callId))
        _deps.app->openAdd2CallPanel(e.callId);
}

void CallBloc::onOpenTransfer(OnOpenTransferCallEvent e, Emitter<CallState>) {
    if (_deps.callLayer->findCall(e.callId))
        _deps.app->openTransferPanel(e.callId);
}

void CallBloc::onMwbModeChanged(OnMwbModeChangedCallEvent e, Emitter<CallState> emit) {
    if (!_deps.callLayer->findCall(e.callId))
        return;
    // The participant, the microphone and the hold are all changed before the redraw, so the
    // emitted state shows the three changes together.
    _deps.callLayer->addMwbParticipant(e.callId, std::move(e.participant));
    _deps.callLayer->unmute(e.callId);
    _deps.callLayer->unhold(e.callId);
    reEmit(emit);
}

// The notes are about the call's first party: its contact id unless it is anonymous.
void CallBloc::onOpenNotePanel(OnOpenNotePanelCallEvent e, Emitter<CallState>) {
    const auto call = _deps.callLayer->findCall(e.callId);
    if (!call)
        return;
    CallNotePanel panel;
    panel.lumoraCallId = call->lumoraCallId;
    panel.cdrCallId = call->cdrCallId;
    // A call without participants gives an empty object, and the panel then opens with blank party
    // fields and still carries the call's ids.
    const Json first = call->participants.empty() ? Json::object() : call->participants.front();
    if (!isAnonymous(first))
        panel.contactId = text(first, "id");
    panel.phoneNumber = text(first, "number");
    panel.entity = text(first, "entity");
    panel.isRecording = call->isRecorded;
    _deps.app->openNotePanel(panel);
}

void CallBloc::onOpenAiAssist(OnOpenAiAssistCallEvent e, Emitter<CallState>) {
    const auto call = _deps.callLayer->findCall(e.callId);
    if (!call)
        return;
    // Without a matched contact the id is empty, and the remote identity is what tells the panel
    // who the call is with.
    _deps.app->openAiAssistPanel(call->contact ? call->contact->id : std::string(),
                                 call->remoteIdentity);
}

void CallBloc::onOpenKeypad(OnOpenKeypadCallEvent e, Emitter<CallState>) {
    if (_deps.callLayer->findCall(e.callId))
        _deps.app->openKeypadPanel(e.callId);
}

void CallBloc::onOpenParticipants(OnOpenParticipantsCallEvent e, Emitter<CallState>) {
    if (_deps.callLayer->findCall(e.callId))
        _deps.app->openParticipantsPanel(e.callId);
}

void CallBloc::onAccept(OnAcceptCallEvent e, Emitter<CallState>) {
    // Nothing is emitted here: the screen follows the events that the call layer reports for the
    // answered call. The accept and swap handlers below work the same way.
    _deps.callLayer->answer(e.callId);
}

void CallBloc::onHoldAndAccept(OnHoldCallAndAcceptCallEvent e, Emitter<CallState>) {
    _deps.callLayer->holdAndAccept(e.callId);
}

void CallBloc::onEndAndAccept(OnEndCallAndAcceptCallEvent e, Emitter<CallState>) {
    _deps.callLayer->endAndAccept(e.callId);
}

void CallBloc::onSwap(OnSwapCallEvent e, Emitter<CallState>) {
    _deps.callLayer->swapCall(e.callId);
}

void CallBloc::onDecline(OnDeclineCallEvent e, Emitter<CallState> emit) {
    // A call that is already gone skips this block and still reaches the check below, so declining
    // a stale id can bring the screen back to its initial state.
    if (auto call = _deps.callLayer->findCall(e.callId)) {
        try {
            // A call not yet established is refused with 603 (Decline). An established one gets no
            // status, since a SIP rejection code can only answer a pending invitation.
            _deps.callLayer->hangup(call->id,
                                    call->isEstablished ? std::nullopt : std::optional<int>(603));
        } catch (const std::exception& error) {
            // When the hang-up throws, no end event can be relied on, so the ended and initial
            // states are produced here.
            Log::d(std::string("CallManager CallBloc Error declining call: ") + error.what());
            emit(CallState::ended(stamp()));
            add(CallInitialEvent{});
            return;
        }
    }
    // A call declined while another is up (one waiting behind it) leaves the screen to that
    // call, which the call layer makes current as the declined one ends.
    for (const auto& other : _deps.callLayer->callStack())
        if (other.id != e.callId && !other.isEnded)
            return;
    add(CallInitialEvent{});
}

void CallBloc::onHangup(OnHangupCallEvent e, Emitter<CallState> emit) {
    auto call = _deps.callLayer->findCall(e.callId);
    if (!call)
        return;
    Log::d("CallBloc: OnHangupCallEvent source=" + e.source + " callId=" + call->id +
           " direction=" + sip::toString(call->direction) +
           " established=" + (call->isEstablished ? "true" : "false"));
    if (_deps.track)
        _deps.track("Click Hangup");
    // Marked before the hang-up starts, so that an end reported while hangup is still running
    // already counts as the user's own.
    _deps.callLayer->setLocalHangup(call->id);
    try {
        // A ringing incoming call is refused with 603; anything else ends with CANCEL or BYE.
        std::optional<int> status;
        if (!call->isEstablished && call->isIncoming())
            status = 603;
        _deps.callLayer->hangup(call->id, status);
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager CallBloc Error hanging up call: ") + error.what());
        // Stands in for the end handling when the hang-up throws: the screen is moved on, and a
        // mounted recording control is reset so that it does not stay with this call.
        emit(CallState::ended(stamp()));
        add(CallInitialEvent{});
        if (_deps.recording->mounted())
            _deps.recording->reset();
    }
}

void CallBloc::onHold(OnHoldCallEvent e, Emitter<CallState> emit) {
    // Hold and unhold share one stamp, so an unhold within a second of a hold is dropped as well,
    // not just a second hold.
    if (isRedundant(seconds(1)))
        return;
    // The session's hold is the one truth: it is set at once, so the redraw shows it.
    _deps.callLayer->hold(e.callId);
    reEmit(emit);
}

void CallBloc::onUnhold(OnUnholdCallEvent e, Emitter<CallState> emit) {
    if (isRedundant(seconds(1)))
        return;
    _deps.callLayer->unhold(e.callId);
    reEmit(emit);
}

void CallBloc::onMute(OnMuteCallEvent e, Emitter<CallState>) {
    // Has no repeat guard and no redraw of its own; the muted state is emitted when the call layer
    // reports the change.
    _deps.callLayer->mute(e.callId);
}

void CallBloc::onUnmute(OnUnmuteCallEvent e, Emitter<CallState>) {
    _deps.callLayer->unmute(e.callId);
}

namespace {
// Prefers the E.164 number or extension and falls back to the plain number when the first is blank
// after trimming. An empty result means that the party has no destination.
std::string transferTarget(const Json& party) {
    auto target = ascii::trim(text(party, "e164phoneOrExtension"));
    return target.empty() ? ascii::trim(text(party, "number")) : target;
}
// Lists the field names without their values, for example "id,number", so the log shows what the
// party carried but not whom it names.
std::string keysOf(const Json& party) {
    std::string keys;
    if (party.is_object())
        for (auto it = party.begin(); it != party.end(); ++it)
            keys += (keys.empty() ? "" : ",") + it.key();
    return keys;
}
}  // namespace

void CallBloc::onBlindTransfer(OnBlindCallTransferCallEvent e, Emitter<CallState>) {
    // Without a destination the transfer stops before the call layer is asked, so the call stays
    // as it is and only the log tells of it.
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
    // The star prefix is what marks the voicemail target: "204" becomes "*204", and "*204" stays
    // as it is. The empty check above must come first, because front() on an empty string is
    // undefined.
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
    // Takes the quoted text of a Reason header: SIP ;cause=200 ;text="Call completed elsewhere"
    // gives "Call completed elsewhere". Being static, the pattern is compiled once, on first use.
    static const std::regex reasonText(R"re(;text="([^"]*)")re");
    std::optional<std::string> reason;
    if (!cause->reason_phrase.empty()) {
        std::smatch match;
        // A phrase that starts with "SIP " but has no quoted text is raw header syntax, so it is
        // passed over and the cause name is used. A plain phrase such as "Busy Here" is taken
        // whole.
        if (std::regex_search(cause->reason_phrase, match, reasonText))
            reason = match[1].str();
        else if (cause->reason_phrase.rfind("SIP ", 0) != 0)
            reason = cause->reason_phrase;
    }
    if (!reason)
        reason = cause->cause;
    const auto code = cause->status_code;
    // 503 shows its reason without the "SIP:" prefix and the code. Other codes show both, so 486
    // with "Busy Here" gives "SIP: 486 Busy Here". A code of 0 means that there is none to show.
    if (code == 503)
        return !reason->empty() ? *reason : "Connection lost during call setup";
    if (code != 0 && !reason->empty())
        return "SIP: " + std::to_string(code) + " " + *reason;
    if (!reason->empty())
        return "SIP: " + *reason;
    return "Unknown SIP Error";
}

namespace {

bool isMediaAccessFailure(const std::optional<sip::ErrorCause>& cause) {
    // Matches the cause name exactly; any other cause, or none at all, gets the SIP text.
    return cause && cause->cause == "User Denied Media Access";
}

}  // namespace

std::string CallBloc::failedCallMessage(const std::optional<sip::ErrorCause>& cause) {
    return isMediaAccessFailure(cause) ? std::string(kNoMicrophone) : buildSipErrorMessage(cause);
}

CallIdLookup::FailedCall CallBloc::failedCallReport(const CallInfo& call) const {
    CallIdLookup::FailedCall report;
    report.callId = call.lumoraCallId;
    report.userCallDataId = call.cdrCallId;
    report.fullName = _deps.user->fullName();
    // Without participants the report has just the call's ids, the user's name, the contact's id
    // if there is one, and "Unknown" as the name. Returning here also keeps front() and back()
    // below from being called on an empty list.
    if (call.participants.empty()) {
        report.contactName = "Unknown";
        report.contactId = call.contact ? ascii::trim(call.contact->id) : "";
        return report;
    }
    const Json& first = call.participants.front();
    // The failed party: the callee of a plain outgoing call, else the first participant.
    const Json& party =
        call.isOutgoing() && !call.isInConference ? call.participants.back() : first;
    // The id is taken from the first source that has one: the first participant unless anonymous,
    // the failed party's nested data, the call's matched contact, then the failed party's own id
    // unless anonymous.
    std::string contactId = detail::isAnonymous(first) ? "" : detail::text(first, "id");
    if (contactId.empty() && party.is_object() && party.contains("data"))
        contactId = detail::text(party["data"], "id");
    if (contactId.empty() && call.contact)
        contactId = call.contact->id;
    if (contactId.empty() && !detail::isAnonymous(party))
        contactId = detail::text(party, "id");
    report.contactId = contactId;
    // Trimming removes the joining blank when one name is missing: "Ann" with no last name gives
    // "Ann", and two missing names give an empty string.
    report.contactName =
        ascii::trim(detail::text(first, "firstName") + " " + detail::text(first, "lastName"));
    report.contactNumber = detail::text(first, "formattedPhoneNumber");
    report.number = detail::text(first, "number");
    return report;
}

// ---- the call timer ------------------------------------------------------------------------

void CallBloc::startTimer() {
    const auto& shown = state().call;
    if (!shown)
        return;
    // The old timer is cancelled before a new one is armed; otherwise two chains of ticks would
    // run side by side and pauseTimer could stop only one of them.
    if (_timer)
        _deps.clock->cancelTimer(*_timer);
    _timer.reset();
    const auto id = shown->id;
    // An existing start time is kept, so a call that returns to the screen goes on counting.
    // Started at 100 and shown again at 160, it reports 61 at the tick of 161.
    if (!_timerStartedAt.count(id))
        _timerStartedAt[id] = _deps.clock->now();
    if (_timerElapsed[id] > 0)
        _elapsedSeconds = _timerElapsed[id];
    armTimer();
}

// Each tick reads the call shown at that moment.
void CallBloc::armTimer() {
    auto token = lifeToken();
    // The callback arms the next timer itself, so _timer always holds the newest id for pauseTimer
    // to cancel. Seconds are computed from the start time and not added up, so late ticks do not
    // make the count drift.
    _timer = _deps.clock->startTimer(seconds(1), [this, token] {
        if (!token.alive())
            return;
        if (const auto& call = state().call) {
            // A displayed call without a start time publishes nothing, but the ticks go on and
            // pick up the next call that has one.
            if (auto it = _timerStartedAt.find(call->id); it != _timerStartedAt.end()) {
                _elapsedSeconds = static_cast<int>(
                    duration_cast<seconds>(_deps.clock->now() - it->second).count());
                _timerSeconds.add(_elapsedSeconds);
            }
        }
        armTimer();
    });
}

void CallBloc::pauseTimer() {
    if (!_timer)
        return;
    _deps.clock->cancelTimer(*_timer);
    _timer.reset();
    // The seconds are stored under the displayed call's id, which is where resumeTimer looks for
    // them.
    if (const auto& call = state().call)
        _timerElapsed[call->id] = _elapsedSeconds;
}

void CallBloc::resumeTimer() {
    const auto& call = state().call;
    if (_timer || !call)
        return;
    _elapsedSeconds = _timerElapsed[call->id];
    // Moves the start time forward by the length of the pause, because ticks count from it. Paused
    // at 42 and resumed at clock time 500, the call gets the start 458, and the tick at 501
    // reports 43. It must be set before startTimer, which keeps an existing start time.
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
    // Runs detached, since the backup credentials may have to be awaited and the caller does not
    // wait for them.
    runDetached(startCallManagerWithCredentials(std::move(credentials)));
}

QCoro::Task<> CallBloc::startCallManagerWithCredentials(
    std::optional<user::Credentials> credentials) {
    std::string username, password;
    if (credentials) {
        username = credentials->username.value_or("");
        password = credentials->password.value_or("");
    }
    // The two primary values are used together or not at all: if either is empty, both are taken
    // from the backup account.
    if (username.empty() || password.empty()) {
        Log::d("CallBloc: Primary credentials missing, attempting to use backup credentials");
        std::optional<user::Credentials> backup;
        if (_deps.backupCredentials) {
            auto token = lifeToken();
            auto read = _deps.backupCredentials();
            backup = co_await std::move(read);
            if (!token.alive())
                co_return;
        }
        // Both backup values are proved present and non-empty here, which is what allows them to
        // be dereferenced below.
        if (!backup || backup->username.value_or("").empty() ||
            backup->password.value_or("").empty()) {
            Log::d("CallBloc: No backup credentials available - cannot start");
            co_return;
        }
        username = *backup->username;
        password = *backup->password;
        Log::d("CallBloc: Using backup credentials for user: " + username);
    }
    // Checked again because another user record or setStarted may have set the flag while the
    // backup account was being read. Without this the call layer could be started twice.
    if (_hasStarted)
        co_return;
    // Set before the start event is added, so a user record that arrives from now on returns early
    // in userFetched.
    _hasStarted = true;
    Log::d("CallBloc: Setting hasStarted = true, starting CallManager for user: " + username);
    reportAppEvent("call layer started " + username);
    add(CallManagerStartEvent{_deps.sipEndpoint, username, password, "wss"});
    Log::d("CallBloc: userBlocSubscription creating startEvent " + _deps.sipEndpoint +
           " userName: " + username);
    initializeExternalCallSubscription();
}

void CallBloc::onManagerStart(CallManagerStartEvent e, Emitter<CallState>) {
    sip::CallManagerConfig config;
    config.endpoint = e.endpoint;
    config.authUser = e.authUser;
    config.password = e.password;
    config.transportSchema = e.transportSchema;
    config.transportType = sip::TransportType::WS;
    Log::d("CallManager CallBloc CallManagerStartEvent " + e.endpoint + " " + e.authUser);
    // The start runs detached, so this handler returns without waiting for the connection. The
    // configuration is moved into the call because the local one ends with this function.
    runDetached(_deps.callLayer->start(std::move(config)));
}

QCoro::Task<> CallBloc::onClickToCall(C2CSoftPhoneCallEvent e, Emitter<CallState> emit) {
    // A link of the URL scheme places a call only for a signed-in user, also when it was
    // admitted before a sign-out that happened while it waited.
    if (!loggedIn()) {
        Log::d("CallBloc: C2CSoftPhoneCallEvent ignored — no user is signed in");
        co_return;
    }
    const bool crmRestricted = _deps.user->crmContactsRestricted();
    // The contact id wins over the call plan id, and both are trimmed, so an id of blanks counts
    // as absent. The key serves the plan latch, the look-up and the party's id.
    std::string key = ascii::trim(e.contactId.value_or(""));
    if (key.empty())
        key = ascii::trim(e.callPlanId.value_or(""));
    if (e.executeCallPlan && _deps.user->isKestraCallEnabled() && !key.empty()) {
        // Only remembers whose plan is to run. The armed flag is cleared so that a state left from
        // an earlier request does not apply to this one.
        _extensionPlanContactId = key;
        _extensionPlanArmed = false;
        Log::d("[CallBloc] extension executeCallPlan latched contactId=" + key +
               " (awaiting recording start)");
    }
    // What the look-up lines say of the contact found.
    const auto foundName = [](const std::optional<Contact>& c) {
        return c ? ascii::trim(c->firstName.value_or("") + " " + c->lastName.value_or(""))
                 : std::string("not found");
    };
    std::optional<Contact> contact;
    if (!key.empty()) {
        auto lookup = _deps.contacts->fetchContactById(key);
        contact = co_await std::move(lookup);
        if (emit.isDone())
            co_return;
        Log::d("CallBloc: C2CSoftPhoneCallEvent contact lookup by ID " + key + ": " +
               foundName(contact));
        // The user may have signed out during the look-up, so the sign-in is tested again before a
        // call can be placed.
        if (!loggedIn())
            co_return;
    } else if (e.number.value_or("").size() > 6 && e.extensionC2cMode == "C2C") {
        // The extension's own mode: the CRM names the contact by number (and its own id).
        const auto dialable =
            PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(*e.number);
        const auto crmContactId = e.crmContactId.value_or("");
        auto lookup =
            _deps.contacts->lookupContactByPhoneNumber(dialable, crmContactId, crmRestricted);
        contact = co_await std::move(lookup);
        if (emit.isDone())
            co_return;
        Log::d("CallBloc: C2CSoftPhoneCallEvent contact lookup for " + dialable + ": " +
               foundName(contact) + " (isLocalContactsOnly: " + (crmRestricted ? "true" : "false") +
               ", crmContactId: " + crmContactId + ")");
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
            // Without a separate first name the full name takes its place: a link with only "Ann
            // Lee" gives that as the first name and leaves the last name empty.
            p.firstName = e.contactFirstName.value_or(e.contactFullName.value_or(""));
            p.lastName = e.contactLastName.value_or("");
            p.formattedPhoneNumber = PhoneNumberFormatter::prettyPrint(number);
            // The trimmed key is used when there is one, which may be the call plan id if the link
            // had no contact id.
            p.id = key.empty() ? e.contactId : std::optional<std::string>(key);
            p.externalContactId = e.crmContactId;
            p.deeplinkUrl = e.contactDeepLinkUrl;
            party = p.toJson();
        }
    } catch (const std::exception& error) {
        // A party that cannot be built ends the request here, before any call or state comes of
        // it.
        Log::d(std::string("CallBloc: C2CSoftPhoneCallEvent: ") + error.what());
        co_return;
    }
    // A soft-phone call goes through onMakeCall and so meets its repeat guard, registration check
    // and party look-up. For a desk phone only the state is emitted, and with neither device as
    // the default nothing follows.
    if (_deps.user->isSoftPhoneC2CDefaultDevice())
        add(OnMakeCallEvent{party});
    else if (_deps.user->isDeskPhoneC2CDefaultDevice())
        emit(CallState::deskPhoneCallInitiated(party, {party}, stamp()));
}

}  // namespace vennari::callbloc
