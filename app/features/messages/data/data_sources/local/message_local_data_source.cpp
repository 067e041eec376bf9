/*
 * Reads and writes conversations and messages in two separate stores, converting records to
 * entities on the way out. Deleting messages follows a fixed order: remove the rows, record
 * tombstones, then rebuild the conversation's preview from what is left. saveMessages consults
 * those tombstones, so a late copy of a deleted message is not stored again while its entry lives.
 * The second class keeps the thread watermark inside a sync-status record that other kinds of data
 * share.
 */
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"

#include <algorithm>
#include <unordered_set>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/app_storage/object_db/database.h"
#include "app/core/state/convert_each.h"
#include "app/features/messages/data/data_sources/local/thread_sync_watermark_store.h"
#include "app/features/messages/data/text_util.h"
#include "platform/clock/clock.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

constexpr auto kMessageTombstoneLife = 120s;

// thread id -> (message id -> expiry): one book for the whole process.
std::map<std::string, std::map<std::string, DateTime>>& tombstones() {
    // Built on first use and not locked, which holds only while every caller stays on the UI
    // thread.
    static std::map<std::string, std::map<std::string, DateTime>> book;
    return book;
}

std::vector<SmsMessage> toEntities(const std::vector<RMessage>& records) {
    return convertEach(records, &RMessage::toEntity);
}

}  // namespace

void sortThreads(std::vector<Thread>& threads) {
    const DateTime missing = sms_text::missingUpdatedAt();
    // Two keys: unread before read, then the later time. A read thread updated today therefore
    // follows an unread one from last year, and threads equal in both keep their incoming order
    // because the sort is stable.
    std::stable_sort(threads.begin(), threads.end(), [missing](const Thread& a, const Thread& b) {
        const bool ua = a.unreadCount > 0, ub = b.unreadCount > 0;
        if (ua != ub)
            return ua;
        return a.updatedAt.value_or(missing) > b.updatedAt.value_or(missing);
    });
}

MessageLocalDataSourceImpl::MessageLocalDataSourceImpl(std::shared_ptr<storage::Database> threads,
                                                       std::shared_ptr<storage::Database> messages,
                                                       Clock& clock)
    : _threads(std::move(threads)), _messages(std::move(messages)), _clock(clock) {}

MessageLocalDataSourceImpl::MessageLocalDataSourceImpl(AppStorage& storage, Clock& clock)
    : MessageLocalDataSourceImpl(storage.threadsDatabase(), storage.messagesDatabase(), clock) {}

std::vector<Thread> MessageLocalDataSourceImpl::getThreads() {
    auto out = convertEach(_threads->all<RThread>().toVector(), &RThread::toEntity);
    sortThreads(out);
    return out;
}

std::optional<Thread> MessageLocalDataSourceImpl::getThread(const std::string& threadId) {
    auto record = _threads->find<RThread>(threadId);
    if (!record)
        return std::nullopt;
    return record->toEntity();
}

std::vector<Thread> MessageLocalDataSourceImpl::getThreadsWithEmptyId() {
    storage::Query q;
    q.equals("id", std::string());
    std::vector<Thread> out;
    for (const auto& r : _threads->query<RThread>(q).toVector())
        out.push_back(r.toEntity());
    return out;
}

Subscription MessageLocalDataSourceImpl::watchThreads(
    std::function<void(const std::vector<Thread>&)> onThreads) {
    auto threads = _threads;
    // The listener captures this and rereads the whole sorted list at each wake, so the
    // subscription must end before this object does.
    return threads->watch(storage::Database::typesOf(RThread::schema().info()),
                          [this, onThreads = std::move(onThreads)] { onThreads(getThreads()); });
}

std::vector<SmsMessage> MessageLocalDataSourceImpl::getMessages(const std::string& threadId) {
    return toEntities(_messages->query<RMessage>(conversationQuery(threadId)).toVector());
}

Subscription MessageLocalDataSourceImpl::watchMessages(
    const std::string& threadId, std::function<void(const std::vector<SmsMessage>&)> onMessages) {
    auto results = _messages->query<RMessage>(conversationQuery(threadId));
    // Commits of other conversations' messages also wake the listener: only a change of this
    // conversation's rows is delivered.
    auto last = std::make_shared<std::optional<std::vector<RMessage>>>();
    return results.listen(
        [last, onMessages = std::move(onMessages)](const std::vector<RMessage>& rows) {
            // The first delivery passes even for an empty conversation, because nothing is
            // remembered yet, which differs from remembering an empty list.
            if (*last && **last == rows)
                return;
            *last = rows;
            onMessages(toEntities(rows));
        });
}

