// The application events that links of the URL scheme become. The deep-link manager builds
// them; the application state holder admits and handles them. A text field is absent when its
// parameter was not in the link and empty when it was given without a value.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace vennari {

using LinkText = std::optional<std::string>;

// Built from a link with host "dial". When the link has no contactId parameter, contactId takes
// the value of callPlanId: "callPlanId=42" alone yields "42" in both, while
// "contactId=&callPlanId=42" keeps contactId empty.
struct AppRouteDeepLinkDialEvent {
    // Must pass the dialable-number check when given; a failure refuses the whole link, so no
    // event is published.
    LinkText number;
    LinkText contactId;
    LinkText contactFullName;
    LinkText contactFirstName;
    LinkText contactLastName;
    LinkText bullhornContactId;
    LinkText vincereContactId;
    LinkText salesForceContactId;
    LinkText contactDeepLinkUrl;
    LinkText extensionC2cMode;
    LinkText crmContactId;
    LinkText callPlanId;
    // True for exactly "1" or "true"; "TRUE", "yes", an empty value or a missing parameter gives
    // false.
    bool executeCallPlan = false;
    bool openInsightSummary = false;
    friend bool operator==(const AppRouteDeepLinkDialEvent&,
                           const AppRouteDeepLinkDialEvent&) = default;
};
// Unlike the dial event, contactId has no fallback here: a link without that parameter leaves it
// absent.
struct AppRouteDeepLinkSmsEvent {
    LinkText number;
    LinkText contactId;
    LinkText contactFullName;
    LinkText contactFirstName;
    LinkText contactLastName;
    LinkText bullhornContactId;
    LinkText vincereContactId;
    LinkText salesForceContactId;
    LinkText contactDeepLinkUrl;
    LinkText crmContactId;
    friend bool operator==(const AppRouteDeepLinkSmsEvent&,
                           const AppRouteDeepLinkSmsEvent&) = default;
};
// Either the channel form (channelId and the dates) or the conversation form (the rest).
struct AppRouteDeepLinkConversationEvent {
    // The presence of channelId picks the form, even when its value is empty:
    // "channelId=&messageId=7" leaves messageId absent, since the reader does not look at it then.
    LinkText channelId;
    // Checked as milliseconds or empty but kept as text, so a consumer has to convert it and
    // handle the empty case.
    LinkText startDateInMs;
    LinkText endDateInMs;
    LinkText conversationId;
    LinkText messageFrom;
    LinkText messageId;
    LinkText paginationId;
    friend bool operator==(const AppRouteDeepLinkConversationEvent&,
                           const AppRouteDeepLinkConversationEvent&) = default;
};
struct AppRouteDeepLinkCallDetailsEvent {
    // Must pass the identifier check when present; a link without it still yields an event.
    LinkText id;
    LinkText callRecording;
    LinkText type;
    bool autoplay = false;
    bool loadTranscription = false;
    // Set by "true" alone, as is aiAutonote; "1" counts for autoplay but not here.
    bool loadSummary = false;
    bool aiAutonote = false;
    friend bool operator==(const AppRouteDeepLinkCallDetailsEvent&,
                           const AppRouteDeepLinkCallDetailsEvent&) = default;
};
// callId is a plain string rather than LinkText because it comes from the path and the event is
// not built without that segment: host "calls" with path "/abc/accept" gives "abc".
struct AppRouteDeepLinkCallAcceptEvent {
    std::string callId;
    friend bool operator==(const AppRouteDeepLinkCallAcceptEvent&,
                           const AppRouteDeepLinkCallAcceptEvent&) = default;
};
struct AppRouteDeepLinkCallDeclineEvent {
    std::string callId;
    friend bool operator==(const AppRouteDeepLinkCallDeclineEvent&,
                           const AppRouteDeepLinkCallDeclineEvent&) = default;
};
struct AppRouteDeepLinkCallEndEvent {
    std::string callId;
    friend bool operator==(const AppRouteDeepLinkCallEndEvent&,
                           const AppRouteDeepLinkCallEndEvent&) = default;
};
// Has no fields: the type held in the variant is the whole message, so two of these compare equal.
struct AppRouteDeepLinkMissedCallsEvent {
    friend bool operator==(const AppRouteDeepLinkMissedCallsEvent&,
                           const AppRouteDeepLinkMissedCallsEvent&) = default;
};
struct AppRouteDeepLinkVoicemailEvent {
    friend bool operator==(const AppRouteDeepLinkVoicemailEvent&,
                           const AppRouteDeepLinkVoicemailEvent&) = default;
};
struct AppRouteDeepLinkForegroundEvent {
    friend bool operator==(const AppRouteDeepLinkForegroundEvent&,
                           const AppRouteDeepLinkForegroundEvent&) = default;
};

// Any one link's event.
using AppRouteDeepLinkEvent =
    std::variant<AppRouteDeepLinkDialEvent, AppRouteDeepLinkSmsEvent,
                 AppRouteDeepLinkConversationEvent, AppRouteDeepLinkCallDetailsEvent,
                 AppRouteDeepLinkCallAcceptEvent, AppRouteDeepLinkCallDeclineEvent,
                 AppRouteDeepLinkCallEndEvent, AppRouteDeepLinkMissedCallsEvent,
                 AppRouteDeepLinkVoicemailEvent, AppRouteDeepLinkForegroundEvent>;

}  // namespace vennari
