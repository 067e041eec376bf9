// The call state holder: the end of a call and the work after it, recording consent and the
// recording-state signal.
#include <algorithm>

#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_bloc_parties.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"

namespace vennari::callbloc {

using Kind = CallState::Kind;
using sip::CallStateEnum;
using namespace std::chrono;
using namespace detail;

// ---- end of a call -------------------------------------------------------------------------

bool CallBloc::recordingDenied(const CallInfo& call) const {
    // The consent is optional, and an unset optional never equals false, so an unanswered consent
    // is not a denial here; only a stored "no" is.
    if (call.recordingConsent == false)
        return true;
    // A refusal on another call in the table counts against this one as well, so one declined leg
    // makes the whole group unrecorded when any of them ends.
    for (const auto& other : _deps.callLayer->callTable())
        if (other.recordingConsent == false)
            return true;
    // The registry is the last resort: it remembers a denial by the trimmed cdrCallId even when no
    // call in the table still carries the refusal.
    return _deps.planRegistry->wasRecordingConsentDeniedForCall(ascii::trim(call.cdrCallId));
}

namespace {

// The contact id of an ended call's party: its data's "id", else the matched contact's id, else
// its own id unless it is anonymous.
std::string endedContactId(const CallInfo& call, const std::optional<Json>& party) {
    if (!party)
        return "";
    // A blank id inside "data" does not end the search. With data.id "  " and a matched contact
    // "42", the trimmed data id is empty and the result is "42".
    if (party->is_object() && party->contains("data")) {
        auto id = ascii::trim(text((*party)["data"], "id"));
        if (!id.empty())
            return id;
    }
    if (call.contact && !ascii::trim(call.contact->id).empty())
        return ascii::trim(call.contact->id);
    return isAnonymous(*party) ? "" : ascii::trim(text(*party, "id"));
}

// Gives nullopt unless both ends of the session are known, so a call that never connected is told
// apart from one of zero length. Fractions are cut, not rounded: 59.9 seconds gives 59.
std::optional<int> sessionSeconds(const CallInfo& call) {
    if (!call.sessionStart || !call.sessionEnd)
        return std::nullopt;
    return static_cast<int>(duration_cast<seconds>(*call.sessionEnd - *call.sessionStart).count());
}

// Folds "set but empty" into "not set", so callers can choose between the live feed and the call
// with a single test.
OptText nonEmpty(const OptText& v) {
    return v && !v->empty() ? v : std::nullopt;
}

}  // namespace

// Collects once what the history record and the after-call prompt both need to know about the two
// sides. The first party is the signed-in user whatever the direction of the call; the second is
// the other side.
CallBloc::EndedParties CallBloc::endedParties(const CallInfo& call) const {
    EndedParties out;
    out.party = partyOf(call);
    out.contactId = endedContactId(call, out.party);
    // With no party, an empty object stands in, so the lookups below find nothing instead of
    // reading an empty optional.
    const Json party = out.party.value_or(Json::object());
    // The live feed has the first word on whether the call is external. A feed without a call
    // scope compares unequal to "external" and so counts as internal; the participant type is
    // consulted only when there is no feed at all.
    if (_currentLiveFeed)
        out.external = _currentLiveFeed->callScope == "external";
    else
        out.external = text(party, "participantType") == "Contact";
    // Trimming the joined name removes the space left by a missing half: no first name and last
    // name "Lee" gives "Lee", and two missing halves give an empty string.
    if (call.contact)
        out.contactName = ascii::trim(call.contact->firstName.value_or("") + " " +
                                      call.contact->lastName.value_or(""));
    else
        out.contactName = ascii::trim(text(party, "firstName") + " " + text(party, "lastName"));
    if (call.contact && call.contact->entity && !call.contact->entity->empty())
        out.entity = *call.contact->entity;
    else if (party.contains("data"))
        out.entity = text(party["data"], "entity");
    const auto& user = *_deps.user;
    out.firstParty = user.fullName();
    // Only an outgoing external call shows the user's outbound caller id. An incoming or internal
    // call shows the extension.
    out.firstPartyNumber =
        out.external && call.isOutgoing() ? user.defaultOutboundCallerId() : user.extension();
    // The first participant must not be read from an empty list, so a call without participants
    // gets a placeholder name and no number.
    if (call.participants.empty()) {
        out.secondParty = "Unknown";
    } else {
        const auto& first = call.participants.front();
        out.secondParty = ascii::trim(text(first, "firstName") + " " + text(first, "lastName"));
        out.secondPartyNumber = text(first, "formattedPhoneNumber");
    }
    return out;
}

// Merges two sources that can each be incomplete: the live feed, which may be absent, and the call
// itself. Which one wins differs by field, so check the order of each fallback before changing
// one.
vennari::Call CallBloc::historyRecordOf(const CallInfo& call, const EndedParties& parties) const {
    const auto now = _deps.clock->now();
    const auto* feed = _currentLiveFeed ? &*_currentLiveFeed : nullptr;
    vennari::Call record;
    record.callId = call.lumoraCallId;
    record.id = ascii::trim(call.cdrCallId);
    // Falls back from the feed's creation time to the moment of connecting and then to the
    // present, so the record always has a creation time.
    record.createdAt = feed ? feed->createdAt : call.connectingAt.value_or(now);
    record.direction = call.isIncoming() ? "INBOUND" : "OUTBOUND";
    record.isRecorded = call.isRecorded;
    record.status = "COMPLETED";
    record.typeName = feed && feed->callScope ? *feed->callScope : "internal";
    const auto secs = sessionSeconds(call);
    // An unrecorded call gets an explicit zero. A recorded call whose session length is unknown
    // keeps the record's default instead, so a missing length is not passed off as a zero-second
    // recording.
    if (call.isRecorded) {
        if (secs)
            record.recordingDuration = static_cast<double>(*secs);
    } else {
        record.recordingDuration = 0.0;
    }
    // Here the call's own session start beats the feed, the reverse of the creation time above.
    // The present time is used only when neither is available.
    record.answeredAt = toIso8601String(call.sessionStart ? *call.sessionStart
                                        : feed            ? feed->answeredAt
                                                          : now);
    record.callerName = parties.firstParty;
    record.callerPhoneNumber = parties.firstPartyNumber;
    record.calleeName = parties.secondParty;
    record.calleePhoneNumber = parties.secondPartyNumber;
    record.contactMapping = ContactMapping{parties.contactId, parties.contactName};
    record.contactId = parties.contactId;
    record.contactName = parties.contactName;
    if (secs)
        record.duration = *secs;
    record.userId = _deps.user->userId();
    const auto feedQueue = feed ? nonEmpty(feed->queueName) : std::nullopt;
    record.queueName = feedQueue ? *feedQueue : call.queueName;
    const auto feedInteraction = feed ? nonEmpty(feed->interactionId) : std::nullopt;
    record.interactionId = feedInteraction ? *feedInteraction : call.queueInteractionId;
    // The number is taken from the first source that has one: the feed's queue number, the feed's
    // caller number, then the second party's number. An empty string in the feed counts as
    // missing.
    if (feed && nonEmpty(feed->queueNumber))
        record.queueNumber = feed->queueNumber;
    else if (feed && nonEmpty(feed->callerPhoneNumber))
        record.queueNumber = feed->callerPhoneNumber;
    else
        record.queueNumber = parties.secondPartyNumber;
    if (feed) {
        record.deviceType = feed->deviceType;
        record.phoneType = feed->phoneType;
    }
    record.consentGranted = call.recordingConsent;
    return record;
}

// Runs the work after a call in a fixed order. Parties and denial are worked out first, since
// every later step depends on them; the registry is marked before the signal goes out; the latched
// plan is used up before the saver is called; the rating is finalized before the prompt that will
// read it is scheduled.
void CallBloc::runPostCallWork(const CallInfo& call) {
    const auto cdr = ascii::trim(call.cdrCallId);
    const auto parties = endedParties(call);
    const auto& contactId = parties.contactId;
    const bool denied = recordingDenied(call);
    // A denial overrides both signs of a recording. With the plan armed and isRecorded false the
    // call still counts as recorded, but with a denial it does not, whatever the two flags say.
    const bool recorded = !denied && (_extensionPlanArmed || call.isRecorded);
    if (denied) {
        Log::d(
            "[CallBloc] plan-execution gate — recording consent denied, treating call as "
            "unrecorded cdrCallId=" +
            cdr + " (armed=" + (_extensionPlanArmed ? "true" : "false") +
            " isRecorded=" + (call.isRecorded ? "true" : "false") + ")");
        reportAppEvent("post-call work unrecorded for a declined consent " + cdr);
    }
    auto& registry = *_deps.planRegistry;
    if (recorded) {
        registry.markRecordingStartedForCall(cdr);
        registry.openSummaryEditWindow(cdr);
    } else {
        registry.markCallEndedWithoutRecording(cdr);
    }
    // For a recorded call this is often a repeat of the signal onRecordingStarted sent; the
    // remembered keys drop the second one. For an unrecorded call it sends the "ended" word,
    // unless a start is already known.
    publishRecordingSignal(call, recorded, false);

    std::optional<std::string> planContactId;
    // The latched plan runs only if the ended call was with the latched contact and was recorded.
    // With "42" latched and a call to "17" ending, no plan is run and the latch is still dropped.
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
        // Cleared on every outcome, run or skipped, so that a later call with the same contact
        // cannot pick up this plan.
        _extensionPlanContactId.reset();
    }
    // Left set, this flag would make the next call count as recorded in the test above, even if
    // its recording never started.
    _extensionPlanArmed = false;

