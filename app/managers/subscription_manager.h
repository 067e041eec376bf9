// SubscriptionManager: the owner of the real-time subscriptions and the streams their events are
// broadcast on (no replay: a listener sees the events after it subscribed). It also holds the
// conversation the user is looking at, whose incoming messages play no notification sound and
// are not stored twice. Process-wide, created on first use; UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/core/state/broadcast_stream.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class SubscriptionManager {
public:
    static SubscriptionManager& instance();
    static void setInstanceForTesting(std::unique_ptr<SubscriptionManager> manager);

    // A non-empty id replaces whatever pair was stored, whoever stored it; an empty one changes
    // nothing. `owner` is compared by identity only and never dereferenced.
    void setActiveConversation(const std::string& conversationId, const void* owner);
    // Clears the pair only when `owner` is the one that set it, so that a page leaving after
    // another has taken over cannot clear the other's conversation.
    void clearActiveConversation(const void* owner);

    const std::optional<std::string>& activeConversationId() const { return _activeConversationId; }
    bool isActiveConversation(const std::string& conversationId) const {
        return _activeConversationId && !_activeConversationId->empty() &&
               *_activeConversationId == conversationId;
    }

    // Opens every feed for the signed-in user; completes once each has been asked to open.
    QCoro::Task<void> initializeSubscriptions();
    // Cancels every feed and closes its socket; the streams stay open for the next sign-in.
    QCoro::Task<void> dispose();

    // One stream per feed, each carrying the feed's present events as the service sent them.
    BroadcastStream<graphql::PublishVoicemailResult> voicemailStream;
    BroadcastStream<graphql::PublishChannelMessageResult> messageStream;
    BroadcastStream<graphql::MutationDeleteThreadResult> threadDeletedStream;
    BroadcastStream<graphql::MutationDeleteChannelMessagesResult> messagesDeletedStream;
    BroadcastStream<graphql::LiveCallResult> liveCallStream;
    BroadcastStream<graphql::PublishPresenceResult> presenceStream;
    BroadcastStream<graphql::MutationUserResult> ddiUpdateStream;
    BroadcastStream<graphql::CallParticipantResult> callParticipantStream;
    BroadcastStream<graphql::MutationSaveCallAiInsightsResult> callAiInsightExecutedStream;

    SubscriptionManager() = default;

private:
    std::optional<std::string> _activeConversationId;
    const void* _activeConversationOwner = nullptr;
};

}  // namespace vennari