Subscription MessageLocalDataSourceImpl::watchMessageChanges(
    const std::string& threadId, std::function<void(const StoredMessageChanges&)> onChanges) {
    auto results = _messages->query<RMessage>(conversationQuery(threadId));
    return results.listenChanges(
        [onChanges = std::move(onChanges)](const storage::ResultChanges<RMessage>& rows) {
            StoredMessageChanges out;
            out.whole = rows.whole;
            out.added = toEntities(rows.added);
            out.changed = toEntities(rows.changed);
            out.removedIds = convertEach(rows.removed, &RMessage::messageId);
            out.size = rows.size;
            onChanges(out);
        });
}

void MessageLocalDataSourceImpl::saveThreads(const std::vector<RThread>& records) {
    _threads->write([&] { _threads->addAll(records); });
}

bool MessageLocalDataSourceImpl::isTombstoned(const std::string& threadId,
                                              const std::string& messageId) {
    auto& book = tombstones();
    auto thread = book.find(threadId);
    if (thread == book.end())
        return false;
    auto entry = thread->second.find(messageId);
    if (entry == thread->second.end())
        return false;
    // The expiry instant itself still counts: an id deleted at 12:00:00 is refused through
    // 12:02:00. After that the entry is dropped here, on look-up, rather than by a timer.
    if (_clock.now() <= entry->second)
        return true;
    thread->second.erase(entry);
    if (thread->second.empty())
        book.erase(thread);
    return false;
}

void MessageLocalDataSourceImpl::clearTombstonesForTests() {
    tombstones().clear();
}

void MessageLocalDataSourceImpl::tombstone(const std::string& threadId,
                                           const std::set<std::string>& messageIds) {
    if (threadId.empty())
        return;
    // One expiry serves the whole batch, and deleting an id again replaces its old expiry with the
    // new one.
    const DateTime expiry = _clock.now() + kMessageTombstoneLife;
    auto& entries = tombstones()[threadId];
    for (const auto& id : messageIds)
        if (!id.empty())
            entries[id] = expiry;
    // The look-up above creates the thread's entry even when no id is usable; it is taken out
    // again so that the book holds no thread without ids.
    if (entries.empty())
        tombstones().erase(threadId);
}

void MessageLocalDataSourceImpl::saveMessages(const std::vector<RMessage>& records) {
    _messages->write([&] {
        for (const RMessage& record : records) {
            if (isTombstoned(record.threadId, record.messageId))
                continue;
            // A record without reactions says nothing about them, so storing it as it is would
            // wipe the ones already known. A record that does carry reactions replaces them.
            if (!record.reactionsJson) {
                auto stored = _messages->find<RMessage>(record.messageId);
                if (stored && stored->reactionsJson) {
                    RMessage kept = record;
                    kept.reactionsJson = stored->reactionsJson;
                    _messages->add(kept);
                    continue;
                }
            }
            _messages->add(record);
        }
    });
}

void MessageLocalDataSourceImpl::updateMessageReadStatus(const std::vector<std::string>& messageIds,
                                                         bool isRead) {
    // Collects only rows whose flag really differs and passes over ids that are not stored. With
    // nothing to change, no transaction is opened.
    std::vector<RMessage> changed;
    for (const auto& id : messageIds) {
        auto stored = _messages->find<RMessage>(id);
        if (stored && stored->isRead != isRead) {
            stored->isRead = isRead;
            changed.push_back(std::move(*stored));
        }
    }
    if (changed.empty())
        return;
    _messages->write([&] { _messages->addAll(changed); });
}

void MessageLocalDataSourceImpl::updateThreadUnreadCount(const std::string& threadId,
                                                         int64_t count) {
    _threads->write([&] {
        // The row is read and written back in one transaction, so its other fields stay as stored.
        // An unknown thread is left alone: no row is made just to hold a count.
        auto stored = _threads->find<RThread>(threadId);
        if (!stored)
            return;
        stored->unreadCount = count;
        _threads->add(*stored);
    });
}

void MessageLocalDataSourceImpl::deleteThread(const std::string& threadId) {
    // Two stores mean two transactions. If the first throws, the second does not run and the
    // messages stay.
    _threads->write([&] { _threads->removeByKey<RThread>(threadId); });
    _messages->write([&] {
        storage::Query q;
        q.equals("threadId", threadId);
        _messages->removeAll(_messages->query<RMessage>(q));
    });
}

