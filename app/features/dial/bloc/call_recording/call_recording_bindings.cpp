/*
 * Connects the recording control to the call state holder, the call layer, the user state holder
 * and the consent service. Reads start from the state holder's copy of a call and take its consent
 * answer and recording flag from the layer; writes of those two go straight to the layer, so the
 * next read sees them. Saving a live call's answer runs in order: wait for the record id, check
 * the ids, build the record, send it. Desk-phone answers skip the first two steps and share the
 * same send, which turns a failed request into none.
 */
#include "app/features/dial/bloc/call_recording/call_recording_bindings.h"

#include "app/core/state/delay.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari::dial {

// Absent call ids become empty texts, but the user, the event type and the consent answer stay
// optional, so a record without an answer is not taken for a refusal.
CallParticipantCreatedEvent participantCreatedEventOf(const graphql::CallParticipantResult& r) {
    CallParticipantCreatedEvent e;
    e.callId = r.callId.value_or("");
    e.userCallDataId = r.userCallDataId.value_or("");
    e.interactionId = r.interactionId.value_or("");
    e.userId = r.userId;
    e.eventType = r.eventType;
    e.consentGranted = r.consentGranted;
    return e;
}

// Overlays just two fields; the rest stays as the state holder had it. With isRecorded false in
// the state and true in the layer, the result says true. A call the layer no longer finds is
// returned unchanged.
std::optional<callbloc::CallInfo> CallBlocRecordingCalls::fresh(
    std::optional<callbloc::CallInfo> call) const {
    if (!call)
        return call;
    if (const auto live = _layer.findCall(call->id)) {
        call->recordingConsent = live->recordingConsent;
        call->isRecorded = live->isRecorded;
    }
    return call;
}

std::optional<callbloc::CallInfo> CallBlocRecordingCalls::currentCall() const {
    return fresh(_calls.state().call);
}

// The state decides which calls exist here: an id in neither its current call nor its list gives
// none, without asking the layer.
std::optional<callbloc::CallInfo> CallBlocRecordingCalls::findCall(const std::string& id) const {
    const auto& s = _calls.state();
    if (s.call && s.call->id == id)
        return fresh(s.call);
    for (const auto& c : s.calls)
        if (c.id == id)
            return fresh(c);
    return std::nullopt;
}

void CallBlocRecordingCalls::setRecordingConsent(const std::string& id,
                                                 std::optional<bool> consent) {
    _layer.setRecordingConsent(id, consent);
}

void CallBlocRecordingCalls::setRecorded(const std::string& id, bool recorded) {
    _layer.setRecorded(id, recorded);
}

bool CallBlocRecordingCalls::lastCallOnHold() const {
    const auto& calls = _calls.state().calls;
    // The list's last entry counts as the newest call; the empty check must come first, as back()
    // on an empty list is undefined.
    return !calls.empty() && calls.back().isOnHold;
}

void CallBlocRecordingCalls::recordingStarted(const std::string& id) {
    _calls.add(callbloc::CallRecordingStartedEvent{id});
}

bool UserBlocRecordingFacts::userAutoCallRecording() const {
    return _user.userAutoCallRecording();
}
bool UserBlocRecordingFacts::canPauseResume() const {
    return _user.canPauseResume();
}

QCoro::Task<std::string> awaitCallRecordId(
    callbloc::CallInfo call,
    std::function<std::optional<callbloc::CallInfo>(const std::string& id)> find, Clock& clock) {
    constexpr int kAttempts = 4;
    constexpr auto kWait = std::chrono::milliseconds(500);
    std::string recordId = call.cdrCallId;
    // A queue call returns at once even with an empty id, since its consent record also carries
    // the queue interaction id.
    if (!call.queueName.empty())
        co_return recordId;
    // Each attempt waits before it looks, so the re-reads fall at about 0.5, 1, 1.5 and 2 seconds.
    // An id of blanks counts as empty.
    for (int attempt = 0; attempt < kAttempts && ascii::trimmed(recordId).empty(); ++attempt) {
        co_await delay(clock, kWait);
        const auto live = find ? find(call.id) : std::nullopt;
        // A call that is gone, or a null `find`, leaves the id empty, and the loop runs on until
        // its attempts are used up.
        recordId = live ? live->cdrCallId : std::string();
    }
    co_return recordId;
}

