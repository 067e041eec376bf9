/*
 * Turns each pushed channel message into an arrival for listeners and an update of the local
 * store. The constructor listens to the feed, and receive() then works in a fixed order: find the
 * conversation, drop held-back threads, announce the arrival, save the message, update the
 * thread's row. A conversation without a stored row goes to syncUnknownThread(), a detached
 * coroutine that can outlive the object and therefore checks its life token after waiting.
 * RepositoryStore connects these steps to the message repository.
 */
#include "app/features/messages/data/incoming_sms.h"

#include "app/core/state/run_detached.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/features/messages/data/repositories/message_repository_support.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/loggers/app_logger.h"
#include "platform/clock/clock.h"

namespace vennari {
namespace {

class RepositoryStore final : public IncomingSmsStore {
public:
    explicit RepositoryStore(std::shared_ptr<MessageRepositoryImpl> repository)
        : _repository(std::move(repository)) {}
    void saveMessage(const SmsMessage& message) override {
        _repository->saveMessagesLocally({message});
    }
    std::optional<Thread> storedThread(const std::string& threadId) override {
        return _repository->parts().local->getThread(threadId);
    }
    void saveThread(const Thread& thread) override { _repository->saveThreadsLocally({thread}); }
    // The first page, where a thread with a new message is: a whole synchronisation right
    // after another would be answered from the store without asking.
    QCoro::Task<> syncThreads() override {
        // The local copy keeps the repository alive until the sync ends, even if this store is
        // destroyed while the coroutine is suspended.
        auto repository = _repository;
        auto syncing = repository->syncThreads(0);
        co_await std::move(syncing);
    }

private:
    std::shared_ptr<MessageRepositoryImpl> _repository;
};

}  // namespace

std::shared_ptr<IncomingSmsStore> incomingSmsStoreOf(std::shared_ptr<MessageRepositoryImpl> r) {
    return std::make_shared<RepositoryStore>(std::move(r));
}

IncomingSms::IncomingSms(Dependencies dependencies) : _d(std::move(dependencies)) {
    if (_d.feed)
        _feed = _d.feed->listen(
            [this](const graphql::PublishChannelMessageResult& event) { receive(event); });
}

IncomingSms::~IncomingSms() {
    // Marked first, so that a sync still suspended sees on resuming that the object is gone and
    // leaves its members alone.
    _life->exists = false;
    _feed.cancel();
}

std::optional<std::string> IncomingSms::conversationOf(
    const graphql::PublishChannelMessageResult& event) {
    return conversationIdFromChannelMessageEvent(event);
}

void IncomingSms::holdBack(const std::string& threadId) {
    if (!threadId.empty())
        _heldBack.insert(threadId);
}

void IncomingSms::release(const std::string& threadId) {
    _heldBack.erase(threadId);
}

void IncomingSms::receive(const graphql::PublishChannelMessageResult& event) {
    const auto id = conversationOf(event);
    if (!id)
        return;
    // Tested before the arrival is announced, so a dropped message reaches neither the open
    // conversation nor the store.
    if (_heldBack.count(*id)) {
        Log::printWrapped("[IncomingSms] Dropping SMS for a thread being deleted " + *id);
        return;
    }
    IncomingSmsArrival arrival;
    arrival.conversationId = *id;
    arrival.inbound = isInboundChannelMessageEvent(event);
    arrival.message = smsMessageFromChannelMessageEvent(event, *id, _d.clock->now());
    // Without an isOnScreen callback every conversation counts as off screen, and inbound messages
    // add to the unread count.
    const bool onScreen = _d.isOnScreen && _d.isOnScreen(*id);
    if (arrival.inbound && onScreen)
        arrival.message.isRead = true;
    // Comes before the store steps: listeners get the message even when there is no store or
    // saving fails.
    arrivals.add(arrival);
    if (!_d.store)
        return;
    const SmsMessage& message = arrival.message;
    std::optional<Thread> thread;
    try {
        // Without an id the message cannot be kept apart from its repeats: the next
        // synchronisation brings it with its id.
        if (!message.messageId.empty())
            _d.store->saveMessage(message);
        thread = _d.store->storedThread(*id);
    } catch (...) {
        Log::printWrapped("[IncomingSms] Error persisting WebSocket message: " +
                          errorText(std::current_exception()));
        return;
    }
    if (!thread) {
        runDetached(syncUnknownThread());
        return;
    }
    // The thread's row follows its newest message here; the service is not asked again.
    Thread updated = *thread;
    // A late message must not replace a newer preview: with the row at 10:05, one from 10:03
    // leaves time and text alone, yet if inbound and off screen still raises unreadCount from 2 to
    // 3. Equal times take the new text.
    if (!updated.updatedAt || *updated.updatedAt <= message.messageTime) {
        updated.updatedAt = message.messageTime;
        updated.lastMessage = message.message;
    }
    if (arrival.inbound && !onScreen)
        updated.unreadCount += 1;
    // An older outbound message, for instance, changes nothing, so the write is spared.
    if (updated == *thread)
        return;
    try {
        _d.store->saveThread(updated);
    } catch (...) {
        Log::printWrapped("[IncomingSms] Error updating the thread of a WebSocket message: " +
                          errorText(std::current_exception()));
    }
}

QCoro::Task<> IncomingSms::syncUnknownThread() {
    // Messages of new threads arriving while a sync runs are covered by one more run.
    if (_syncing) {
        // A flag, not a counter: three messages arriving during one run lead to a single further
        // run.
        _syncAgain = true;
        co_return;
    }
    _syncing = true;
    LifeToken alive(_life);
    auto store = _d.store;
    do {
        // Cleared before the run starts; clearing it afterwards would lose a request made while
        // the run was suspended.
        _syncAgain = false;
        try {
            auto syncing = store->syncThreads();
            co_await std::move(syncing);
        } catch (...) {
            if (!alive.alive())
                co_return;
            // A failed run does not leave the loop, so _syncing is still reset at the end and a
            // later message can start a new sync.
            Log::printWrapped("[IncomingSms] Thread sync for a new conversation failed: " +
                              errorText(std::current_exception()));
        }
        // Must precede the loop condition, which reads a member of an object that may no longer
        // exist.
        if (!alive.alive())
            co_return;
    } while (_syncAgain);
    _syncing = false;
}

}  // namespace vennari
