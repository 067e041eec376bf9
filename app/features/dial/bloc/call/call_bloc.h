// CallBloc: the application-wide state holder of the call screens. It turns the call layer's
// call events into call states, keeps one call on display when several are live, carries out
// the screens' call actions, and runs the work that follows the end of each call exactly once
// (also when both sides hang up at the same moment and the end is reported twice).
//
// UI thread. Created by the root view with the window's dependencies and kept for the window's
// life; it refers to calls only by id, the call layer owns them. Its dependencies outlive it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/bloc/app_bloc_ports.h"
#include "app/core/state/bloc.h"
#include "app/entities/models/call.h"
#include "app/entities/models/live_feed.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/features/dial/bloc/call/call_bloc_ports.h"
#include "app/features/dial/bloc/call/call_events.h"
#include "app/features/dial/bloc/call/call_rating.h"
#include "app/features/dial/bloc/call/call_state.h"

namespace vennari::graphql {
struct LiveCallResult;
}

namespace vennari::callbloc {

class CallBloc : public Bloc<CallState>, public appbloc::CallBloc {
public:
    struct Dependencies {
        Clock* clock = nullptr;
        CallLayer* callLayer = nullptr;
        // Each null member is the null implementation of call_bloc_ports.h.
        CallUserFacts* user = nullptr;
        CallAppEvents* app = nullptr;
        CallContactLookup* contacts = nullptr;
        CallIdLookup* callIds = nullptr;
        PostCallInsightsSaver* insightsSaver = nullptr;
        ExecutedCallPlanRegistry* planRegistry = nullptr;
        RecordingControl* recording = nullptr;
        RecordingSignalSender* recordingSignals = nullptr;
        CrmLinkOpener* crm = nullptr;
        PostCallScreens* screens = nullptr;
        // The application's version and build number, "1.2.3 (45)", for the rating records.
        std::string appVersion;
        // Forgets the user's ongoing live-feed call: any when `force`, else only this platform
        // call id's (or one without an id). Null: nothing to forget.
        std::function<void(std::string callId, bool force)> resetOngoingLiveFeed;
        // Analytics events without properties; null: none are sent.
        std::function<void(const std::string& event)> track;
        // The process-wide signed-in flag; null reads ServiceClient::isLoggedIn.
        std::function<bool()> isLoggedIn;
        // The service's SIP edge ("wss://<edge host>:19306/ws").
        std::string sipEndpoint;
        // The backup SIP account; null: none.
        std::function<QCoro::Task<std::optional<user::Credentials>>()> backupCredentials;
        // The company's live-call feed of the real-time subscriptions; null: none. Listened to
        // from each start of the call layer until the holder closes.
        BroadcastStream<graphql::LiveCallResult>* liveCalls = nullptr;
    };

    explicit CallBloc(Dependencies dependencies);
    ~CallBloc() override;

    // appbloc::CallBloc: what the application state holder drives.
    void setStarted(bool started) override { _hasStarted = started; }
    void accept(const std::string& callId) override { add(OnAcceptCallEvent{callId}); }
    void decline(const std::string& callId) override { add(OnDeclineCallEvent{callId}); }
    void hangUp(const std::string& callId, const std::string& source) override {
        add(OnHangupCallEvent{callId, source});
    }
    void placeClickToCall(C2CSoftPhoneCallEvent request) override { add(std::move(request)); }

    // A user record arrived (the user state holder's fetched state) with this SIP account.
    void userFetched(std::optional<user::Credentials> credentials);
    bool hasStarted() const { return _hasStarted; }

    // Whole seconds of the displayed call, once a second while the call timer runs.
    BroadcastStream<int>& callTimerSeconds() { return _timerSeconds; }
    // Calls whose recording started.
    BroadcastStream<std::string>& recordingStartedCalls() { return _recordingStarted; }
    void startTimer();
    void pauseTimer();
    void resumeTimer();

    // The contact id of the last desk-phone click-to-call request: the contact that the call it
    // rings in names, whatever its number matches.
    void setC2CContactId(std::string contactId) { _c2cContactId = std::move(contactId); }
    void resetC2CContactId() { _c2cContactId.clear(); }
    const std::string& c2cContactId() const { return _c2cContactId; }

    // Opens a contact's CRM page: through the browser extension for its own CRM's links, in the
    // browser for other http and https links; anything else is not opened.
    void openCrmDeeplink(const Contact& contact, bool openNote);

