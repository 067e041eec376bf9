/*
 * Keeps a fixed set of live event feeds open and reopens them after a loss. Every open, reopen,
 * suspend or dispose goes through runExclusive, which queues it behind the step before it; opening
 * runs from resubscribeAll (cancel, login, token and network checks) to openAllSubscriptions,
 * which fills the slots one by one through bindSubscription. A terminal error or a close comes
 * back through onSubscriptionLost and scheduleReconnect, whose timer queues the next reopen. The
 * epoch, the bind tokens and the shared life record tell a late callback or a resumed coroutine
 * whether it still counts. Anything touching members after a co_await must check its LifeToken
 * first, because the manager may have been destroyed or closed meanwhile.
 */
#include "app/managers/subscription_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "app/core/state/posted_outcome.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/notification_sounds.h"
#include "app/managers/subscription_manager_support.h"
#include "app/managers/token_manager.h"
#include "app/resources/sound.h"
#include "app/services/client.h"
#include "app/services/domain/service_errors.h"
#include "app/services/stream_listener.h"
#include "app/utils/ascii_text.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {

using graphql::Json;
using namespace subscription_detail;

namespace {

// How long a full set of feeds must hold before the back-off starts over. It is used twice: as the
// delay of the stability timer and as the limit in onSubscriptionLost.
constexpr auto kStable = std::chrono::seconds(45);
// Waits before a reconnect, indexed by the attempt count. The count is raised before the wait is
// chosen, so a first early failure (0 to 1) waits 2 s; the 800 ms entry serves a count that was
// just reset to 0.
constexpr Microseconds kBackoff[] = {std::chrono::milliseconds(800), std::chrono::seconds(2),
                                     std::chrono::seconds(5), std::chrono::seconds(15),
                                     std::chrono::seconds(30)};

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

// One step's place in the configure chain: settled once the step has run, whatever its outcome.
struct ChainLink : PostedOutcome<> {};

// One open feed: its stream's listener, which it pauses or cancels.
class FeedBinding {
public:
    virtual ~FeedBinding() = default;
    // There is no resume in this interface: a paused feed delivers again only once it has been
    // cancelled and replaced by a fresh binding.
    virtual void pause() = 0;
    virtual bool paused() const = 0;
    virtual void cancel() = 0;
};

namespace {

// Hides the event type, so that feeds of different types can sit in one array of FeedBinding
// pointers. It owns the listener, which lives exactly as long as the binding.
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
    return lazyInstance<SubscriptionManager>([] {
        // The process's manager sounds its notifications; one built by hand stays silent.
        Dependencies dependencies;
        // Held by a shared pointer because the lambda below becomes a std::function, which must be
        // copyable; the copies share one player, which lives as long as the last of them.
        auto sounds = std::make_shared<NotificationSounds>();
        dependencies.playSound = [sounds](const MediaItem& sound, const std::string&) {
            sounds->play(sound);
        };
        return create(std::move(dependencies));
    });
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
    // The chain starts with a link that is already settled. Otherwise the first step would wait
    // for a predecessor that does not exist, and every later step behind it.
    _configureTail = std::make_shared<ChainLink>();
    _configureTail->settle();
}

SubscriptionManager::~SubscriptionManager() {
    // Marked gone before anything is torn down, so a callback set off by the cancels, or a
    // coroutine that resumes later, finds its LifeToken dead and leaves the members alone.
    _life->exists = false;
    for (auto& slot : _slots)
        if (slot)
            slot->cancel();
    cancelReconnectTimer();
    cancelStabilityTimer();
    resetListeners();
}

Clock& SubscriptionManager::clock() const {
    // An injected dependency wins and the process-wide service is the fallback; the lookups below
    // follow the same pattern.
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

// A short tag that tells instances apart in the log, not a unique key: the address loses its
// lowest four bits and is cut to 32. An address of 0x7f12345678a0 gives "2345678a".
std::string SubscriptionManager::hash() const {
    char text[32];
    std::snprintf(text, sizeof text, "%x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) >> 4));
    return text;
}

Microseconds SubscriptionManager::sinceSteady(MonotonicTime at) const {
    return std::chrono::duration_cast<Microseconds>(clock().monotonic() - at);
}

// Counts filled slots, so a paused feed is still an open one; only cancelling empties a slot.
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

std::optional<std::string> SubscriptionManager::activeConversationId() const {
    return _deps.openConversation ? _deps.openConversation() : openConversationId();
}

// ---------------------------------------------------------------------------------------------
// The configure chain

QCoro::Task<void> SubscriptionManager::runExclusive(
    std::string label, std::function<QCoro::Task<void>(int gen)> action) {
    // The tail is swapped before the first suspension, so the steps line up in the order of the
    // calls. With A, B and C requested in turn, B waits for A's link and C for B's, even if A has
    // not begun.
    auto previous = _configureTail;
    auto mine = std::make_shared<ChainLink>();
    _configureTail = mine;
    struct Completer {
        std::shared_ptr<ChainLink> link;
        // Settles the link on every way out: normal end, early return or exception. A link left
        // unsettled would hold up all later steps for good.
        ~Completer() { link->settle(); }
    } completer{mine};
    LifeToken alive(_life);
    // Awaiters are named: g++ 12 may destroy a co_await temporary twice.
    LaterTurn later;
    co_await later;
    ChainLink::Awaiter waiting{previous};
    co_await waiting;
    if (!alive.alive())
        co_return;
    // Raised only when a step really starts, not when it is requested, so the numbers in the log
    // follow the order of execution.
    const int gen = ++_configureGeneration;
    Log::d("SubscriptionManager: ⏯ configure START [" + label + "] gen=" + std::to_string(gen) +
           " instance=" + hash());
    try {
        auto running = action(gen);
        co_await std::move(running);
        if (!alive.alive())
            co_return;
        Log::d("SubscriptionManager: ✅ configure DONE  [" + label + "] gen=" + std::to_string(gen));
    } catch (const std::exception& e) {
        // The failure ends here and is not passed on, so a caller awaiting initializeSubscriptions
        // learns that the step has run, not that it succeeded. Retrying is arranged earlier, in
        // resubscribeAll.
        if (alive.alive())
            Log::d("SubscriptionManager: ❌ configure ERROR [" + label +
                   "] gen=" + std::to_string(gen) + ": " + e.what());
    }
}

// Works synchronously and outside the chain, since at exit there may be no later turn of the event
// loop to wait for. A second call does nothing.
void SubscriptionManager::closeForExit() {
    if (_life->closed)
        return;
    // Set before the cancels, so that steps still waiting in the chain and callbacks already on
    // their way stop at their life check instead of opening feeds again.
    _life->closed = true;
    ++_socketEpoch;
    // Moving the binding out empties the slot before cancel runs, and the binding is destroyed at
    // the end of each pass, listener included.
    for (auto& slot : _slots)
        if (auto feed = std::move(slot))
            feed->cancel();
    _transcriptionEventsLive = false;
    _subscriptionsActive = false;
    cancelReconnectTimer();
    cancelStabilityTimer();
    resetListeners();
    Log::d("SubscriptionManager: closed for exit: every feed cancelled");
}

void SubscriptionManager::closeInstanceForExit() {
    // Looks at the slot instead of calling instance(), which would create a manager at exit just
    // to close it.
    if (auto& slot = instanceSlot<SubscriptionManager>())
        slot->closeForExit();
}

QCoro::Task<void> SubscriptionManager::initializeSubscriptions() {
    if (_life->closed)
        co_return;
    Log::d("SubscriptionManager: initializeSubscriptions requested, instance=" + hash());
    // Set before the step is queued, because onSubscriptionLost and scheduleReconnect ignore
    // everything while it is false; a feed that drops during the opening must already be able to
    // ask for a retry.
    _subscriptionsActive = true;
    registerOneTimeListeners();
    auto step =
        runExclusive("initialize", [this](int gen) { return resubscribeAll(gen, "initialize"); });
    co_await std::move(step);
}

// The body of both the first opening and every reconnect; it must run inside runExclusive. It
// cancels first and checks afterwards, so each early return leaves all feeds closed rather than
// some old ones running.
QCoro::Task<void> SubscriptionManager::resubscribeAll(int gen, std::string label) {
    LifeToken alive(_life);
    const std::string head = "[" + label + "] gen=" + std::to_string(gen);
    auto cancelling = cancelAllSubscription();
    co_await std::move(cancelling);
    if (!alive.alive())
        co_return;
    // Asked here and not by the caller, because the user may have signed out while this step
    // waited its turn.
    if (!loggedIn()) {
        Log::d(std::string("SubscriptionManager: ") + head +
               " not logged in — left all subscriptions cancelled");
        co_return;
    }
    const bool usable = _deps.accessTokenUsable ? _deps.accessTokenUsable()
                                                : TokenManager::instance().hasUsableAccessToken();
    if (!usable) {
        Log::d(std::string("SubscriptionManager: ") + head +
               " access token missing or expired — refreshing before subscribe");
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
        // The refresh can take a while, and a sign-out during it must not end in feeds opened for
        // nobody.
        if (!loggedIn()) {
            Log::d(std::string("SubscriptionManager: ") + head +
                   " logged out during token refresh — left cancelled");
            co_return;
        }
        // A refresh that reports success is not enough: the token is checked again, and opening
        // goes on only when both agree.
        const bool nowUsable = _deps.accessTokenUsable
                                   ? _deps.accessTokenUsable()
                                   : TokenManager::instance().hasUsableAccessToken();
        if (!refreshed || !nowUsable) {
            // The count stops at 5. Failures in a row starting from 0 therefore wait 2 s, 5 s, 15
            // s, 30 s, and then 30 s each time.
            _reconnectAttempt = std::min(_reconnectAttempt + 1, 5);
            // Lets onAccessTokenRefreshed cut the wait short when a token arrives by another path;
            // it stays set until the feeds have opened or dispose clears it.
            _waitingOnToken = true;
            Log::d(std::string("SubscriptionManager: ") + head +
                   " token still unusable — subscriptions stay cancelled, will retry");
            scheduleReconnect("token-not-ready");
            co_return;
        }
    }
    // Unlike the token case, no retry is scheduled here: the feeds stay closed until a new request
    // comes in, such as one with the reason "connectivity".
    if (!hasInternet()) {
        Log::d(std::string("SubscriptionManager: ") + head +
               " internet dropped before subscribe — left cancelled");
        co_return;
    }
    try {
        auto opening = openAllSubscriptions(gen, label);
        co_await std::move(opening);
    } catch (const std::exception& e) {
        if (!alive.alive())
            co_return;
        // Feeds opened before the failing one stay bound until the retry, whose cancel-all clears
        // them before it starts over.
        _reconnectAttempt = std::min(_reconnectAttempt + 1, 5);
        Log::d(std::string("SubscriptionManager: ") + head +
               " subscribe threw — scheduling retry (attempt=" + std::to_string(_reconnectAttempt) +
               "): " + e.what());
        scheduleReconnect("configure-error");
        // The retry is already scheduled; rethrowing only lets runExclusive log the step as failed
        // instead of done.
        throw;
    }
}

// The user whose own calls the live feed leaves out; not kept when the manager went meanwhile.
QCoro::Task<void> SubscriptionManager::readLiveCallUserId() {
    LifeToken alive(_life);
    // Needs _deps.feeds to be set, which openAllSubscriptions sees to before it runs its steps.
    auto reading = _deps.feeds->userId();
    auto userId = co_await std::move(reading);
    if (alive.alive())
        _liveCallUserId = std::move(userId);
}

// Opens the feeds strictly one after another. The array holds functions and not tasks, so that a
// subscribe starts only when its turn comes and none is started after a failure.
QCoro::Task<void> SubscriptionManager::openAllSubscriptions(int gen, std::string label) {
    LifeToken alive(_life);
    // Created on the first opening and then kept, so reconnects reuse the same service objects.
    if (!_deps.feeds)
        _deps.feeds = std::make_shared<ServiceFeeds>();
    using Source = SubscriptionFeedSource;
    // Each step awaited in turn; a failing opener throws and aborts the rest.
    const std::function<QCoro::Task<void>()> steps[] = {
        [this] {
            return openFeed<graphql::PublishVoicemailResult>(0, "voicemail", &Source::voicemail,
                                                             &SubscriptionManager::onVoicemail,
                                                             "Voicemail subscription error: ");
        },
        [this] {
            return openFeed<graphql::PublishChannelMessageResult>(
                1, "message", &Source::message, &SubscriptionManager::handleIncomingMessage,
                " Message subscription error: ");
        },
        [this] {
            Log::d("SubscriptionManager:Opening threadDeleted subscription");
            return openFeed<graphql::MutationDeleteThreadResult>(
                2, "threadDeleted", &Source::threadDeleted, &SubscriptionManager::onThreadDeleted,
                "threadDeleted subscription error: ");
        },
        [this] {
            Log::d("SubscriptionManager:Opening messagesDeleted subscription");
            return openFeed<graphql::MutationDeleteChannelMessagesResult>(
                3, "messagesDeleted", &Source::messagesDeleted,
                &SubscriptionManager::onMessagesDeleted, "messagesDeleted subscription error: ");
        },
        [this] { return readLiveCallUserId(); },
        [this] {
            // The step before this one has stored the user id, so it is in place before the first
            // live call event can arrive. Keep that order.
            return openFeed<graphql::LiveCallResult>(4, "liveCall", &Source::liveCall,
                                                     &SubscriptionManager::onLiveCall,
                                                     "Live feed subscription error: ");
        },
        [this] {
            return openFeed<graphql::PublishPresenceResult>(5, "presence", &Source::presence,
                                                            &SubscriptionManager::onPresence,
                                                            "Presence subscription error: ");
        },
        [this] {
            return openFeed<graphql::MutationUserResult>(6, "ddiUpdate", &Source::ddiUpdate,
                                                         &SubscriptionManager::onDdiUpdate,
                                                         "DDI Update subscription error: ");
        },
        [this] {
            return openFeed<graphql::CallParticipantResult>(
                7, "callParticipantCreated", &Source::callParticipantCreated,
                &SubscriptionManager::onCallParticipant,
                "CallParticipantCreated Update subscription error: ");
        },
        [this] {
            return openFeed<graphql::CallAiInsightInitiatedResult>(
                8, "callAiInsightInitiated", &Source::callAiInsightInitiated,
                &SubscriptionManager::onCallAiInsightInitiated,
                "callAiInsightInitiated subscription error: ");
        },
        [this] {
            return openFeed<graphql::MutationSaveCallAiInsightsResult>(
                9, "callAiInsightExecuted", &Source::callAiInsightExecuted,
                &SubscriptionManager::onCallAiInsightExecuted,
                "callAiInsightExecuted subscription error: ");
        },
        [this] {
            return openFeed<graphql::CallSummaryAiInsightsResult>(
                10, "callAiInsightSummary", &Source::callAiInsightSummary,
                &SubscriptionManager::onCallAiInsightSummary,
                "callAiInsightSummary subscription error: ");
        },
        [this] { return openTranscriptionFeed(); },
    };
    // The life check follows each step, not just the last, since the manager may go during any of
    // the waits and the next step would use its members.
    for (const auto& step : steps) {
        auto running = step();
        co_await std::move(running);
        if (!alive.alive())
            co_return;
    }
    // Reached only when no step threw, so the 45 s of stability count from the moment the whole
    // set was open.
    markSocketsOpened();
    Log::d("SubscriptionManager: [" + label + "] gen=" + std::to_string(gen) +
           " → 12 subscriptions live, instance=" + hash() +
           " → AppSync active sockets=" + activeSockets());
    reportAppEvent("feeds live");
    // The flag is false after construction and after dispose, so the first opening of a sign-in
    // announces nothing and each later one does. An initial "initialize" stays silent; a following
    // "reconnect:connectivity" is sent to the listeners under that label.
    if (std::exchange(_feedsWereLive, true)) {
        Log::d("SubscriptionManager: [" + label +
               "] feeds reopened → asking their lists to fetch what was missed");
        reportAppEvent("feeds reopened");
        feedsReopenedStream.add(label);
    }
}

// Fills one slot: cancels the old binding, awaits the subscribe call, then binds its stream to a
// member function. An exception from the subscribe call is not caught here, so it aborts the
// remaining openers and leads to a retry.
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
    // Checked again because the slot was free during the wait; a binding put there meanwhile is
    // cancelled, not just overwritten.
    if (auto old = std::move(_slots[slot]))
        old->cancel();
    _slots[slot] = bindSubscription<T>(
        bindName, std::move(stream),
        [this, handler](const std::optional<T>& event) { (this->*handler)(event); },
        [errorLine](const std::string& error) {
            Log::d(std::string("SubscriptionManager: ") + errorLine + error);
        },
        {});
}

// The one feed whose failure to open is swallowed: the others stay open and no retry is scheduled.
// Its state is published through _transcriptionEventsLive, which tells post-call code whether to
// wait for events or to poll.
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
                // Cleared for any error, terminal or not. The flag returns to true only when the
                // feed is opened again.
                _transcriptionEventsLive = false;
                Log::d(
                    "SubscriptionManager: callTranscriptionCreated subscription error — post-call "
                    "chains fall back to "
                    "transcription polling: " +
                    error);
            },
            [this] { _transcriptionEventsLive = false; });
        // Set after the binding is stored, so nobody relies on events before there is a listener
        // for them.
        _transcriptionEventsLive = true;
    } catch (const std::exception& e) {
        if (!alive.alive())
            co_return;
        _transcriptionEventsLive = false;
        Log::d(std::string("SubscriptionManager: callTranscriptionCreated subscribe FAILED — "
                           "post-call chains fall back "
                           "to transcription polling: ") +
               e.what());
    }
}

