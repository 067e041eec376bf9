// The subscription manager's engine and feed handlers over fake feeds on a fake clock: opening
// the twelve feeds, the back-off and its attempt counter, the epoch that silences replaced
// feeds, sleep, lock and connectivity, sign-out, and what each handler forwards or drops.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <map>

#include "app/core/state/delay.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/graphql/simdjson.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/subscription_manager.h"
#include "app/resources/sound.h"
#include "app/services/async_queue.h"
#include "app/services/lifecycle_events.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/managers/manager_logs.h"
#include "tests/app/managers/runner_power_channel.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::Json;

template <class T>
using Queue = AsyncQueue<graphql::SubscriptionEvent<T>>;

template <class T>
struct FakeFeed {
    std::vector<std::shared_ptr<Queue<T>>> opened;
    std::string failWith;  // non-empty: the subscribe call throws this

    QCoro::Task<FeedStream<T>> subscribe() {
        if (!failWith.empty())
            throw std::runtime_error(failWith);
        auto queue = Queue<T>::create();
        opened.push_back(queue);
        co_return Queue<T>::stream(queue);
    }
    std::shared_ptr<Queue<T>> latest() const { return opened.empty() ? nullptr : opened.back(); }
    void push(const Json& json) {
        latest()->push(graphql::SubscriptionEvent<T>{T::fromJson(json), nullptr});
    }
    void fail(const std::string& text) {
        latest()->push(graphql::SubscriptionEvent<T>{
            std::nullopt, std::make_exception_ptr(std::runtime_error(text))});
    }
};

class FakeFeeds final : public SubscriptionFeedSource {
public:
    FakeFeed<graphql::PublishVoicemailResult> voicemailFeed;
    FakeFeed<graphql::PublishChannelMessageResult> messageFeed;
    FakeFeed<graphql::MutationDeleteThreadResult> threadDeletedFeed;
    FakeFeed<graphql::MutationDeleteChannelMessagesResult> messagesDeletedFeed;
    FakeFeed<graphql::LiveCallResult> liveCallFeed;
    FakeFeed<graphql::PublishPresenceResult> presenceFeed;
    FakeFeed<graphql::MutationUserResult> ddiFeed;
    FakeFeed<graphql::CallParticipantResult> participantFeed;
    FakeFeed<graphql::CallAiInsightInitiatedResult> initiatedFeed;
    FakeFeed<graphql::MutationSaveCallAiInsightsResult> executedFeed;
    FakeFeed<graphql::CallSummaryAiInsightsResult> summaryFeed;
    FakeFeed<graphql::CallTranscription> transcriptionFeed;