    // The latest live-feed record of the signed-in user's own call; a call's end reads it and
    // nothing clears it.
    const std::optional<LiveFeed>& currentLiveFeed() const { return _currentLiveFeed; }

    // The call-quality rating records, one per call, found under either of its ids.
    void initializeCallRating(const std::string& callId, const std::string& userDataCallId);
    void finalizeCallRating(const std::string& callId, std::optional<int> seconds,
                            const std::string& userDataCallId);
    std::optional<CallRating> getCallRatingByCallId(const std::string& id) const;

    // The failed-call text for a SIP cause.
    static std::string buildSipErrorMessage(const std::optional<sip::ErrorCause>& cause);
    // The text the user sees for a failed call: a failure to capture the microphone says so in
    // words (its SIP text names a status the user did not cause), any other the SIP text.
    static std::string failedCallMessage(const std::optional<sip::ErrorCause>& cause);
    static constexpr const char* kNoMicrophone =
        "No microphone can be used. Connect one, or allow Vennari to use it, and call again.";
    // A merge or transfer the service or the other party refused: the calls are as they were.
    static constexpr const char* kMergeFailed =
        "The calls could not be merged. Both calls are still up.";
    static constexpr const char* kTransferFailed =
        "The call could not be transferred. It is still up.";

    void close() override;

private:
    struct NullPorts;
    // What the service is told of a failed call.
    CallIdLookup::FailedCall failedCallReport(const CallInfo& call) const;

    WallTime stamp();
    bool loggedIn() const;
    // Maps one call event of the call layer.
    void handleCallEvent(const sip::CallManagerEvent& event);
    CallSnapshot snapshotOf(const CallInfo& call) const;
    std::vector<Json> mergedParticipants(const CallInfo& call) const;
    std::pair<Json, std::vector<Json>> participantsForUi(const CallInfo& call,
                                                         const CallSnapshot& data) const;
    bool shouldKeepDisplayedCall(const CallInfo& call, const std::string& label) const;
    void reEmit(Emitter<CallState>& emit);
    // The call's current view, or the event's copy when it has left the table.
    CallInfo current(const CallInfo& call) const;

    void onConnecting(CallConnectingEvent e, Emitter<CallState> emit);
    void onAccepted(CallAcceptedEvent e, Emitter<CallState> emit);
    void onConfirmed(CallConfirmedEvent e, Emitter<CallState> emit);
    void onHeld(CallHeldEvent e, Emitter<CallState> emit);
    void onUnHeld(CallUnHeldEvent e, Emitter<CallState> emit);
    void onMuted(CallMutedEvent e, Emitter<CallState> emit);
    void onUnmuted(CallUnmutedEvent e, Emitter<CallState> emit);
    void onSwapped(CallSwappedEvent e, Emitter<CallState> emit);
    void onMwbParticipant(CallUpdateMwbParticipantEvent e, Emitter<CallState> emit);
    void onConferenced(CallConferencedEvent e, Emitter<CallState> emit);
    void onTransferred(CallTransferredEvent, Emitter<CallState>) {}
    void onCdrId(CallUpdateCdrIdEvent e, Emitter<CallState> emit);
    void onContactUpdate(CallUpdateContactUpdateEvent e, Emitter<CallState> emit);
    void onCampaignInfo(CallUpdateCampaignInfoEvent, Emitter<CallState> emit);
    void onReconnectingChanged(CallReconnectingChangedEvent, Emitter<CallState> emit);
    QCoro::Task<> onFailed(CallFailedEvent e, Emitter<CallState> emit);
    void onEnded(CallEndedEvent e, Emitter<CallState> emit);
    void onInitial(CallInitialEvent, Emitter<CallState> emit);
    void mutedOrUnmuted(const CallSnapshot& e, const std::string& label, Emitter<CallState>& emit);
    void connectedOrConnecting(const CallSnapshot& e, Emitter<CallState>& emit);