// Wraps a stream with the checks that decide whether its end matters. The epoch changes for all
// feeds at each cancel-all: a close bound at epoch 3 is ignored once the epoch is 4. The token
// changes for one name at each bind, which catches a feed replaced by a newer one within the same
// epoch.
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
        // Must come first: the other checks read members, which are gone once the manager is
        // destroyed.
        if (!alive.alive())
            return;
        if (!event.error) {
            onEvent(event.value);
            return;
        }
        if (_socketEpoch != epochAtBind)
            return;
        const std::string error = errorText(event.error);
        // Runs even for a binding that a newer one of the same name has replaced; only the
        // reconnect decision below is kept for the latest.
        onError(error);
        if (_latestBindToken[name] != token)
            return;
        // An error alone does not show that the feed has ended. One that isn't terminal leaves it
        // bound; should the stream close afterwards, the done callback starts the reconnect.
        if (isTerminalSubscriptionError(error))
            onSubscriptionLost(epochAtBind, name);
        else
            Log::d("SubscriptionManager: [" + name +
                   "] non-terminal error — socket kept, not reconnecting");
    };
    auto done = [this, alive, name, epochAtBind, token, onDone] {
        if (!alive.alive() || _socketEpoch != epochAtBind)
            return;
        Log::d(std::string("SubscriptionManager: ") + name + " subscription closed");
        // openFeed passes an empty function here, and calling an empty std::function throws.
        if (onDone)
            onDone();
        if (_latestBindToken[name] == token)
            onSubscriptionLost(epochAtBind, name);
        else
            Log::d("SubscriptionManager: [" + name +
                   "] closed by a newer subscribe — not reconnecting");
    };
    return std::make_unique<TypedBinding<T>>(
        StreamListener<graphql::SubscriptionEvent<T>>::listen(std::move(stream), onData, done));
}

