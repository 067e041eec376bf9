#include "app/main/message_sync_binding.h"

#include <algorithm>
#include <memory>

#include "app/features/messages/data/message_sync_port.h"
#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/managers/message_sync_manager.h"

namespace vennari {
namespace {

// What the synchronisation asks of the message repository, in the repository's own terms.
class RepositoryForSync final : public MessageSyncRepository {
public:
    explicit RepositoryForSync(std::shared_ptr<MessageRepositoryImpl> repository)
        : _repository(std::move(repository)) {}

    QCoro::Task<> syncAllThreads() override {
        auto repository = _repository;
        auto syncing = repository->syncAllThreads();
        co_await std::move(syncing);
    }
    QCoro::Task<> findThreadByNumber(std::string phoneNumber) override {
        auto repository = _repository;
        // The repository stores the thread it found.
        auto finding = repository->findThreadByNumber(std::move(phoneNumber));
        co_await std::move(finding);
    }
    QCoro::Task<> getThreadMessages(std::string threadId, int limit) override {
        auto repository = _repository;
        GetThreadMessagesArgs args;
        args.limit = limit;
        auto fetching = repository->getThreadMessages(std::move(threadId), std::move(args));
        co_await std::move(fetching);
    }
    QCoro::Task<> updateUnreadCount(std::string threadId, int64_t count) override {
        auto repository = _repository;
        auto updating = repository->updateUnreadCount(count, std::move(threadId));
        co_await std::move(updating);
    }
    QCoro::Task<> updateReadStatus(std::string threadId, std::vector<std::string> messageIds,
                                   bool read) override {
        auto repository = _repository;
        auto updating =
            repository->updateReadStatus(std::move(threadId), std::move(messageIds), read);
        co_await std::move(updating);
    }
    QCoro::Task<> saveMessageLocally(graphql::PublishChannelMessageResult event,
                                     std::string conversationId) override {
        _repository->saveMessagesLocally(
            {smsMessageFromChannelMessageEvent(event, conversationId)});
        co_return;
    }
    QCoro::Task<> saveThreadLocally(PlaceholderThread placeholder) override {
        Thread thread;
        thread.id = placeholder.id;
        thread.name = placeholder.name;
        thread.unreadCount = placeholder.unreadCount;
        thread.updatedAt = parseWireTimestamp(placeholder.updatedAt);
        thread.lastMessage = placeholder.lastMessage;
        thread.phoneNumber = placeholder.phoneNumber;
        _repository->saveThreadsLocally({thread});
        co_return;
    }
    bool hasLocalThread(const std::string& threadId) override {
        const auto threads = _repository->getLocalThreads();
        return std::any_of(threads.begin(), threads.end(),
                           [&](const Thread& t) { return t.id == threadId; });
    }
    bool hasLocalMessage(const std::string& threadId, const std::string& messageId) override {
        const auto messages = _repository->getLocalMessages(threadId);
        return std::any_of(messages.begin(), messages.end(),
                           [&](const SmsMessage& m) { return m.messageId == messageId; });
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _repository;
};

// The manager's facts as the feature reads them.
class ManagerFacts final : public MessageSyncPort {
public:
    void noteUnreadCleared(const std::string& threadId) override {
        MessageSyncManager::instance().noteUnreadCleared(threadId);
    }
    void noteUnreadRestored(const std::string& threadId) override {
        MessageSyncManager::instance().noteUnreadRestored(threadId);
    }
    std::optional<DateTime> unreadClearedAt(const std::string& threadId) const override {
        return MessageSyncManager::instance().unreadClearedAt(threadId);
    }
};

}  // namespace

void bindMessageSync() {
    static ManagerFacts facts;
    setMessageSyncPort(&facts);
    MessageSyncManager::setRepositoryFactory([]() -> std::shared_ptr<MessageSyncRepository> {
        return std::make_shared<RepositoryForSync>(MessageRepositoryImpl::createDefault());
    });
}

}  // namespace vennari