    PostCallInsightsSaver::EndedCall ended;
    ended.recorded = recorded;
    ended.cdrCallId = cdr;
    ended.userId = _deps.user->userId();
    ended.contactId = contactId;
    // The feed's record of the call knows a queue call's interaction even when the INVITE
    // did not carry it.
    const auto feedInteraction = _currentLiveFeed ? _currentLiveFeed->interactionId : std::nullopt;
    ended.interactionId =
        feedInteraction && !feedInteraction->empty() ? *feedInteraction : call.queueInteractionId;
    ended.phoneNumber =
        call.participants.empty() ? "" : text(call.participants.front(), "formattedPhoneNumber");
    ended.executePlanContactId = planContactId;
    _deps.insightsSaver->ensureSavedForEndedCall(std::move(ended));

    const auto record = historyRecordOf(call, parties);
    // A queue call is one whose INVITE named its queue.
    Json arguments = {{"isQueueCall", !call.queueName.empty()}, {"call_data", record.toJson()}};
    // The id is added only when the feed knows the interaction; otherwise the details page has
    // just the call data to work from.
    if (feedInteraction && !feedInteraction->empty())
        arguments["id"] = *feedInteraction;
    if (_deps.screens->assistantPanelVisible()) {
        Log::d(
            "[CallBloc] assistant side panel visible — post-call summary stays in the panel, "
            "call details not opened for cdrCallId=" +
            cdr);
    } else {
        // The edit grant is given before the page opens, and only for a recorded call. When the
        // assistant panel keeps the summary, neither the grant nor the page is needed.
        if (recorded)
            registry.grantPostCallDetailsEdit(cdr);
        _deps.screens->openCallDetails(std::move(arguments));
    }
    // Must come before the prompt is offered, because the prompt's timer later looks this rating
    // up by id to get the duration.
    finalizeCallRating(call.lumoraCallId, sessionSeconds(call), cdr);
    offerAfterCallPrompt(call, parties);
}

