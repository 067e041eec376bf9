/*
 * Keeps the local store of text threads and messages in step with the service, and serves local
 * reads and watches from that store. A synchronisation is a full walk through the thread pages
 * when no watermark exists, and otherwise a delta that refills only the channels changed since.
 * Callers that arrive during a synchronisation await the running one through process-wide state,
 * which all repository instances share. Threads of a page pass merge rules before they are saved,
 * so that older service data does not undo local changes. A sign-in number carried in the parts
 * stops work that outlasts its session.
 */
#include "app/features/messages/data/repositories/message_repository_impl.h"

#include <algorithm>
#include <coroutine>
#include <exception>
#include <map>
#include <regex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/messages/models/r_thread.h"
#include "app/core/state/convert_each.h"
#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/features/messages/data/data_sources/local/thread_sync_watermark_store.h"
#include "app/features/messages/data/log_mask.h"
#include "app/features/messages/data/message_sync_port.h"
#include "app/features/messages/data/open_conversation.h"
#include "app/features/messages/data/repositories/message_repository_support.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/features/messages/data/text_util.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/utils/ascii_text.h"
#include "platform/clock/clock.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using sms_text::missingUpdatedAt;
using namespace message_repository_detail;

// Counted from the end of the last successful synchronisation: after one that ended at 12:00:00, a
// call at 12:00:09 returns at once and a call at 12:00:10 starts a new one.
constexpr auto kSyncDebounce = 10s;
// Channels refilled side by side in a delta: seven updated channels run as batches of 3, 3 and 1.
constexpr size_t kDeltaBatch = 3;
constexpr int64_t kDeltaMessages = 50;
// Must not exceed the size of a full page from listThreads: a shorter page is taken for the last
// one, and threads not seen by then are pruned.
constexpr size_t kThreadPage = 100;
// Bare numbers with fewer digits get no contact lookup. The plus sign does not count, so +1234567
// has seven digits and is passed over.
constexpr size_t kContactLookupDigits = 8;

// --- the class-wide synchronisation state ------------------------------------------------------

using SyncAnswer = std::optional<std::set<std::string>>;

// One synchronisation that any number of callers await.
struct SyncFlight {
    bool done = false;
    // No value after a full sync; after a delta, the channels it tried to refill, which may be an
    // empty set.
    SyncAnswer answer;
    // Set when the synchronisation threw; every waiter then gets the exception in place of an
    // answer.
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // The flag is set before anyone resumes, so a coroutine that awaits this flight from then on
    // passes straight through and never joins a list that nobody will resume.
    void finish() {
        done = true;
        // Each resume runs the waiter's code right here, so the loop walks a list of its own that
        // this code can't change.
        auto resume = std::move(waiters);
        waiters.clear();
        for (auto h : resume)
            h.resume();
    }
};

// Holds the flight by shared_ptr, so the answer is still there for a waiter after ClassWideSync
// has dropped its own reference.
struct FlightAwaiter {
    std::shared_ptr<SyncFlight> flight;
    bool await_ready() const noexcept { return flight->done; }
    void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
    SyncAnswer await_resume() const {
        if (flight->error)
            std::rethrow_exception(flight->error);
        return flight->answer;
    }
};

// One instance serves all repositories and has no lock, so it may be used from one thread only.
struct ClassWideSync {
    uint64_t signIn = 1;  // counts sign-outs
    std::shared_ptr<SyncFlight> inFlight;
    std::optional<DateTime> lastSyncCompletedAt;
    // Channels whose refill failed in a delta, kept until takePendingMessageTopUpIds hands them
    // out or a sign-out drops them.
    std::set<std::string> pendingTopUps;
};

ClassWideSync& classWide() {
    static ClassWideSync state;
    return state;
}

// Accepts digits with at most one plus in front: +15550100 matches, 555 0100 does not because of
// the space. The pattern is compiled once and reused for each thread.
const std::regex& bareNumber() {
    static const std::regex pattern("^\\+?\\d+$");
    return pattern;
}

// --- page merge rules --------------------------------------------------------------------------

