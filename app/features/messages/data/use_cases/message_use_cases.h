// The message use cases: one small class per repository operation, each forwarding one call
// unchanged to the repository it was built with. The state holders build the ones they need.
#pragma once

#include <memory>

#include "app/features/messages/data/repositories/message_repository_impl.h"

namespace vennari {

class GetThreadsUseCase {
public:
    explicit GetThreadsUseCase(std::shared_ptr<MessageRepositoryImpl> r) : _r(std::move(r)) {}
    std::vector<Thread> execute() { return _r->getLocalThreads(); }
    Subscription watch(std::function<void(const std::vector<Thread>&)> onThreads) {
        return _r->watchThreads(std::move(onThreads));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class SyncThreadsUseCase {
public:
    explicit SyncThreadsUseCase(std::shared_ptr<MessageRepositoryImpl> r) : _r(std::move(r)) {}
    QCoro::Task<std::vector<Thread>> execute(int64_t offset) { return _r->syncThreads(offset); }
    QCoro::Task<std::optional<std::set<std::string>>> syncAll(
        std::set<std::string> protectedIds, std::function<void()> onFirstPageSynced = {}) {
        return _r->syncAllThreads(std::move(protectedIds), std::move(onFirstPageSynced));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class GetThreadMessagesUseCase {
public:
    explicit GetThreadMessagesUseCase(std::shared_ptr<MessageRepositoryImpl> r)
        : _r(std::move(r)) {}
    QCoro::Task<ThreadMessagesResult> execute(std::string threadId,
                                              GetThreadMessagesArgs args = {}) {
        return _r->getThreadMessages(std::move(threadId), std::move(args));
    }
    std::vector<SmsMessage> getLocal(const std::string& threadId) {
        return _r->getLocalMessages(threadId);
    }
    Subscription watch(const std::string& threadId,
                       std::function<void(const std::vector<SmsMessage>&)> onMessages) {
        return _r->watchMessages(threadId, std::move(onMessages));
    }
    // What changed, after the whole conversation first.
    Subscription watchChanges(const std::string& threadId,
                              std::function<void(const StoredMessageChanges&)> onChanges) {
        return _r->watchMessageChanges(threadId, std::move(onChanges));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class SendMessageUseCase {
public:
    explicit SendMessageUseCase(std::shared_ptr<MessageRepositoryImpl> r) : _r(std::move(r)) {}
    QCoro::Task<std::optional<SmsMessage>> execute(std::string channelId, std::string text) {
        return _r->sendMessage(std::move(channelId), std::move(text));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class CreateChannelSendMessageUseCase {
public:
    explicit CreateChannelSendMessageUseCase(std::shared_ptr<MessageRepositoryImpl> r)
        : _r(std::move(r)) {}
    QCoro::Task<std::optional<SmsMessage>> execute(OptText contactId, OptText contactName,
                                                   std::string text, std::string phoneNumber) {
        return _r->createChannelAndSendMessage(std::move(contactId), std::move(contactName),
                                               std::move(text), std::move(phoneNumber));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class UpdateReadStatusUseCase {
public:
    explicit UpdateReadStatusUseCase(std::shared_ptr<MessageRepositoryImpl> r) : _r(std::move(r)) {}
    QCoro::Task<bool> execute(std::string channelId, std::vector<std::string> messageIds,
                              bool isRead) {
        return _r->updateReadStatus(std::move(channelId), std::move(messageIds), isRead);
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class UpdateUnreadCountUseCase {
public:
    explicit UpdateUnreadCountUseCase(std::shared_ptr<MessageRepositoryImpl> r)
        : _r(std::move(r)) {}
    QCoro::Task<> execute(std::string threadId, int64_t count = 0) {
        return _r->updateUnreadCount(count, std::move(threadId));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class DeleteMessagesUseCase {
public:
    explicit DeleteMessagesUseCase(std::shared_ptr<MessageRepositoryImpl> r) : _r(std::move(r)) {}
    QCoro::Task<bool> execute(std::vector<std::string> messageIds, std::string channelId) {
        return _r->deleteMessages(std::move(messageIds), std::move(channelId));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class DeleteThreadUseCase {
public:
    explicit DeleteThreadUseCase(std::shared_ptr<MessageRepositoryImpl> r) : _r(std::move(r)) {}
    QCoro::Task<> execute(std::string threadId) { return _r->deleteThread(std::move(threadId)); }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class FindThreadByNumberUseCase {
public:
    explicit FindThreadByNumberUseCase(std::shared_ptr<MessageRepositoryImpl> r)
        : _r(std::move(r)) {}
    QCoro::Task<std::optional<Thread>> execute(std::string phoneNumber) {
        return _r->findThreadByNumber(std::move(phoneNumber));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

class SearchThreadsUseCase {
public:
    explicit SearchThreadsUseCase(std::shared_ptr<MessageRepositoryImpl> r) : _r(std::move(r)) {}
    QCoro::Task<std::vector<Thread>> execute(std::string query) {
        return _r->searchThreads(std::move(query));
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _r;
};

}  // namespace vennari
