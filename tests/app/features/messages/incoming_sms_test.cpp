// Pushed channel messages have one reader and one writer: the thread list and the open
// conversation both show a message the store got once, over the real store and repository with
// a store wrapper that counts the writes.
#include <gtest/gtest.h>

#include <map>

#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/data/incoming_sms.h"
#include "app/managers/message_sync_manager.h"
#include "app/managers/subscription_manager.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::kNow;
using test::thread;

class CountingStore final : public IncomingSmsStore {
public:
    explicit CountingStore(std::shared_ptr<IncomingSmsStore> inner) : _inner(std::move(inner)) {}
    std::map<std::string, int> messageWrites;
    int threadSyncs = 0;
    void saveMessage(const SmsMessage& message) override {
        ++messageWrites[message.messageId];
        _inner->saveMessage(message);
    }
    std::optional<Thread> storedThread(const std::string& threadId) override {
        return _inner->storedThread(threadId);
    }
    void saveThread(const Thread& thread) override { _inner->saveThread(thread); }
    QCoro::Task<> syncThreads() override {
        ++threadSyncs;
        auto inner = _inner;
        auto syncing = inner->syncThreads();
        co_await std::move(syncing);
    }

private:
    std::shared_ptr<IncomingSmsStore> _inner;
};

void settle() {
    test::drainLoop();
}

TEST(IncomingSms, AMessageIsStoredOnceWhateverShowsItAndOnlyAnUnknownThreadSyncs) {
    test::MessageWorld w;
    SubscriptionManager subs;
    auto store = std::make_shared<CountingStore>(incomingSmsStoreOf(w.repository()));
    auto incoming = std::make_shared<IncomingSms>(IncomingSms::Dependencies{
        .feed = &subs.messageStream,
        .store = store,
        .clock = &w.clock,
        .isOnScreen = [&w](const std::string& id) { return w.open.isOpen(id); },
    });
    w.local->saveThreads({toRThread(thread("t", kNow - 30)), toRThread(thread("u", kNow - 30))});
    SmsThreadsBloc threads(SmsThreadsDeps{
        .repository = w.repository(),
        .local = w.local,
        .subscriptions = &subs,
        .clock = &w.clock,
        .syncedOnce = {},
        .incoming = incoming,
        .reportUnread = {},
    });
    SmsMessagesBloc conversation(SmsMessagesDeps{
        .repository = w.repository(),
        .local = w.local,
        .subscriptions = &subs,
        .incoming = incoming,
        .sync = &w.sync,
        .clock = &w.clock,
        .currentUserId = [] { return std::optional<std::string>("me"); },
        .setClipboard = {},
    });
    conversation.add(InitMessagesEvent{.thread = thread("t", kNow - 30)});
    settle();

    subs.messageStream.add(test::inboundMessage("t", "open-1", "seen at once"));
    subs.messageStream.add(test::inboundMessage("u", "closed-1", "seen later"));
    settle();
    EXPECT_EQ(store->messageWrites, (std::map<std::string, int>{{"closed-1", 1}, {"open-1", 1}}));
    EXPECT_EQ(store->threadSyncs, 0);
    int shown = 0;
    for (const auto& m : conversation.state().messages)
        shown += m.messageId == "open-1";
    EXPECT_EQ(shown, 1);
    const auto t = w.local->getThread("t");
    const auto u = w.local->getThread("u");
    ASSERT_TRUE(t && u);
    EXPECT_EQ(t->unreadCount, 0);
    EXPECT_EQ(t->lastMessage, "seen at once");
    EXPECT_EQ(u->unreadCount, 1);
    EXPECT_EQ(u->lastMessage, "seen later");

    subs.messageStream.add(test::inboundMessage("new", "n-1", "hello"));
    settle();
    EXPECT_EQ(store->messageWrites["n-1"], 1);
    EXPECT_EQ(store->threadSyncs, 1);
    conversation.close();
    threads.close();
    w.clock.runOutTimers();
    settle();
}

TEST(IncomingSms, TheConversationOfAPushedMessage) {
    struct Case {
        std::optional<std::string> channel;
        std::optional<std::string> threadTop;
        std::optional<std::string> conversation;
    };
    const Case cases[] = {
        {"ch", "top", "ch"},
        {"", "top", "top"},
        {std::nullopt, "top", "top"},
        // An empty id names no conversation: nothing is stored under "".
        {"", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        graphql::PublishChannelMessageResult e = test::inboundMessage("", "m", "hi");
        e.channelMessage->channel = c.channel;
        e.channelMessage->threadChannelMessageId = c.threadTop;
        EXPECT_EQ(IncomingSms::conversationOf(e), c.conversation)
            << c.channel.value_or("(none)") << " / " << c.threadTop.value_or("(none)");
        // The managers' copy, below the messages' layer, keeps the same rule.
        EXPECT_EQ(MessageSyncManager::conversationIdFromChannelMessageEvent(e), c.conversation)
            << c.channel.value_or("(none)") << " / " << c.threadTop.value_or("(none)");
    }
    graphql::PublishChannelMessageResult bare;
    EXPECT_FALSE(IncomingSms::conversationOf(bare));
}

}  // namespace
}  // namespace vennari