// Gathers everything the prompt needs while the call is still at hand. The timer then works on its
// own copies, since both reference parameters may be gone when it fires.
void CallBloc::offerAfterCallPrompt(const CallInfo& call, const EndedParties& parties) {
    if (_currentLiveFeed && nonEmpty(_currentLiveFeed->managerId)) {
        Log::d("[CallBloc] after-call prompt skipped — supervised call of manager " +
               *_currentLiveFeed->managerId);
        return;
    }
    PostCallScreens::NotePrompt notes;
    notes.lumoraCallId = call.lumoraCallId;
    notes.cdrCallId = ascii::trim(call.cdrCallId);
    const Json first = call.participants.empty() ? Json::object() : call.participants.front();
    // An anonymous participant's own id is not taken as a contact id, which lets the feed's
    // contact or the one found for the ended call be used instead.
    const auto firstId = isAnonymous(first) ? std::string() : text(first, "id");
    const auto feedContact =
        _currentLiveFeed ? nonEmpty(_currentLiveFeed->contactId) : std::nullopt;
    // The first non-empty id wins: the participant's, the feed's, then that of the ended parties.
    // For an anonymous caller with no feed contact, the last one is used and may itself be empty.
    notes.contactId = !firstId.empty() ? firstId : feedContact ? *feedContact : parties.contactId;
    notes.phoneNumber = text(first, "number");
    const auto firstEntity = text(first, "entity");
    notes.entity = !firstEntity.empty() ? firstEntity : parties.entity;
    notes.isRecording = call.isRecorded;
    // Either id can find the rating, because ratings are stored under both; the cdrCallId serves
    // when there is no lumoraCallId.
    const auto ratingId = call.lumoraCallId.empty() ? notes.cdrCallId : call.lumoraCallId;
    // The prompt is not cancelled by later events; it reads its rating by id when it fires, so
    // a new call does not disturb it.
    auto token = lifeToken();
    // The timer is not cancelled when this object goes away, so the token has to be checked before
    // any member is touched. The choice between notes and rating is also made at this point, from
    // the user's settings as they are 400 ms later.
    _deps.clock->startTimer(milliseconds(400), [this, token, notes, ratingId] {
        if (!token.alive())
            return;
        if (shouldShowNotesAfterCall()) {
            _deps.screens->showNotes(notes);
            return;
        }
        PostCallScreens::RatingPrompt prompt;
        prompt.callId = ratingId;
        // A rating may be missing, in which case the prompt opens with the id alone. A rating with
        // an unset duration is shown as 0 seconds.
        if (auto rating = getCallRatingByCallId(ratingId)) {
            prompt.rating = rating->toJson().dump();
            prompt.callDurationSec = rating->callDurationSec.value_or(0);
        }
        _deps.screens->offerRating(std::move(prompt));
    });
}

