// What the call state holder needs of the subsystems around it, each as the narrow interface it
// calls. The application binds the real ones (CallManagerLayer over the call layer, the user
// state holder, the services); tests bind fakes. Where the default is given here it is a null
// implementation: the step is skipped, nothing is recorded, every question answers false.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/broadcast_stream.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/domain/entities/teammate.h"
#include "app/features/dial/bloc/call/call_info.h"
#include "app/features/dial/bloc/call/recording_rights.h"
#include "app/graphql/generated/schema_enums.h"
#include "app/sip/call_layer/call_types.h"
#include "platform/clock/clock.h"

namespace vennari::callbloc {

// The call layer: its call table, call stack and call-event stream, and the operations on a
// live call named by its session id (an unknown id does nothing).
class CallLayer {
public:
    virtual ~CallLayer() = default;
    virtual BroadcastStream<sip::CallManagerEvent>& callEvents() = 0;
    // The call of the call table under this session id.
    virtual std::optional<CallInfo> findCall(const std::string& id) const = 0;
    // A call that left the table in the last minute.
    virtual std::optional<CallInfo> findRecentlyEndedCall(const std::string& id) const = 0;
    // The call table in its order, and the ordered call list (newest first).
    virtual std::vector<CallInfo> callTable() const = 0;
    virtual std::vector<CallInfo> callStack() const = 0;
    virtual bool hasActiveCalls() const = 0;
    // The user agent exists and is registered.
    virtual bool isRegistered() const = 0;
    virtual void clearPendingCalls() = 0;
    virtual QCoro::Task<bool> retryRegisterBeforeCall() = 0;
    virtual QCoro::Task<bool> placeCall(Json participant) = 0;
    virtual QCoro::Task<bool> start(sip::CallManagerConfig config) = 0;
    virtual bool outboundRetryPending() const = 0;
    virtual std::optional<Json> consumePendingRetryParticipant() = 0;
    virtual void stopAllRinging() = 0;
    virtual void toggleSpeaker() = 0;