Thread reconcilePreview(const MessageRepositoryParts& p, const Thread& thread) {
    if (thread.id.empty())
        return thread;
    try {
        const auto stored = p.local->getMessages(thread.id);
        if (!stored.empty()) {
            // Relies on getMessages giving the messages oldest first.
            const auto& newest = stored.back();
            // The stored message wins together with its date. If the page says "Hi" at 10:05 and
            // the newest stored message is "Bye" at 10:07, the thread gets "Bye" and 10:07. Equal
            // texts leave the page's date as it is.
            if (thread.lastMessage != newest.message) {
                Thread copy = thread;
                copy.lastMessage = newest.message;
                copy.updatedAt = newest.messageDate;
                return copy;
            }
            return thread;
        }
        const auto storedThread = p.local->getThread(thread.id);
        // With no stored messages and a blank stored preview, the preview stays blank rather than
        // being refilled from the page, and the stored date is kept with it if there is one.
        if (storedThread && (!storedThread->lastMessage || storedThread->lastMessage->empty()) &&
            thread.lastMessage && !thread.lastMessage->empty()) {
            Thread copy = thread;
            copy.lastMessage = std::string();
            if (storedThread->updatedAt)
                copy.updatedAt = storedThread->updatedAt;
            return copy;
        }
    } catch (...) {
        Log::printWrapped("MessageRepository:  preview reconcile failed for " + thread.id + ": " +
                          errorText(std::current_exception()));
    }
    return thread;
}

// Fills in the stored number only where the page has none or just blanks; a number from the
// service takes precedence. When the store can't be read, the page's thread is used as it came.
Thread preserveLocalPhoneNumber(const MessageRepositoryParts& p, const Thread& thread) {
    if (thread.id.empty() || !ascii::trim(thread.phoneNumber.value_or("")).empty())
        return thread;
    try {
        const auto stored = p.local->getThread(thread.id);
        if (stored && !ascii::trim(stored->phoneNumber.value_or("")).empty()) {
            Thread copy = thread;
            copy.phoneNumber = stored->phoneNumber;
            return copy;
        }
    } catch (...) {
    }
    return thread;
}

// Stops a page that was computed before the user read the thread from bringing its unread count
// back. With 3 unread and a clearing at 10:00, an update at 09:59 or exactly 10:00 gives 0, and
// one at 10:01 keeps 3. The conversation open on screen gets 0 whatever its date.
Thread keepClearedUnread(const MessageRepositoryParts& p, const Thread& thread) {
    if (thread.id.empty() || thread.unreadCount <= 0)
        return thread;
    const bool open = openConversation().isOpen(thread.id);
    const auto cleared = p.sync->unreadClearedAt(thread.id);
    if (!open && !cleared)
        return thread;
    // Reading the cleared time is valid here: a thread that is not open and has none returned
    // above. A thread without a date falls through and counts as cleared.
    if (!open && thread.updatedAt && *thread.updatedAt > *cleared)
        return thread;
    Thread copy = thread;
    copy.unreadCount = 0;
    return copy;
}

// The counterpart of keepClearedUnread for a count taken from stored messages. With 4 candidates
// and a clearing at 10:00, a newest message at 09:58 gives 0, and one at 10:02 gives all 4, not
// just the later ones.
int64_t unreadCountAfterOpen(const MessageRepositoryParts& p, const std::string& threadId,
                             int64_t candidates, const std::optional<DateTime>& newest) {
    if (candidates == 0)
        return 0;
    if (openConversation().isOpen(threadId))
        return 0;
    const auto cleared = p.sync->unreadClearedAt(threadId);
    if (!cleared)
        return candidates;
    if (newest && *newest > *cleared)
        return candidates;
    return 0;
}

// The catch keeps a failed clean-up from ending the synchronisation that called it.
void purgeEmptyIdThreads(const MessageRepositoryParts& p) {
    try {
        int count = 0;
        for (const auto& t : p.local->getThreadsWithEmptyId()) {
            p.local->deleteThread(t.id);
            ++count;
        }
        if (count > 0)
            Log::printWrapped("MessageRepository:  Purged " + std::to_string(count) +
                              " thread(s) with empty IDs");
    } catch (...) {
        Log::printWrapped("MessageRepository:  Error purging empty-ID threads: " +
                          errorText(std::current_exception()));
    }
}

// --- contact mapping ---------------------------------------------------------------------------

// Merges the mapping into the thread as it is stored now: the page copy may be stale by the time
// a lookup answers, and saving it would drop what changed meanwhile. A thread that is no longer
// stored was deleted meanwhile and stays deleted.
void storeContactMapping(const MessageRepositoryParts& p, const Thread& pageCopy,
                         const std::string& contactId, const std::string& contactName) {
    const auto current = p.local->getThread(pageCopy.id);
    if (!current)
        return;
    Thread merged = *current;
    merged.contactId = contactId;
    merged.contactName = contactName;
    p.local->saveThreads({toRThread(merged)});
}