// A user with restricted CRM contacts always gets the notes. Others need both settings: the
// location must read "softphone" in any letter case, and notes and categories must be switched on
// for it.
bool CallBloc::shouldShowNotesAfterCall() const {
    const auto& user = *_deps.user;
    if (user.crmContactsRestricted())
        return true;
    return ascii::lower(user.crmLocationForNotesInSoftphone()) == "softphone" &&
           user.crmNotesAndCategoriesInSoftphone();
}

void CallBloc::clearCampaignInfoForEndedCall(const CallInfo& call) {
    _deps.callLayer->setCampaignInfo(call.id, std::nullopt, std::nullopt);
    // The reset callback is optional; without it, clearing the campaign info is all there is to
    // do.
    if (!_deps.resetOngoingLiveFeed)
        return;
    bool othersLive = false;
    // The ended call may still be in the table and not yet be flagged as ended, so it is left out
    // by id. Otherwise it would count as a live call and block the full reset.
    for (const auto& c : _deps.callLayer->callTable())
        othersLive = othersLive || (c.id != call.id && !c.isEnded);
    if (!othersLive) {
        // With no other live call the feed is reset as a whole, so no id is given. While others
        // are live, only this call's id is passed, and nothing is reset if that id is blank.
        _deps.resetOngoingLiveFeed("", true);
        return;
    }
    const auto platform = ascii::trim(call.lumoraCallId);
    if (!platform.empty())
        _deps.resetOngoingLiveFeed(platform, false);
}

// ---- call-quality rating records ------------------------------------------------------------

