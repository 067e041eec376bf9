// The real-time feeds' events about conversations, as the SMS state holders take them: a
// thread deleted elsewhere, messages deleted elsewhere, and the feeds live again after a cut
// (what they would have pushed meanwhile is missing). Each event is read here once, the same
// way for every holder; a handler left empty is not listened for. Ends with the object.
//
// UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/subscription.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class SubscriptionManager;

struct DeletedMessages {
    std::string channelId;
    std::vector<std::string> messageIds;  // may be empty: the service named the channel only
};

// The thread an event deletes: its id, else its value's id; none when both are empty.
std::optional<std::string> deletedThreadOf(const graphql::MutationDeleteThreadResult& event);
// The channel and the messages an event deletes, each from the event, else from its value;
// none without a channel.
std::optional<DeletedMessages> deletedMessagesOf(
    const graphql::MutationDeleteChannelMessagesResult& event);

class MessageFeedEvents {
public:
    struct Handlers {
        std::function<void(const std::string& threadId)> threadDeleted;
        std::function<void(const DeletedMessages& deleted)> messagesDeleted;
        std::function<void()> feedsReopened;
    };
    MessageFeedEvents() = default;
    MessageFeedEvents(SubscriptionManager& feeds, Handlers handlers);
    void cancel();

private:
    Subscription _threadDeleted;
    Subscription _messagesDeleted;
    Subscription _feedsReopened;
};

}  // namespace vennari