namespace {

// The service's answer to a consent save; none when it failed (logged).
QCoro::Task<std::optional<bool>> savedConsent(CallConsentService::Consent consent) {
    // Awaiting inside the try also catches a failure that arrives after suspension. None therefore
    // means the request failed, while false is the service's own answer.
    try {
        auto pending = CallConsentService().saveDeskphoneCallRecordingConsent(consent);
        co_return co_await std::move(pending);
    } catch (...) {
        Log::d("CallConsentService: " + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

}  // namespace

QCoro::Task<std::optional<bool>> ServiceRecordingConsent::save(callbloc::CallInfo call,
                                                               bool granted) {
    if (_calls && _clock) {
        // This object may be destroyed during the wait, so the lambda captures these locals and
        // not `this`. After the check that follows the wait no member is read, so the later
        // suspensions need no check of their own.
        const std::weak_ptr<bool> alive = _alive;
        auto* calls = _calls;
        auto waiting = awaitCallRecordId(
            call,
            [calls, alive](const std::string& id) -> std::optional<callbloc::CallInfo> {
                if (alive.expired())
                    return std::nullopt;
                return calls->findCall(id);
            },
            *_clock);
        const auto original = call.cdrCallId;
        call.cdrCallId = co_await std::move(waiting);
        if (alive.expired())
            co_return std::nullopt;
        Log::d("CallConsentService: saveCallRecordingConsent: cdrCallId=" + call.cdrCallId +
               ", original=" + original);
        reportAppEvent("consent saved " + call.cdrCallId);
    }
    auto userTask = ServiceClient::userId();
    const auto userId = co_await std::move(userTask);
    // The user and customer ids are only required to be present; neither goes into the consent
    // record built below.
    if (!userId || userId->empty()) {
        Log::d("CallConsentService: save skipped — user ID not found");
        co_return std::nullopt;
    }
    auto customerTask = ServiceClient::customerId();
    const auto customerId = co_await std::move(customerTask);
    if (!customerId || customerId->empty()) {
        Log::d("CallConsentService: save skipped — customer ID not found");
        co_return std::nullopt;
    }
    const bool queue = !call.queueName.empty();
    // Without live calls and a clock nothing was waited for, so the id the call arrived with
    // decides here.
    if (!queue && ascii::trimmed(call.cdrCallId).empty()) {
        Log::d("CallConsentService: save skipped — CDR Call ID not available");
        co_return std::nullopt;
    }
    auto pending = savedConsent(consentRecordOf(call, granted));
    co_return co_await std::move(pending);
}

CallConsentService::Consent consentRecordOf(const callbloc::CallInfo& call, bool granted) {
    const auto party =
        call.participants.empty() ? callbloc::Json::object() : call.participants.front();
    // A missing key or a value that is not a string reads as empty, where a direct get would throw
    // on the wrong type.
    auto text = [&](const char* key) {
        const auto it = party.find(key);
        return it != party.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto name = ascii::trim(text("fullName"));
    // Trimming drops the joining blank when one half is missing: "" and "Lee" give "Lee", and two
    // empty halves give "", which becomes "Unknown" below.
    if (name.empty())
        name = ascii::trim(text("firstName") + " " + text("lastName"));
    CallConsentService::Consent consent{
        .callId = call.lumoraCallId,
        .userCallDataId = call.cdrCallId,
        .consentGranted = granted,
        .contactId = std::nullopt,
        .contactName = name.empty() ? "Unknown" : name,
        .contactNumber = text("formattedPhoneNumber"),
        .interactionId = call.queueName.empty() ? std::string() : call.queueInteractionId};
    // A dialled number that matched no contact is an anonymous party: its id is the call
    // layer's own, not a contact record's.
    if (const auto id = Participant::fromJson(party).contactRecordId(); id && !id->empty())
        consent.contactId = id;
    return consent;
}

QCoro::Task<std::optional<bool>> saveDeskPhoneConsent(StartDeskphoneCallRecordingEvent e) {
    // An absent contact id is sent as an empty text here, whereas consentRecordOf leaves it unset.
    CallConsentService::Consent consent{.callId = e.callId,
                                        .userCallDataId = e.cdrCallId.value_or(""),
                                        .consentGranted = e.consentGranted,
                                        .contactId = e.contactId.value_or(""),
                                        .contactName = e.contactName.value_or(""),
                                        .contactNumber = e.contactNumber.value_or(""),
                                        .interactionId = e.interactionId.value_or("")};
    auto pending = savedConsent(std::move(consent));
    co_return co_await std::move(pending);
}

}  // namespace vennari::dial