    virtual void answer(const std::string& id) = 0;
    // Holds the first connected call not on hold (or ends the call in progress), then answers
    // the call of this id.
    virtual void holdAndAccept(const std::string& id) = 0;
    virtual void endAndAccept(const std::string& id) = 0;
    // Makes the call of this id the current one: the others connected are held, it is taken
    // off hold.
    virtual void swapCall(const std::string& /*id*/) {}
    // Started, not awaited; may throw when the hang-up cannot even start.
    virtual void hangup(const std::string& id, std::optional<int> statusCode) = 0;
    virtual void hold(const std::string& id) = 0;
    // Takes the call off hold and holds the others.
    virtual void unhold(const std::string& id) = 0;
    virtual void mute(const std::string& id) = 0;
    virtual void unmute(const std::string& id) = 0;
    virtual void refer(const std::string& id, const std::string& target) = 0;
    virtual void sendDtmf(const std::string& id, const std::string& tones) = 0;
    // The holder's marks on a call.
    virtual void setLocalHangup(const std::string& id) = 0;
    // The service's ids of the call, once resolved.
    virtual void setCallIds(const std::string& id, const std::string& cdrCallId,
                            const std::string& lumoraCallId) = 0;
    // The contact matched to the call's party (none clears it); a contact also becomes the
    // call's one participant.
    virtual void setContact(const std::string& /*id*/, std::optional<Contact> /*contact*/) {}
    // A teammate reached by extension becomes the call's one participant.
    virtual void setTeammateAsParticipant(const std::string& /*id*/, Json /*participant*/) {}
    // Consultation calls: hold the connected call, then place one to the party, marked as an
    // added party or as a transfer attempt. True when the call was placed.
    virtual QCoro::Task<bool> add2Call(Json /*participant*/) { co_return false; }
    virtual QCoro::Task<bool> transferCall(Json /*participant*/) { co_return false; }
    // The conference and transfer operations on two or more calls.
    virtual void mergeToConference(const std::string& /*id*/) {}
    // The moment the call's merge into a conference was confirmed (the end-of-call checks read it).
    virtual void markMergeConfirmed(const std::string& /*id*/, WallTime /*at*/) {}
    virtual void attendedTransfer(const std::string& /*id*/, bool /*mark*/) {}
    // The call's recording consent (none: not asked) and recorded flag.
    virtual void setRecordingConsent(const std::string& /*id*/, std::optional<bool> /*consent*/) {}
    virtual void setRecorded(const std::string& /*id*/, bool /*recorded*/) {}
    // A supervisor's incoming call gets its first monitor/whisper/barge participant, managed by
    // `managerId` (the signed-in user).
    virtual void seedMwbParticipant(const std::string& /*id*/, const std::string& /*managerId*/) {}
    // Adds the supervisor, or replaces the one of the same manager id.
    virtual void addMwbParticipant(const std::string& /*id*/, sip::MwbParticipant /*p*/) {}
    virtual void removeMwbParticipant(const std::string& /*id*/, const std::string& /*managerId*/) {
    }
    // The call's campaign, as the live-call feed gives it (none clears).
    virtual void setCampaignInfo(const std::string& /*id*/,
                                 std::optional<std::string> /*campaignId*/,
                                 std::optional<std::string> /*campaignName*/) {}
    // The platform call id when the INVITE carried none.
    virtual void setLumoraCallIdOverride(const std::string& /*id*/, const std::string& /*value*/) {}
};

// The service's record of a live call: its per-user record id and the platform call id.
class CallIdLookup {
public:
    struct Ids {
        std::string cdrCallId;
        std::string lumoraCallId;
        std::optional<graphql::CallDirection> direction;
    };
    // A failed call as the service records it (its call history and its CRM plug-in).
    struct FailedCall {
        std::string callId, userCallDataId;
        std::string contactId, contactName, contactNumber, number;
        std::string fullName;  // the signed-in user's
    };
    virtual ~CallIdLookup() = default;
    // None while the service does not know the call yet.
    virtual QCoro::Task<std::optional<Ids>> queryCallData(CallInfo call) = 0;
    // Tells the service a call failed, without waiting; a failure to tell it is logged.
    virtual void reportFailedCall(FailedCall) {}
};

// What the holder asks of the signed-in user (the user state holder's getters), its recording
// rights among them.
class CallUserFacts : public RecordingRights {
public:
    virtual ~CallUserFacts() = default;
    virtual std::string userId() const { return ""; }
    virtual std::string fullName() const { return ""; }
    virtual std::string extension() const { return ""; }
    // The caller id the user's external calls go out with; empty when none is set.
    virtual std::string defaultOutboundCallerId() const { return ""; }
    // Where the user keeps notes taken in the softphone ("softphone", "crm", ...; empty when
    // not set), and whether the softphone's notes and categories are on.
    virtual std::string crmLocationForNotesInSoftphone() const { return ""; }
    virtual bool crmNotesAndCategoriesInSoftphone() const { return false; }
    virtual bool hasAutoAnswerFeaturePermission() const { return false; }
    virtual bool isDeskPhoneC2CDefaultDevice() const { return false; }
    virtual bool isSoftPhoneC2CDefaultDevice() const { return false; }
    virtual bool isVoicemailDropEnabled() const { return false; }
    virtual bool isKestraCallEnabled() const { return false; }
    virtual bool shouldOpenCrmDeeplinkForDirection(bool /*isInbound*/) const { return false; }
    virtual bool notesInCrm() const { return false; }
    virtual bool crmContactsRestricted() const { return false; }
    virtual bool isAccessToCRMContacts() const { return false; }
    virtual bool crmContactsPlanRestricted() const { return false; }
    bool hasCallRecordingPermission() const override { return false; }
    bool hasCompanyCallRecordingPermission() const override { return false; }
    bool hasCompanyCallRecordingConsent() const override { return false; }
    std::string companyCallRecordingConsentMessage() const override { return ""; }
};

// Contact look-ups of the contact services; none on failure.
class CallContactLookup {
public:
    virtual ~CallContactLookup() = default;
    virtual QCoro::Task<std::optional<Contact>> fetchContactById(std::string id) = 0;
    // The contact of a call's remote number (by `contactId` when given), from the stored
    // contacts only when `localContactsOnly`.
    virtual QCoro::Task<std::optional<Contact>> findContactByPhoneNumber(
        CallInfo /*call*/, std::string /*contactId*/, bool /*localContactsOnly*/) {
        co_return std::nullopt;
    }
    // The contact a campaign call (named by its platform call id) was placed to.
    virtual QCoro::Task<std::optional<Contact>> contactForCampaignCall(
        std::string /*lumoraCallId*/) {
        co_return std::nullopt;
    }
    // Tells the service which contact the call's record belongs to (its first participant, when
    // that is a contact); a failure is logged, never raised.
    virtual QCoro::Task<> saveContactMapping(CallInfo /*call*/) { co_return; }
    // The contact of a dialable number, by the CRM's own id when one is given.
    virtual QCoro::Task<std::optional<Contact>> lookupContactByPhoneNumber(
        std::string /*number*/, std::string /*externalContactId*/, bool /*localContactsOnly*/) {
        co_return std::nullopt;
    }
    // The stored colleague of this user id; none when none is stored.
    virtual std::optional<teammates::Teammate> storedTeammateById(const std::string& /*userId*/) {
        return std::nullopt;
    }
    // The stored colleague whose extension is exactly `extension`; none when none is stored.
    virtual std::optional<teammates::Teammate> storedTeammateByExtension(
        const std::string& /*extension*/) {
        return std::nullopt;
    }
    // The first teammate the service lists for a search text; none when it lists none. Throws
    // when the request fails, so that a caller can tell "nobody" from "not known".
    virtual QCoro::Task<std::optional<teammates::Teammate>> searchTeammate(std::string /*text*/) {
        co_return std::nullopt;
    }
};

// What the application state holder hears from the call screens.
// What the notes panel opens with: the call's ids and the party the note is about.
struct CallNotePanel {
    std::string lumoraCallId, cdrCallId;
    std::optional<std::string> contactId, phoneNumber, entity;
    bool isRecording = false;
    bool operator==(const CallNotePanel&) const = default;
};

class CallAppEvents {
public:
    virtual ~CallAppEvents() = default;
    virtual void showCallFailed(const std::string& message, const std::string& callId,
                                bool plainMessage) = 0;
    virtual void showToast(const std::string& text) = 0;
    // The home screen's add-to-call or transfer panel, for this call.
    virtual void openAdd2CallPanel(const std::string& /*callId*/) {}
    virtual void openTransferPanel(const std::string& /*callId*/) {}
    // The home screen's other panels of a live call.
    virtual void openNotePanel(const CallNotePanel& /*panel*/) {}
    virtual void openAiAssistPanel(const std::string& /*contactId*/,
                                   const std::string& /*phoneNumber*/) {}
    virtual void openKeypadPanel(const std::string& /*callId*/) {}
    virtual void openParticipantsPanel(const std::string& /*callId*/) {}
};

// The assistant's post-call saver.
class PostCallInsightsSaver {
public:
    struct EndedCall {
        bool recorded = false;
        std::string cdrCallId, userId, contactId, interactionId, phoneNumber;
        std::optional<std::string> executePlanContactId;
        bool operator==(const EndedCall&) const = default;
    };
    virtual ~PostCallInsightsSaver() = default;
    // Started, not awaited; logs its own failures.
    virtual void ensureSavedForEndedCall(EndedCall) {}
    virtual void resaveForMergedConference(std::string /*contactId*/, std::string /*phone*/) {}
};

// The assistant's registry of what happened to each call, by CDR call id.
class ExecutedCallPlanRegistry {
public:
    virtual ~ExecutedCallPlanRegistry() = default;
    virtual void markRecordingStartedForCall(const std::string&) {}
    virtual void markCallEndedWithoutRecording(const std::string&) {}
    virtual void clearRecordingConsentDeniedForCall(const std::string&) {}
    virtual void markRecordingConsentDeniedForCall(const std::string&) {}
    virtual bool wasRecordingConsentDeniedForCall(const std::string&) const { return false; }
    virtual bool wasRecordingStartedForCall(const std::string&) const { return false; }
    virtual void openSummaryEditWindow(const std::string&) {}
    // The call-details page may edit this recorded call's summary.
    virtual void grantPostCallDetailsEdit(const std::string&) {}
};

// The recording state holder of the in-call screens and its consent banner.
class RecordingControl {
public:
    enum class State { NONE, RECORDING_NOT_STARTED, CONSENT_REQUIRED, RECORDING, PAUSE };
    enum class ConsentType { YES, NO, DISMISS };
    virtual ~RecordingControl() = default;
    // The screens that host the banner are up.
    virtual bool mounted() const { return false; }
    virtual State state() const { return State::NONE; }
    virtual void changeRecordingState(State) {}
    // The shown call's ids are known: recording starts when the user records every call.
    virtual void startAutomaticRecording() {}
    virtual void saveCallConsent(const std::string& /*callId*/, bool /*consent*/) {}
    virtual void startRecordingOnConsent(const std::string& /*callId*/) {}
    virtual void stopRecordingOnConsentDenied(const std::string& /*callId*/) {}
    virtual void updateRecordingConsent(std::optional<bool> /*consent*/) {}
    // Recording is refused for the calls up now, for the reason given (logged).
    virtual void markRecordingConsentDenied(const std::string& /*reason*/) {}
    // Shows the banner; `answer` is called once with the user's choice.
    virtual void showConsentBanner(const std::string& /*message*/,
                                   std::function<void(ConsentType)> /*answer*/) {}
    virtual bool consentBannerShowing() const { return false; }
    virtual void dismissConsentIfShowing() {}
    virtual void reset() {}
};

// The recording-state signal to the service (a call-participant event named by the word).
class RecordingSignalSender {
public:
    struct Signal {
        std::string callId;  // the platform call id
        std::optional<bool> consentGranted;
        std::string contactId;
        std::string word;  // "recording_started", "recording_not_started", "ended_not_recorded"
        std::string interactionId;
        bool recorded = false;
        std::string cdrCallId;
        bool operator==(const Signal&) const = default;
    };
    // A call-participant event for the user id given: a merge or transfer leg ("conference"),
    // the target of a blind transfer ("blind").
    struct ParticipantEvent {
        std::string callId;                  // the platform call id
        std::optional<bool> consentGranted;  // none: not asked yet
        std::string eventType;
        std::string interactionId;
        std::string userId;
        std::string cdrCallId;
        bool operator==(const ParticipantEvent&) const = default;
    };
    virtual ~RecordingSignalSender() = default;
    // Started, not awaited.
    virtual void send(Signal signal) = 0;
    // Started, not awaited; failures are the service's to log.
    virtual void sendParticipantEvent(ParticipantEvent /*event*/) {}
};

// Where an ended call goes on screen: the assistant's side panel or the call-details page, then
// the prompt that follows it.
class PostCallScreens {
public:
    using NotePrompt = CallNotePanel;
    struct RatingPrompt {
        std::string callId;
        std::optional<std::string> rating;  // the rating record as JSON text; none without one
        int callDurationSec = 0;
        bool operator==(const RatingPrompt&) const = default;
    };
    virtual ~PostCallScreens() = default;
    // The assistant's side panel is open or opening: it shows the post-call summary itself.
    virtual bool assistantPanelVisible() const { return false; }
    virtual void openCallDetails(Json /*arguments*/) {}
    virtual void showNotes(NotePrompt) {}
    virtual void offerRating(RatingPrompt) {}
};

// Opens a contact's page in the customer's CRM.
class CrmLinkOpener {
public:
    struct ExtensionRequest {
        std::string deeplink, colorCode, entity, firstName, lastName;
        bool openNote = false;
        bool operator==(const ExtensionRequest&) const = default;
    };
    virtual ~CrmLinkOpener() = default;
    // The default browser; only ever given an http or https address.
    virtual void openInBrowser(const std::string& url) = 0;
    // The browser extension, for links its CRM opens itself.
    virtual void openInExtension(ExtensionRequest) {}
};

}  // namespace vennari::callbloc
