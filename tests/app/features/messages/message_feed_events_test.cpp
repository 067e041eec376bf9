// The feeds' events about conversations, read once for both SMS state holders.
#include <gtest/gtest.h>

#include <vector>

#include "app/core/state/broadcast_stream.h"
#include "app/features/messages/data/message_feed_events.h"
#include "app/graphql/simdjson.h"
#include "app/managers/subscription_manager.h"

namespace vennari {
namespace {

using graphql::Json;

constexpr const char* kValue = "DeleteChannelMessagesResultValue";

TEST(MessageFeedEvents, TheThreadAndTheMessagesAnEventDeletes) {
    const struct {
        const char* what;
        Json event;
        std::optional<std::string> thread;
    } threads[] = {
        {"its id",
         {{"id", "t1"}, {"value", {{"__typename", "ChannelMessage"}, {"id", "t2"}}}},
         "t1"},
        {"else its value's",
         {{"id", ""}, {"value", {{"__typename", "ChannelMessage"}, {"id", "t2"}}}},
         "t2"},
        {"neither", {{"value", {{"__typename", "ChannelMessage"}, {"id", ""}}}}, std::nullopt},
    };
    for (const auto& c : threads)
        EXPECT_EQ(deletedThreadOf(graphql::MutationDeleteThreadResult::fromJson(c.event)), c.thread)
            << c.what;

    using Ids = std::vector<std::string>;
    const struct {
        const char* what;
        Json event;
        std::optional<std::string> channel;
        Ids ids;
    } messages[] = {
        {"the event's own",
         {{"channelId", "c"}, {"messageIds", {"m1", "", "m2"}}},
         "c",
         {"m1", "m2"}},
        {"else its value's",
         {{"value", {{"__typename", kValue}, {"channelId", "c"}, {"messageIds", {"m3"}}}}},
         "c",
         {"m3"}},
        {"the event's ids before the value's",
         {{"channelId", "c"},
          {"messageIds", {"m1"}},
          {"value", {{"__typename", kValue}, {"messageIds", {"m9"}}}}},
         "c",
         {"m1"}},
        {"the channel only", {{"channelId", "c"}}, "c", {}},
        {"no channel", {{"messageIds", {"m1"}}}, std::nullopt, {}},
    };
    for (const auto& c : messages) {
        const auto deleted =
            deletedMessagesOf(graphql::MutationDeleteChannelMessagesResult::fromJson(c.event));
        ASSERT_EQ(deleted.has_value(), c.channel.has_value()) << c.what;
        if (!deleted)
            continue;
        EXPECT_EQ(deleted->channelId, *c.channel) << c.what;
        EXPECT_EQ(deleted->messageIds, c.ids) << c.what;
    }
}

TEST(MessageFeedEvents, TellsWhatItWasGivenAHandlerForUntilCancelled) {
    SubscriptionManager feeds;
    std::vector<std::string> told;
    MessageFeedEvents events(
        feeds, {.threadDeleted = [&](const std::string& id) { told.push_back("thread " + id); },
                .messagesDeleted =
                    [&](const DeletedMessages& d) { told.push_back("messages " + d.channelId); },
                .feedsReopened = {}});
    feeds.threadDeletedStream.add(graphql::MutationDeleteThreadResult::fromJson({{"id", "t"}}));
    feeds.threadDeletedStream.add(graphql::MutationDeleteThreadResult::fromJson({{"id", ""}}));
    feeds.messagesDeletedStream.add(
        graphql::MutationDeleteChannelMessagesResult::fromJson({{"channelId", "c"}}));
    feeds.feedsReopenedStream.add("reopened");
    EXPECT_EQ(told, (std::vector<std::string>{"thread t", "messages c"}));
    events.cancel();
    feeds.threadDeletedStream.add(graphql::MutationDeleteThreadResult::fromJson({{"id", "u"}}));
    EXPECT_EQ(told.size(), 2u);
}

}  // namespace
}  // namespace vennari
