// The events of the application state holder. Each is its own type (the holder has one handler
// per type); AppEvent holds any of them for the re-published event stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/bloc/app_modal.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/historical_summary.h"
#include "app/entities/models/live_feed.h"
#include "app/managers/deeplink_events.h"
#include "platform/clock/clock.h"

namespace vennari {

struct AppLoggedInEvent {};
struct AppReadyToDialEvent {};
struct AppLogoutEvent {};
struct AppLoggedOutCompleteEvent {};
struct AppOnlineModeEvent {};
struct AppOfflineModeEvent {};
struct AppRegistrationRestoredEvent {};
struct AppRegistrationFailedEvent {
    std::optional<std::string> message;
};
struct AppProductTypeChangedEvent {
    std::string productName;
};
struct AppStartContactSyncEvent {};
struct AppInboundCallEvent {
    std::string callId;
    std::string participant;  // Participant JSON text
    std::string callState;
};
struct AppOutboundCallEvent {
    std::string callId;
    std::string participant;
    std::string callState;
};
struct AppShowInboundBadgeEvent {
    std::string callId;
    std::string participant;
    std::string callState;
};
struct AppShowOutboundBadgeEvent {
    std::string callId;
    std::string participant;
    std::string callState;
};
struct AppStoreCallBadgeEvent {
    std::string callId;
    std::string participant;
    std::string callState;
    uint64_t badgeBody = 0;
};
struct AppBadgeDismissDialogEvent {};
struct AppShowCallFailedEvent {
    std::string message;
    std::string callId;
    bool plainMessage = false;
};
struct AppShowModalEvent {
    AppModalView modal;
};
struct AppDismissModalEvent {};
struct AppDismissSlidingBoxEvent {};
struct OnAppDismissSlidingBoxEvent {};
struct AppDismissNetworkAssessmentOverlayEvent {};
struct AppShowSlidingParticipantsEvent {
    std::string callId;
};
struct AppShowSlidingBoxKeyboardEvent {
    std::string callId;
};
struct AppShowAdd2CallSlidingBoxEvent {
    std::string callId;
};
// The transfer panel of this call; without one, of the last live call.
struct AppShowTransferCallEvent {
    std::string callId;
};
struct AppShowAiAssistSlidingBoxEvent {
    std::string contactId;
    std::string phoneNumber;
};
struct AppShowAudioSettingSlidingBoxEvent {};
// The open call details page's slide-up panels, for the call record id given.
struct AppShowCallSummarySlidingBoxEvent {
    std::string cdrCallId;
};
struct AppShowTranscriptionSlidingBoxEvent {
    std::string cdrCallId;
    // A missed queue call's: the transcription is of its voicemail, and its panel is titled so.
    bool voicemail = false;
};
struct AppShowHistoricalSummarySlidingBoxEvent {
    std::string cdrCallId;
};
// The open call details page's AI AutoNote, to read.
struct AppShowAiAutoNoteSlidingBoxEvent {
    std::string cdrCallId;
};
struct OnOpenContactFilterEvent {};
// The share panel of the user's private contacts.
struct OnOpenBulkContactSharingEvent {
    std::vector<Contact> contacts;
};
// The address-book import's panel.
struct OnOpenImportContactEvent {};
// The number's default (CRM sync) contact panel; `cdrCallId` only for a live call's number.
struct OnAppShowSlidingDefaultContactSelectEvent {
    std::string phoneNumber;
    std::string contactId;
    std::optional<std::string> cdrCallId;
};
struct OnOpenTeamFilterEvent {};
struct AppShowNetworkAssessmentOverlayEvent {
    std::string callRating;  // the rating record, as its JSON text
};
struct AppShowCallRatingSlidingBoxEvent {
    std::string callId;
    std::string callRating;
    bool fromCallDetails = false;
};
struct AppShowKestraInsightsEvent {
    std::string contactId;
    std::string phoneNumber;
    bool keepOpenOnCallStart = false;
    // The past call the panel opens on (from that call's details); none for a contact's panel.
    std::optional<std::string> cdrCallId;
    std::optional<int64_t> callDurationSeconds;
    std::optional<std::string> interactionId;
    std::optional<WallTime> callEndedAt;
    // Opened for a call being placed with a call plan: the contact's remembered ended call is
    // forgotten, not shown.
    bool freshCallOpen = false;
};
struct AppDismissKestraInsightsEvent {};
struct AppShowNoteSlidingBoxEvent {
    std::string lumoraCallId;
    std::string cdrCallId;
    std::optional<std::string> contactId;
    std::optional<std::string> phoneNumber;
    std::optional<std::string> entity;
    std::optional<bool> isRecording;
};
// The desk-phone notes panel for the user's desk-phone call, as the live feed last saw it.
struct AppShowDeskPhoneNoteSlidingBoxEvent {
    LiveFeed liveFeedCall;
    std::optional<std::string> entity;
    std::optional<bool> isRecording;
};
struct AppMaybeShowCallRatingEvent {
    std::string callId;
    std::optional<std::string> callRating;  // the rating record, as its JSON text
    int callDurationSec = 0;                // of the rating; 0 without one
    bool delayed = false;
    bool fromCallDetails = false;
};
struct AppRequestHistoricalSummaryEvent {
    std::optional<std::string> contactId;
    std::optional<std::string> phoneNumber;
};
// The earlier calls' summaries, newest first (empty when there are none or the query failed).
struct AppResultHistoricalSummaryEvent {
    std::vector<HistoricalSummary> summaries;
};
struct AppResultSummaryErrorEvent {
    std::string error;
};
struct AppShowSmsTranscriptionSlidingBoxEvent {
    std::optional<std::string> channelId;
    std::optional<std::string> startDateInMs;
    std::optional<std::string> endDateInMs;
    std::optional<std::string> messageFrom;
};
struct AppMessageUnreadCountEvent {
    int count = 0;
};
struct AppVoicemailUnreadCountEvent {
    int count = 0;
};
struct AppMissedCallCountUpdateEvent {
    int count = 0;
};

using AppEvent = std::variant<
    AppLoggedInEvent, AppReadyToDialEvent, AppLogoutEvent, AppLoggedOutCompleteEvent,
    AppOnlineModeEvent, AppOfflineModeEvent, AppRegistrationRestoredEvent,
    AppRegistrationFailedEvent, AppProductTypeChangedEvent, AppStartContactSyncEvent,
    AppShowInboundBadgeEvent, AppShowOutboundBadgeEvent, AppStoreCallBadgeEvent,
    AppBadgeDismissDialogEvent, AppShowCallFailedEvent, AppShowModalEvent, AppDismissModalEvent,
    AppDismissSlidingBoxEvent, OnAppDismissSlidingBoxEvent, AppDismissNetworkAssessmentOverlayEvent,
    AppShowSlidingParticipantsEvent, AppShowSlidingBoxKeyboardEvent, AppShowAdd2CallSlidingBoxEvent,
    AppShowTransferCallEvent, AppShowAiAssistSlidingBoxEvent, AppShowAudioSettingSlidingBoxEvent,
    OnOpenContactFilterEvent, OnOpenTeamFilterEvent, OnAppShowSlidingDefaultContactSelectEvent,
    OnOpenBulkContactSharingEvent, OnOpenImportContactEvent, AppShowNetworkAssessmentOverlayEvent,
    AppShowCallRatingSlidingBoxEvent, AppShowKestraInsightsEvent, AppDismissKestraInsightsEvent,
    AppShowSmsTranscriptionSlidingBoxEvent, AppInboundCallEvent, AppOutboundCallEvent,
    AppShowNoteSlidingBoxEvent, AppShowDeskPhoneNoteSlidingBoxEvent, AppMaybeShowCallRatingEvent,
    AppRequestHistoricalSummaryEvent, AppResultHistoricalSummaryEvent, AppResultSummaryErrorEvent,
    AppMessageUnreadCountEvent, AppVoicemailUnreadCountEvent, AppMissedCallCountUpdateEvent,
    AppRouteDeepLinkDialEvent, AppRouteDeepLinkSmsEvent, AppRouteDeepLinkConversationEvent,
    AppRouteDeepLinkCallDetailsEvent, AppRouteDeepLinkCallAcceptEvent,
    AppRouteDeepLinkCallDeclineEvent, AppRouteDeepLinkCallEndEvent,
    AppRouteDeepLinkMissedCallsEvent, AppRouteDeepLinkVoicemailEvent,
    AppRouteDeepLinkForegroundEvent, AppShowCallSummarySlidingBoxEvent,
    AppShowTranscriptionSlidingBoxEvent, AppShowHistoricalSummarySlidingBoxEvent,
    AppShowAiAutoNoteSlidingBoxEvent>;

}  // namespace vennari
