#include "app/managers/message_sync_manager.h"

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/delay.h"
#include "app/core/state/posted_outcome.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/managers/subscription_manager.h"
#include "app/utils/ascii_text.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {

namespace {

std::function<std::shared_ptr<MessageSyncRepository>()>& installedFactory() {
    static std::function<std::shared_ptr<MessageSyncRepository>()> factory;
    return factory;
}

std::string errorOf(const std::exception& e) {
    return e.what();
}

// The first of the fetch and its timeout settles it: empty, the fetch came first and succeeded;
// else the failure's text.
using Race = PostedOutcome<std::string>;

QCoro::Task<> runFetch(std::shared_ptr<MessageSyncRepository> repository, std::string threadId,
                       std::shared_ptr<Race> race) {
    try {
        auto fetching = repository->getThreadMessages(threadId, 30);
        co_await std::move(fetching);
        race->settle();
    } catch (const std::exception& e) {
        race->settle(errorOf(e));
    }
}

QCoro::Task<> runTimeout(Clock* clock, std::shared_ptr<Race> race) {
    co_await delay(*clock, std::chrono::seconds(2));
    race->settle("TimeoutException after 0:00:02.000000: Future not completed");
}

}  // namespace

MessageSyncManager& MessageSyncManager::instance() {
    return lazyInstance<MessageSyncManager>([] { return create(Dependencies{}); });
}

void MessageSyncManager::setInstanceForTesting(std::unique_ptr<MessageSyncManager> manager) {
    instanceSlot<MessageSyncManager>() = std::move(manager);
}

std::unique_ptr<MessageSyncManager> MessageSyncManager::create(Dependencies dependencies) {
    return std::unique_ptr<MessageSyncManager>(new MessageSyncManager(std::move(dependencies)));
}

void MessageSyncManager::setRepositoryFactory(
    std::function<std::shared_ptr<MessageSyncRepository>()> factory) {
    installedFactory() = std::move(factory);
}

MessageSyncManager::MessageSyncManager(Dependencies dependencies)
    : _deps(std::move(dependencies)) {}

MessageSyncManager::~MessageSyncManager() {
    _life->exists = false;
}

Clock& MessageSyncManager::clock() const {
    return _deps.clock ? *_deps.clock : QtClock::instance();
}

bool MessageSyncManager::ensureRepository() {
    if (_repository)
        return true;
    auto& factory = _deps.repositoryFactory ? _deps.repositoryFactory : installedFactory();
    if (factory)
        _repository = factory();
    return _repository != nullptr;
}

std::optional<std::string> MessageSyncManager::conversationIdFromChannelMessageEvent(
    const graphql::PublishChannelMessageResult& event) {
    if (!event.channelMessage)
        return std::nullopt;
    if (event.channelMessage->channel && !event.channelMessage->channel->empty())
        return event.channelMessage->channel;
    if (event.channelMessage->threadChannelMessageId &&
        !event.channelMessage->threadChannelMessageId->empty())
        return event.channelMessage->threadChannelMessageId;
    return std::nullopt;
}

void MessageSyncManager::listenToMessages() {
    _messageSubscription.cancel();
    auto* stream =
        _deps.messageStream ? _deps.messageStream : &SubscriptionManager::instance().messageStream;
    LifeToken alive(_life);
    _messageSubscription =
        stream->listen([this, alive](const graphql::PublishChannelMessageResult& event) {
            // Stored once the sync has ended: a write now would be dropped by the rewrite.
            if (alive.alive() && !_eagerSyncDone)
                _queuedMessages.push_back(event);
        });
}

QCoro::Task<> MessageSyncManager::performEagerSync() {
    if (_eagerSyncRunning)
        co_return;
    _eagerSyncRunning = true;
    _eagerSyncDone = false;
    LifeToken alive(_life);
    listenToMessages();
    const MonotonicTime started = clock().monotonic();
    auto elapsedMs = [this, started] {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock().monotonic() - started)
                .count());
    };
    std::string failure;
    try {
        if (!ensureRepository())
            throw std::runtime_error("no message repository");
        auto syncing = _repository->syncAllThreads();
        co_await std::move(syncing);
        if (!alive.alive())
            co_return;
        Log::p("[MessageSyncManager] Thread sync complete in " + elapsedMs() + "ms");
        const size_t count = _queuedMessages.size();
        auto flushing = flushQueuedMessages();
        co_await std::move(flushing);
        if (!alive.alive())
            co_return;
        _eagerSyncDone = true;
        _eagerSyncRunning = false;
        _messageSubscription.cancel();
        Log::p("[MessageSyncManager] Eager sync complete. Queued " + std::to_string(count) +
               " messages processed.");
        _queuedMessages.clear();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty() || !alive.alive())
        co_return;
    // A failed sync may still have rewritten some threads: what was pushed meanwhile is stored
    // all the same, once.
    _eagerSyncDone = true;
    _eagerSyncRunning = false;
    _messageSubscription.cancel();
    Log::p("[MessageSyncManager] Eager sync failed after " + elapsedMs() + "ms: " + failure);
    auto flushing = flushQueuedMessages();
    co_await std::move(flushing);
    if (alive.alive())
        _queuedMessages.clear();
}