// Decides by substrings of the error text. Only "unauthorized" ignores case, so
// "UnauthorizedException" matches; the other words must match exactly, so "TimeoutException: no
// reply" is terminal and "timeoutexception" is not.
bool SubscriptionManager::isTerminalSubscriptionError(const std::string& error) {
    if (ascii::lower(error).find("unauthorized") != std::string::npos)
        return true;
    for (const char* word :
         {"connection_error", "Failed to connect", "SocketException", "WebSocketException",
          "HandshakeException", "TimeoutException", "HttpException"})
        if (error.find(word) != std::string::npos)
            return true;
    return false;
}

void SubscriptionManager::markSocketsOpened() {
    // The feeds are open, so a token refreshed from now on needs no reconnect.
    _waitingOnToken = false;
    _socketsOpenedAt = clock().monotonic();
    // A timer left from an earlier set would reset the back-off too soon; each reopened set has to
    // last the full 45 s itself.
    cancelStabilityTimer();
    LifeToken alive(_life);
    _stabilityTimer = clock().startTimer(kStable, [this, alive] {
        if (!alive.alive())
            return;
        // The timer has fired, so its id is dropped; otherwise a later cancelStabilityTimer would
        // cancel a spent one.
        _stabilityTimer.reset();
        if (_reconnectAttempt != 0)
            Log::d("SubscriptionManager: sockets stable 45s — reconnect backoff reset");
        _reconnectAttempt = 0;
    });
}

