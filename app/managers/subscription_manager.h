// SubscriptionManager: the owner of the twelve real-time subscriptions and the streams their
// events are broadcast on (no replay: a listener sees the events after it subscribed). It opens
// the feeds after sign-in, reopens them with a bounded back-off when a socket is lost, pauses or
// suspends them when the desktop locks, sleeps or loses the network, reopens them on unlock, wake,
// regained network or a refreshed token, and closes them at sign-out. It also holds the
// conversation the user is looking at, whose incoming messages play no notification sound.
//
// Every reconfiguration (open all, reopen all, suspend, dispose) is one step of a single chain,
// so two never interleave; a socket epoch raised by every cancel-all and a bind token per feed
// make the callbacks of replaced subscriptions do nothing.
//
// Process-wide, created on first use; UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QCoro/QCoroTask>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/liveness.h"
#include "app/features/assistant/domain/entities/call_plan_event.h"
#include "app/graphql/generated/schema_types.h"
#include "app/managers/open_conversation_port.h"
#include "app/services/domain/subscription_services.h"
#include "app/utils/small_enums.h"
#include "platform/clock/clock.h"

namespace vennari {

class DesktopLifecycleTracker;
struct MediaItem;
class FeedBinding;

// Where each feed's event stream comes from: the subscription services in the product.
class SubscriptionFeedSource {
public:
    virtual ~SubscriptionFeedSource() = default;
    virtual QCoro::Task<FeedStream<graphql::PublishVoicemailResult>> voicemail() = 0;
    virtual QCoro::Task<FeedStream<graphql::PublishChannelMessageResult>> message() = 0;
    virtual QCoro::Task<FeedStream<graphql::MutationDeleteThreadResult>> threadDeleted() = 0;
    virtual QCoro::Task<FeedStream<graphql::MutationDeleteChannelMessagesResult>>
    messagesDeleted() = 0;
    virtual QCoro::Task<FeedStream<graphql::LiveCallResult>> liveCall() = 0;
    virtual QCoro::Task<FeedStream<graphql::PublishPresenceResult>> presence() = 0;
    virtual QCoro::Task<FeedStream<graphql::MutationUserResult>> ddiUpdate() = 0;
    virtual QCoro::Task<FeedStream<graphql::CallParticipantResult>> callParticipantCreated() = 0;
    virtual QCoro::Task<FeedStream<graphql::CallAiInsightInitiatedResult>>
    callAiInsightInitiated() = 0;
    virtual QCoro::Task<FeedStream<graphql::MutationSaveCallAiInsightsResult>>
    callAiInsightExecuted() = 0;
    virtual QCoro::Task<FeedStream<graphql::CallSummaryAiInsightsResult>>
    callAiInsightSummary() = 0;
    virtual QCoro::Task<FeedStream<graphql::CallTranscription>> callTranscriptionCreated() = 0;
    // The signed-in user's id, for the live-call feed's missed-call sound.
    virtual QCoro::Task<std::optional<std::string>> userId() = 0;
};

// The platform's screen-state notifier (unlocked, locked, sleep, awake).
class ScreenStateNotifier {
public:
    enum class State { unlocked, locked, sleep, awake };
    using Listener = std::function<void(State)>;
    using ListenerId = uint64_t;
    virtual ~ScreenStateNotifier() = default;
    virtual ListenerId addListener(Listener listener) = 0;
    virtual void removeListener(ListenerId id) = 0;
};

class SubscriptionManager {
public:
    // What the manager uses of its neighbours; the instance uses the product's.
    struct Dependencies {
        Clock* clock = nullptr;
        std::function<bool()> isLoggedIn;
        // An access token is present and expires more than 30 s from now.
        std::function<bool()> accessTokenUsable;
        // A forced refresh that does not call back onAccessTokenRefreshed; true on success.
        std::function<QCoro::Task<bool>()> forceRefreshToken;
        std::function<bool()> hasInternet;
        BroadcastStream<bool>* connectionStream = nullptr;
        DesktopLifecycleTracker* lifecycle = nullptr;
        ScreenStateNotifier* screenState = nullptr;
        // Closes the real-time sockets (ServiceClient.disposeSubscriptions).
        std::function<QCoro::Task<>()> disposeSockets;
        // The open real-time operations, for log lines.
        std::function<std::string()> activeSockets;
        std::shared_ptr<SubscriptionFeedSource> feeds;
        // Plays one notification sound, throwing when it cannot start; null plays nothing (the
        // process-wide instance plays through NotificationSounds).
        std::function<void(const MediaItem& sound, const std::string& kind)> playSound;
        // The emoji of a reaction message body, or none.
        std::function<std::optional<std::string>(const std::string& body)> parseReaction;
        // The conversation open on screen; null: the messages feature's, through its port.
        OpenConversationReader openConversation;
    };