// Runs detached, so it takes its arguments by value: the page they come from may be gone when the
// lookup answers.
QCoro::Task<> lookUpContact(MessageRepositoryParts p, Thread thread) {
    const std::string number = thread.name;
    try {
        auto contact = co_await p.contacts->fetchContactByPhoneNumber(number);
        // Stands before both the service write and the local one, so a lookup that outlasts its
        // session changes neither. The exception ends in the log below.
        MessageRepositoryImpl::stopIfSignedOut(p);
        if (!contact)
            co_return;
        const std::string fullName =
            ascii::trim(contact->firstName.value_or("") + " " + contact->lastName.value_or(""));
        // Not waited for: the local mapping is stored whatever becomes of the service's copy.
        runDetached(p.contacts->saveChannelContactMapping(thread.id, contact->id, fullName));
        storeContactMapping(p, thread, contact->id, fullName);
    } catch (...) {
        Log::printWrapped("Lookup failed for " + sms_log::number(number) + ": " +
                          errorText(std::current_exception()));
    }
}

// Concerns only threads whose name is still a bare number. A contact that came with the page is
// saved right away; otherwise a number with enough digits is looked up in a task of its own, and
// the loop goes on without waiting for it.
void saveContactMappingOf(const MessageRepositoryParts& p, const std::vector<Thread>& threads) {
    if (!p.contacts)
        return;
    try {
        for (const auto& thread : threads) {
            if (!std::regex_match(thread.name, bareNumber()))
                continue;
            const std::string contactId = thread.contactId.value_or("");
            const std::string contactName = ascii::trim(thread.contactName.value_or(""));
            if (!contactId.empty() && !thread.contactName.value_or("").empty()) {
                runDetached(
                    p.contacts->saveChannelContactMapping(thread.id, contactId, contactName));
                storeContactMapping(p, thread, contactId, contactName);
                continue;
            }
            const auto digits = static_cast<size_t>(
                std::count_if(thread.name.begin(), thread.name.end(),
                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
            if (digits < kContactLookupDigits)
                continue;
            runDetached(lookUpContact(p, thread));
        }
    } catch (...) {
        Log::printWrapped(errorText(std::current_exception()));
    }
}

// --- synchronisation ---------------------------------------------------------------------------

QCoro::Task<std::vector<Thread>> syncThreadPage(MessageRepositoryParts p, int64_t offset) {
    auto page = co_await p.remote->listThreads(offset);
    // Must stay between the service's answer and the first write: without it, the threads of a
    // user who has signed out would be saved for the next one.
    MessageRepositoryImpl::stopIfSignedOut(p);
    if (!page.empty()) {
        // The order matters: reconcilePreview may replace updatedAt with the date of the newest
        // stored message, and keepClearedUnread then compares that date with the time of clearing.
        const auto merged = convertEach(page, [&p](const Thread& t) {
            return keepClearedUnread(p, preserveLocalPhoneNumber(p, reconcilePreview(p, t)));
        });
        p.local->saveThreads(convertEach(merged, toRThread));
        saveContactMappingOf(p, merged);
    }
    // Follows the save because the page itself can carry threads without an id, which the merge
    // rules let through.
    purgeEmptyIdThreads(p);
    // The page goes back as the service sent it, so the caller's paging and watermark rest on the
    // service's values and not on merged ones.
    co_return page;
}

// Deletes each stored thread that is neither in serviceIds nor protected. serviceIds must
// therefore be the complete list: an empty set would remove every unprotected thread that has an
// id.
void reconcile(const MessageRepositoryParts& p, const std::set<std::string>& serviceIds,
               const std::set<std::string>& protectedIds) {
    std::vector<std::string> stale;
    for (const auto& t : p.local->getThreads())
        if (!t.id.empty() && !serviceIds.count(t.id) && !protectedIds.count(t.id))
            stale.push_back(t.id);
    for (const auto& id : stale) {
        // Each deletion has its own catch, so one that fails does not keep the others from being
        // tried.
        try {
            p.local->deleteThread(id);
        } catch (...) {
            Log::printWrapped("MessageRepository:  reconcileLocalThreads: failed to delete " + id +
                              ": " + errorText(std::current_exception()));
        }
    }
    if (!stale.empty())
        Log::printWrapped("MessageRepository:  Reconcile pruned " + std::to_string(stale.size()) +
                          " stale thread(s)");
}

// Threads without a date take no part; if none has one, current comes back unchanged, possibly
// empty.
std::optional<DateTime> maxUpdatedAt(std::optional<DateTime> current,
                                     const std::vector<Thread>& threads) {
    for (const auto& t : threads)
        if (t.updatedAt && (!current || *t.updatedAt > *current))
            current = t.updatedAt;
    return current;
}

// Walks the pages until one is shorter than kThreadPage. With 230 threads the offsets are 0, 100
// and 200, and the page of 30 ends it; with 200 threads a third, empty page is needed. The result
// is the newest date seen, for the watermark.
QCoro::Task<std::optional<DateTime>> fullThreadSync(MessageRepositoryParts p,
                                                    std::set<std::string> protectedIds,
                                                    std::function<void()> onFirstPageSynced) {
    std::set<std::string> serviceIds;
    int64_t offset = 0;
    std::optional<DateTime> newest;
    bool first = true;
    while (true) {
        auto page = co_await syncThreadPage(p, offset);
        for (const auto& t : page)
            if (!t.id.empty())
                serviceIds.insert(t.id);
        newest = maxUpdatedAt(newest, page);
        if (first) {
            first = false;
            if (onFirstPageSynced)
                onFirstPageSynced();
        }
        if (page.size() < kThreadPage)
            break;
        offset += static_cast<int64_t>(page.size());
    }
    // Reached only after the last page has arrived. An exception on the way leaves the function
    // earlier, so a partial list never prunes anything.
    reconcile(p, serviceIds, protectedIds);
    co_return newest;
}

// Fetches a channel's latest messages, then rebuilds its thread record from what the store holds.
// Returns the date of the newest stored message, or nothing if there is none.
QCoro::Task<std::optional<DateTime>> backfillChannel(MessageRepositoryParts p,
                                                     std::string channelId) {
    GetThreadMessagesArgs args{.limit = kDeltaMessages};
    auto answer = co_await fetchThreadMessages(p, channelId, std::move(args));
    const auto stored = p.local->getMessages(channelId);
    // Points into stored, which therefore has to live unchanged until the thread is built.
    const SmsMessage* newest = stored.empty() ? nullptr : &stored.back();
    int64_t candidates = 0;
    // Counts unread messages that the user did not write. A message without an authorType counts
    // too, since an empty optional differs from "user".
    for (const auto& m : stored)
        if (!m.isRead && m.authorType != std::optional<std::string>("user"))
            ++candidates;
    const std::optional<DateTime> newestDate =
        newest ? std::optional<DateTime>(newest->messageDate) : std::nullopt;
    const int64_t unread = unreadCountAfterOpen(p, channelId, candidates, newestDate);
    Thread thread;
    if (auto existing = p.local->getThread(channelId)) {
        // Starting from the stored record keeps its name, contact and number; only the preview,
        // the date and the unread count are renewed.
        thread = *existing;
        if (newest) {
            thread.lastMessage = newest->message;
            thread.updatedAt = newest->messageDate;
        }
        thread.unreadCount = unread;
    } else {
        thread.id = channelId;
        const auto& r = answer.recipientInfo;
        const std::string name = r ? ascii::trim(r->name.value_or("")) : std::string();
        // The first usable value wins: the trimmed recipient name, then the phone number, then the
        // channel id. A name of blanks only is passed over in favour of the number.
        if (!name.empty())
            thread.name = name;
        else if (r && r->phoneNumber)
            thread.name = *r->phoneNumber;
        else
            thread.name = channelId;
        thread.unreadCount = unread;
        if (newest) {
            thread.updatedAt = newest->messageDate;
            thread.lastMessage = newest->message;
        }
        if (r) {
            thread.contactId = r->contactId;
            thread.contactName = r->name;
            thread.phoneNumber = r->phoneNumber;
        }
    }
    p.local->saveThreads({toRThread(thread)});
    co_return newestDate;
}

struct DeltaResult {
    std::set<std::string> updatedChannelIds;
    // Empty when nothing had to be fetched or when a channel failed; syncAllThreadsInner then
    // stays with the old watermark.
    std::optional<DateTime> watermark;
};

QCoro::Task<DeltaResult> deltaThreadSync(MessageRepositoryParts p, DateTime old,
                                         std::set<std::string> protectedIds,
                                         std::function<void()> onFirstPageSynced) {
    // Taken before the request, so that a change made while the delta runs lies after the
    // watermark and is left for the next delta.
    const DateTime deltaStart = p.clock->now();
    // The text has whole seconds only, so the query starts one second on: a watermark of 10:00:05
    // asks with 10:00:06.
    const std::string afterDate = MessageRepositoryImpl::formatChannelStatsAfterDate(old + 1s);
    const auto stats = co_await p.remote->channelStats(afterDate);
    MessageRepositoryImpl::stopIfSignedOut(p);
    for (const auto& id : stats.deletedChannels) {
        try {
            p.local->deleteThread(id);
        } catch (...) {
            Log::printWrapped("MessageRepository:  delta sync: failed to delete channel " + id +
                              ": " + errorText(std::current_exception()));
        }
    }
    // A delta has no pages, so the callback comes once the deletions are done and before any
    // refill starts.
    if (onFirstPageSynced)
        onFirstPageSynced();
    std::vector<std::string> toFetch;
    std::unordered_set<std::string> seen;
    // Takes each id once, in the order given, and leaves protected ones out: a, b, a, c with c
    // protected becomes a, b.
    for (const auto& id : stats.updatedChannels)
        if (seen.insert(id).second && !protectedIds.count(id))
            toFetch.push_back(id);
    DeltaResult result;
    if (toFetch.empty())
        co_return result;
    // Moves the watermark past deltaStart only if it is later. With a start at 10:00, a newest
    // message at 09:58 gives 10:00, and one at 10:01 gives 10:01.
    std::optional<DateTime> newest;
    std::set<std::string> failed;
    for (size_t start = 0; start < toFetch.size(); start += kDeltaBatch) {
        const size_t end = std::min(toFetch.size(), start + kDeltaBatch);
        // A QCoro::Task starts running when it is created, so filling this list sets the whole
        // batch going; the loop below only collects the results.
        std::vector<QCoro::Task<std::optional<DateTime>>> running;
        for (size_t i = start; i < end; ++i)
            running.push_back(backfillChannel(p, toFetch[i]));
        for (size_t i = start; i < end; ++i) {
            // Caught per channel, so that the rest of the batch is still awaited and later batches
            // still run.
            try {
                const auto at = co_await std::move(running[i - start]);
                if (at && (!newest || *at > *newest))
                    newest = at;
            } catch (...) {
                failed.insert(toFetch[i]);
                Log::d("MessageRepository:  delta sync: message backfill failed for channel " +
                       toFetch[i] + ": " + errorText(std::current_exception()));
            }
        }
    }
    MessageRepositoryImpl::stopIfSignedOut(p);  // the top-up list is the next user's by now
    classWide().pendingTopUps.insert(failed.begin(), failed.end());
    // Includes the channels that failed: the service reported them as updated all the same.
    result.updatedChannelIds = std::set<std::string>(toFetch.begin(), toFetch.end());
    // A channel whose messages failed to arrive or to be saved (a full disk) keeps the
    // watermark where it was: the top-up list lives in memory only, and the next start's delta
    // must still see that channel as updated.
    if (failed.empty())
        result.watermark = newest && *newest > deltaStart ? *newest : deltaStart;
    co_return result;
}

QCoro::Task<SyncAnswer> syncAllThreadsInner(MessageRepositoryParts p,
                                            std::set<std::string> protectedIds,
                                            std::function<void()> onFirstPageSynced) {
    // The last resort for the watermark, used when there is no older one and no thread of the full
    // sync has a date.
    const DateTime start = p.clock->now();
    // Without a finished earlier synchronisation there is no point to count from, and a full sync
    // follows.
    const std::optional<DateTime> old =
        p.watermark->isSyncedOnce() ? p.watermark->lastSyncedUtc() : std::nullopt;
    std::optional<DateTime> candidate;
    SyncAnswer answer;
    if (!old) {
        candidate = co_await fullThreadSync(p, protectedIds, onFirstPageSynced);
    } else {
        // C++ does not allow co_await inside a catch handler, so the handler sets this flag and
        // the full sync starts after it.
        bool deltaFailed = false;
        try {
            auto delta = co_await deltaThreadSync(p, *old, protectedIds, onFirstPageSynced);
            candidate = delta.watermark;
            answer = std::move(delta.updatedChannelIds);
        } catch (...) {
            deltaFailed = true;
            Log::d(
                "MessageRepository:  channelStats delta sync failed, falling back to full "
                "sync: " +
                errorText(std::current_exception()));
        }
        // A sign-out during the delta leads here as well, but the check after the first page
        // throws again before anything is saved. If the delta had already called
        // onFirstPageSynced, the full sync calls it a second time.
        if (deltaFailed) {
            answer.reset();
            candidate = co_await fullThreadSync(p, protectedIds, onFirstPageSynced);
        }
    }
    // The choice falls to the date the synchronisation found, then the old watermark, then the
    // start time.
    if (!candidate)
        candidate = old;
    if (!candidate)
        candidate = start;
    // The watermark never moves back: if the old one is 10:00 and the newest date found is 09:50,
    // 10:00 is saved again.
    if (old && *candidate < *old)
        candidate = old;
    // Comes last, so that an exception anywhere above leaves the old watermark and the next run
    // covers the same span again.
    p.watermark->save(*candidate);
    co_return answer;
}

// Runs detached, with nobody to receive an exception from it; errors are therefore put into the
// flight, where each waiter rethrows them.
QCoro::Task<> runFlight(MessageRepositoryParts p, std::set<std::string> protectedIds,
                        std::function<void()> onFirstPageSynced,
                        std::shared_ptr<SyncFlight> flight) {
    try {
        flight->answer =
            co_await syncAllThreadsInner(p, std::move(protectedIds), std::move(onFirstPageSynced));
        // After a sign-out this time would belong to the previous user and could make the next
        // user's first synchronisation fall under the debounce.
        if (p.signIn == classWide().signIn)
            classWide().lastSyncCompletedAt = p.clock->now();
    } catch (...) {
        flight->error = std::current_exception();
    }
    // After a sign-out a newer flight may be registered here, so a flight removes only itself.
    // This has to precede finish(): a resumed caller that synchronises again would otherwise join
    // a flight that is already over.
    if (classWide().inFlight == flight)
        classWide().inFlight.reset();
    flight->finish();
}

}  // namespace

// Fills in the real clock and the process-wide sync port where the caller gave none, so the other
// methods use both pointers without a check. The contacts service may stay empty; contact mapping
// is then skipped.
MessageRepositoryImpl::MessageRepositoryImpl(MessageRepositoryParts parts) : _p(std::move(parts)) {
    if (!_p.clock)
        _p.clock = &QtClock::instance();
    if (!_p.sync)
        _p.sync = &messageSyncPort();
}

std::shared_ptr<MessageRepositoryImpl> MessageRepositoryImpl::createDefault() {
    Clock& clock = QtClock::instance();
    auto& storage = AppStorage::instance();
    return std::make_shared<MessageRepositoryImpl>(MessageRepositoryParts{
        .remote = std::make_shared<MessageRemoteDataSourceImpl>(clock),
        .local = std::make_shared<MessageLocalDataSourceImpl>(storage, clock),
        .watermark = std::make_shared<AppStorageThreadSyncWatermarkStore>(storage),
        .contacts = makeGraphqlChannelContactService(),
        .clock = &clock,
        .sync = &messageSyncPort(),
    });
}

std::vector<SmsMessage> MessageRepositoryImpl::getLocalMessages(const std::string& threadId) {
    return _p.local->getMessages(threadId);
}

Subscription MessageRepositoryImpl::watchMessages(
    const std::string& threadId, std::function<void(const std::vector<SmsMessage>&)> onMessages) {
    return _p.local->watchMessages(threadId, std::move(onMessages));
}

Subscription MessageRepositoryImpl::watchMessageChanges(
    const std::string& threadId, std::function<void(const StoredMessageChanges&)> onChanges) {
    return _p.local->watchMessageChanges(threadId, std::move(onChanges));
}

std::vector<Thread> MessageRepositoryImpl::getLocalThreads() {
    return _p.local->getThreads();
}

Subscription MessageRepositoryImpl::watchThreads(
    std::function<void(const std::vector<Thread>&)> onThreads) {
    return _p.local->watchThreads(std::move(onThreads));
}

// Saves the threads as given; the merge rules for service pages do not apply here.
void MessageRepositoryImpl::saveThreadsLocally(const std::vector<Thread>& threads) {
    std::vector<RThread> records;
    for (const auto& t : threads)
        records.push_back(toRThread(t));
    _p.local->saveThreads(records);
}

void MessageRepositoryImpl::saveMessagesLocally(const std::vector<SmsMessage>& messages) {
    std::vector<RMessage> records;
    for (const auto& m : messages)
        records.push_back(toRMessage(m));
    _p.local->saveMessages(records);
}

QCoro::Task<std::optional<SmsMessage>> MessageRepositoryImpl::sendMessage(std::string channelId,
                                                                          std::string text) {
    // The coroutine works on its own copy of the parts, so the data sources stay alive even if the
    // repository is destroyed while the service is answering. The other coroutines here do the
    // same.
    auto p = _p;
    auto sent = co_await p.remote->sendChannelMessage(std::move(channelId), std::move(text));
    if (sent)
        p.local->saveMessages({toRMessage(*sent)});
    co_return sent;
}

QCoro::Task<std::optional<SmsMessage>> MessageRepositoryImpl::createChannelAndSendMessage(
    OptText contactId, OptText contactName, std::string text, std::string phoneNumber) {
    auto p = _p;
    // Only the text is moved, because contactId and phoneNumber are needed again for the thread
    // below.
    auto sent = co_await p.remote->createChannelMessage(contactId, std::move(text), phoneNumber);
    if (sent) {
        Thread t;
        t.id = sent->threadId;
        t.name = phoneNumber;
        t.updatedAt = sent->messageDate;
        t.lastMessage = sent->message;
        t.contactId = contactId;
        const std::string name = ascii::trim(contactName.value_or(""));
        if (!name.empty())
            t.contactName = name;
        t.phoneNumber = phoneNumber;
        p.local->saveThreads({toRThread(t)});
    }
    co_return sent;
}

QCoro::Task<bool> MessageRepositoryImpl::updateReadStatus(std::string channelId,
                                                          std::vector<std::string> messageIds,
                                                          bool isRead) {
    auto p = _p;
    // The store changes first, so watchers need not wait for the service. A failed request gives
    // false but does not undo the local change.
    p.local->updateMessageReadStatus(messageIds, isRead);
    bool ok = false;
    try {
        ok = co_await p.remote->updateReadStatus(std::move(channelId), std::move(messageIds),
                                                 isRead);
    } catch (...) {
        Log::printWrapped("MessageRepository:  Error updating read status on server: " +
                          errorText(std::current_exception()));
        ok = false;
    }
    co_return ok;
}

QCoro::Task<> MessageRepositoryImpl::updateUnreadCount(int64_t unreadCount, std::string threadId) {
    auto p = _p;
    p.local->updateThreadUnreadCount(threadId, unreadCount);
    // Noted before the request goes out, so a page that arrives meanwhile is already judged by the
    // new state. A count other than zero removes the note, or the next page would set the count
    // back to 0.
    if (unreadCount == 0)
        p.sync->noteUnreadCleared(threadId);
    else
        p.sync->noteUnreadRestored(threadId);
    std::string lastError;
    // Up to three tries with pauses of 500 ms and 1000 ms between them. After the third failure
    // the error is only logged, and the local count stays as set.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        bool failed = false;
        try {
            co_await p.remote->updateUnreadCount(unreadCount, threadId);
        } catch (...) {
            failed = true;
            lastError = errorText(std::current_exception());
        }
        if (!failed)
            co_return;
        if (attempt < 3)
            co_await delay(*p.clock, std::chrono::milliseconds(500 * attempt));
    }
    Log::printWrapped("MessageRepository:  updateUnreadCount gave up after 3 attempts: " +
                      lastError);
}