// Called once for each feed that ends, so one dropped connection can bring a dozen calls in a row.
// Losses from an older epoch, after dispose or without a login are ignored.
void SubscriptionManager::onSubscriptionLost(uint64_t epoch, const std::string& name) {
    if (epoch != _socketEpoch || !_subscriptionsActive || !loggedIn())
        return;
    cancelStabilityTimer();
    // Counts a loss once per epoch. If twelve feeds end together, the attempt goes from 0 to 1 and
    // not straight to its limit; the later calls only restart the reconnect timer.
    if (_lossCountedEpoch != epoch) {
        _lossCountedEpoch = epoch;
        // Measured from the last time the whole set was open. A loss after 10 s raises the count
        // and lengthens the wait; one after 60 s sets it to 0, so the reconnect comes after 800
        // ms.
        if (!_socketsOpenedAt || sinceSteady(*_socketsOpenedAt) < kStable)
            _reconnectAttempt = std::min(_reconnectAttempt + 1, 5);
        else
            _reconnectAttempt = 0;
    }
    Log::d("SubscriptionManager: [" + name +
           "] ended — scheduling reconnect (attempt=" + std::to_string(_reconnectAttempt) + ")");
    reportAppEvent("feed ended");
    scheduleReconnect("socket-ended:" + name);
}