    static SubscriptionManager& instance();
    static void setInstanceForTesting(std::unique_ptr<SubscriptionManager> manager);
    static std::unique_ptr<SubscriptionManager> create(Dependencies dependencies);

    SubscriptionManager();
    ~SubscriptionManager();
    SubscriptionManager(const SubscriptionManager&) = delete;
    SubscriptionManager& operator=(const SubscriptionManager&) = delete;

    // The conversation open on screen (its inbound messages play no notification sound).
    std::optional<std::string> activeConversationId() const;
    bool isActiveConversation(const std::string& conversationId) const {
        const auto open = activeConversationId();
        return open && !open->empty() && *open == conversationId;
    }

    // Opens every feed for the signed-in user (a step of the chain); completes when the step has
    // run. While feeds are open it reopens all of them.
    QCoro::Task<void> initializeSubscriptions();
    // Cancels every feed and closes its socket; the streams stay open for the next sign-in.
    QCoro::Task<void> dispose();
    QCoro::Task<void> reconnectSubscriptions(std::string reason);
    QCoro::Task<void> suspendSubscriptions(std::string reason);
    QCoro::Task<void> cancelAllSubscription();
    // At the end of the process, while the event loop and the loggers still exist: cancels every
    // feed (its socket's stream is destroyed now), timer and listener, and nothing opens again.
    // The process-wide instance outlives the application object, and a feed torn down by its
    // destructor would run among the static destructors.
    void closeForExit();
    // closeForExit on the process-wide instance, when there is one.
    static void closeInstanceForExit();
    void onAccessTokenRefreshed();
    void resetListeners();
    void initializeDesktopLifecycleTracking();
    void desktopAppScreenState();
    void appLifecycleStateComparatorDesktop(DesktopLifecycleState state);

    // One stream per feed, each carrying the feed's present events as the service sent them.
    BroadcastStream<graphql::PublishVoicemailResult> voicemailStream;
    BroadcastStream<graphql::PublishChannelMessageResult> messageStream;
    BroadcastStream<graphql::MutationDeleteThreadResult> threadDeletedStream;
    BroadcastStream<graphql::MutationDeleteChannelMessagesResult> messagesDeletedStream;
    BroadcastStream<graphql::LiveCallResult> liveCallStream;
    BroadcastStream<graphql::PublishPresenceResult> presenceStream;
    BroadcastStream<graphql::MutationUserResult> ddiUpdateStream;
    BroadcastStream<graphql::CallParticipantResult> callParticipantStream;
    BroadcastStream<graphql::MutationSaveCallAiInsightsResult> callAiInsightExecutedStream;
    BroadcastStream<CallPlanEvent> callPlanEvents;
    // Once each time all the feeds are live again after they had been live before in this
    // sign-in (a lost socket, the network, a wake or a new token): what they would have pushed
    // meanwhile is missing, so those who show it fetch it again. Carries the step's label.
    BroadcastStream<std::string> feedsReopenedStream;

    // The transcription feed is bound and has not failed or closed.
    bool transcriptionEventsLive() const { return _transcriptionEventsLive; }

    // Inspection, for tests and diagnostics.
    int reconnectAttempt() const { return _reconnectAttempt; }
    bool reconnectPending() const { return _reconnectTimer.has_value(); }
    int configureGeneration() const { return _configureGeneration; }
    int openFeeds() const;
    int pausedFeeds() const;
    bool subscriptionsActive() const { return _subscriptionsActive; }
    uint64_t socketEpoch() const { return _socketEpoch; }

    static constexpr int kFeedCount = 12;

private:
    explicit SubscriptionManager(Dependencies dependencies);
    friend class FeedBinding;

    QCoro::Task<void> runExclusive(std::string label,
                                   std::function<QCoro::Task<void>(int gen)> action);
    QCoro::Task<void> resubscribeAll(int gen, std::string label);
    QCoro::Task<void> openAllSubscriptions(int gen, std::string label);
    QCoro::Task<void> suspendStep(int gen);
    void registerOneTimeListeners();
    void initializeConnectionListener();
    void handleConnectionStatus(bool online);
    void markSocketsOpened();
    void onSubscriptionLost(uint64_t epoch, const std::string& name);
    void scheduleReconnect(const std::string& reason);
    void pauseSubscriptions(const std::string& reason = "connectivity-lost");
    void maybeSuspendWhileLocked(const std::string& reason);
    void cancelReconnectTimer();
    void cancelStabilityTimer();
    bool loggedIn() const;
    bool hasInternet() const;
    std::string activeSockets() const;
    std::string hash() const;
    Clock& clock() const;
    Microseconds sinceSteady(MonotonicTime at) const;

