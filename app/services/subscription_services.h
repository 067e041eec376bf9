// The services that give the subscription manager the event stream of each real-time feed: thin
// callers of the generated subscription operations that read the user's ids from the access
// token first (a missing id throws before anything is subscribed) and report each stream error
// before passing it on unchanged. They hold no state, except LiveFeedService's two selections.
//
// Each is a plain object, created where it is needed; UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_types.h"
#include "app/graphql/json.h"
#include "app/graphql/operation_call.h"

namespace vennari {

template <class T>
using FeedStream = QCoro::AsyncGenerator<graphql::SubscriptionEvent<T>>;

// A selection map from a compact text: field names separated by blanks, a nested selection as
// `name { ... }`.
graphql::Json selectionOf(std::string_view text);

class VoicemailService {
public:
    static const graphql::Json& voicemailSelection();
    QCoro::Task<FeedStream<graphql::PublishVoicemailResult>> subscribeToVoicemails();
};

class MessageService {
public:
    static const graphql::Json& channelMessageSelection();
    QCoro::Task<FeedStream<graphql::PublishChannelMessageResult>>
    subscribeToChannelMessageSubscription();
    QCoro::Task<FeedStream<graphql::MutationDeleteThreadResult>> subscribeToThreadDeleted();
    QCoro::Task<FeedStream<graphql::MutationDeleteChannelMessagesResult>>
    subscribeToMessagesDeleted();
};

class LiveFeedService {
public:
    LiveFeedService();
    const graphql::Json& liveCallsQuerySelection() const { return _liveCallsSelection; }
    const graphql::Json& liveCallEventSelection() const { return _liveCallEventSelection; }
    // The stored user's role decides: an agent gets only its own calls, other roles the
    // company's.
    QCoro::Task<FeedStream<graphql::LiveCallResult>> subscribeToLiveCallSubscription();

private:
    graphql::Json _liveCallsSelection;
    graphql::Json _liveCallEventSelection;
};

class UserService {
public:
    static const graphql::Json& presenceSelection();
    QCoro::Task<FeedStream<graphql::PublishPresenceResult>> subscribeToPresence();
    QCoro::Task<FeedStream<graphql::MutationUserResult>> subscribeToDDIUpdate();
};

class CallParticipantService {
public:
    QCoro::Task<FeedStream<graphql::CallParticipantResult>> subscribeToCallParticipantCreated();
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

// The text of a stream error, for log lines and for the terminal-error test.
std::string errorText(const std::exception_ptr& error);

}  // namespace vennari