// Keeps at most one pending reconnect. The newest request replaces the earlier one, and its reason
// is the one that ends up in the label.
void SubscriptionManager::scheduleReconnect(const std::string& reason) {
    reportAppEvent("feeds reconnect requested");
    if (!_subscriptionsActive || !loggedIn()) {
        Log::d("SubscriptionManager: reconnect requested [" + reason +
               "] — ignored (subscriptions not active)");
        return;
    }
    // These reasons report a change from outside, not another failure, so the wait drops back to
    // 800 ms. They are compared as plain text: a caller that spells one differently keeps the long
    // wait.
    if (reason == "desktop-active" || reason == "desktop-unlock" || reason == "token-refreshed" ||
        reason == "connectivity")
        _reconnectAttempt = 0;
    // The count can reach 5 while the table ends at index 4; the clamp maps 5 to the 30 s entry
    // and keeps the read inside the array.
    const Microseconds delay = kBackoff[std::clamp(_reconnectAttempt, 0, 4)];
    Log::d("SubscriptionManager: reconnect requested [" + reason + "] — in " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
           "ms (attempt=" + std::to_string(_reconnectAttempt) + ")");
    // Each request starts the wait anew, so a burst of them ends in one reconnect, timed from the
    // last.
    cancelReconnectTimer();
    LifeToken alive(_life);
    _reconnectTimer = clock().startTimer(delay, [this, alive, reason] {
        if (!alive.alive())
            return;
        // Dropped before the reconnect starts, so reconnectPending turns false and a request made
        // during the reconnect can set its own timer.
        _reconnectTimer.reset();
        runDetached(reconnectSubscriptions(reason));
    });
}