QCoro::Task<> MessageSyncManager::flushQueuedMessages() {
    const std::vector<graphql::PublishChannelMessageResult> queued = _queuedMessages;
    LifeToken alive(_life);
    for (const auto& event : queued) {
        auto persisting = persistIncomingMessage(event);
        co_await std::move(persisting);
        if (!alive.alive())
            co_return;
    }
}

QCoro::Task<> MessageSyncManager::persistIncomingMessage(
    graphql::PublishChannelMessageResult event) {
    try {
        const auto conversationId = conversationIdFromChannelMessageEvent(event);
        if (!conversationId || !ensureRepository())
            co_return;
        auto repository = _repository;  // the manager may go while this waits
        auto saving = repository->saveMessageLocally(event, *conversationId);
        co_await std::move(saving);
        if (repository->hasLocalThread(*conversationId))
            co_return;
        const std::string sender =
            event.message && event.message->msgFrom ? *event.message->msgFrom : "";
        if (sender.empty())
            co_return;
        bool lookupFailed = false;
        try {
            auto finding = repository->findThreadByNumber(sender);
            co_await std::move(finding);
        } catch (const std::exception&) {
            lookupFailed = true;
        }
        if (lookupFailed) {
            MessageSyncRepository::PlaceholderThread thread;
            thread.id = *conversationId;
            thread.name = sender;
            thread.unreadCount = 1;
            thread.updatedAt = event.message && event.message->createdOn
                                   ? *event.message->createdOn
                                   : event.createdAt.value_or("");
            thread.lastMessage = event.message && event.message->body ? *event.message->body : "";
            thread.phoneNumber = sender;
            auto placing = repository->saveThreadLocally(thread);
            co_await std::move(placing);
        }
    } catch (const std::exception& e) {
        Log::d(std::string("[MessageSyncManager] Error persisting incoming message: ") + e.what());
    }
}

QCoro::Task<> MessageSyncManager::prefetchConversationForOpen(
    std::string threadId, std::optional<std::string> messageId) {
    if (threadId.empty() || !ensureRepository())
        co_return;
    const std::string wanted = messageId ? ascii::trim(*messageId) : "";
    if (!wanted.empty() && _repository->hasLocalMessage(threadId, wanted))
        co_return;
    const MonotonicTime started = clock().monotonic();
    auto race = std::make_shared<Race>();
    runDetached(runFetch(_repository, threadId, race));
    runDetached(runTimeout(&clock(), race));
    LifeToken alive(_life);
    Race::Awaiter waiting{race};
    co_await waiting;
    if (!alive.alive())
        co_return;
    const std::string ms = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock().monotonic() - started)
            .count());
    if (race->value().empty())
        Log::d("[MessageSyncManager] prefetched conversation threadId=" + threadId + " in " + ms +
               "ms");
    else
        Log::d("[MessageSyncManager] prefetch conversation threadId=" + threadId + " after " + ms +
               "ms: " + race->value());
}

void MessageSyncManager::clearUnreadForOpenedConversation(
    const std::string& threadId, const std::optional<std::string>& messageId) {
    if (threadId.empty())
        return;
    noteUnreadCleared(threadId);
    if (!ensureRepository())
        return;
    auto repository = _repository;
    auto clearing = [](std::shared_ptr<MessageSyncRepository> r, std::string id) -> QCoro::Task<> {
        try {
            auto updating = r->updateUnreadCount(id, 0);
            co_await std::move(updating);
        } catch (const std::exception& e) {
            Log::d(std::string("[MessageSyncManager] updateUnreadCount failed: ") + e.what());
        }
    };
    runDetached(clearing(repository, threadId));
    const std::string id = messageId ? ascii::trim(*messageId) : "";
    if (id.empty())
        return;
    auto reading = [](std::shared_ptr<MessageSyncRepository> r, std::string thread,
                      std::string message) -> QCoro::Task<> {
        try {
            auto updating = r->updateReadStatus(thread, {message}, true);
            co_await std::move(updating);
        } catch (const std::exception& e) {
            Log::d(std::string("[MessageSyncManager] updateReadStatus failed: ") + e.what());
        }
    };
    runDetached(reading(repository, threadId, id));
}

void MessageSyncManager::noteUnreadCleared(const std::string& threadId) {
    if (threadId.empty())
        return;
    _unreadClearedAt[threadId] = clock().now();
}

void MessageSyncManager::noteUnreadRestored(const std::string& threadId) {
    _unreadClearedAt.erase(threadId);
}

std::optional<WallTime> MessageSyncManager::unreadClearedAt(const std::string& threadId) const {
    auto found = _unreadClearedAt.find(threadId);
    if (found == _unreadClearedAt.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> MessageSyncManager::activeThreadId() const {
    return _deps.openConversation ? _deps.openConversation() : openConversationId();
}

void MessageSyncManager::reset() {
    _eagerSyncDone = false;
    _eagerSyncRunning = false;
    _queuedMessages.clear();
    _unreadClearedAt.clear();
    _messageSubscription.cancel();
}

}  // namespace vennari