QCoro::Task<bool> MessageRepositoryImpl::deleteMessages(std::vector<std::string> messageIds,
                                                        std::string channelId) {
    auto p = _p;
    // Here the service goes first: if it refuses or throws, the messages stay in the store.
    const bool ok = co_await p.remote->deleteMessages(messageIds, std::move(channelId));
    if (ok)
        p.local->deleteMessages(messageIds);
    co_return ok;
}

QCoro::Task<> MessageRepositoryImpl::deleteThread(std::string threadId) {
    auto p = _p;
    // An exception from the service leaves the coroutine here, so the local thread is removed only
    // after the remote deletion went through.
    co_await p.remote->deleteThread(threadId);
    p.local->deleteThread(threadId);
}

void MessageRepositoryImpl::deleteLocalMessages(const std::vector<std::string>& messageIds) {
    _p.local->deleteMessages(messageIds);
}

void MessageRepositoryImpl::deleteLocalThread(const std::string& threadId) {
    _p.local->deleteThread(threadId);
}

QCoro::Task<std::optional<Thread>> MessageRepositoryImpl::findThreadByNumber(
    std::string phoneNumber) {
    auto p = _p;
    auto found = co_await p.remote->findThreadByNumber(std::move(phoneNumber));
    if (found)
        p.local->saveThreads({toRThread(*found)});
    co_return found;
}