void CallBloc::initializeCallRating(const std::string& callId, const std::string& userDataCallId) {
    const auto a = ascii::trim(callId);
    const auto b = ascii::trim(userDataCallId);
    if (a.empty() && b.empty())
        return;
    // Both ids lead to one shared record. If a call is first known as "A" and later as "A" with
    // "B", the record found under "A" is stored under "B" too, so a duration set through one id is
    // seen through the other.
    std::shared_ptr<CallRating> rating;
    // The first id is tried before the second. Should the two keys hold different records, the
    // first one's is kept and the second key is pointed at it below.
    for (const auto& key : {a, b})
        if (!rating && !key.empty())
            if (auto it = _callRatings.find(key); it != _callRatings.end())
                rating = it->second;
    if (!rating) {
        // Only a new record gets its time, user and app version here. Calling this again for a
        // known call keeps the original values.
        rating = std::make_shared<CallRating>();
        rating->createdAt = _deps.clock->now();
        rating->userId = _deps.user->userId();
        rating->appVersion = _deps.appVersion;
    }
    if (!a.empty()) {
        rating->callId = a;
        _callRatings[a] = rating;
    }
    if (!b.empty()) {
        rating->userDataCallId = b;
        _callRatings[b] = rating;
    }
    Log::d("CallRating: Initialized for callId: " + a + " userDataCallId: " + b);
    reportAppEvent("call rating ready");
}

void CallBloc::finalizeCallRating(const std::string& callId, std::optional<int> seconds,
                                  const std::string& userDataCallId) {
    // Makes sure a record exists even if the rating was never set up during the call. It does
    // nothing when both ids are blank, and the lookup below then finds nothing and returns.
    initializeCallRating(callId, userDataCallId);
    const auto a = ascii::trim(callId);
    const auto b = ascii::trim(userDataCallId);
    std::shared_ptr<CallRating> rating;
    for (const auto& key : {a, b})
        if (!rating && !key.empty())
            if (auto it = _callRatings.find(key); it != _callRatings.end())
                rating = it->second;
    if (!rating)
        return;
    // An unknown length is not written as zero, so a duration stored earlier survives a later call
    // without one.
    if (seconds) {
        rating->callDurationSec = *seconds;
        Log::d("CallRating: Finalized for callId: " + a + " userDataCallId: " + b +
               ", duration: " + std::to_string(*seconds) + "s (from session)");
    } else {
        Log::d("CallRating: Warning - no session duration provided for callId: " + a +
               " userDataCallId: " + b + ", leaving duration unset");
    }
}

// Hands out a copy, so a caller can change its result without touching the stored rating that both
// ids share.
std::optional<CallRating> CallBloc::getCallRatingByCallId(const std::string& id) const {
    if (id.empty())
        return std::nullopt;
    auto it = _callRatings.find(id);
    return it == _callRatings.end() ? std::nullopt : std::optional(*it->second);
}