    QCoro::Task<FeedStream<graphql::PublishVoicemailResult>> voicemail() override {
        return voicemailFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::PublishChannelMessageResult>> message() override {
        return messageFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::MutationDeleteThreadResult>> threadDeleted() override {
        return threadDeletedFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::MutationDeleteChannelMessagesResult>> messagesDeleted()
        override {
        return messagesDeletedFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::LiveCallResult>> liveCall() override {
        return liveCallFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::PublishPresenceResult>> presence() override {
        return presenceFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::MutationUserResult>> ddiUpdate() override {
        return ddiFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::CallParticipantResult>> callParticipantCreated() override {
        return participantFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::CallAiInsightInitiatedResult>> callAiInsightInitiated()
        override {
        return initiatedFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::MutationSaveCallAiInsightsResult>> callAiInsightExecuted()
        override {
        return executedFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::CallSummaryAiInsightsResult>> callAiInsightSummary() override {
        return summaryFeed.subscribe();
    }
    QCoro::Task<FeedStream<graphql::CallTranscription>> callTranscriptionCreated() override {
        return transcriptionFeed.subscribe();
    }
    QCoro::Task<std::optional<std::string>> userId() override {
        if (userIdClock)
            co_await delay(*userIdClock, 1s);
        co_return std::optional<std::string>("u1");
    }
    // Set: the user's id comes a second later on this clock.
    Clock* userIdClock = nullptr;
};

class FakeTracker final : public DesktopLifecycleTracker {
public:
    ListenerId addEventListener(Listener listener) override {
        listeners[++next] = std::move(listener);
        return next;
    }
    void removeEventListener(ListenerId id) override { listeners.erase(id); }
    void set(DesktopLifecycleState state) {
        auto copy = listeners;
        for (auto& [id, listener] : copy)
            listener(state);
    }
    std::map<ListenerId, Listener> listeners;
    ListenerId next = 0;
};

class FakeScreen final : public ScreenStateNotifier {
public:
    ListenerId addListener(Listener listener) override {
        listeners[++next] = std::move(listener);
        return next;
    }
    void removeListener(ListenerId id) override { listeners.erase(id); }
    void set(State state) {
        auto copy = listeners;
        for (auto& [id, listener] : copy)
            listener(state);
    }
    std::map<ListenerId, Listener> listeners;
    ListenerId next = 0;
};

class SubscriptionEngine : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        feeds = std::make_shared<FakeFeeds>();
        SubscriptionManager::Dependencies deps;
        deps.clock = &clock;
        deps.isLoggedIn = [this] { return loggedIn; };
        deps.accessTokenUsable = [this] { return tokenUsable; };
        deps.forceRefreshToken = [this]() -> QCoro::Task<bool> {
            ++refreshes;
            co_return refreshSucceeds;
        };
        deps.hasInternet = [this] { return internet; };
        deps.connectionStream = &connection;
        if (realTracker) {
            DesktopAppLifecycleTracker::resetInstanceForTests();
            deps.lifecycle = &DesktopAppLifecycleTracker::instance();
        } else {
            deps.lifecycle = &tracker;
        }
        deps.screenState = &screen;
        deps.disposeSockets = [this]() -> QCoro::Task<> {
            ++disposals;
            co_return;
        };
        deps.activeSockets = [] { return std::string("0 []"); };
        deps.feeds = feeds;
        deps.playSound = [this](const MediaItem& sound, const std::string& kind) {
            sounds.push_back(kind + ":" + sound.assetUri);
        };
        deps.openConversation = [this] { return onScreen; };
        manager = SubscriptionManager::create(std::move(deps));
    }
    void TearDown() override {
        if (HasFailure()) {
            drain();
            for (const auto& line : test::linesFrom(consoleLines(), "SubscriptionManager"))
                std::printf("%s\n", line.c_str());
        }
        manager.reset();
        if (realTracker)
            DesktopAppLifecycleTracker::resetInstanceForTests();
        QCoreApplication::processEvents();
        LogFixture::TearDown();
    }

    // Lets posted work run, turn after turn, without moving time.
    void settle() {
        for (int i = 0; i < 60; ++i)
            QCoreApplication::processEvents();
    }
    void advance(Microseconds step) {
        clock.advance(step);
        settle();
    }
    void open() {
        auto opening = manager->initializeSubscriptions();
        (void)opening;
        settle();
    }
    // Steps whose label starts with `label`.
    int steps(const std::string& label) {
        drain();
        int n = 0;
        for (const auto& line : consoleLines())
            n += line.find("configure START [" + label) != std::string::npos;
        return n;
    }
    bool logged(const std::string& text) {
        drain();
        for (const auto& line : consoleLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    size_t opens() const { return feeds->voicemailFeed.opened.size(); }

    bool realTracker = false;
    bool loggedIn = true;
    std::optional<std::string> onScreen;  // the conversation open on screen
    bool tokenUsable = true;
    bool refreshSucceeds = true;
    bool internet = true;
    int refreshes = 0;
    int disposals = 0;
    std::vector<std::string> sounds;
    BroadcastStream<bool> connection;
    FakeTracker tracker;
    FakeScreen screen;
    std::shared_ptr<FakeFeeds> feeds;
    std::unique_ptr<SubscriptionManager> manager;
};

TEST_F(SubscriptionEngine, OpensTheTwelveFeedsOnceAndForwardsEachToItsStream) {
    std::vector<std::string> seen;
    auto a = manager->voicemailStream.listen([&](const auto&) { seen.push_back("voicemail"); });
    auto b = manager->threadDeletedStream.listen([&](const auto&) { seen.push_back("thread"); });
    auto c = manager->messagesDeletedStream.listen([&](const auto&) { seen.push_back("msgs"); });
    auto d = manager->presenceStream.listen([&](const auto&) { seen.push_back("presence"); });
    auto e = manager->ddiUpdateStream.listen([&](const auto&) { seen.push_back("ddi"); });
    auto f = manager->callParticipantStream.listen([&](const auto&) { seen.push_back("part"); });
    auto g = manager->liveCallStream.listen([&](const auto&) { seen.push_back("live"); });
    open();
    EXPECT_EQ(manager->openFeeds(), 12);
    EXPECT_TRUE(manager->transcriptionEventsLive());
    EXPECT_TRUE(logged("[initialize] gen=1 → 12 subscriptions live"));
    feeds->voicemailFeed.push({{"userId", "u1"}, {"toName", "Ann"}, {"duration", 3}});
    feeds->voicemailFeed.push({{"userId", "u1"}, {"toName", "Ann"}, {"duration", 3}});
    feeds->threadDeletedFeed.push({{"id", "t1"}});
    feeds->messagesDeletedFeed.push({{"channelId", "c1"}});
    feeds->presenceFeed.push({{"userId", "u2"}, {"status", "AVAILABLE"}});
    feeds->ddiFeed.push({{"id", "u1"}, {"defaultOutboundCallerId", "+15550001"}});
    feeds->participantFeed.push({{"id", "p1"}});
    feeds->liveCallFeed.push({{"eventType", "call_ended"},
                              {"callType", "Direct"},
                              {"userId", "u1"},
                              {"callData", {{"isMissed", 1}, {"callId", "call-9"}}}});
    settle();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"ddi", "live", "msgs", "part", "presence", "thread",
                                              "voicemail"}));
    // One ding for the voicemail (the duplicate is skipped) and one for the missed call.
    EXPECT_EQ(sounds.size(), 2u);
    EXPECT_TRUE(logged("Skipping duplicate voicemail event — already forwarded"));

    // Signed out: every handler drops its event.
    loggedIn = false;
    feeds->presenceFeed.push({{"userId", "u3"}});
    settle();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "presence"), 1);
}

TEST_F(SubscriptionEngine, TriggersWithinTheDelayCollapseIntoOneReconnectWithTheLastReason) {
    open();
    connection.add(true);
    feeds->presenceFeed.latest()->close();
    settle();
    feeds->messageFeed.latest()->close();
    settle();
    // The first loss of the epoch counted one attempt: 2 s from the last trigger.
    advance(1999ms);
    EXPECT_EQ(opens(), 1u);
    advance(1ms);
    EXPECT_EQ(steps("reconnect:socket-ended:message]"), 1);
    EXPECT_EQ(steps("reconnect:"), 1);
    EXPECT_EQ(opens(), 2u);
    EXPECT_EQ(manager->openFeeds(), 12);
    // The feeds replaced by the reopen end without effect: no further reconnect.
    EXPECT_FALSE(manager->reconnectPending());
}

TEST_F(SubscriptionEngine, EveryReopenAfterALossIsAnnouncedOnceButNotTheFirstOpenOfASignIn) {
    std::vector<std::string> reopened;
    auto listening =
        manager->feedsReopenedStream.listen([&](const std::string& l) { reopened.push_back(l); });
    open();
    EXPECT_TRUE(reopened.empty()) << "nothing was missed before the first open";
    // A lost socket: one announcement once all twelve feeds are live again, whichever feed and
    // however many of them were lost.
    feeds->presenceFeed.latest()->close();
    feeds->messageFeed.latest()->close();
    settle();
    advance(2s);
    ASSERT_EQ(manager->openFeeds(), 12);
    EXPECT_EQ(reopened, (std::vector<std::string>{"reconnect:socket-ended:message"}));
    // A reopen that fails half-way announces nothing; the one that completes does.
    feeds->liveCallFeed.failWith = "handshake refused";
    feeds->voicemailFeed.latest()->close();
    settle();
    advance(30s);
    EXPECT_EQ(reopened.size(), 1u);
    feeds->liveCallFeed.failWith.clear();
    advance(30s);
    ASSERT_EQ(manager->openFeeds(), 12);
    EXPECT_EQ(reopened.size(), 2u);
    // Signed out and in again: the next sign-in's first open has nothing to fetch again.
    auto disposing = manager->dispose();
    (void)disposing;
    settle();
    open();
    ASSERT_EQ(manager->openFeeds(), 12);
    EXPECT_EQ(reopened.size(), 2u);
}

TEST_F(SubscriptionEngine, ClosedForExitEveryFeedIsReleasedAtOnceAndNothingOpensAgain) {
    open();
    ASSERT_EQ(manager->openFeeds(), 12);
    const auto voicemail = feeds->voicemailFeed.latest();
    const auto transcription = feeds->transcriptionFeed.latest();
    // Held by the fake's list of opened feeds and by this test; while open, by the feed too.
    ASSERT_GT(voicemail.use_count(), 2);
    manager->closeForExit();
    // The feeds' streams are gone now, not when the process-wide instance is destroyed.
    EXPECT_EQ(voicemail.use_count(), 2);
    EXPECT_EQ(transcription.use_count(), 2);
    EXPECT_EQ(manager->openFeeds(), 0);
    EXPECT_TRUE(tracker.listeners.empty());
    // Late triggers and a start find the manager closed.
    connection.add(true);
    tracker.set(DesktopLifecycleState::sleep);
    tracker.set(DesktopLifecycleState::active);
    open();
    advance(60s);
    EXPECT_FALSE(manager->reconnectPending());
    EXPECT_EQ(opens(), 1u);
    manager->closeForExit();
}

TEST_F(SubscriptionEngine, TheAttemptCounterCountsOneLossPerEpochAndResetsAfterStableSockets) {
    open();
    advance(10s);
    feeds->voicemailFeed.fail("WebSocketException: connection reset");
    settle();
    feeds->voicemailFeed.latest()->close();  // the same epoch: no second count
    settle();
    EXPECT_EQ(manager->reconnectAttempt(), 1);
    advance(2s);  // attempt 1 waits 2 s
    settle();
    EXPECT_EQ(opens(), 2u);

    advance(46s);  // stable: the next loss resets the counter and waits 800 ms
    feeds->liveCallFeed.latest()->close();
    settle();
    EXPECT_EQ(manager->reconnectAttempt(), 0);
    advance(800ms);
    settle();
    EXPECT_EQ(opens(), 3u);

    // A non-terminal error keeps the socket.
    feeds->ddiFeed.fail("a GraphQL error payload");
    settle();
    EXPECT_FALSE(manager->reconnectPending());
    EXPECT_TRUE(logged("[ddiUpdate] non-terminal error — socket kept, not reconnecting"));
}

TEST_F(SubscriptionEngine, BackoffGrowsToThirtySecondsAndResetTriggersWaitEightHundredMs) {
    open();
    // Opening fails from now on: each retry counts one attempt.
    feeds->voicemailFeed.failWith = "User ID not found";
    const Microseconds waits[] = {800ms, 2s, 5s, 15s, 30s, 30s};
    feeds->presenceFeed.latest()->close();  // attempt 1 -> waits 2 s
    settle();
    int expectedSteps = 0;
    for (size_t i = 1; i < std::size(waits); ++i) {
        advance(waits[i] - 1ms);
        EXPECT_EQ(steps("reconnect:"), expectedSteps) << i;
        advance(1ms);
        settle();
        ++expectedSteps;
        EXPECT_EQ(steps("reconnect:"), expectedSteps) << i;
    }
    EXPECT_EQ(manager->reconnectAttempt(), 5);
    EXPECT_TRUE(logged("configure ERROR [reconnect:configure-error]"));
    // A regained network resets the counter.
    feeds->voicemailFeed.failWith.clear();
    connection.add(true);
    settle();
    EXPECT_EQ(manager->reconnectAttempt(), 0);
    advance(800ms);
    settle();
    EXPECT_EQ(manager->openFeeds(), 12);
}

TEST_F(SubscriptionEngine, SleepAndLockFollowTheNetwork) {
    open();
    feeds->presenceFeed.latest()->close();
    settle();
    ASSERT_TRUE(manager->reconnectPending());
    // Asleep with internet: the sockets stay, only the pending reconnect goes.
    tracker.set(DesktopLifecycleState::sleep);
    EXPECT_FALSE(manager->reconnectPending());
    EXPECT_EQ(disposals, 0);
    advance(5s);
    EXPECT_EQ(opens(), 1u);
    // Awake: paused at once, reopened 800 ms later.
    tracker.set(DesktopLifecycleState::active);
    EXPECT_EQ(manager->pausedFeeds(), manager->openFeeds());
    advance(800ms);
    settle();
    EXPECT_EQ(opens(), 2u);
    EXPECT_EQ(manager->pausedFeeds(), 0);

    // Locked without internet: suspended (feeds cancelled, sockets disposed).
    internet = false;
    connection.add(false);
    settle();
    tracker.set(DesktopLifecycleState::sleep);
    settle();
    EXPECT_EQ(disposals, 1);
    EXPECT_EQ(manager->openFeeds(), 0);
    // The network returning while still locked schedules the reopen.
    internet = true;
    connection.add(true);
    advance(800ms);
    settle();
    EXPECT_EQ(manager->openFeeds(), 12);
    EXPECT_EQ(opens(), 3u);
}

// The desktop's power tracker itself, fed as the runner feeds it: "onPowerStateChanged" calls on
// the runner's side of the channel. A session lock and a sleep reach the manager as sleep, an
// unlock and a wake as active.
class SubscriptionEngineWithPowerTracker : public SubscriptionEngine,
                                           protected test::RunnerPowerChannel {
protected:
    void SetUp() override {
        realTracker = true;
        SubscriptionEngine::SetUp();
        openPowerChannel();
        DesktopAppLifecycleTracker::setMessenger(&*app);
    }
    void TearDown() override {
        SubscriptionEngine::TearDown();
        DesktopAppLifecycleTracker::setMessenger(nullptr);
        closePowerChannel();
    }
    // One power event from the runner, answered before this returns.
    void power(const std::string& event) {
        EXPECT_EQ(send("onPowerStateChanged", channels::EncodableValue(event)),
                  channels::MethodReply::success())
            << event;
        settle();
    }
};

TEST_F(SubscriptionEngineWithPowerTracker, LockAndSleepSuspendOnlyWithoutInternetAndWakeReopens) {
    open();
    // Locked while online: the sockets stay; unlocked: paused, then reopened after 800 ms.
    power("session_lock");
    EXPECT_EQ(manager->openFeeds(), 12);
    EXPECT_EQ(manager->pausedFeeds(), 0);
    EXPECT_EQ(disposals, 0);
    power("session_unlock");
    EXPECT_EQ(manager->pausedFeeds(), 12);
    advance(799ms);
    EXPECT_EQ(opens(), 1u);
    advance(1ms);
    EXPECT_EQ(opens(), 2u);
    EXPECT_EQ(manager->pausedFeeds(), 0);
    EXPECT_EQ(steps("reconnect:desktop-active]"), 1);

    // A lock while a reconnect is pending, online: the reconnect is dropped and nothing reopens
    // until the wake, which waits 800 ms whatever the attempt counter says.
    feeds->presenceFeed.latest()->close();
    settle();
    ASSERT_TRUE(manager->reconnectPending());
    power("display_off");
    EXPECT_FALSE(manager->reconnectPending());
    advance(10s);
    EXPECT_EQ(opens(), 2u);
    power("display_on");
    advance(800ms);
    EXPECT_EQ(opens(), 3u);

    // Asleep without internet: suspended; the wake (with the network back) reopens.
    internet = false;
    power("sleep");
    settle();
    EXPECT_EQ(steps("suspend:desktop-sleep]"), 1);
    EXPECT_EQ(manager->openFeeds(), 0);
    EXPECT_EQ(disposals, 1);
    advance(30s);
    EXPECT_EQ(opens(), 3u);  // nothing reopens while asleep
    internet = true;
    power("woke_up");
    advance(800ms);
    EXPECT_EQ(manager->openFeeds(), 12);
    EXPECT_EQ(opens(), 4u);
}

// The platform's screen state: lock and sleep drop a pending reconnect while online and suspend
// without a network; unlock pauses and reopens after 800 ms; awake does nothing. A second start
// registers no listener twice.
TEST_F(SubscriptionEngine, TheScreenStateFollowsTheNetworkAndASecondStartRegistersNothingTwice) {
    using Screen = ScreenStateNotifier::State;
    open();
    open();
    EXPECT_EQ(steps("initialize]"), 2);
    EXPECT_TRUE(logged("one-time listeners already registered — skipping (no pile-on)"));
    EXPECT_EQ(screen.listeners.size(), 1u);
    EXPECT_EQ(tracker.listeners.size(), 1u);
    EXPECT_EQ(opens(), 2u);

    feeds->presenceFeed.latest()->close();
    settle();
    ASSERT_TRUE(manager->reconnectPending());
    screen.set(Screen::locked);
    EXPECT_FALSE(manager->reconnectPending());
    screen.set(Screen::awake);
    advance(30s);
    EXPECT_EQ(opens(), 2u);
    EXPECT_EQ(disposals, 0);
    screen.set(Screen::unlocked);
    EXPECT_EQ(manager->pausedFeeds(), 12);
    advance(799ms);
    EXPECT_EQ(opens(), 2u);
    advance(1ms);
    EXPECT_EQ(opens(), 3u);
    EXPECT_EQ(steps("reconnect:desktop-unlock]"), 1);

    // Asleep without a network: suspended; the network returning while still asleep reopens.
    internet = false;
    screen.set(Screen::sleep);
    settle();
    EXPECT_EQ(steps("suspend:desktop-sleep]"), 1);
    EXPECT_EQ(manager->openFeeds(), 0);
    EXPECT_EQ(disposals, 1);
    internet = true;
    connection.add(true);
    advance(800ms);
    EXPECT_EQ(manager->openFeeds(), 12);
    EXPECT_EQ(opens(), 4u);

    auto disposing = manager->dispose();
    (void)disposing;
    settle();
    EXPECT_TRUE(screen.listeners.empty());
}

TEST_F(SubscriptionEngine, OfflineReconnectIsSkippedAndAMissingTokenWaitsForARefresh) {
    open();
    internet = false;
    feeds->presenceFeed.latest()->close();
    settle();
    advance(2s);
    settle();
    EXPECT_TRUE(logged("reconnect [socket-ended:presence] skipped — no internet"));
    EXPECT_EQ(opens(), 1u);

    internet = true;
    tokenUsable = false;
    refreshSucceeds = false;
    connection.add(true);
    advance(800ms);
    settle();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(manager->openFeeds(), 0);
    EXPECT_EQ(manager->reconnectAttempt(), 1);
    tokenUsable = true;
    manager->onAccessTokenRefreshed();  // waiting on a token: reconnect at 800 ms
    advance(800ms);
    settle();
    EXPECT_EQ(manager->openFeeds(), 12);
}

// The opening waits for the user's id between two feeds; a manager gone meanwhile keeps no id
// and opens nothing more.
TEST_F(SubscriptionEngine, AManagerGoneWhileTheUsersIdIsReadOpensNothingMore) {
    feeds->userIdClock = &clock;
    open();
    EXPECT_EQ(feeds->messagesDeletedFeed.opened.size(), 1u);
    EXPECT_TRUE(feeds->liveCallFeed.opened.empty());
    manager.reset();
    advance(1s);
    EXPECT_TRUE(feeds->liveCallFeed.opened.empty());
    EXPECT_TRUE(feeds->transcriptionFeed.opened.empty());
}

TEST_F(SubscriptionEngine, DisposeCancelsEverythingAndLaterTriggersAreIgnored) {
    open();
    auto disposing = manager->dispose();
    (void)disposing;
    settle();
    EXPECT_EQ(manager->openFeeds(), 0);
    EXPECT_EQ(disposals, 1);
    EXPECT_TRUE(tracker.listeners.empty());
    connection.add(true);
    tracker.set(DesktopLifecycleState::sleep);
    tracker.set(DesktopLifecycleState::active);
    EXPECT_FALSE(manager->reconnectPending());
    // The feeds' late ends are of an older epoch.
    feeds->voicemailFeed.latest()->close();
    settle();
    EXPECT_FALSE(logged("voicemail subscription closed"));
    // Signed out at the next start: nothing opens.
    loggedIn = false;
    open();
    EXPECT_TRUE(logged("not logged in — left all subscriptions cancelled"));
    EXPECT_EQ(opens(), 1u);
}

TEST_F(SubscriptionEngine, MessagesAreForwardedOnceAndSoundOnlyWhenInboundAndNotOnScreen) {
    open();
    int forwarded = 0;
    auto listening = manager->messageStream.listen([&](const auto&) { ++forwarded; });
    onScreen = "chan-1";
    auto message = [](const char* id, const char* direction, const char* channel,
                      const char* body) {
        Json json{{"message", {{"direction", direction}, {"body", body}}},
                  {"channelMessage", {{"channel", channel}}}};
        if (id)
            json["message"]["msgId"] = id;
        return json;
    };
    feeds->messageFeed.push(message("m1", "in", "chan-2", "hello"));
    feeds->messageFeed.push(message("m1", "in", "chan-2", "hello"));      // duplicate
    feeds->messageFeed.push(message("m2", "out", "chan-2", "bye"));       // outbound
    feeds->messageFeed.push(message("m3", "IN", "chan-1", "on screen"));  // viewed
    feeds->messageFeed.push(message(nullptr, "in", "chan-2", "no id"));   // no id: no sound
    feeds->messageFeed.push(message(nullptr, "in", "chan-2", "no id"));
    settle();
    EXPECT_EQ(forwarded, 5);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], "ding:" + Sound::dingMedia().assetUri);
    EXPECT_TRUE(logged("Skipping notification sound — user viewing channel chan-1"));
}

// The service writes an inbound message's direction "in", and the message tests publish it so:
// the manager rings for such a message and the conversation's mapper takes it as inbound.
TEST_F(SubscriptionEngine, TheServicesInboundMessageRingsAndMapsAsInbound) {
    open();
    std::vector<bool> inbound;
    auto listening = manager->messageStream.listen(
        [&](const auto& event) { inbound.push_back(isInboundChannelMessageEvent(event)); });
    auto reply = test::inboundMessage("chan-2", "m1", "hello").toJson();
    feeds->messageFeed.push(reply);
    auto own = reply;
    own["message"]["msgId"] = own["channelMessage"]["id"] = "m2";
    own["message"]["direction"] = own["channelMessage"]["direction"] = "out";
    feeds->messageFeed.push(own);
    settle();
    EXPECT_EQ(inbound, (std::vector<bool>{true, false}));
    EXPECT_EQ(sounds, std::vector<std::string>{"ding:" + Sound::dingMedia().assetUri});
}

TEST_F(SubscriptionEngine, CallPlanFramesAreDedupedOrderedAndSummariesJoinTheirCall) {
    open();
    std::vector<std::string> events;
    auto listening = manager->callPlanEvents.listen([&](const CallPlanEvent& e) {
        events.push_back(
            std::string(e.kindName()) + "|" + e.cdrCallId +
            (e.transcriptionStatus
                 ? std::string("|") + call_plan_transcription_status::name(*e.transcriptionStatus)
                 : ""));
    });
    auto& t = feeds->transcriptionFeed;
    t.push({{"userCallDataId", "c1"}, {"status", "COMPLETED"}});
    t.push({{"userCallDataId", "c1"}, {"status", "IN_PROGRESS"}});  // stale
    t.push({{"userCallDataId", "c1"}, {"status", "COMPLETED"}});    // duplicate
    t.push({{"userCallDataId", "c2"}, {"status", "weird"}});        // unmapped, keyed "-"
    t.push({{"status", "QUEUED"}});                                 // no id
    settle();
    EXPECT_EQ(events,
              (std::vector<std::string>{"callPlanStarted|c1|completed", "callPlanStarted|c2"}));
    EXPECT_TRUE(
        logged("stale transcription frame dropped cdrCallId=c1 status=inProgress lastRank=2"));
    EXPECT_TRUE(logged("unmapped transcription status \"weird\""));

    // A summary without ids waits for its executed plan (60 s later) and follows it.
    events.clear();
    feeds->summaryFeed.push({{"summary", {{"content", "ok"}}}});
    settle();
    EXPECT_TRUE(logged("STASHED(pending)"));
    advance(60s);
    feeds->executedFeed.push({{"user_call_data_id", "c3"}, {"contact_id", "k1"}});
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"callPlanExecuted|c3|completed",
                                                "callPlanExecutedWithSummary|c3|completed"}));
    // One arriving 301 s before its plan is discarded.
    events.clear();
    feeds->summaryFeed.push({{"summary", {{"content", "late"}}}});
    settle();
    advance(301s);
    feeds->executedFeed.push({{"user_call_data_id", "c4"}});
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"callPlanExecuted|c4|completed"}));
    EXPECT_TRUE(logged("pending summary discarded"));
    // An id-less summary 200 s after an executed plan takes the plan's ids.
    events.clear();
    advance(200s);
    feeds->summaryFeed.push({{"summary", {{"content", "joined"}}}});
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"callPlanExecutedWithSummary|c4|completed"}));
    EXPECT_TRUE(logged("idSource=stashed-executed"));
}

TEST_F(SubscriptionEngine, TheTranscriptionFeedFailingToOpenDoesNotFailTheOthers) {
    feeds->transcriptionFeed.failWith = "Missing required IDs for callTranscriptionCreated";
    open();
    EXPECT_EQ(manager->openFeeds(), 11);
    EXPECT_FALSE(manager->transcriptionEventsLive());
    EXPECT_TRUE(logged("callTranscriptionCreated subscribe FAILED"));
    EXPECT_FALSE(manager->reconnectPending());
}

}  // namespace
}  // namespace vennari