QCoro::Task<void> SubscriptionManager::reconnectSubscriptions(std::string reason) {
    // Gives up without a new timer, as repeated tries without a network would lead nowhere; a
    // later request has to start it again. resubscribeAll asks once more, because the network can
    // go while the step is queued.
    if (!hasInternet()) {
        Log::d("SubscriptionManager: reconnect [" + reason + "] skipped — no internet");
        co_return;
    }
    const std::string label = "reconnect:" + reason;
    auto step = runExclusive(label, [this, label](int gen) { return resubscribeAll(gen, label); });
    co_await std::move(step);
}

QCoro::Task<void> SubscriptionManager::cancelAllSubscription() {
    // Raised before the first cancel, so that a close caused by the cancels below already belongs
    // to an old epoch and does not start a reconnect.
    ++_socketEpoch;
    for (int i = 0; i < kFeedCount; ++i) {
        // Cancelling is immediate: the link stops the socket on its own, bounded, in the
        // background, and disposeSubscriptions closes whatever is left.
        if (auto slot = std::move(_slots[i]))
            slot->cancel();
        (void)kCancelLabels[i];
    }
    _transcriptionEventsLive = false;
    // What was remembered about events goes with the feeds that brought them. The next set starts
    // with no ids marked as seen, and a half of a call plan kept from before cannot be joined to
    // one that arrives after.
    _playedNotificationIds.clear();
    _forwardedVoicemailIds.clear();
    _fannedOutCallPlanKeys.clear();
    _transcriptionRankByCall.clear();
    _forwardedMessageIds.clear();
    _stashedExecuted.reset();
    _stashedExecutedAt.reset();
    _pendingSummary.reset();
    _pendingSummaryAt.reset();
    Log::d(
        "SubscriptionManager: cancelAllSubscription → all upstream subscriptions cancelled -> "
        "AppSync active sockets=" +
        activeSockets());
    co_return;
}