    // Feeds: opening, binding, handlers.
    template <class T, class Handler>
    QCoro::Task<void> openFeed(int slot, std::string bindName,
                               QCoro::Task<FeedStream<T>> (SubscriptionFeedSource::*subscribe)(),
                               Handler handler, std::string errorLine);
    template <class T, class Handler>
    std::unique_ptr<FeedBinding> bindSubscription(const std::string& name, FeedStream<T> stream,
                                                  Handler onEvent,
                                                  std::function<void(const std::string&)> onError,
                                                  std::function<void()> onDone);
    QCoro::Task<void> openTranscriptionFeed();
    QCoro::Task<void> readLiveCallUserId();
    static bool isTerminalSubscriptionError(const std::string& error);

    void onVoicemail(const std::optional<graphql::PublishVoicemailResult>& event);
    void handleIncomingMessage(const std::optional<graphql::PublishChannelMessageResult>& event);
    void onThreadDeleted(const std::optional<graphql::MutationDeleteThreadResult>& event);
    void onMessagesDeleted(
        const std::optional<graphql::MutationDeleteChannelMessagesResult>& event);
    void onLiveCall(const std::optional<graphql::LiveCallResult>& event);
    void onPresence(const std::optional<graphql::PublishPresenceResult>& event);
    void onDdiUpdate(const std::optional<graphql::MutationUserResult>& event);
    void onCallParticipant(const std::optional<graphql::CallParticipantResult>& event);
    void onCallAiInsightInitiated(
        const std::optional<graphql::CallAiInsightInitiatedResult>& event);
    void onCallAiInsightExecuted(
        const std::optional<graphql::MutationSaveCallAiInsightsResult>& event);
    void onCallAiInsightSummary(const std::optional<graphql::CallSummaryAiInsightsResult>& event);
    void onCallTranscriptionCreated(const std::optional<graphql::CallTranscription>& event);

    std::string buildVoicemailNotificationId(const graphql::PublishVoicemailResult& event) const;
    void createPlayerAndPlay(const std::string& notificationId);
    void playNotificationSound(const MediaItem& sound, const std::string& notificationId,
                               const std::string& kind);
    void mergePendingCallPlanSummary(const CallPlanEvent& executed);
    void fanOutCallPlanEvent(const std::string& source, const std::optional<CallPlanEvent>& event);
    void warnUnmappedTranscriptionStatus(const std::string& source,
                                         const std::optional<std::string>& rawStatus,
                                         const std::optional<CallPlanEvent>& event);

    Dependencies _deps;
    std::unique_ptr<FeedBinding> _slots[kFeedCount];
    Subscription _connectivitySubscription;
    std::optional<uint64_t> _lifecycleListener;
    std::optional<uint64_t> _screenStateListener;
    std::shared_ptr<struct ChainLink> _configureTail;
    int _configureGeneration = 0;
    bool _oneTimeListenersRegistered = false;
    bool _subscriptionsActive = false;
    uint64_t _socketEpoch = 0;
    uint64_t _bindSequence = 0;
    std::map<std::string, uint64_t> _latestBindToken;
    std::optional<uint64_t> _lossCountedEpoch;
    int _reconnectAttempt = 0;
    std::optional<Clock::TimerId> _reconnectTimer;
    std::optional<MonotonicTime> _socketsOpenedAt;
    // The feeds were all live once since the last dispose.
    bool _feedsWereLive = false;
    std::optional<Clock::TimerId> _stabilityTimer;
    bool _waitingOnToken = false;
    bool _wasAsleep = false;
    bool _transcriptionEventsLive = false;
    std::optional<std::string> _liveCallUserId;

    std::set<std::string> _playedNotificationIds;
    std::set<std::string> _forwardedVoicemailIds;
    std::set<std::string> _forwardedMessageIds;
    std::set<std::string> _fannedOutCallPlanKeys;
    std::map<std::string, int> _transcriptionRankByCall;
    std::optional<CallPlanEvent> _stashedExecuted;
    std::optional<MonotonicTime> _stashedExecutedAt;
    std::optional<graphql::CallSummaryAiInsightsResult> _pendingSummary;
    std::optional<MonotonicTime> _pendingSummaryAt;

    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
