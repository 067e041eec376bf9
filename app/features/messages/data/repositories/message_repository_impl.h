// MessageRepositoryImpl: the one entry of the state holders and services to SMS data. It joins
// the service (remote data source), the device store (local data source) and the thread-sync
// watermark, and keeps the stored conversation list in step with the service.
//
// Every owner builds its own instance; instances share the stores and a class-wide
// synchronisation state (the one synchronisation in flight, the end of the last successful one,
// the channels whose refresh must be retried). UI thread only; every asynchronous operation is
// a coroutine whose parts are held by shared pointers, so a synchronisation that an owner
// joined finishes safely after that owner is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/subscription.h"
#include "app/features/messages/data/data_sources/remote/message_remote_data_source.h"

namespace vennari {

class Clock;
class MessageLocalDataSourceImpl;
class MessageSyncPort;
struct StoredMessageChanges;
class ThreadSyncWatermarkStore;

// The contact side of mapping bare-number threads to contacts.
struct LookedUpContact {
    std::string id;
    OptText firstName;
    OptText lastName;
};
class ChannelContactService {
public:
    virtual ~ChannelContactService() = default;
    // Never throws; false when signed out or on failure.
    virtual QCoro::Task<bool> saveChannelContactMapping(std::string channelId,
                                                        std::string contactId,
                                                        std::string contactName) = 0;
    // Never throws; none when there is no contact or on failure.
    virtual QCoro::Task<std::optional<LookedUpContact>> fetchContactByPhoneNumber(
        std::string phoneNumber) = 0;
};
// The service's own operations (saveChannelContactMapping, contactsByPhoneNumber).
std::shared_ptr<ChannelContactService> makeGraphqlChannelContactService();
// The number's conversation at the service follows the contact saved for it. The service names
// a conversation by its channel, so the number's channel is looked up first; nothing is sent
// without a contact id, a number or a channel. Never throws: failures are logged.
QCoro::Task<> saveNumbersConversationContact(std::string contactId, std::string contactName,
                                             std::string phoneNumber);

struct MessageRepositoryParts {
    std::shared_ptr<MessageRemoteDataSource> remote;
    std::shared_ptr<MessageLocalDataSourceImpl> local;
    std::shared_ptr<ThreadSyncWatermarkStore> watermark;
    std::shared_ptr<ChannelContactService> contacts;
    Clock* clock = nullptr;
    MessageSyncPort* sync = nullptr;  // the message-sync manager's facts
    // A synchronisation's sign-in: once the user has signed out since, it writes nothing more
    // (0: not a synchronisation, never stopped).
    uint64_t signIn = 0;
};

struct GetThreadMessagesArgs {
    std::optional<int64_t> limit;
    OptText before;
    OptText startDateInMs;
    OptText endDateInMs;
    std::optional<bool> isRead;
    OptText searchStr;
};

class MessageRepositoryImpl {
public:
    explicit MessageRepositoryImpl(MessageRepositoryParts parts);
    // Over the process-wide store, the real clock and the service.
    static std::shared_ptr<MessageRepositoryImpl> createDefault();

    QCoro::Task<ThreadMessagesResult> getThreadMessages(std::string threadId,
                                                        GetThreadMessagesArgs args = {});
    std::vector<SmsMessage> getLocalMessages(const std::string& threadId);
    Subscription watchMessages(const std::string& threadId,
                               std::function<void(const std::vector<SmsMessage>&)> onMessages);
    Subscription watchMessageChanges(const std::string& threadId,
                                     std::function<void(const StoredMessageChanges&)> onChanges);
    std::vector<Thread> getLocalThreads();
    Subscription watchThreads(std::function<void(const std::vector<Thread>&)> onThreads);
    void saveThreadsLocally(const std::vector<Thread>& threads);
    void saveMessagesLocally(const std::vector<SmsMessage>& messages);
    QCoro::Task<std::optional<SmsMessage>> sendMessage(std::string channelId, std::string text);
    QCoro::Task<std::optional<SmsMessage>> createChannelAndSendMessage(OptText contactId,
                                                                       OptText contactName,
                                                                       std::string text,
                                                                       std::string phoneNumber);
    QCoro::Task<bool> updateReadStatus(std::string channelId, std::vector<std::string> messageIds,
                                       bool isRead);
    QCoro::Task<> updateUnreadCount(int64_t unreadCount, std::string threadId);
    QCoro::Task<bool> deleteMessages(std::vector<std::string> messageIds, std::string channelId);
    QCoro::Task<> deleteThread(std::string threadId);
    void deleteLocalMessages(const std::vector<std::string>& messageIds);
    void deleteLocalThread(const std::string& threadId);
    QCoro::Task<std::optional<Thread>> findThreadByNumber(std::string phoneNumber);
    QCoro::Task<std::vector<Thread>> searchThreads(std::string query);

    // Thread synchronisation. A call while one runs joins it (its arguments are ignored); a call
    // less than 10 s after a successful one calls onFirstPageSynced and answers an empty set.
    // The answer is the set of channels a delta refreshed, or none after a full synchronisation.
    QCoro::Task<std::optional<std::set<std::string>>> syncAllThreads(
        std::set<std::string> protectedIds = {}, std::function<void()> onFirstPageSynced = {});
    // One page of 100 threads at the offset, merged and stored; answers the page as sent.
    QCoro::Task<std::vector<Thread>> syncThreads(int64_t offset);
    void reconcileLocalThreads(const std::set<std::string>& serviceIds,
                               const std::set<std::string>& protectedIds);
    void saveChannelContactMapping(const std::vector<Thread>& threads);
    static std::set<std::string> takePendingMessageTopUpIds();
    static std::string formatChannelStatsAfterDate(DateTime utc);

    // Signed out: the pause after a synchronisation, its top-up list and the one in progress
    // were the last user's. The next call synchronises at once, and a synchronisation still
    // running stops before its next write, so none of its pages reach the next user's store.
    static void forgetSyncState();
    // Throws when the user has signed out since the synchronisation of `p` began.
    static void stopIfSignedOut(const MessageRepositoryParts& p);
    // Tests: forget the class-wide synchronisation state.
    static void resetSyncStateForTests();
    static bool syncInFlight();

    const MessageRepositoryParts& parts() const { return _p; }

private:
    MessageRepositoryParts _p;
};

}  // namespace vennari