// Collects results in three steps: stored threads whose name, contact or preview matches, then
// threads with a match in their messages, then what the service finds. The added set keeps a
// thread from appearing twice. An empty query matches every stored thread, since an empty text is
// found in any string.
QCoro::Task<std::vector<Thread>> MessageRepositoryImpl::searchThreads(std::string query) {
    auto p = _p;
    const std::string q = ascii::lower(query);
    const auto stored = p.local->getThreads();
    // The pointers lead into stored, which must not change while they are in use.
    std::unordered_map<std::string, const Thread*> byId;
    for (const auto& t : stored)
        byId[t.id] = &t;
    const auto hits = p.local->searchMessagesByContent(query);
    std::unordered_map<std::string, std::string> hitOf(hits.begin(), hits.end());
    std::vector<Thread> result;
    std::unordered_set<std::string> added;
    for (const auto& t : stored) {
        const std::string last = ascii::lower(t.lastMessage.value_or(""));
        const bool matches =
            ascii::lower(t.name).find(q) != std::string::npos ||
            ascii::lower(t.contactName.value_or("")).find(q) != std::string::npos ||
            last.find(q) != std::string::npos;
        if (!matches)
            continue;
        auto hit = hitOf.find(t.id);
        // Shows the user why the thread was found. For "inv", a thread named "Invoices" with the
        // preview "ok" and a stored message "inv 12" is listed with "inv 12"; a preview that
        // contains the query itself stays.
        if (hit != hitOf.end() && last.find(q) == std::string::npos) {
            Thread copy = t;
            copy.lastMessage = hit->second;
            result.push_back(copy);
        } else {
            result.push_back(t);
        }
        added.insert(t.id);
    }
    for (const auto& [id, text] : hits) {
        // Hits for threads that the store no longer lists are dropped, as there is no record to
        // show for them.
        if (added.count(id) || !byId.count(id))
            continue;
        Thread copy = *byId[id];
        copy.lastMessage = text;
        result.push_back(copy);
        added.insert(id);
    }
    std::vector<Thread> remote;
    std::string failure;
    try {
        remote = co_await p.remote->channelSearch(query);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.empty()) {
        Log::printWrapped("MessageRepository:  Remote search failed, using local results: " +
                          failure);
    } else {
        // The stored threads may have changed while the service answered: read them again.
        for (const auto& t : remote) {
            if (added.count(t.id))
                continue;
            auto storedNow = p.local->getThread(t.id);
            // The stored record is preferred, as it carries local changes; the service's copy
            // serves only for threads not stored here.
            result.push_back(storedNow.value_or(t));
            added.insert(t.id);
        }
    }
    const DateTime missing = missingUpdatedAt();
    // Newest first. Threads without a date share one substitute value, and the stable sort leaves
    // equal dates in the order in which the three steps found them.
    std::stable_sort(result.begin(), result.end(), [missing](const Thread& a, const Thread& b) {
        return a.updatedAt.value_or(missing) > b.updatedAt.value_or(missing);
    });
    co_return result;
}