// Only stops delivery: the bindings stay in their slots and the epoch is unchanged, unlike a
// cancel.
void SubscriptionManager::pauseSubscriptions(const std::string& reason) {
    for (auto& slot : _slots)
        if (slot)
            slot->pause();
    Log::d("SubscriptionManager: subscriptions paused (" + reason + ")");
}

// Shared by suspend and dispose. The feeds are cancelled before the sockets are closed; the other
// way round, each feed would see its socket end and ask for a reconnect.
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
    Log::d("SubscriptionManager: suspend requested [" + reason +
           "] — cancelling all subscriptions + sockets");
    // Done at once and not inside the step, so that a pending reconnect cannot fire and queue a
    // reopen while the suspend waits its turn.
    cancelReconnectTimer();
    auto step = runExclusive("suspend:" + reason, [this](int gen) { return suspendStep(gen); });
    co_await std::move(step);
}

void SubscriptionManager::maybeSuspendWhileLocked(const std::string& reason) {
    // While the network is up, the feeds stay as they are and only a pending reconnect is dropped.
    if (hasInternet()) {
        cancelReconnectTimer();
        return;
    }
    Log::d("SubscriptionManager: [" + reason +
           "] locked/asleep with no internet — suspending subscriptions");
    runDetached(suspendSubscriptions(reason));
}

void SubscriptionManager::onAccessTokenRefreshed() {
    if (!_subscriptionsActive || !loggedIn())
        return;
    // Open feeds are left alone, since reopening them at every refresh would break working
    // connections and make listeners fetch again for nothing.
    if (_waitingOnToken) {
        Log::d("SubscriptionManager: access token refreshed — scheduling reconnect");
        scheduleReconnect("token-refreshed");
    } else {
        Log::d(
            "SubscriptionManager: access token refreshed — subscriptions not waiting on a token, "
            "no reconnect");
    }
}

QCoro::Task<void> SubscriptionManager::dispose() {
    Log::d("SubscriptionManager: dispose() requested (logout/teardown), instance=" + hash());
    // Cleared before the step is queued, so from this moment on a lost feed or a reconnect request
    // is ignored, even while earlier steps are still running. suspendSubscriptions leaves this
    // flag set, which is why a suspended manager can reconnect and a disposed one needs
    // initializeSubscriptions.
    _subscriptionsActive = false;
    // The next sign-in counts as a first opening and does not tell listeners to fetch missed
    // events.
    _feedsWereLive = false;
    _waitingOnToken = false;
    cancelReconnectTimer();
    cancelStabilityTimer();
    LifeToken alive(_life);
    auto step = runExclusive("dispose", [this](int gen) { return suspendStep(gen); });
    co_await std::move(step);
    if (!alive.alive())
        co_return;
    // Runs after the step, once the feeds and sockets are closed, and only if the manager still
    // exists.
    resetListeners();
}

void SubscriptionManager::cancelReconnectTimer() {
    // The member is emptied before the cancel, so calling this again or with no timer running does
    // nothing.
    if (auto timer = std::exchange(_reconnectTimer, std::nullopt))
        clock().cancelTimer(*timer);
}

void SubscriptionManager::cancelStabilityTimer() {
    if (auto timer = std::exchange(_stabilityTimer, std::nullopt))
        clock().cancelTimer(*timer);
}

}  // namespace vennari
