// A call layer in memory for the call state holder's tests: it keeps calls as the call manager
// does (newest first, flags set before each event is published), publishes the events the
// manager publishes, and records what the holder asked of it.
#pragma once

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/state/delay.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/simdjson.h"
#include "platform/clock/fake_clock.h"

namespace vennari::test {

using callbloc::CallInfo;
using callbloc::Json;
using sip::CallStateEnum;

// A party of a call as the call layer lists it: a contact with `number`, and `id` when given.
Json partyJson(const std::string& number, const std::string& id = "");

struct FakeCallLayer : callbloc::CallLayer {
    BroadcastStream<sip::CallManagerEvent> stream;
    std::vector<CallInfo> stack;  // newest first
    std::map<std::string, CallInfo> recentlyEnded;
    bool registered = true;
    bool registerRetryResult = false;
    bool placeResult = true;
    std::vector<Json> placed;
    std::vector<std::string> actions;
    std::vector<std::string> contactsSet;  // "<call id> <contact id or none>"
    std::vector<std::string> mwbSeeds;     // "<call id> <manager id>"
    std::vector<sip::CallManagerConfig> started;

    CallInfo& get(const std::string& id);
    void publish(const std::string& id, CallStateEnum type,
                 std::optional<sip::ErrorCause> cause = std::nullopt);
    // A new session, as the manager reports it.
    void newCall(const std::string& id, sip::CallDirectionEnum direction, const std::string& remote,
                 std::string cdr = "");
    void step(const std::string& id, CallStateEnum type,
              std::optional<sip::ErrorCause> cause = std::nullopt);
    // The call's media or signalling is being recovered (on) or is back (off); its state stays.
    void setReconnecting(const std::string& id, bool on);
    // The end of a call: the event, then the call leaves the table (a turn later in the
    // manager; the holder must not depend on which).
    void end(const std::string& id, CallStateEnum type = CallStateEnum::ENDED,
             std::optional<sip::ErrorCause> cause = std::nullopt);
    void removeCall(const std::string& id);