    QCoro::Task<> onMakeCall(OnMakeCallEvent e, Emitter<CallState> emit);
    QCoro::Task<> onAdd2Call(OnAdd2CallEvent e, Emitter<CallState> emit);
    QCoro::Task<> onAttendedTransfer(OnAttendedCallTransferCallEvent e, Emitter<CallState> emit);
    // The party of a further call (add-to-call, attended transfer): a colleague by extension
    // or a contact by number when one is found, with its number made dialable. `label` names
    // the request in the log.
    QCoro::Task<Json> resolveOutboundParticipant(Json party, std::string label);
    // A further call to `party` (resolved as above) placed through `place`; a refusal or a
    // failure (logged as the error of `doing`) shows "Please Try again".
    using SecondCallPlacer = QCoro::Task<bool> (CallLayer::*)(Json);
    QCoro::Task<> placeSecondCall(Json party, std::string label, SecondCallPlacer place,
                                  std::string doing, Emitter<CallState> emit);
    // How a number of 7 or more characters finds its contact: by the party's own id first
    // (`byId`), else by number, from the stored contacts only when `localOnly`.
    struct PartyLookup {
        bool byId = false;
        bool localOnly = false;
        std::string externalContactId;
    };
    // The party reached at `destination` (typed as `number`): a colleague for fewer than 7
    // characters, else a contact; the party unchanged when nobody is found. Its "number"
    // becomes `destination`.
    QCoro::Task<Json> resolveParty(Json party, std::string number, std::string destination,
                                   std::string label, PartyLookup how);
    void onOpenAdd2Call(OnOpenAdd2CallEvent e, Emitter<CallState> emit);
    void onOpenTransfer(OnOpenTransferCallEvent e, Emitter<CallState> emit);
    void onMwbModeChanged(OnMwbModeChangedCallEvent e, Emitter<CallState> emit);
    void onOpenNotePanel(OnOpenNotePanelCallEvent e, Emitter<CallState> emit);
    void onOpenAiAssist(OnOpenAiAssistCallEvent e, Emitter<CallState> emit);
    void onOpenKeypad(OnOpenKeypadCallEvent e, Emitter<CallState> emit);
    void onOpenParticipants(OnOpenParticipantsCallEvent e, Emitter<CallState> emit);
    void secondCallFailed(const std::string& message, Emitter<CallState>& emit);
    void onAccept(OnAcceptCallEvent e, Emitter<CallState> emit);
    void onDecline(OnDeclineCallEvent e, Emitter<CallState> emit);
    void onHoldAndAccept(OnHoldCallAndAcceptCallEvent e, Emitter<CallState> emit);
    void onEndAndAccept(OnEndCallAndAcceptCallEvent e, Emitter<CallState> emit);
    void onSwap(OnSwapCallEvent e, Emitter<CallState> emit);
    void onHangup(OnHangupCallEvent e, Emitter<CallState> emit);
    void onHold(OnHoldCallEvent e, Emitter<CallState> emit);
    void onUnhold(OnUnholdCallEvent e, Emitter<CallState> emit);
    void onMute(OnMuteCallEvent e, Emitter<CallState> emit);
    void onUnmute(OnUnmuteCallEvent e, Emitter<CallState> emit);
    void onBlindTransfer(OnBlindCallTransferCallEvent e, Emitter<CallState> emit);
    void onMerge(OnMergeCallEvent e, Emitter<CallState> emit);
    void onCompleteAttendedTransfer(OnCompleteCallAttendedTransferCallEvent e,
                                    Emitter<CallState> emit);
    void onCompleteBlindTransfer(OnCompleteCallBlindTransferCallEvent e, Emitter<CallState> emit);
    // The consent of the first external call of the call list; none when none has answered.
    std::optional<bool> consentOfAnyExternalCall() const;
    void checkAndApplyRecordingConsent();
    void onRouteToVoicemail(OnRouteCallToVoicemailEvent e, Emitter<CallState> emit);
    void onToggleSpeaker(OnToggleSpeakerCallEvent e, Emitter<CallState> emit);
    void onSendTouchTone(OnSendTouchToneEvent e, Emitter<CallState> emit);
    void onManagerStart(CallManagerStartEvent e, Emitter<CallState> emit);
    QCoro::Task<> onClickToCall(C2CSoftPhoneCallEvent e, Emitter<CallState> emit);
    void onRecordingStarted(CallRecordingStartedEvent e, Emitter<CallState> emit);
    QCoro::Task<> onContactNameSearch(OnContactNameSearchEvent e, Emitter<CallState> emit);

    QCoro::Task<> startCallManagerWithCredentials(std::optional<user::Credentials> credentials);

