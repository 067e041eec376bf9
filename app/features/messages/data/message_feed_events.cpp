/*
 * Reduces the feeds' deletion and reopening events to plain ids and passes them to the handlers a
 * state holder supplies. The two reading functions look at the event's own fields first and then
 * at its nested value, and return nothing when no thread or channel is named, in which case the
 * handler is not called. The subscriptions are held as members, and cancel() ends them together.
 */
#include "app/features/messages/data/message_feed_events.h"

#include "app/core/state/broadcast_stream.h"
#include "app/managers/subscription_manager.h"

namespace vennari {

std::optional<std::string> deletedThreadOf(const graphql::MutationDeleteThreadResult& event) {
    std::string id = event.id.value_or("");
    if (id.empty() && event.value)
        id = event.value->id;
    if (id.empty())
        return std::nullopt;
    return id;
}

std::optional<DeletedMessages> deletedMessagesOf(
    const graphql::MutationDeleteChannelMessagesResult& event) {
    DeletedMessages deleted;
    deleted.channelId = event.channelId.value_or("");
    if (deleted.channelId.empty() && event.value)
        deleted.channelId = event.value->channelId.value_or("");
    if (deleted.channelId.empty())
        return std::nullopt;
    // The source is chosen before blank ids are skipped: a list holding only blank ids still
    // counts as given, so the value's list is not consulted and messageIds stays empty.
    if (event.messageIds && !event.messageIds->empty()) {
        for (const auto& id : *event.messageIds)
            if (id && !id->empty())
                deleted.messageIds.push_back(*id);
    } else if (event.value && event.value->messageIds) {
        for (const auto& id : *event.value->messageIds)
            if (!id.empty())
                deleted.messageIds.push_back(id);
    }
    return deleted;
}

MessageFeedEvents::MessageFeedEvents(SubscriptionManager& feeds, Handlers handlers) {
    // The handler is moved into the listener, which therefore owns it and needs nothing from this
    // object when an event arrives.
    if (auto handler = std::move(handlers.threadDeleted))
        _threadDeleted = feeds.threadDeletedStream.listen(
            [handler = std::move(handler)](const graphql::MutationDeleteThreadResult& event) {
                if (auto id = deletedThreadOf(event))
                    handler(*id);
            });
    if (auto handler = std::move(handlers.messagesDeleted))
        _messagesDeleted = feeds.messagesDeletedStream.listen(
            [handler =
                 std::move(handler)](const graphql::MutationDeleteChannelMessagesResult& event) {
                if (auto deleted = deletedMessagesOf(event))
                    handler(*deleted);
            });
    if (auto handler = std::move(handlers.feedsReopened))
        _feedsReopened = feeds.feedsReopenedStream.listen(
            [handler = std::move(handler)](const std::string&) { handler(); });
}

void MessageFeedEvents::cancel() {
    _threadDeleted.cancel();
    _messagesDeleted.cancel();
    _feedsReopened.cancel();
}

}  // namespace vennari
