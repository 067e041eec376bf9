#include "app/managers/subscription_manager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <coroutine>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/notification_sounds.h"
#include "app/managers/token_manager.h"
#include "app/resources/sound.h"
#include "app/services/client.h"
#include "app/services/domain/service_errors.h"
#include "app/services/stream_listener.h"
#include "app/utils/ascii_text.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {

using graphql::Json;

namespace {

constexpr const char* kPrefix = "SubscriptionManager: ";
constexpr auto kStable = std::chrono::seconds(45);
constexpr auto kStashLimit = std::chrono::seconds(300);
constexpr Microseconds kBackoff[] = {std::chrono::milliseconds(800), std::chrono::seconds(2),
                                     std::chrono::seconds(5), std::chrono::seconds(15),
                                     std::chrono::seconds(30)};

void log(const std::string& text) {
    Log::d(kPrefix + text);
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

std::string orNull(const std::optional<std::string>& value) {
    return value ? *value : "null";
}

template <class T>
std::string orNull(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

std::string mapText(const Json& json) {
    return json.dump();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Resumes the awaiting coroutine on a later turn of the event loop.
struct LaterTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// The product's feeds: the subscription services.
class ServiceFeeds final : public SubscriptionFeedSource {
public:
    QCoro::Task<FeedStream<graphql::PublishVoicemailResult>> voicemail() override {
        return _voicemail.subscribeToVoicemails();
    }
    QCoro::Task<FeedStream<graphql::PublishChannelMessageResult>> message() override {
        return _messages.subscribeToChannelMessageSubscription();
    }
    QCoro::Task<FeedStream<graphql::MutationDeleteThreadResult>> threadDeleted() override {
        return _messages.subscribeToThreadDeleted();
    }
    QCoro::Task<FeedStream<graphql::MutationDeleteChannelMessagesResult>> messagesDeleted()
        override {
        return _messages.subscribeToMessagesDeleted();
    }
    QCoro::Task<FeedStream<graphql::LiveCallResult>> liveCall() override {
        return _liveFeed.subscribeToLiveCallSubscription();
    }
    QCoro::Task<FeedStream<graphql::PublishPresenceResult>> presence() override {
        return _users.subscribeToPresence();
    }
    QCoro::Task<FeedStream<graphql::MutationUserResult>> ddiUpdate() override {
        return _users.subscribeToDDIUpdate();
    }
    QCoro::Task<FeedStream<graphql::CallParticipantResult>> callParticipantCreated() override {
        return _participants.subscribeToCallParticipantCreated();
    }
    QCoro::Task<FeedStream<graphql::CallAiInsightInitiatedResult>> callAiInsightInitiated()
        override {
        return _insights.subscribeToCallAiInsightInitiated();
    }
    QCoro::Task<FeedStream<graphql::MutationSaveCallAiInsightsResult>> callAiInsightExecuted()
        override {
        return _insights.subscribeToCallAiInsightExecuted();
    }
    QCoro::Task<FeedStream<graphql::CallSummaryAiInsightsResult>> callAiInsightSummary() override {
        return _insights.subscribeToCallAiInsightSummary();
    }
    QCoro::Task<FeedStream<graphql::CallTranscription>> callTranscriptionCreated() override {
        return _insights.subscribeToCallTranscriptionCreated();
    }
    QCoro::Task<std::optional<std::string>> userId() override { return ServiceClient::userId(); }

private:
    UserService _users;
    VoicemailService _voicemail;
    MessageService _messages;
    LiveFeedService _liveFeed;
    CallAiInsightsService _insights;
    CallParticipantService _participants;
};

// The cancel labels, in table order.
constexpr const char* kCancelLabels[SubscriptionManager::kFeedCount] = {
    "voicemail",
    "message",
    "threadDeleted",
    "messagesDeleted",
    "liveCall",
    "presence",
    "ddiUpdate",
    "callParticipantCreated",
    "callPlanStarted",
    "callPlanExecuted",
    "callPlanExecutedWithSummary",
    "callTranscriptionCreated"};

}  // namespace

// One step's place in the configure chain: done once the step has run, whatever its outcome.
struct ChainLink {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void complete() {
        if (done)
            return;
        done = true;
        for (auto handle : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    struct Awaiter {
        std::shared_ptr<ChainLink> link;
        bool await_ready() const noexcept { return link->done; }
        void await_suspend(std::coroutine_handle<> handle) { link->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
};

// One open feed: its stream's listener, which it pauses or cancels.
class FeedBinding {
public:
    virtual ~FeedBinding() = default;
    virtual void pause() = 0;
    virtual bool paused() const = 0;
    virtual void cancel() = 0;
};

namespace {

template <class T>
class TypedBinding final : public FeedBinding {
public:
    explicit TypedBinding(std::unique_ptr<StreamListener<graphql::SubscriptionEvent<T>>> listener)
        : _listener(std::move(listener)) {}
    void pause() override { _listener->pause(); }
    bool paused() const override { return _listener->isPaused(); }
    void cancel() override { _listener->cancel(); }

private:
    std::unique_ptr<StreamListener<graphql::SubscriptionEvent<T>>> _listener;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Instance

SubscriptionManager& SubscriptionManager::instance() {
    auto& slot = instanceSlot<SubscriptionManager>();
    if (!slot) {
        // The process's manager sounds its notifications; one built by hand stays silent.
        Dependencies dependencies;
        auto sounds = std::make_shared<NotificationSounds>();
        dependencies.playSound = [sounds](const MediaItem& sound, const std::string&) {
            sounds->play(sound);
        };
        slot = create(std::move(dependencies));
    }
    return *slot;
}

void SubscriptionManager::setInstanceForTesting(std::unique_ptr<SubscriptionManager> manager) {
    instanceSlot<SubscriptionManager>() = std::move(manager);
}

std::unique_ptr<SubscriptionManager> SubscriptionManager::create(Dependencies dependencies) {
    return std::unique_ptr<SubscriptionManager>(new SubscriptionManager(std::move(dependencies)));
}

SubscriptionManager::SubscriptionManager() : SubscriptionManager(Dependencies{}) {}

SubscriptionManager::SubscriptionManager(Dependencies dependencies)
    : _deps(std::move(dependencies)) {
    _configureTail = std::make_shared<ChainLink>();
    _configureTail->done = true;
}

SubscriptionManager::~SubscriptionManager() {
    _life->exists = false;
    for (auto& slot : _slots)
        if (slot)
            slot->cancel();
    cancelReconnectTimer();
    cancelStabilityTimer();
    resetListeners();
}

Clock& SubscriptionManager::clock() const {
    return _deps.clock ? *_deps.clock : QtClock::instance();
}

bool SubscriptionManager::loggedIn() const {
    return _deps.isLoggedIn ? _deps.isLoggedIn() : ServiceClient::isLoggedIn;
}

bool SubscriptionManager::hasInternet() const {
    return _deps.hasInternet ? _deps.hasInternet() : ConnectionManager::instance().hasInternet();
}

std::string SubscriptionManager::activeSockets() const {
    return _deps.activeSockets ? _deps.activeSockets() : ServiceClient::activeAppSyncOperations();
}

std::string SubscriptionManager::hash() const {
    char text[32];
    std::snprintf(text, sizeof text, "%x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) >> 4));
    return text;
}

Microseconds SubscriptionManager::sinceSteady(MonotonicTime at) const {
    return std::chrono::duration_cast<Microseconds>(clock().monotonic() - at);
}

int SubscriptionManager::openFeeds() const {
    int n = 0;
    for (const auto& slot : _slots)
        n += slot ? 1 : 0;
    return n;
}

int SubscriptionManager::pausedFeeds() const {
    int n = 0;
    for (const auto& slot : _slots)
        n += slot && slot->paused() ? 1 : 0;
    return n;
}

void SubscriptionManager::setActiveConversation(const std::string& conversationId,
                                                const void* owner) {
    if (conversationId.empty())
        return;
    _activeConversationId = conversationId;
    _activeConversationOwner = owner;
}

void SubscriptionManager::clearActiveConversation(const void* owner) {
    if (owner != _activeConversationOwner || !_activeConversationId)
        return;
    _activeConversationId.reset();
    _activeConversationOwner = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The configure chain

QCoro::Task<void> SubscriptionManager::runExclusive(
    std::string label, std::function<QCoro::Task<void>(int gen)> action) {
    auto previous = _configureTail;
    auto mine = std::make_shared<ChainLink>();
    _configureTail = mine;
    struct Completer {
        std::shared_ptr<ChainLink> link;
        ~Completer() { link->complete(); }
    } completer{mine};
    LifeToken alive(_life);
    // Awaiters are named: g++ 12 may destroy a co_await temporary twice.
    LaterTurn later;
    co_await later;
    ChainLink::Awaiter waiting{previous};
    co_await waiting;
    if (!alive.alive())
        co_return;
    const int gen = ++_configureGeneration;
    log("⏯ configure START [" + label + "] gen=" + std::to_string(gen) + " instance=" + hash());
    try {
        auto running = action(gen);
        co_await std::move(running);
        if (!alive.alive())
            co_return;
        log("✅ configure DONE  [" + label + "] gen=" + std::to_string(gen));
    } catch (const std::exception& e) {
        if (alive.alive())
            log("❌ configure ERROR [" + label + "] gen=" + std::to_string(gen) + ": " + e.what());
    }
}

void SubscriptionManager::closeForExit() {
    if (_life->closed)
        return;
    _life->closed = true;
    ++_socketEpoch;
    for (auto& slot : _slots)
        if (auto feed = std::move(slot))
            feed->cancel();
    _transcriptionEventsLive = false;
    _subscriptionsActive = false;
    cancelReconnectTimer();
    cancelStabilityTimer();
    resetListeners();
    log("closed for exit: every feed cancelled");
}

void SubscriptionManager::closeInstanceForExit() {
    if (auto& slot = instanceSlot<SubscriptionManager>())
        slot->closeForExit();
}

QCoro::Task<void> SubscriptionManager::initializeSubscriptions() {
    if (_life->closed)
        co_return;
    log("initializeSubscriptions requested, instance=" + hash());
    _subscriptionsActive = true;
    registerOneTimeListeners();
    auto step =
        runExclusive("initialize", [this](int gen) { return resubscribeAll(gen, "initialize"); });
    co_await std::move(step);
}

QCoro::Task<void> SubscriptionManager::resubscribeAll(int gen, std::string label) {
    LifeToken alive(_life);
    const std::string head = "[" + label + "] gen=" + std::to_string(gen);
    auto cancelling = cancelAllSubscription();
    co_await std::move(cancelling);
    if (!alive.alive())
        co_return;
    if (!loggedIn()) {
        log(head + " not logged in — left all subscriptions cancelled");
        co_return;
    }
    const bool usable = _deps.accessTokenUsable ? _deps.accessTokenUsable()
                                                : TokenManager::instance().hasUsableAccessToken();
    if (!usable) {
        log(head + " access token missing or expired — refreshing before subscribe");
        bool refreshed = false;
        if (_deps.forceRefreshToken) {
            auto refreshing = _deps.forceRefreshToken();
            refreshed = co_await std::move(refreshing);
        } else {
            auto refreshing = TokenManager::instance().forceRefreshToken(false);
            refreshed = co_await std::move(refreshing);
        }
        if (!alive.alive())
            co_return;
        if (!loggedIn()) {
            log(head + " logged out during token refresh — left cancelled");
            co_return;
        }
        const bool nowUsable = _deps.accessTokenUsable
                                   ? _deps.accessTokenUsable()
                                   : TokenManager::instance().hasUsableAccessToken();
        if (!refreshed || !nowUsable) {
            _reconnectAttempt = std::min(_reconnectAttempt + 1, 5);
            _waitingOnToken = true;
            log(head + " token still unusable — subscriptions stay cancelled, will retry");
            scheduleReconnect("token-not-ready");
            co_return;
        }
    }
    if (!hasInternet()) {
        log(head + " internet dropped before subscribe — left cancelled");
        co_return;
    }
    try {
        auto opening = openAllSubscriptions(gen, label);
        co_await std::move(opening);
    } catch (const std::exception& e) {
        if (!alive.alive())
            co_return;
        _reconnectAttempt = std::min(_reconnectAttempt + 1, 5);
        log(head + " subscribe threw — scheduling retry (attempt=" +
            std::to_string(_reconnectAttempt) + "): " + e.what());
        scheduleReconnect("configure-error");
        throw;
    }
}

QCoro::Task<void> SubscriptionManager::openAllSubscriptions(int gen, std::string label) {
    LifeToken alive(_life);
    if (!_deps.feeds)
        _deps.feeds = std::make_shared<ServiceFeeds>();
    using Source = SubscriptionFeedSource;
    // Each step awaited in turn; a failing opener throws and aborts the rest.
    auto s1 = openFeed<graphql::PublishVoicemailResult>(0, "voicemail", &Source::voicemail,
                                                        &SubscriptionManager::onVoicemail,
                                                        "Voicemail subscription error: ");
    co_await std::move(s1);
    if (!alive.alive())
        co_return;
    auto s2 = openFeed<graphql::PublishChannelMessageResult>(
        1, "message", &Source::message, &SubscriptionManager::handleIncomingMessage,
        " Message subscription error: ");
    co_await std::move(s2);
    if (!alive.alive())
        co_return;
    Log::d("SubscriptionManager:Opening threadDeleted subscription");
    auto s3 = openFeed<graphql::MutationDeleteThreadResult>(
        2, "threadDeleted", &Source::threadDeleted, &SubscriptionManager::onThreadDeleted,
        "threadDeleted subscription error: ");
    co_await std::move(s3);
    if (!alive.alive())
        co_return;
    Log::d("SubscriptionManager:Opening messagesDeleted subscription");
    auto s4 = openFeed<graphql::MutationDeleteChannelMessagesResult>(
        3, "messagesDeleted", &Source::messagesDeleted, &SubscriptionManager::onMessagesDeleted,
        "messagesDeleted subscription error: ");
    co_await std::move(s4);
    if (!alive.alive())
        co_return;
    {
        auto reading = _deps.feeds->userId();
        _liveCallUserId = co_await std::move(reading);
        if (!alive.alive())
            co_return;
    }
    auto s5 = openFeed<graphql::LiveCallResult>(4, "liveCall", &Source::liveCall,
                                                &SubscriptionManager::onLiveCall,
                                                "Live feed subscription error: ");
    co_await std::move(s5);
    if (!alive.alive())
        co_return;
    auto s6 = openFeed<graphql::PublishPresenceResult>(5, "presence", &Source::presence,
                                                       &SubscriptionManager::onPresence,
                                                       "Presence subscription error: ");
    co_await std::move(s6);
    if (!alive.alive())
        co_return;
    auto s7 = openFeed<graphql::MutationUserResult>(6, "ddiUpdate", &Source::ddiUpdate,
                                                    &SubscriptionManager::onDdiUpdate,
                                                    "DDI Update subscription error: ");
    co_await std::move(s7);
    if (!alive.alive())
        co_return;
    auto s8 = openFeed<graphql::CallParticipantResult>(
        7, "callParticipantCreated", &Source::callParticipantCreated,
        &SubscriptionManager::onCallParticipant,
        "CallParticipantCreated Update subscription error: ");
    co_await std::move(s8);
    if (!alive.alive())
        co_return;
    auto s9 = openFeed<graphql::CallAiInsightInitiatedResult>(
        8, "callAiInsightInitiated", &Source::callAiInsightInitiated,
        &SubscriptionManager::onCallAiInsightInitiated,
        "callAiInsightInitiated subscription error: ");
    co_await std::move(s9);
    if (!alive.alive())
        co_return;
    auto s10 = openFeed<graphql::MutationSaveCallAiInsightsResult>(
        9, "callAiInsightExecuted", &Source::callAiInsightExecuted,
        &SubscriptionManager::onCallAiInsightExecuted,
        "callAiInsightExecuted subscription error: ");
    co_await std::move(s10);
    if (!alive.alive())
        co_return;
    auto s11 = openFeed<graphql::CallSummaryAiInsightsResult>(
        10, "callAiInsightSummary", &Source::callAiInsightSummary,
        &SubscriptionManager::onCallAiInsightSummary, "callAiInsightSummary subscription error: ");
    co_await std::move(s11);
    if (!alive.alive())
        co_return;
    auto s12 = openTranscriptionFeed();
    co_await std::move(s12);
    if (!alive.alive())
        co_return;
    markSocketsOpened();
    log("[" + label + "] gen=" + std::to_string(gen) + " → 12 subscriptions live, instance=" +
        hash() + " → AppSync active sockets=" + activeSockets());
    if (std::exchange(_feedsWereLive, true)) {
        log("[" + label + "] feeds reopened → asking their lists to fetch what was missed");
        feedsReopenedStream.add(label);
    }
}

template <class T, class Handler>
QCoro::Task<void> SubscriptionManager::openFeed(
    int slot, std::string bindName,
    QCoro::Task<FeedStream<T>> (SubscriptionFeedSource::*subscribe)(), Handler handler,
    std::string errorLine) {
    LifeToken alive(_life);
    if (auto old = std::move(_slots[slot]))
        old->cancel();
    auto subscribing = ((*_deps.feeds).*subscribe)();
    FeedStream<T> stream = co_await std::move(subscribing);
    if (!alive.alive())
        co_return;
    if (auto old = std::move(_slots[slot]))
        old->cancel();
    _slots[slot] = bindSubscription<T>(
        bindName, std::move(stream),
        [this, handler](const std::optional<T>& event) { (this->*handler)(event); },
        [errorLine](const std::string& error) { log(errorLine + error); }, {});
}

QCoro::Task<void> SubscriptionManager::openTranscriptionFeed() {
    LifeToken alive(_life);
    constexpr int slot = 11;
    if (auto old = std::move(_slots[slot]))
        old->cancel();
    try {
        auto subscribing = _deps.feeds->callTranscriptionCreated();
        auto stream = co_await std::move(subscribing);
        if (!alive.alive())
            co_return;
        _slots[slot] = bindSubscription<graphql::CallTranscription>(
            "callTranscriptionCreated", std::move(stream),
            [this](const std::optional<graphql::CallTranscription>& event) {
                onCallTranscriptionCreated(event);
            },
            [this](const std::string& error) {
                _transcriptionEventsLive = false;
                log("callTranscriptionCreated subscription error — post-call chains fall back to "
                    "transcription polling: " +
                    error);
            },
            [this] { _transcriptionEventsLive = false; });
        _transcriptionEventsLive = true;
    } catch (const std::exception& e) {
        if (!alive.alive())
            co_return;
        _transcriptionEventsLive = false;
        log(std::string("callTranscriptionCreated subscribe FAILED — post-call chains fall back "
                        "to transcription polling: ") +
            e.what());
    }
}

template <class T, class Handler>
std::unique_ptr<FeedBinding> SubscriptionManager::bindSubscription(
    const std::string& name, FeedStream<T> stream, Handler onEvent,
    std::function<void(const std::string&)> onError, std::function<void()> onDone) {
    const uint64_t epochAtBind = _socketEpoch;
    const uint64_t token = ++_bindSequence;
    _latestBindToken[name] = token;
    LifeToken alive(_life);
    auto onData = [this, alive, name, epochAtBind, token, onEvent,
                   onError](graphql::SubscriptionEvent<T>& event) {
        if (!alive.alive())
            return;
        if (!event.error) {
            onEvent(event.value);
            return;
        }
        if (_socketEpoch != epochAtBind)
            return;
        const std::string error = errorText(event.error);
        onError(error);
        if (_latestBindToken[name] != token)
            return;
        if (isTerminalSubscriptionError(error))
            onSubscriptionLost(epochAtBind, name);
        else
            log("[" + name + "] non-terminal error — socket kept, not reconnecting");
    };
    auto done = [this, alive, name, epochAtBind, token, onDone] {
        if (!alive.alive() || _socketEpoch != epochAtBind)
            return;
        log(name + " subscription closed");
        if (onDone)
            onDone();
        if (_latestBindToken[name] == token)
            onSubscriptionLost(epochAtBind, name);
        else
            log("[" + name + "] closed by a newer subscribe — not reconnecting");
    };
    return std::make_unique<TypedBinding<T>>(
        StreamListener<graphql::SubscriptionEvent<T>>::listen(std::move(stream), onData, done));
}

bool SubscriptionManager::isTerminalSubscriptionError(const std::string& error) {
    if (lower(error).find("unauthorized") != std::string::npos)
        return true;
    for (const char* word :
         {"connection_error", "Failed to connect", "SocketException", "WebSocketException",
          "HandshakeException", "TimeoutException", "HttpException"})
        if (error.find(word) != std::string::npos)
            return true;
    return false;
}

void SubscriptionManager::markSocketsOpened() {
    _waitingOnToken = false;
    _socketsOpenedAt = clock().monotonic();
    cancelStabilityTimer();
    LifeToken alive(_life);
    _stabilityTimer = clock().startTimer(kStable, [this, alive] {
        if (!alive.alive())
            return;
        _stabilityTimer.reset();
        if (_reconnectAttempt != 0)
            log("sockets stable 45s — reconnect backoff reset");
        _reconnectAttempt = 0;
    });
}

void SubscriptionManager::onSubscriptionLost(uint64_t epoch, const std::string& name) {
    if (epoch != _socketEpoch || !_subscriptionsActive || !loggedIn())
        return;
    cancelStabilityTimer();
    if (_lossCountedEpoch != epoch) {
        _lossCountedEpoch = epoch;
        if (!_socketsOpenedAt || sinceSteady(*_socketsOpenedAt) < kStable)
            _reconnectAttempt = std::min(_reconnectAttempt + 1, 5);
        else
            _reconnectAttempt = 0;
    }
    log("[" + name +
        "] ended — scheduling reconnect (attempt=" + std::to_string(_reconnectAttempt) + ")");
    scheduleReconnect("socket-ended:" + name);
}

void SubscriptionManager::scheduleReconnect(const std::string& reason) {
    if (!_subscriptionsActive || !loggedIn()) {
        log("reconnect requested [" + reason + "] — ignored (subscriptions not active)");
        return;
    }
    if (reason == "desktop-active" || reason == "desktop-unlock" || reason == "token-refreshed" ||
        reason == "connectivity")
        _reconnectAttempt = 0;
    const Microseconds delay = kBackoff[std::clamp(_reconnectAttempt, 0, 4)];
    log("reconnect requested [" + reason + "] — in " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
        "ms (attempt=" + std::to_string(_reconnectAttempt) + ")");
    cancelReconnectTimer();
    LifeToken alive(_life);
    _reconnectTimer = clock().startTimer(delay, [this, alive, reason] {
        if (!alive.alive())
            return;
        _reconnectTimer.reset();
        auto reconnecting = reconnectSubscriptions(reason);
        (void)reconnecting;
    });
}

QCoro::Task<void> SubscriptionManager::reconnectSubscriptions(std::string reason) {
    if (!hasInternet()) {
        log("reconnect [" + reason + "] skipped — no internet");
        co_return;
    }
    const std::string label = "reconnect:" + reason;
    auto step = runExclusive(label, [this, label](int gen) { return resubscribeAll(gen, label); });
    co_await std::move(step);
}

QCoro::Task<void> SubscriptionManager::cancelAllSubscription() {
    ++_socketEpoch;
    for (int i = 0; i < kFeedCount; ++i) {
        // Cancelling is immediate: the link stops the socket on its own, bounded, in the
        // background, and disposeSubscriptions closes whatever is left.
        if (auto slot = std::move(_slots[i]))
            slot->cancel();
        (void)kCancelLabels[i];
    }
    _transcriptionEventsLive = false;
    _playedNotificationIds.clear();
    _forwardedVoicemailIds.clear();
    _fannedOutCallPlanKeys.clear();
    _transcriptionRankByCall.clear();
    _forwardedMessageIds.clear();
    _stashedExecuted.reset();
    _stashedExecutedAt.reset();
    _pendingSummary.reset();
    _pendingSummaryAt.reset();
    log("cancelAllSubscription → all upstream subscriptions cancelled -> AppSync active sockets=" +
        activeSockets());
    co_return;
}

void SubscriptionManager::pauseSubscriptions(const std::string& reason) {
    for (auto& slot : _slots)
        if (slot)
            slot->pause();
    log("subscriptions paused (" + reason + ")");
}

QCoro::Task<void> SubscriptionManager::suspendStep(int) {
    LifeToken alive(_life);
    auto cancelling = cancelAllSubscription();
    co_await std::move(cancelling);
    if (!alive.alive())
        co_return;
    if (_deps.disposeSockets) {
        auto disposing = _deps.disposeSockets();
        co_await std::move(disposing);
    } else {
        auto disposing = ServiceClient::disposeSubscriptions();
        co_await std::move(disposing);
    }
}

QCoro::Task<void> SubscriptionManager::suspendSubscriptions(std::string reason) {
    log("suspend requested [" + reason + "] — cancelling all subscriptions + sockets");
    cancelReconnectTimer();
    auto step = runExclusive("suspend:" + reason, [this](int gen) { return suspendStep(gen); });
    co_await std::move(step);
}

void SubscriptionManager::maybeSuspendWhileLocked(const std::string& reason) {
    if (hasInternet()) {
        cancelReconnectTimer();
        return;
    }
    log("[" + reason + "] locked/asleep with no internet — suspending subscriptions");
    auto suspending = suspendSubscriptions(reason);
    (void)suspending;
}

void SubscriptionManager::onAccessTokenRefreshed() {
    if (!_subscriptionsActive || !loggedIn())
        return;
    if (_waitingOnToken) {
        log("access token refreshed — scheduling reconnect");
        scheduleReconnect("token-refreshed");
    } else {
        log("access token refreshed — subscriptions not waiting on a token, no reconnect");
    }
}

QCoro::Task<void> SubscriptionManager::dispose() {
    log("dispose() requested (logout/teardown), instance=" + hash());
    _subscriptionsActive = false;
    _feedsWereLive = false;
    _waitingOnToken = false;
    cancelReconnectTimer();
    cancelStabilityTimer();
    LifeToken alive(_life);
    auto step = runExclusive("dispose", [this](int gen) { return suspendStep(gen); });
    co_await std::move(step);
    if (!alive.alive())
        co_return;
    resetListeners();
}

void SubscriptionManager::cancelReconnectTimer() {
    if (auto timer = std::exchange(_reconnectTimer, std::nullopt))
        clock().cancelTimer(*timer);
}

void SubscriptionManager::cancelStabilityTimer() {
    if (auto timer = std::exchange(_stabilityTimer, std::nullopt))
        clock().cancelTimer(*timer);
}

// ---------------------------------------------------------------------------------------------
// Listeners

void SubscriptionManager::registerOneTimeListeners() {
    if (_oneTimeListenersRegistered) {
        log("one-time listeners already registered — skipping (no pile-on)");
        return;
    }
    _oneTimeListenersRegistered = true;
    log("registering one-time connectivity + lifecycle listeners");
    initializeConnectionListener();
    initializeDesktopLifecycleTracking();
    desktopAppScreenState();
}

void SubscriptionManager::initializeConnectionListener() {
    _connectivitySubscription.cancel();
    _lastConnectivity.reset();
    BroadcastStream<bool>* stream = _deps.connectionStream
                                        ? _deps.connectionStream
                                        : &ConnectionManager::instance().connectionStream();
    LifeToken alive(_life);
    _connectivitySubscription = stream->listen([this, alive](const bool& online) {
        if (!alive.alive() || _lastConnectivity == online)
            return;
        _lastConnectivity = online;
        log(std::string("connectivity changed → hasInternet=") + flag(online));
        handleConnectionStatus(online);
    });
}

void SubscriptionManager::handleConnectionStatus(bool online) {
    if (online) {
        scheduleReconnect("connectivity");
    } else if (_wasAsleep) {
        log("offline while locked/asleep — suspending instead of pausing");
        auto suspending = suspendSubscriptions("offline-while-locked");
        (void)suspending;
    } else {
        pauseSubscriptions();
    }
}

void SubscriptionManager::initializeDesktopLifecycleTracking() {
    log("Initializing Desktop lifecycle tracking");
    DesktopLifecycleTracker* tracker =
        _deps.lifecycle
            ? _deps.lifecycle
            : static_cast<DesktopLifecycleTracker*>(&DesktopAppLifecycleTracker::instance());
    if (_lifecycleListener)
        tracker->removeEventListener(*_lifecycleListener);
    LifeToken alive(_life);
    _lifecycleListener = tracker->addEventListener([this, alive](DesktopLifecycleState state) {
        if (alive.alive())
            appLifecycleStateComparatorDesktop(state);
    });
}

void SubscriptionManager::appLifecycleStateComparatorDesktop(DesktopLifecycleState state) {
    log(std::string("DesktopLifecycleStates: ") + std::string(toString(state)));
    if (state == DesktopLifecycleState::sleep) {
        _wasAsleep = true;
        maybeSuspendWhileLocked("desktop-sleep");
    } else if (_wasAsleep) {
        log("App is Active and wasAsleep: reconnecting subscriptions");
        pauseSubscriptions("desktop-active");
        scheduleReconnect("desktop-active");
        _wasAsleep = false;
    }
}

void SubscriptionManager::desktopAppScreenState() {
    if (!_deps.screenState)
        return;  // no notifier on this platform: the lifecycle tracker reports locks
    if (_screenStateListener)
        _deps.screenState->removeListener(*_screenStateListener);
    LifeToken alive(_life);
    _screenStateListener =
        _deps.screenState->addListener([this, alive](ScreenStateNotifier::State state) {
            if (!alive.alive())
                return;
            static const char* names[] = {"unlocked", "locked", "sleep", "awake"};
            log(std::string("desktopScreenState: ") + names[int(state)]);
            switch (state) {
                case ScreenStateNotifier::State::unlocked:
                    pauseSubscriptions("desktop-unlock");
                    scheduleReconnect("desktop-unlock");
                    _wasAsleep = false;
                    break;
                case ScreenStateNotifier::State::locked:
                    _wasAsleep = true;
                    maybeSuspendWhileLocked("desktop-locked");
                    break;
                case ScreenStateNotifier::State::sleep:
                    _wasAsleep = true;
                    maybeSuspendWhileLocked("desktop-sleep");
                    break;
                case ScreenStateNotifier::State::awake:
                    break;
            }
        });
}

void SubscriptionManager::resetListeners() {
    if (_lifecycleListener) {
        DesktopLifecycleTracker* tracker =
            _deps.lifecycle
                ? _deps.lifecycle
                : static_cast<DesktopLifecycleTracker*>(&DesktopAppLifecycleTracker::instance());
        tracker->removeEventListener(*_lifecycleListener);
        _lifecycleListener.reset();
    }
    if (_screenStateListener && _deps.screenState) {
        _deps.screenState->removeListener(*_screenStateListener);
        _screenStateListener.reset();
    }
    _connectivitySubscription.cancel();
    const bool wasRegistered = _oneTimeListenersRegistered;
    _oneTimeListenersRegistered = false;
    if (wasRegistered && _life->exists)
        log("listeners reset (lifecycle + connectivity + screen-state removed)");
}

// ---------------------------------------------------------------------------------------------
// Feed handlers

void SubscriptionManager::onVoicemail(const std::optional<graphql::PublishVoicemailResult>& event) {
    if (!event || !loggedIn())
        return;
    Log::p(std::string(kPrefix) + "subscribeToVoicemails: " + mapText(event->toJson()));
    const std::string id = buildVoicemailNotificationId(*event);
    createPlayerAndPlay(id);
    if (!_forwardedVoicemailIds.insert(id).second) {
        log("Skipping duplicate voicemail event — already forwarded for notificationId: " + id);
        return;
    }
    voicemailStream.add(*event);
}

std::string SubscriptionManager::buildVoicemailNotificationId(
    const graphql::PublishVoicemailResult& event) const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock().now().time_since_epoch())
            .count();
    return orNull(event.userId) + "|" + orNull(event.toName) + "|" + orNull(event.duration) + "|" +
           std::to_string(ms / 10'000);
}

void SubscriptionManager::handleIncomingMessage(
    const std::optional<graphql::PublishChannelMessageResult>& event) {
    if (!event || !loggedIn())
        return;
    Log::p(std::string(kPrefix) + "channelMessageSubscription: " + mapText(event->toJson()));
    const std::string msgId = event->message && event->message->msgId ? *event->message->msgId : "";
    if (!msgId.empty() && !_forwardedMessageIds.insert(msgId).second) {
        log("Skipping duplicate message from [channelMessageSubscription] — already forwarded "
            "messageId: " +
            msgId);
        return;
    }
    log("Received new message [channelMessageSubscription]");
    const std::string direction =
        event->message && event->message->direction ? lower(*event->message->direction) : "";
    if (direction == "in") {
        std::string conversationId;
        if (event->channelMessage) {
            if (event->channelMessage->channel && !event->channelMessage->channel->empty())
                conversationId = *event->channelMessage->channel;
            else if (event->channelMessage->threadChannelMessageId)
                conversationId = *event->channelMessage->threadChannelMessageId;
        }
        if (isActiveConversation(conversationId)) {
            log("Skipping notification sound — user viewing channel " + conversationId);
        } else {
            log("Playing notification sound — conversationId=" + conversationId +
                " active=" + orNull(_activeConversationId) +
                " topLevelChannelMessageId=" + orNull(event->channelMessageId));
            const std::string body =
                event->message && event->message->body ? *event->message->body : "";
            std::optional<std::string> emoji = _deps.parseReaction
                                                   ? _deps.parseReaction(body)
                                                   : std::optional<std::string>(ascii::trim(body));
            const MediaItem* tapback = Sound::tapbackMediaForEmoji(emoji);
            if (tapback)
                playNotificationSound(*tapback, msgId, "tapback");
            else
                createPlayerAndPlay(msgId);
        }
    }
    messageStream.add(*event);
}

void SubscriptionManager::onThreadDeleted(
    const std::optional<graphql::MutationDeleteThreadResult>& event) {
    Log::p(std::string("SubscriptionManager:threadDeleted RAW event=") +
           (event ? "id=" + orNull(event->id) + " userId=" + orNull(event->userId) +
                        "  success=" + (event->success ? flag(*event->success) : "null")
                  : "null") +
           " isLoggedIn=" + flag(loggedIn()) + " closed=" + flag(threadDeletedStream.isClosed()));
    if (event && loggedIn())
        threadDeletedStream.add(*event);
}

void SubscriptionManager::onMessagesDeleted(
    const std::optional<graphql::MutationDeleteChannelMessagesResult>& event) {
    Log::p(std::string("SubscriptionManager:messagesDeleted RAW event=") +
           (event ? "channelId=" + orNull(event->channelId) + " userId=" + orNull(event->userId) +
                        "  success=" + (event->success ? flag(*event->success) : "null")
                  : "null") +
           " isLoggedIn=" + flag(loggedIn()) + " closed=" + flag(messagesDeletedStream.isClosed()));
    if (event && loggedIn())
        messagesDeletedStream.add(*event);
}

void SubscriptionManager::onLiveCall(const std::optional<graphql::LiveCallResult>& event) {
    if (!event || !loggedIn())
        return;
    Log::p(std::string(kPrefix) + "LiveCallSubscription: " + mapText(event->toJson()));
    liveCallStream.add(*event);
    const bool missed =
        event->callData && event->callData->isMissed && *event->callData->isMissed == 1;
    if (event->eventType == std::optional<std::string>("call_ended") && missed &&
        event->callType == std::optional<std::string>("Direct") && event->userId &&
        event->userId == _liveCallUserId) {
        const std::string callId =
            event->callData->callId ? *event->callData->callId : std::string();
        createPlayerAndPlay(callId);
    }
}

void SubscriptionManager::onPresence(const std::optional<graphql::PublishPresenceResult>& event) {
    if (!event || !loggedIn())
        return;
    Log::p(std::string(kPrefix) + "presence: " + mapText(event->toJson()));
    presenceStream.add(*event);
}

void SubscriptionManager::onDdiUpdate(const std::optional<graphql::MutationUserResult>& event) {
    if (!event || !loggedIn())
        return;
    ddiUpdateStream.add(*event);
    Log::d("SubscriptionManager:Received DDI update: " + mapText(event->toJson()));
}

void SubscriptionManager::onCallParticipant(
    const std::optional<graphql::CallParticipantResult>& event) {
    if (!event || !loggedIn())
        return;
    callParticipantStream.add(*event);
    Log::d("SubscriptionManager:Received CallParticipantCreated update: " +
           mapText(event->toJson()));
}

void SubscriptionManager::createPlayerAndPlay(const std::string& notificationId) {
    playNotificationSound(Sound::dingMedia(), notificationId, "ding");
}

void SubscriptionManager::playNotificationSound(const MediaItem& sound,
                                                const std::string& notificationId,
                                                const std::string& kind) {
    if (notificationId.empty())
        return;
    if (!_playedNotificationIds.insert(notificationId).second) {
        Log::d("SubscriptionManager:Skipping " + kind +
               " — already played for notificationId: " + notificationId);
        return;
    }
    Log::d("SubscriptionManager:Playing " + kind + " for notification ID: " + notificationId);
    try {
        if (_deps.playSound)
            _deps.playSound(sound, kind);
    } catch (const std::exception& e) {
        Log::d("SubscriptionManager:" + kind + " play error: " + e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Call-plan feeds

void SubscriptionManager::warnUnmappedTranscriptionStatus(
    const std::string& source, const std::optional<std::string>& rawStatus,
    const std::optional<CallPlanEvent>& event) {
    const std::string raw = rawStatus ? ascii::trim(*rawStatus) : "";
    if (raw.empty() || !event || event->kind != CallPlanEvent::Kind::started ||
        event->transcriptionStatus)
        return;
    log(source + " unmapped transcription status \"" + raw +
        "\" — frame keyed as \"-\"; add it to CallPlanTranscriptionStatus.parse or later "
        "transitions may be dropped as duplicates");
}

void SubscriptionManager::fanOutCallPlanEvent(const std::string& source,
                                              const std::optional<CallPlanEvent>& event) {
    if (!event)
        return;
    std::string key;
    switch (event->kind) {
        case CallPlanEvent::Kind::started:
            key = "callPlanStarted|" + event->cdrCallId + "|" +
                  (event->transcriptionStatus
                       ? call_plan_transcription_status::name(*event->transcriptionStatus)
                       : "-");
            break;
        case CallPlanEvent::Kind::executed:
            key = "callPlanExecuted|" + event->cdrCallId + (event->message ? "|error" : "");
            break;
        case CallPlanEvent::Kind::executedWithSummary:
            key = "callPlanExecutedWithSummary|" + event->cdrCallId +
                  (event->hasSummaryError() ? "|error" : "");
            break;
    }
    if (!_fannedOutCallPlanKeys.insert(key).second) {
        log(source + " duplicate dropped key=" + key);
        return;
    }
    if (event->kind == CallPlanEvent::Kind::started && event->transcriptionStatus) {
        const int rank = call_plan_transcription_status::rank(*event->transcriptionStatus);
        auto found = _transcriptionRankByCall.find(event->cdrCallId);
        const int last = found == _transcriptionRankByCall.end() ? -1 : found->second;
        if (rank < last) {
            log(source + " stale transcription frame dropped cdrCallId=" + event->cdrCallId +
                " status=" + call_plan_transcription_status::name(*event->transcriptionStatus) +
                " lastRank=" + std::to_string(last) + " (monotonic guard)");
            return;
        }
        _transcriptionRankByCall[event->cdrCallId] = rank;
    }
    log(source + " → fan-out " + event->kindName() + " cdrCallId=" + event->cdrCallId +
        " key=" + key);
    callPlanEvents.add(*event);
}

void SubscriptionManager::onCallAiInsightInitiated(
    const std::optional<graphql::CallAiInsightInitiatedResult>& event) {
    if (!event || !loggedIn())
        return;
    const Json payload = event->toJson();
    auto built = CallPlanEvent::fromInitiatedPayload(payload);
    log("callAiInsightInitiated RAW cdrCallId=" + orNull(event->user_call_data_id) + " contactId=" +
        orNull(event->contact_id) + " status=" + (event->status ? *event->status : "-") +
        " parsed=" + (built ? "CallPlanStarted" : "DROPPED(bad-frame)"));
    warnUnmappedTranscriptionStatus("callAiInsightInitiated", event->status, built);
    fanOutCallPlanEvent("callAiInsightInitiated", built);
}

void SubscriptionManager::onCallTranscriptionCreated(
    const std::optional<graphql::CallTranscription>& event) {
    if (!event || !loggedIn())
        return;
    auto built = CallPlanEvent::fromTranscriptionPayload(event->toJson());
    log("callTranscriptionCreated RAW cdrCallId=" + orNull(event->userCallDataId) +
        " status=" + (event->status ? *event->status : "-") +
        " parsed=" + (built ? "CallPlanStarted" : "DROPPED(bad-frame)"));
    warnUnmappedTranscriptionStatus("callTranscriptionCreated", event->status, built);
    fanOutCallPlanEvent("callTranscriptionCreated", built);
}

void SubscriptionManager::onCallAiInsightExecuted(
    const std::optional<graphql::MutationSaveCallAiInsightsResult>& event) {
    if (event && loggedIn()) {
        log("callAiInsightExecuted RAW user_call_data_id=" + orNull(event->user_call_data_id) +
            " userId=" + orNull(event->userId) + " customerId=" + orNull(event->customerId) +
            " templateId=" +
            (event->call_plan_template_id ? *event->call_plan_template_id : "<none>"));
        callAiInsightExecutedStream.add(*event);
    }
    if (!event || !loggedIn())
        return;
    const Json payload = event->toJson();
    auto built = CallPlanEvent::fromExecutedPayload(payload);
    const std::string message = event->Message ? ascii::trim(*event->Message) : "";
    log("callAiInsightExecuted RAW cdrCallId=" + orNull(event->user_call_data_id) + " contactId=" +
        orNull(event->contact_id) + " planResult=" + flag(event->plan_result.has_value()) +
        " templateId=" + (event->call_plan_template_id ? *event->call_plan_template_id : "<none>") +
        " message=" + (message.empty() ? "<none>" : message) +
        " parsed=" + (built ? "CallPlanExecuted" : "DROPPED(bad-frame)"));
    if (built) {
        _stashedExecuted = built;
        _stashedExecutedAt = clock().monotonic();
    }
    fanOutCallPlanEvent("callAiInsightExecuted", built);
    if (built)
        mergePendingCallPlanSummary(*built);
}

namespace {
std::string ageText(std::optional<Microseconds> age) {
    if (!age)
        return "-";
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*age).count()) + "s";
}
std::string quotedOrDash(const std::optional<std::string>& value) {
    const std::string t = value ? ascii::trim(*value) : "";
    return t.empty() ? "-" : "\"" + t + "\"";
}
}  // namespace

void SubscriptionManager::onCallAiInsightSummary(
    const std::optional<graphql::CallSummaryAiInsightsResult>& event) {
    if (!event || !loggedIn())
        return;
    const std::string payloadId =
        event->user_call_data_id ? ascii::trim(*event->user_call_data_id) : "";
    std::optional<CallPlanEvent> context = _stashedExecuted;
    std::optional<Microseconds> age;
    if (_stashedExecutedAt)
        age = sinceSteady(*_stashedExecutedAt);
    log("callAiInsightSummary RAW payloadCdrId=" + (payloadId.empty() ? "-" : payloadId) +
        " summary=" + flag(event->summary.has_value()) +
        " sentiment=" + flag(event->sentiment.has_value()) +
        " status=" + quotedOrDash(event->status) + " error=" + quotedOrDash(event->error) +
        " stashedExecutedCdrId=" + (context ? context->cdrCallId : "-") +
        " stashedAge=" + ageText(age));
    if (context && !payloadId.empty() && context->cdrCallId != payloadId) {
        log("callAiInsightSummary stashed executed context cdr-mismatch (context=" +
            context->cdrCallId + " payload=" + payloadId + ") — labeling from payload only");
        context.reset();
    }
    if (context && payloadId.empty() && (!age || *age > kStashLimit)) {
        log("callAiInsightSummary stashed executed context too old to trust for an id-less summary "
            "(age=" +
            ageText(age) + " max=300s) — treating as no context");
        context.reset();
    }
    if (context || !payloadId.empty()) {
        auto built = CallPlanEvent::fromSummaryPayload(event->toJson(), context);
        log("callAiInsightSummary cdrCallId=" + (built ? built->cdrCallId : "-") +
            " idSource=" + (payloadId.empty() ? "stashed-executed" : "payload") +
            " planResult=" + flag(context && context->planResult.has_value()) +
            " parsed=" + (built ? "CallPlanExecutedWithSummary" : "DROPPED(bad-frame)"));
        fanOutCallPlanEvent("callAiInsightSummary", built);
        if (built && context) {
            _stashedExecuted.reset();
            _stashedExecutedAt.reset();
        }
        return;
    }
    _pendingSummary = event;
    _pendingSummaryAt = clock().monotonic();
    log("callAiInsightSummary STASHED(pending) — awaiting executed context (no ids on frame)");
}

void SubscriptionManager::mergePendingCallPlanSummary(const CallPlanEvent& executed) {
    if (!_pendingSummary)
        return;
    std::optional<Microseconds> age;
    if (_pendingSummaryAt)
        age = sinceSteady(*_pendingSummaryAt);
    auto pending = std::exchange(_pendingSummary, std::nullopt);
    _pendingSummaryAt.reset();
    if (age && *age <= kStashLimit) {
        auto built = CallPlanEvent::fromSummaryPayload(pending->toJson(), executed);
        log("pending summary merged into executed context cdrCallId=" + executed.cdrCallId +
            " (summary arrived " + ageText(age).substr(0, ageText(age).size() - 1) +
            "s before executed) parsed=" +
            (built ? "CallPlanExecutedWithSummary" : "DROPPED(bad-frame)"));
        fanOutCallPlanEvent("callAiInsightSummary(stashed)", built);
        if (built) {
            _stashedExecuted.reset();
            _stashedExecutedAt.reset();
        }
        return;
    }
    log("pending summary discarded — too old to attach to executed cdrCallId=" +
        executed.cdrCallId + " (age=" + ageText(age) + " max=300s)");
}

}  // namespace vennari
