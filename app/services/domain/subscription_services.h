// The services that give the subscription manager the event stream of each real-time feed: thin
// callers of the generated subscription operations that read the user's ids from the access
// token first (a missing id throws before anything is subscribed) and report each stream error
// before passing it on unchanged. The messages and AI-insight feeds are declared here; the
// voicemail, live-call, presence, caller-id and call-participant feeds are methods of their
// services (included below) and are defined, like these, in subscription_services.cpp.
//
// Each is a plain object without state, created where it is needed; UI thread only.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_types.h"
#include "app/services/domain/call_record_services.h"
#include "app/services/domain/feed_stream.h"
#include "app/services/domain/user_service.h"
#include "app/services/domain/voicemail_service.h"

namespace vennari {

class MessageService {
public:
    QCoro::Task<FeedStream<graphql::PublishChannelMessageResult>>
    subscribeToChannelMessageSubscription();
    QCoro::Task<FeedStream<graphql::MutationDeleteThreadResult>> subscribeToThreadDeleted();
    QCoro::Task<FeedStream<graphql::MutationDeleteChannelMessagesResult>>
    subscribeToMessagesDeleted();
    // True when a user is signed in and the service's SMS log has an entry of this channel;
    // false otherwise, also on any failure (logged).
    QCoro::Task<bool> isAllowedToAccessSms(std::string channelId);
    // The id of the service's thread with this phone number (sent as given); none when signed
    // out, when there is no such thread, or on any failure (logged).
    QCoro::Task<std::optional<std::string>> findChannelIdByNumber(std::string phoneNumber);
};

class CallAiInsightsService {
public:
    QCoro::Task<FeedStream<graphql::CallAiInsightInitiatedResult>>
    subscribeToCallAiInsightInitiated();
    QCoro::Task<FeedStream<graphql::MutationSaveCallAiInsightsResult>>
    subscribeToCallAiInsightExecuted();
    QCoro::Task<FeedStream<graphql::CallSummaryAiInsightsResult>> subscribeToCallAiInsightSummary();
    QCoro::Task<FeedStream<graphql::CallTranscription>> subscribeToCallTranscriptionCreated();
};

}  // namespace vennari
