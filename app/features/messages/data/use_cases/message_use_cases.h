// The message use cases: one small class per repository operation, each forwarding one call
// unchanged to the repository it was built with. The state holders build the ones they need.
#pragma once

#include <memory>

#include "app/core/state/use_case.h"

#include "app/features/messages/data/repositories/message_repository_impl.h"

namespace vennari {

// Gives the state holders typed entry points for reading, watching, syncing, sending, marking,
// deleting and searching conversations. Direct reads return plain vectors, watches return the
// repository's Subscription, and the remaining calls return its QCoro task. No method here is a
// coroutine: each returns the repository's task without awaiting it, so results and failures reach
// the caller straight from there. The classes add no fields of their own and take both their
// constructors and _repository from the shared base.
class GetThreadsUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    std::vector<Thread> execute() { return _repository->getLocalThreads(); }
    // The Subscription goes straight to the caller and no copy is kept here, so its lifetime is
    // the caller's to manage.
    Subscription watch(std::function<void(const std::vector<Thread>&)> onThreads) {
        return _repository->watchThreads(std::move(onThreads));
    }
};

class SyncThreadsUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<std::vector<Thread>> execute(int64_t offset) {
        return _repository->syncThreads(offset);
    }
    // The optional keeps two outcomes apart: no value at all, and a set that happens to be empty.
    // Left out, onFirstPageSynced is an empty std::function, which throws std::bad_function_call
    // if invoked, so it has to be tested before use.
    QCoro::Task<std::optional<std::set<std::string>>> syncAll(
        std::set<std::string> protectedIds, std::function<void()> onFirstPageSynced = {}) {
        return _repository->syncAllThreads(std::move(protectedIds), std::move(onFirstPageSynced));
    }
};

class GetThreadMessagesUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    // Both parameters are taken by value and moved on, so a caller that passes temporaries pays
    // for no copy.
    QCoro::Task<ThreadMessagesResult> execute(std::string threadId,
                                              GetThreadMessagesArgs args = {}) {
        return _repository->getThreadMessages(std::move(threadId), std::move(args));
    }
    std::vector<SmsMessage> getLocal(const std::string& threadId) {
        return _repository->getLocalMessages(threadId);
    }
    Subscription watch(const std::string& threadId,
                       std::function<void(const std::vector<SmsMessage>&)> onMessages) {
        return _repository->watchMessages(threadId, std::move(onMessages));
    }
    // What changed, after the whole conversation first.
    Subscription watchChanges(const std::string& threadId,
                              std::function<void(const StoredMessageChanges&)> onChanges) {
        return _repository->watchMessageChanges(threadId, std::move(onChanges));
    }
};

class SendMessageUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<std::optional<SmsMessage>> execute(std::string channelId, std::string text) {
        return _repository->sendMessage(std::move(channelId), std::move(text));
    }
};

class CreateChannelSendMessageUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    // The text comes before the phone number, and both are plain strings, so swapped arguments
    // still compile.
    QCoro::Task<std::optional<SmsMessage>> execute(OptText contactId, OptText contactName,
                                                   std::string text, std::string phoneNumber) {
        return _repository->createChannelAndSendMessage(
            std::move(contactId), std::move(contactName), std::move(text), std::move(phoneNumber));
    }
};

class UpdateReadStatusUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<bool> execute(std::string channelId, std::vector<std::string> messageIds,
                              bool isRead) {
        return _repository->updateReadStatus(std::move(channelId), std::move(messageIds), isRead);
    }
};

class UpdateUnreadCountUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    // The parameters are in the opposite order to the repository's, which takes the count first.
    // Called with only a thread id, it sets the count argument to 0.
    QCoro::Task<> execute(std::string threadId, int64_t count = 0) {
        return _repository->updateUnreadCount(count, std::move(threadId));
    }
};

class DeleteMessagesUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    // Message ids come first and the channel id second, the reverse of UpdateReadStatusUseCase.
    QCoro::Task<bool> execute(std::vector<std::string> messageIds, std::string channelId) {
        return _repository->deleteMessages(std::move(messageIds), std::move(channelId));
    }
};

class DeleteThreadUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<> execute(std::string threadId) {
        return _repository->deleteThread(std::move(threadId));
    }
};

class FindThreadByNumberUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<std::optional<Thread>> execute(std::string phoneNumber) {
        return _repository->findThreadByNumber(std::move(phoneNumber));
    }
};

class SearchThreadsUseCase : public UseCaseOf<MessageRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<std::vector<Thread>> execute(std::string query) {
        return _repository->searchThreads(std::move(query));
    }
};

}  // namespace vennari