QCoro::Task<std::optional<std::set<std::string>>> MessageRepositoryImpl::syncAllThreads(
    std::set<std::string> protectedIds, std::function<void()> onFirstPageSynced) {
    auto& state = classWide();
    if (state.inFlight) {
        // A caller that joins gets the answer of the running synchronisation; the protected ids
        // and the callback of the call that started it stay in force.
        FlightAwaiter joined{state.inFlight};
        co_return co_await joined;
    }
    // Only a successful synchronisation sets this time, so after a failure the next call tries
    // again at once.
    if (state.lastSyncCompletedAt && _p.clock->now() - *state.lastSyncCompletedAt < kSyncDebounce) {
        if (onFirstPageSynced)
            onFirstPageSynced();
        // An empty set says that nothing was updated, whereas no value would stand for a full
        // sync.
        co_return std::set<std::string>{};
    }
    auto flight = std::make_shared<SyncFlight>();
    // Registered before the flight starts, because runDetached may run it up to its first
    // suspension, or even to its end, before returning.
    state.inFlight = flight;
    MessageRepositoryParts parts = _p;
    // Ties the flight to the current session; the checks after each service answer compare this
    // number.
    parts.signIn = state.signIn;
    runDetached(
        runFlight(std::move(parts), std::move(protectedIds), std::move(onFirstPageSynced), flight));
    // Awaits the local pointer and not state.inFlight, which is already empty if the flight
    // finished at once.
    FlightAwaiter own{flight};
    co_return co_await own;
}

