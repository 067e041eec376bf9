// A scripted service for the SMS data layer's tests: threads and conversations held in memory,
// every call recorded, optional gates that hold a call until the test opens them, and failures
// to inject per operation.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_storage/messages/models/r_thread.h"
#include "app/app_storage/object_db/database.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/features/messages/data/data_sources/local/thread_sync_watermark_store.h"
#include "app/features/messages/data/data_sources/remote/message_remote_data_source.h"
#include "app/features/messages/data/message_sync_port.h"
#include "app/features/messages/data/open_conversation.h"
#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/gate.h"

namespace vennari::test {

class FakeMessageRemote : public MessageRemoteDataSource {
public:
    // The service's threads in list order, and each channel's messages newest first.
    std::vector<Thread> threads;
    std::map<std::string, std::vector<SmsMessage>> chats;
    std::map<std::string, MemberInfo> recipients;
    ChannelStatsDelta stats;
    std::vector<Thread> searchResults;
    std::vector<std::string> searches;

    std::vector<int64_t> listOffsets;
    std::vector<std::string> statsAfterDates;
    std::vector<ThreadChatsQuery> chatQueries;
    std::vector<std::pair<std::string, std::string>> sent;
    std::vector<std::tuple<std::string, std::vector<std::string>, bool>> readUpdates;
    std::vector<std::pair<int64_t, std::string>> unreadUpdates;
    std::vector<std::string> deletedThreads;
    std::vector<std::vector<std::string>> deletedMessages;

    std::set<std::string> failing;                    // operation names that throw
    std::map<std::string, std::string> failureTexts;  // a failing operation's own text
    int unreadFailures = 0;  // updateUnreadCount throws this many times first
    Gate* listGate = nullptr;
    Gate* chatGate = nullptr;
    Gate* sendGate = nullptr;
    Gate* findGate = nullptr;
    Gate* searchGate = nullptr;
    int chatsRunning = 0, chatsRunningMax = 0;
    std::optional<bool> deleteAnswer;
    std::function<std::optional<SmsMessage>(const std::string&, const std::string&)> onSend;

    QCoro::Task<std::vector<Thread>> listThreads(int64_t offset) override;
    QCoro::Task<ChannelStatsDelta> channelStats(std::string afterDate) override;
    QCoro::Task<ThreadMessagesResult> getThreadChats(ThreadChatsQuery query) override;
    QCoro::Task<std::optional<Thread>> findThreadByNumber(std::string phoneNumber) override;
    QCoro::Task<std::vector<Thread>> channelSearch(std::string) override;
    QCoro::Task<std::optional<SmsMessage>> sendChannelMessage(std::string channelId,
                                                              std::string text) override;
    QCoro::Task<std::optional<SmsMessage>> createChannelMessage(OptText, std::string text,
                                                                std::string) override;
    QCoro::Task<bool> updateReadStatus(std::string channelId, std::vector<std::string> ids,
                                       bool isRead) override;
    QCoro::Task<> updateUnreadCount(int64_t count, std::string channelId) override;
    QCoro::Task<> deleteThread(std::string channelId) override;
    QCoro::Task<bool> deleteMessages(std::vector<std::string> ids, std::string) override;

private:
    void failIf(const std::string& operation);
};

class FakeWatermark final : public ThreadSyncWatermarkStore {
public:
    bool syncedOnce = false;
    std::optional<DateTime> last;
    std::vector<DateTime> saves;
    bool isSyncedOnce() override { return syncedOnce; }
    std::optional<DateTime> lastSyncedUtc() override { return last; }
    void save(DateTime utc) override {
        syncedOnce = true;
        last = utc;
        saves.push_back(utc);
    }
};

class FakeContacts final : public ChannelContactService {
public:
    std::map<std::string, LookedUpContact> byNumber;
    std::vector<std::string> lookups;
    std::vector<std::tuple<std::string, std::string, std::string>> mappings;
    Gate* lookupGate = nullptr;
    QCoro::Task<bool> saveChannelContactMapping(std::string channelId, std::string contactId,
                                                std::string contactName) override;
    QCoro::Task<std::optional<LookedUpContact>> fetchContactByPhoneNumber(
        std::string phoneNumber) override;
};

// A repository over in-memory stores, a fake clock and the fakes above.
struct MessageWorld {
    FakeClock clock;
    InProcessMessageSync sync{clock};
    OpenConversation& open = openConversation();
    std::shared_ptr<storage::Database> threadsDb =
        storage::Database::openInMemory("threads", {&RThread::schema().info()});
    std::shared_ptr<storage::Database> messagesDb =
        storage::Database::openInMemory("messages", {&RMessage::schema().info()});
    std::shared_ptr<FakeMessageRemote> remote = std::make_shared<FakeMessageRemote>();
    std::shared_ptr<MessageLocalDataSourceImpl> local =
        std::make_shared<MessageLocalDataSourceImpl>(threadsDb, messagesDb, clock);
    std::shared_ptr<FakeWatermark> watermark = std::make_shared<FakeWatermark>();
    std::shared_ptr<FakeContacts> contacts = std::make_shared<FakeContacts>();

    MessageWorld();
    ~MessageWorld();

    std::shared_ptr<MessageRepositoryImpl> repository();
};

// Runs a task that completes without the event loop and gives its failure's text, or none when
// it succeeded.
template <class T>
std::optional<std::string> failureOf(QCoro::Task<T> task) {
    std::optional<std::string> failure;
    bool done = false;
    auto run = [](QCoro::Task<T> t, std::optional<std::string>& out,
                  bool& finished) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            out = e.what();
        }
        finished = true;
    };
    auto running = run(std::move(task), failure, done);
    if (!done)
        throw std::logic_error("the task did not complete at once");
    return failure;
}

// The fake clock's start, in seconds since the epoch.
constexpr int64_t kNow = 1'700'000'000;

inline DateTime at(int64_t seconds) {
    return DateTime(std::chrono::seconds(seconds));
}

inline Thread thread(const std::string& id, int64_t updatedSeconds, int64_t unread = 0) {
    Thread t;
    t.id = id;
    t.name = "Name " + id;
    t.unreadCount = unread;
    t.updatedAt = at(updatedSeconds);
    return t;
}

inline SmsMessage message(const std::string& id, const std::string& threadId, int64_t seconds,
                          const std::string& text = "", bool isRead = true) {
    SmsMessage m;
    m.messageId = id;
    m.threadId = threadId;
    m.message = text.empty() ? "text " + id : text;
    m.messageDate = m.messageTime = at(seconds);
    m.paginationId = "p-" + id;
    m.isRead = isRead;
    return m;
}

// A message of the other side as the real-time feed publishes it, its direction written "in"
// as the service writes it; `createdOn` as the feed writes it (seconds or milliseconds since
// the epoch), or none.
inline graphql::PublishChannelMessageResult inboundMessage(
    const std::string& channel, const std::string& id, const std::string& body,
    std::optional<std::string> createdOn = std::nullopt) {
    graphql::PublishChannelMessageResult e;
    e.channelMessage = graphql::PublishChannelMessageDetails{};
    e.channelMessage->channel = channel;
    e.channelMessage->id = id;
    e.channelMessage->direction = "in";
    e.message = graphql::PublishChannelMessageInfo{};
    e.message->msgId = id;
    e.message->direction = "in";
    e.message->body = body;
    e.message->createdOn = std::move(createdOn);
    return e;
}

}  // namespace vennari::test