    // The live-call feed: campaign data, the merged-conference diagnostic, supervisor records
    // and the user's own record, in that order for each record.
    void initializeExternalCallSubscription();
    void onLiveCall(const Json& record);
    void syncCampaignInfoFromLiveFeed(const Json& record);
    std::optional<CallInfo> resolveCallForLiveFeedCampaign(const Json& record) const;
    bool liveFeedMatchesCall(const Json& record, const CallInfo& call) const;
    void maybeNotifyConferenceContactLeft(const Json& record);
    // Applies a supervisor record to `targetCall`, else to the displayed call; a record that
    // finds no supervisor call yet is kept for the next one (one at most, the newest).
    void applyMwbLiveCallEvent(const Json& record, std::optional<CallInfo> targetCall);
    void replayPendingMwbLiveCall(const CallInfo& call);
    void addInitialLater(Microseconds wait);
    void armTimer();
    bool isRedundant(std::chrono::seconds window);
    void checkAndShowConsentDialog(const CallInfo& call);
    void showRecordingOf(const CallInfo& call);
    void publishRecordingSignal(const CallInfo& call, bool started, bool initial);
    void runPostCallWork(const CallInfo& call);
    void runPostCallInsightsForSurvivingCall(const CallInfo& call);
    bool recordingDenied(const CallInfo& call) const;
    void clearCampaignInfoForEndedCall(const CallInfo& call);
    bool shouldShowNotesAfterCall() const;
    // What the end of the last call knows of its parties.
    struct EndedParties {
        std::optional<Json> party;
        std::string contactId, contactName, entity;
        bool external = false;
        std::string firstParty, firstPartyNumber, secondParty, secondPartyNumber;
    };
    EndedParties endedParties(const CallInfo& call) const;
    vennari::Call historyRecordOf(const CallInfo& call, const EndedParties& parties) const;
    // The notes panel or the rating offer, a moment after the call-details page opened.
    void offerAfterCallPrompt(const CallInfo& call, const EndedParties& parties);
    void checkAndOpenDeeplink(const CallInfo& call);
    // Resolves the service's ids of a connected call (a few tries), then redraws with them.
    QCoro::Task<> updateCallId(std::string callId);
    // Names the party of a call that rings, then shows it connecting.
    QCoro::Task<> resolveProgress(std::string callId);
    QCoro::Task<std::optional<Contact>> findContactByPhoneNumberAndUpdateCall(
        std::string callId, std::string contactId);
    // "First Last" of the contact of a dialable number, else of the teammate the service finds
    // for it; empty when nobody is found or a look-up fails.
    QCoro::Task<std::string> lookupContactNameByPhoneNumber(std::string number);
    // Names the party of a confirmed call (a contact, else a teammate by extension) and may
    // open its CRM page.
    QCoro::Task<> lookupContact(std::string callId);
    QCoro::Task<> fetchTeammateNameAndUpdate(std::string callId);
    // Redraws the displayed call with `party` in front of the current state's participants.
    void addContactUpdate(const std::string& callId, Json party);

    Dependencies _deps;
    std::unique_ptr<NullPorts> _null;
    Subscription _callEvents;
    Subscription _liveCallSubscription;
    std::optional<Json> _pendingMwbLiveCall;
    std::optional<LiveFeed> _currentLiveFeed;
    // Conferences whose external party was already reported as gone (by CDR or platform id).
    std::set<std::string> _contactLeftNotified;
    BroadcastStream<int> _timerSeconds;
    BroadcastStream<std::string> _recordingStarted;
    WallTime _lastStamp{};
    bool _hasStarted = false;
    graphql::CallDirection _cdrCallDirection = graphql::CallDirection::Unknown;
    bool _isPlacingOutboundCall = false;
    std::optional<WallTime> _lastActionAt;
    std::string _c2cContactId;
    // The number of the newest typed-number search: an older search's late answer is dropped.
    std::string _searchedNumber;
    std::set<std::string> _seenSessionIds;
    std::set<std::string> _progressedCallIds;
    // Sessions whose end was handled: the end work runs once per call.
    std::set<std::string> _endedSessionIds;
    std::set<std::string> _endedCallIds;
    std::set<std::string> _recordingSignalKeys;
    std::optional<std::string> _extensionPlanContactId;
    bool _extensionPlanArmed = false;
    // One record under each of its non-empty ids; never pruned.
    std::map<std::string, std::shared_ptr<CallRating>> _callRatings;
    // The call timer: its clock timer, and each call's start time and stored seconds.
    std::optional<Clock::TimerId> _timer;
    int _elapsedSeconds = 0;
    std::map<std::string, WallTime> _timerStartedAt;
    std::map<std::string, int> _timerElapsed;
};

}  // namespace vennari::callbloc