    BroadcastStream<sip::CallManagerEvent>& callEvents() override;
    std::optional<CallInfo> findCall(const std::string& id) const override;
    std::optional<CallInfo> findRecentlyEndedCall(const std::string& id) const override;
    std::vector<CallInfo> callTable() const override;
    std::vector<CallInfo> callStack() const override;
    bool hasActiveCalls() const override;
    bool isRegistered() const override;
    void clearPendingCalls() override;
    QCoro::Task<bool> retryRegisterBeforeCall() override;
    QCoro::Task<bool> placeCall(Json participant) override;
    QCoro::Task<bool> start(sip::CallManagerConfig config) override;
    bool outboundRetryPending() const override;
    std::optional<Json> consumePendingRetryParticipant() override;
    void stopAllRinging() override;
    void toggleSpeaker() override;
    void answer(const std::string& id) override;
    void holdAndAccept(const std::string& id) override;
    void endAndAccept(const std::string& id) override;
    void swapCall(const std::string& id) override;
    void hangup(const std::string& id, std::optional<int> status) override;
    // As a session does, the hold flag changes at once (the re-offer follows).
    void hold(const std::string& id) override;
    void unhold(const std::string& id) override;
    void setOnHold(const std::string& id, bool held);
    void mute(const std::string& id) override;
    void unmute(const std::string& id) override;
    void refer(const std::string& id, const std::string& target) override;
    void sendDtmf(const std::string& id, const std::string& tones) override;
    void setLocalHangup(const std::string& id) override;
    void setCallIds(const std::string& id, const std::string& cdr,
                    const std::string& lumora) override;
    void setContact(const std::string& id, std::optional<Contact> contact) override;
    void setTeammateAsParticipant(const std::string& id, Json participant) override;
    std::vector<std::string> teammatesSet;
    // A supervisor's incoming call for the agent's call `destCallId`, from `from`.
    void newMwbCall(const std::string& id, const std::string& destCallId, const std::string& mode,
                    const std::string& from);
    // As the live call does it.
    void seedMwbParticipant(const std::string& id, const std::string& managerId) override;
    void addMwbParticipant(const std::string& id, sip::MwbParticipant p) override;
    void removeMwbParticipant(const std::string& id, const std::string& managerId) override;
    std::vector<std::string> campaignsSet;  // "<call id> <id or none> <name or none>"
    void setCampaignInfo(const std::string& id, std::optional<std::string> campaignId,
                         std::optional<std::string> campaignName) override;
    void setLumoraCallIdOverride(const std::string& id, const std::string& value) override;
    // Consultation calls: recorded as "<add2Call|transferCall> <number>", answered with
    // `consultResult`.
    bool consultResult = true;
    std::vector<Json> consulted;
    QCoro::Task<bool> add2Call(Json participant) override;
    QCoro::Task<bool> transferCall(Json participant) override;
    void mergeToConference(const std::string& id) override;
    std::map<std::string, WallTime> mergeConfirmed;
    void markMergeConfirmed(const std::string& id, WallTime at) override;
    void attendedTransfer(const std::string& id, bool mark) override;
    void setRecordingConsent(const std::string& id, std::optional<bool> consent) override;
    void setRecorded(const std::string& id, bool recorded) override;
};

struct FakeUser : callbloc::CallUserFacts {
    std::string id = "user-1";
    std::string ext = "204";
    bool softphoneDefault = true, deskphoneDefault = false;
    bool openOutboundLinks = true, notes = false;
    bool recordUser = false, recordCompany = false, consentCompany = false;
    bool crmAccess = false;
    bool isAccessToCRMContacts() const override;
    bool crmRestricted = false;
    bool crmContactsRestricted() const override;
    bool kestraCall = false;
    bool isKestraCallEnabled() const override;
    bool voicemailDrop = false;
    bool isVoicemailDropEnabled() const override;
    std::string userId() const override;
    std::string extension() const override;
    std::string name = "Grace Hopper", outboundCallerId = "+15550009999";
    std::string notesLocation;
    bool notesAndCategories = false;
    std::string fullName() const override;
    std::string defaultOutboundCallerId() const override;
    std::string crmLocationForNotesInSoftphone() const override;
    bool crmNotesAndCategoriesInSoftphone() const override;
    bool isSoftPhoneC2CDefaultDevice() const override;
    bool isDeskPhoneC2CDefaultDevice() const override;
    bool openInboundLinks = false;
    bool shouldOpenCrmDeeplinkForDirection(bool inbound) const override;
    bool notesInCrm() const override;
    bool hasCallRecordingPermission() const override;
    bool hasCompanyCallRecordingPermission() const override;
    bool hasCompanyCallRecordingConsent() const override;
    std::string companyCallRecordingConsentMessage() const override;
};

struct FakeApp : callbloc::CallAppEvents {
    std::vector<std::string> failures;
    void showCallFailed(const std::string& message, const std::string&, bool plain) override;
    void showToast(const std::string& text) override;
    std::vector<std::string> panels;  // "<add2Call|transfer> <call id>"
    void openAdd2CallPanel(const std::string& id) override;
    void openTransferPanel(const std::string& id) override;
    void openNotePanel(const callbloc::CallNotePanel& p) override;
    void openAiAssistPanel(const std::string& contactId, const std::string& phone) override;
    void openKeypadPanel(const std::string& id) override;
    void openParticipantsPanel(const std::string& id) override;
};

struct FakeSaver : callbloc::PostCallInsightsSaver {
    std::vector<EndedCall> saved;
    void ensureSavedForEndedCall(EndedCall call) override;
    std::vector<std::string> resaved;  // "<contact id> <phone>"
    void resaveForMergedConference(std::string contactId, std::string phone) override;
};

struct FakeRegistry : callbloc::ExecutedCallPlanRegistry {
    std::vector<std::string> marks;
    void markRecordingStartedForCall(const std::string& id) override;
    void markCallEndedWithoutRecording(const std::string& id) override;
    void markRecordingConsentDeniedForCall(const std::string& id) override;
    std::vector<std::string> detailsEditGrants;
    void grantPostCallDetailsEdit(const std::string& id) override;
};

// The screens after a call, in the order they were asked for.
struct FakeScreens : callbloc::PostCallScreens {
    bool panelVisible = false;
    std::vector<Json> detailsOpened;
    std::vector<NotePrompt> notes;
    std::vector<RatingPrompt> ratings;
    bool assistantPanelVisible() const override;
    void openCallDetails(Json arguments) override;
    void showNotes(NotePrompt p) override;
    void offerRating(RatingPrompt p) override;
};

struct FakeSignals : callbloc::RecordingSignalSender {
    std::vector<Signal> sent;
    void send(Signal s) override;
    // Each as "<type> <call id> user=<id> cdr=<id> consent=<flag or unset>".
    std::vector<std::string> participantEvents;
    void sendParticipantEvent(ParticipantEvent e) override;
    std::vector<std::string> words() const;
};

struct FakeCrm : callbloc::CrmLinkOpener {
    std::vector<std::string> browser;
    std::vector<ExtensionRequest> extension;
    void openInBrowser(const std::string& url) override;
    void openInExtension(ExtensionRequest r) override;
};

struct FakeRecording : callbloc::RecordingControl {
    std::vector<std::string> steps;
    std::function<void(ConsentType)> pendingAnswer;
    bool mounted() const override;
    void startAutomaticRecording() override;
    void changeRecordingState(State s) override;
    void saveCallConsent(const std::string& id, bool consent) override;
    void startRecordingOnConsent(const std::string& id) override;
    void stopRecordingOnConsentDenied(const std::string& id) override;
    void updateRecordingConsent(std::optional<bool> consent) override;
    void markRecordingConsentDenied(const std::string& reason) override;
    void showConsentBanner(const std::string& message,
                           std::function<void(ConsentType)> answer) override;
    bool bannerUp = false;
    bool consentBannerShowing() const override;
    void dismissConsentIfShowing() override;
};

// The service's call-id query: unknown for the first `unknownFor` questions, then the ids.
struct FakeCallIds : callbloc::CallIdLookup {
    int unknownFor = 0;
    int asked = 0;
    std::vector<MonotonicTime> askedAt;
    Clock* clock = nullptr;
    QCoro::Task<std::optional<Ids>> queryCallData(CallInfo call) override;
    std::vector<FailedCall> reports;
    void reportFailedCall(FailedCall call) override;
};

// A contact service whose answers take a second of fake time.
struct SlowContacts : callbloc::CallContactLookup {
    explicit SlowContacts(Clock& c);
    Clock& clock;
    std::map<std::string, Contact> contacts;
    QCoro::Task<std::optional<Contact>> fetchContactById(std::string id) override;
    // By the call's remote number, answered after `numberDelay`; each look-up as
    // "<number> local=<flag>".
    std::map<std::string, Contact> byNumber;
    std::vector<std::string> numberLookups;
    std::chrono::milliseconds numberDelay{0};
    QCoro::Task<std::optional<Contact>> findContactByPhoneNumber(CallInfo call,
                                                                 std::string contactId,
                                                                 bool localOnly) override;
    // The calls whose record was filed under their contact, by session id.
    std::vector<std::string> mappings;
    QCoro::Task<> saveContactMapping(CallInfo call) override;
    // By a dialable number, each look-up as "<number> local=<flag>".
    std::map<std::string, Contact> byDialledNumber;
    std::vector<std::string> dialledLookups;
    // The CRM's own ids the dialable look-ups were given, one per look-up.
    std::vector<std::string> externalIds;
    QCoro::Task<std::optional<Contact>> lookupContactByPhoneNumber(std::string number,
                                                                   std::string externalId,
                                                                   bool localOnly) override;
    // Colleagues in the local store by extension, and at the service by search text (each
    // search as its text), answered after `teammateDelay` or failing with `searchFails`.
    std::map<std::string, teammates::Teammate> storedTeammates, serviceTeammates;
    std::vector<std::string> storedLookups, teammateSearches;
    std::chrono::milliseconds teammateDelay{0};
    bool searchFails = false;
    std::map<std::string, teammates::Teammate> teammatesById;
    std::optional<teammates::Teammate> storedTeammateById(const std::string& id) override;
    std::optional<teammates::Teammate> storedTeammateByExtension(
        const std::string& extension) override;
    QCoro::Task<std::optional<teammates::Teammate>> searchTeammate(std::string text) override;
    // By the platform call id.
    std::map<std::string, Contact> byCampaignCall;
    QCoro::Task<std::optional<Contact>> contactForCampaignCall(std::string lumoraCallId) override;
};

// A holder over the fakes with every state it emitted.
struct CallBlocWorld {
    FakeClock clock;
    FakeCallLayer layer;
    FakeUser user;
    FakeApp app;
    FakeSaver saver;
    FakeRegistry registry;
    FakeSignals signalLog;
    FakeCrm crm;
    FakeRecording recording;
    SlowContacts contacts{clock};
    FakeCallIds callIds;
    FakeScreens screens;
    std::vector<std::string> liveFeedResets;  // "force" or the platform call id
    // The analytics events the holder sent, as "track <event>".
    std::vector<std::string> tracked;
    bool signedIn = true;
    BroadcastStream<graphql::LiveCallResult> liveCalls;
    std::unique_ptr<callbloc::CallBloc> bloc;
    std::vector<callbloc::CallState> states;
    Subscription listening;

    // `feed`: the live-call feed the holder hears; null: `liveCalls`.
    explicit CallBlocWorld(bool withRecording = false,
                           BroadcastStream<graphql::LiveCallResult>* feed = nullptr);
    // The holder's waits are on the fake clock: once it is gone, time moves past them so that
    // each ends as it would in the application, seeing its holder closed, instead of staying
    // suspended for ever.
    ~CallBlocWorld();
    CallBlocWorld(const CallBlocWorld&) = delete;
    CallBlocWorld& operator=(const CallBlocWorld&) = delete;
    std::vector<std::string> kinds() const;
    // Starts the call layer for the signed-in user, which opens the live-call feed.
    void start();
    // One record of the live-call feed, as the service publishes it.
    void feed(const Json& record);
    // The kinds emitted since the last call.
    std::vector<std::string> take();
};

}  // namespace vennari::test