// The smaller counterpart of runPostCallWork, for a call that ends while others go on. It marks
// the registry, sends the signal and saves the insights, but opens no page, offers no prompt and
// leaves the latched plan alone.
void CallBloc::runPostCallInsightsForSurvivingCall(const CallInfo& call) {
    const auto cdr = ascii::trim(call.cdrCallId);
    if (cdr.empty()) {
        Log::d("[CallBloc] hangup with surviving call(s) — no cdrCallId for " + call.lumoraCallId +
               ", post-call insights skipped");
        return;
    }
    // Besides having no party to save insights for, a call without participants would make the
    // read of the first one further down undefined.
    if (call.participants.empty()) {
        Log::d("[CallBloc] hangup with surviving call(s) — no participants for cdrCallId=" + cdr +
               ", post-call insights skipped");
        return;
    }
    const auto contactId = endedContactId(call, partyOf(call));
    const bool denied = recordingDenied(call);
    // Asks the registry about this very call instead of reading the armed plan flag, which is a
    // single flag for the whole object and could have been set by a call that is still running. A
    // denial wins here too.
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
    // Without a mounted recording control there is no tile or banner to update, so nothing is
    // asked.
    if (!recording.mounted())
        return;
    using State = RecordingControl::State;
    const bool alreadyRecording = call.isRecorded || recording.state() == State::RECORDING ||
                                  recording.state() == State::PAUSE;
    const auto& user = *_deps.user;
    const bool mayRecord = user.mayRecord();
    // The consent rule is looked at first: for a user it applies to, the plain permission to
    // record is not consulted in this method.
    if (user.consentApplies()) {
        // An internal call shows that consent is required but puts up no banner; only an external
        // call is asked straight away.
        if (!call.isExternal()) {
            recording.changeRecordingState(State::CONSENT_REQUIRED);
            return;
        }
        // The answer comes later and acts on this call, whatever started meanwhile. It is not
        // the RECORD tile's answer (CallRecordingBloc::applyConsentAnswer), on purpose: asked as
        // the call is answered, a YES leaves disabling the control to the consent save, and a
        // NO shows no recording (NONE) rather than a denial until the refusal is stored; the
        // save then shows the call denied.
        const std::string callId = call.id;
        // The callback holds the control and a copy of the call id, not the call, which may have
        // changed or ended by the time of the answer. The control must still exist then.
        auto* control = &recording;
        recording.showConsentBanner(
            user.companyCallRecordingConsentMessage(),
            [control, callId](RecordingControl::ConsentType answer) {
                using Consent = RecordingControl::ConsentType;
                Log::d(std::string("CallBloc: checkAndShowConsentDialog: consentType: ") +
                       (answer == Consent::YES  ? "YES"
                        : answer == Consent::NO ? "NO"
                                                : "DISMISS"));
                reportAppEvent(std::string("consent answered ") + (answer == Consent::YES ? "YES"
                                                                   : answer == Consent::NO
                                                                       ? "NO"
                                                                       : "DISMISS"));
                switch (answer) {
                    case Consent::YES:
                        control->saveCallConsent(callId, true);
                        control->startRecordingOnConsent(callId);
                        break;
                    case Consent::NO:
                        control->saveCallConsent(callId, false);
                        control->changeRecordingState(State::NONE);
                        break;
                    // A dismissed banner is no answer: nothing is saved for the call, and the tile
                    // goes back to asking for consent.
                    case Consent::DISMISS:
                        control->changeRecordingState(State::CONSENT_REQUIRED);
                        break;
                }
            });
        return;
    }
    if (mayRecord) {
        // A running or paused recording must keep its state; setting "not started" here would show
        // it as never begun.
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

// The RECORD tile speaks for the current call. When another call becomes current (the user
// swaps, or the current call ends or fails and the call layer swaps back to the one left), the
// tile shows that call's recording: a transfer resets the tile as it starts, and a transfer leg
// that then failed left a recorded call shown as not recorded, its tile dead for the rest of it.
void CallBloc::showRecordingOf(const CallInfo& call) {
    auto& recording = *_deps.recording;
    // Only a connected, live call has a recording worth showing; during ringing or after the end
    // the tile is left as it is.
    if (!recording.mounted() || !call.isConfirmed || call.isEnded)
        return;
    using State = RecordingControl::State;
    const auto shown = recording.state();
    if (call.isRecorded) {
        // A paused recording is left as paused, since the call's flag cannot tell paused from
        // running.
        if (shown != State::RECORDING && shown != State::PAUSE)
            recording.changeRecordingState(State::RECORDING);
        return;
    }
    // Only a tile left with nothing to offer is restored; one that shows a consent step or the
    // other call's recording is left to the flows that set it.
    const auto& user = *_deps.user;
    if (shown != State::NONE || !user.mayRecord())
        return;
    // What is tested is whether an answer exists, not what it was. An unanswered call goes back to
    // asking, while one already answered, even with a "no", is not asked again from here.
    if (!user.consentApplies())
        recording.changeRecordingState(State::RECORDING_NOT_STARTED);
    else if (!call.recordingConsent)
        recording.changeRecordingState(State::CONSENT_REQUIRED);
}

// Sends one of three words: "recording_started" when started is true, otherwise
// "recording_not_started" for the initial signal and "ended_not_recorded" for the final one. The
// remembered keys keep a start from being sent twice and from being contradicted by a later word.
void CallBloc::publishRecordingSignal(const CallInfo& call, bool started, bool initial) {
    const auto cdr = ascii::trim(call.cdrCallId);
    const auto platform = ascii::trim(call.lumoraCallId);
    const auto key = cdr.empty() ? platform : cdr;
    std::string contactId;
    if (auto party = partyOf(call)) {
        // The callee of an outgoing call that is no conference leg; else the first party.
        const Json& p =
            call.isOutgoing() && !call.isInConference ? *party : call.participants.front();
        contactId = partyContactId(p);
    }
    // Both ids are checked because a start may have been sent before the cdrCallId was known. If
    // it was stored under platform id "P" and the call later also has "C", the match on "P" still
    // stops a second signal.
    const auto seen = [&](const std::string& k) {
        return !k.empty() && _recordingSignalKeys.count(k) > 0;
    };
    if (started) {
        if (key.empty() || seen(cdr) || seen(platform))
            return;
        _recordingSignalKeys.insert(key);
    } else {
        const auto word = initial ? "recording_not_started" : "ended_not_recorded";
        // A call that did start recording must not be reported as unrecorded. This also covers one
        // whose consent was refused after the start: it arrives here with started false and is
        // skipped.
        if (seen(cdr) || seen(platform) ||
            (!cdr.empty() && _deps.planRegistry->wasRecordingStartedForCall(cdr))) {
            Log::d(
                "[CallBloc] recording-state signal skipped — recording already started for "
                "cdrCallId=" +
                (cdr.empty() ? std::string("<none>") : cdr) + " (would have sent " + word + ")");
            return;
        }
        if (initial) {
            if (contactId.empty() && key.empty())
                return;
            // The initial word goes out once per call: a second insert of the same key fails and
            // ends the method. The "init:" prefix keeps these keys apart from the start keys, so
            // an initial signal never blocks the later start.
            auto id = ascii::trim(call.id);
            if (id.empty())
                id = key;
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
    reportAppEvent("recording signal " + word);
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
    // The recording control keeps its flags to itself: the call's own flag is what follows its
    // end reads (the post-call work, the AI AutoNote of its notes, the ended call's record and so
    // its details page).
    _deps.callLayer->setRecorded(found->id, true);
    // Marking the start and clearing the denial belong together: a denial left in the registry
    // would make recordingDenied treat this call as unrecorded at its end, despite the recording.
    const auto cdr = ascii::trim(found->cdrCallId);
    _deps.planRegistry->markRecordingStartedForCall(cdr);
    _deps.planRegistry->clearRecordingConsentDeniedForCall(cdr);
    publishRecordingSignal(*found, true, false);
    _recordingStarted.add(found->id);
    // Arms the plan only if a contact is latched and it is not armed yet. runPostCallWork reads
    // the flag when the call ends and clears it.
    if (_extensionPlanContactId && !ascii::trim(*_extensionPlanContactId).empty() &&
        !_extensionPlanArmed) {
        _extensionPlanArmed = true;
        Log::d("[CallBloc] extension executeCallPlan armed — recording started contactId=" +
               *_extensionPlanContactId + " cdrCallId=" + cdr);
    }
}

// ---- consent across merges and transfers ---------------------------------------------------

std::optional<bool> CallBloc::consentOfAnyExternalCall() const {
    // The first external call in the stack decides, answered or not. An empty result therefore
    // means either that there is no external call or that this one has no answer yet.
    for (const auto& call : _deps.callLayer->callStack())
        if (call.isExternal())
            return call.recordingConsent;
    return std::nullopt;
}

// Every leg of the conference-to-be takes the consent of its external party: recording goes on
// for all when it agreed and stops for all when it declined or has not answered yet.
void CallBloc::checkAndApplyRecordingConsent() {
    // The stack is a copy, so the recorded flags tested in the loops below are those from before
    // any of the setters ran.
    const auto stack = _deps.callLayer->callStack();
    if (!_deps.user->consentApplies() || stack.empty())
        return;
    auto& recording = *_deps.recording;
    const auto consent = consentOfAnyExternalCall();
    // This tests whether there is an answer at all; the value is looked at only afterwards.
    // Swapping the two would mix up "no answer yet" with "declined".
    if (!consent) {
        recording.markRecordingConsentDenied("merge — no external leg consent yet");
        for (const auto& call : stack) {
            if (call.isRecorded)
                recording.stopRecordingOnConsentDenied(call.id);
            _deps.callLayer->setRecorded(call.id, false);
            // The consent is put back to unanswered and not to false, so a leg that was merely
            // never asked is not stored as a refusal.
            _deps.callLayer->setRecordingConsent(call.id, std::nullopt);
        }
        recording.changeRecordingState(RecordingControl::State::NONE);
        return;
    }
    if (*consent) {
        // Each leg gets the external party's "yes", including an internal leg that was never
        // asked, and recording is started leg by leg.
        for (const auto& call : stack) {
            _deps.callLayer->setRecordingConsent(call.id, true);
            recording.saveCallConsent(call.id, true);
            recording.startRecordingOnConsent(call.id);
            Log::d("CallBloc: _onMergeCall: Starting recording. consent: true, allCalls: " +
                   std::to_string(stack.size()) + ", cdrCallId: " + call.cdrCallId +
                   ", callId: " + call.lumoraCallId);
            reportAppEvent("recording started on merge");
        }
        return;
    }
    recording.markRecordingConsentDenied("deny on merge — external leg declined");
    for (const auto& call : stack) {
        _deps.callLayer->setRecordingConsent(call.id, false);
        recording.saveCallConsent(call.id, false);
        if (call.isRecorded)
            recording.stopRecordingOnConsentDenied(call.id);
        // The registry entry lets recordingDenied find the refusal by call id once the leg ends. A
        // leg without a cdrCallId has nothing to be stored under.
        if (!call.cdrCallId.empty())
            _deps.planRegistry->markRecordingConsentDeniedForCall(call.cdrCallId);
        // The service learns of the denial per leg, so that the other parties' screens stop
        // recording too.
        RecordingSignalSender::ParticipantEvent event;
        event.callId = call.lumoraCallId;
        event.consentGranted = false;
        event.eventType = "conference";
        event.interactionId = call.queueInteractionId;
        if (!call.participants.empty())
            event.userId = text(call.participants.front(), "id");
        event.cdrCallId = call.cdrCallId;
        _deps.recordingSignals->sendParticipantEvent(std::move(event));
    }
}

void CallBloc::onMerge(OnMergeCallEvent e, Emitter<CallState>) {
    // Consent is settled on the separate legs first, so that what to record is already decided
    // when the conference is formed.
    checkAndApplyRecordingConsent();
    _deps.callLayer->mergeToConference(e.callId);
}

void CallBloc::onCompleteAttendedTransfer(OnCompleteCallAttendedTransferCallEvent e,
                                          Emitter<CallState>) {
    const auto stack = _deps.callLayer->callStack();
    if (_deps.user->consentApplies() && !stack.empty()) {
        const CallInfo& newest = stack.front();
        const auto consent = consentOfAnyExternalCall();
        auto& recording = *_deps.recording;
        // Unlike a merge, a "yes" here is saved and acted on for the newest call only. With no
        // answer from an external call, neither branch runs and the transfer goes ahead with the
        // recording state untouched.
        if (consent && *consent) {
            Log::d("CallBloc: AttendedTransfer: Starting recording. consent: true, calls: " +
                   std::to_string(stack.size()) + ", cdrCallId: " + newest.cdrCallId +
                   ", callId: " + newest.lumoraCallId);
            recording.saveCallConsent(newest.id, true);
            recording.startRecordingOnConsent(newest.id);
        } else if (consent) {
            // The front of the stack is treated as the newest call and the back as the main one.
            // The control is given the main call's own consent, which may be unset.
            const auto main = stack.back().recordingConsent;
            Log::d(
                "CallBloc: AttendedTransfer: Recording consent unavailable for all external "
                "calls. Updating recording state to " +
                std::string(main ? (*main ? "true" : "false") : "null") +
                ". externalCallConsent: false, mainCallConsent: " +
                (main ? (*main ? "true" : "false") : "null"));
            recording.updateRecordingConsent(main);
        }
    }
    const auto call = _deps.callLayer->findCall(e.callId);
    // A call that is no longer found gives false here, as the test stops before reading the
    // missing entry; the request is still passed on.
    _deps.callLayer->attendedTransfer(e.callId, call && call->isAttemptingTransfer);
}

void CallBloc::onCompleteBlindTransfer(OnCompleteCallBlindTransferCallEvent e, Emitter<CallState>) {
    // Finishes through the same call-layer method as the attended transfer, but without any
    // consent step before it.
    const auto call = _deps.callLayer->findCall(e.callId);
    _deps.callLayer->attendedTransfer(e.callId, call && call->isAttemptingTransfer);
}

}  // namespace vennari::callbloc