void MessageLocalDataSourceImpl::deleteMessages(const std::vector<std::string>& messageIds) {
    if (messageIds.empty())
        return;
    // Threads in the order first met, which the map below would lose by sorting on the id.
    std::vector<std::string> order;
    // For each thread, the removed ids and their texts. The texts later tell whether the preview
    // was showing a deleted message, and they have to be read before the rows go.
    std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> byThread;
    _messages->write([&] {
        for (const auto& id : messageIds) {
            auto stored = _messages->find<RMessage>(id);
            if (!stored)
                continue;
            if (!byThread.count(stored->threadId))
                order.push_back(stored->threadId);
            auto& [ids, texts] = byThread[stored->threadId];
            ids.insert(stored->messageId);
            texts.insert(stored->message);
            _messages->removeByKey<RMessage>(id);
        }
    });
    // Runs after the transaction, so that the preview is computed from the surviving messages. An
    // id that was not stored has no known thread and gets no tombstone.
    for (const auto& threadId : order) {
        tombstone(threadId, byThread[threadId].first);
        recomputePreview(threadId, byThread[threadId].second);
    }
}

void MessageLocalDataSourceImpl::recomputePreview(const std::string& threadId,
                                                  const std::set<std::string>& deletedTexts) {
    if (threadId.empty())
        return;
    auto stored = _threads->find<RThread>(threadId);
    if (!stored)
        return;
    // With false the query runs newest first, so first() is the latest remaining message.
    auto newest = _messages->query<RMessage>(conversationQuery(threadId, false)).first();
    // Having no stored message does not prove the conversation empty, as the device may hold only
    // part of it. The preview is cleared only when its text is among those just deleted: removing
    // "Hi" under the preview "See you" leaves it alone. updatedAt stays in both cases, so the
    // thread keeps its place in the list.
    if (!newest) {
        if (stored->lastMessage && deletedTexts.count(*stored->lastMessage)) {
            stored->lastMessage = std::nullopt;
            _threads->write([&] { _threads->add(*stored); });
        }
        return;
    }
    // Writing an unchanged row would wake the thread watchers for nothing.
    if (stored->lastMessage == newest->message && stored->updatedAt == newest->messageDate)
        return;
    stored->lastMessage = newest->message;
    stored->updatedAt = newest->messageDate;
    _threads->write([&] { _threads->add(*stored); });
}

std::vector<std::pair<std::string, std::string>>
MessageLocalDataSourceImpl::searchMessagesByContent(const std::string& text) {
    // Keeps the first row met for each thread and relies on the query giving the newest messages
    // first. Rows A2, B1, A1 yield thread A with the text of A2, then thread B with that of B1.
    std::vector<std::pair<std::string, std::string>> out;
    std::unordered_set<std::string> seen;
    for (const auto& row : _messages->query<RMessage>(messageSearchQuery(text)).toVector())
        if (seen.insert(row.threadId).second)
            out.emplace_back(row.threadId, row.message);
    return out;
}

bool AppStorageThreadSyncWatermarkStore::isSyncedOnce() {
    try {
        return _storage.getSyncStatus().isThreadSyncedOnce.value_or(false);
    } catch (...) {
        return false;
    }
}

std::optional<DateTime> AppStorageThreadSyncWatermarkStore::lastSyncedUtc() {
    try {
        const auto text = _storage.getSyncStatus().threadLastSyncTimestamp;
        if (!text || text->empty())
            return std::nullopt;
        return parseDateTime(*text);
    } catch (...) {
        return std::nullopt;
    }
}

void AppStorageThreadSyncWatermarkStore::save(DateTime utc) {
    // The store's merge writes "now" into every other kind's last-sync text left null, which
    // would move their watermarks: hand it the stored texts so that only ours changes.
    RSyncStatus partial;
    try {
        const RSyncStatus stored = _storage.getSyncStatus();
        partial.contactLastSyncTimestamp = stored.contactLastSyncTimestamp;
        partial.callLastSyncTimestamp = stored.callLastSyncTimestamp;
        partial.queueCallLastSyncTimestamp = stored.queueCallLastSyncTimestamp;
        partial.teammateLastSyncTimestamp = stored.teammateLastSyncTimestamp;
        partial.voicemailLastSyncTimestamp = stored.voicemailLastSyncTimestamp;
        partial.teamLastSyncTimestamp = stored.teamLastSyncTimestamp;
    } catch (...) {
    }
    // Set outside the try block, so the thread's own flag and time are saved even when the stored
    // record could not be read.
    partial.id = AppStorage::syncStatusId();
    partial.isThreadSyncedOnce = true;
    // The text form that lastSyncedUtc reads back through parseDateTime.
    partial.threadLastSyncTimestamp = toIso8601String(utc);
    _storage.saveSyncStatus(partial);
}

}  // namespace vennari