QCoro::Task<std::vector<Thread>> MessageRepositoryImpl::syncThreads(int64_t offset) {
    return syncThreadPage(_p, offset);
}

void MessageRepositoryImpl::reconcileLocalThreads(const std::set<std::string>& serviceIds,
                                                  const std::set<std::string>& protectedIds) {
    reconcile(_p, serviceIds, protectedIds);
}

void MessageRepositoryImpl::saveChannelContactMapping(const std::vector<Thread>& threads) {
    saveContactMappingOf(_p, threads);
}

std::set<std::string> MessageRepositoryImpl::takePendingMessageTopUpIds() {
    // Hands the ids over once: a second call returns an empty set unless another delta has failed
    // meanwhile. The clear is needed because a moved-from set has no guaranteed content.
    auto out = std::move(classWide().pendingTopUps);
    classWide().pendingTopUps.clear();
    return out;
}

// Gives UTC with whole seconds, for example 2024-03-05 07:08:09. These 19 characters and the final
// zero fit the buffer.
std::string MessageRepositoryImpl::formatChannelStatsAfterDate(DateTime utc) {
    const CivilTime c = toUtcCivil(utc);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return buffer;
}

void MessageRepositoryImpl::forgetSyncState() {
    // Read before the state is replaced, so the number keeps rising. A flight started under 1
    // finds 2 at its next check and stops, while the debounce time, the top-up list and the
    // running flight are dropped for the next user.
    const uint64_t next = classWide().signIn + 1;
    classWide() = ClassWideSync{.signIn = next};
}

// To be called after a co_await and before the next write to the store. A signIn of 0 marks parts
// that belong to no session and turns the check off.
void MessageRepositoryImpl::stopIfSignedOut(const MessageRepositoryParts& p) {
    if (p.signIn != 0 && p.signIn != classWide().signIn)
        throw std::runtime_error("signed out during the synchronisation");
}

void MessageRepositoryImpl::resetSyncStateForTests() {
    classWide() = ClassWideSync{};
}

bool MessageRepositoryImpl::syncInFlight() {
    return static_cast<bool>(classWide().inFlight);
}

}  // namespace vennari
