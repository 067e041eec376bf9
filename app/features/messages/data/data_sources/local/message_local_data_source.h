// The device side of SMS messaging: the threads file (one RThread per conversation) and the
// messages file (one RMessage per message) of the object store, read as entities. Besides plain
// reads and writes it keeps deletions from coming back: deleted message ids are tombstoned for
// 120 seconds (process-wide, in memory, shared by every instance), and deleting messages repairs
// the conversation's preview.
//
// UI thread only; every operation is synchronous, every write one transaction. Store errors
// reach the caller as StorageError.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_storage/messages/models/r_thread.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/sms_message.h"
#include "app/entities/models/thread.h"

namespace vennari {

class AppStorage;
class Clock;
namespace storage {
class Database;
}

// What changed among one conversation's stored messages since the last delivery.
struct StoredMessageChanges {
    // The first delivery: `added` is the whole conversation, oldest first.
    bool whole = false;
    std::vector<SmsMessage> added;
    std::vector<SmsMessage> changed;
    std::vector<std::string> removedIds;
    size_t size = 0;  // the conversation's stored messages now
};

class MessageLocalDataSourceImpl {
public:
    MessageLocalDataSourceImpl(std::shared_ptr<storage::Database> threads,
                               std::shared_ptr<storage::Database> messages, Clock& clock);
    MessageLocalDataSourceImpl(AppStorage& storage, Clock& clock);

    // Unread threads first, then the latest updatedAt first (none counts as 1 January 2000).
    std::vector<Thread> getThreads();
    std::optional<Thread> getThread(const std::string& threadId);
    // The stored threads whose id is empty (an index look-up, not a read of every thread).
    std::vector<Thread> getThreadsWithEmptyId();
    // The current list on a later loop turn, then again after every change of the threads file.
    Subscription watchThreads(std::function<void(const std::vector<Thread>&)> onThreads);
    // Oldest first.
    std::vector<SmsMessage> getMessages(const std::string& threadId);
    // The current list on a later loop turn, then again whenever the thread's messages change.
    Subscription watchMessages(const std::string& threadId,
                               std::function<void(const std::vector<SmsMessage>&)> onMessages);

    // The whole conversation on a later loop turn, then what each change of its messages added,
    // changed and removed: a new message costs a look-up, not a read of the conversation.
    Subscription watchMessageChanges(const std::string& threadId,
                                     std::function<void(const StoredMessageChanges&)> onChanges);

    void saveThreads(const std::vector<RThread>& records);
    // Skips tombstoned messages and keeps stored reactions that a record does not carry.
    void saveMessages(const std::vector<RMessage>& records);
    void updateMessageReadStatus(const std::vector<std::string>& messageIds, bool isRead);
    void updateThreadUnreadCount(const std::string& threadId, int64_t count);
    void deleteThread(const std::string& threadId);
    // Deletes, tombstones and repairs the previews of the threads they belonged to.
    void deleteMessages(const std::vector<std::string>& messageIds);
    // Thread id -> text of its newest message containing the text (any case), newest thread
    // first.
    std::vector<std::pair<std::string, std::string>> searchMessagesByContent(
        const std::string& text);

    bool isTombstoned(const std::string& threadId, const std::string& messageId);
    // Tests: forget every tombstone of the process.
    static void clearTombstonesForTests();

private:
    void tombstone(const std::string& threadId, const std::set<std::string>& messageIds);
    void recomputePreview(const std::string& threadId, const std::set<std::string>& deletedTexts);

    std::shared_ptr<storage::Database> _threads;
    std::shared_ptr<storage::Database> _messages;
    Clock& _clock;
};

// The thread display order, as getThreads sorts.
void sortThreads(std::vector<Thread>& threads);

}  // namespace vennari
