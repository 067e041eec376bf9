// The thread list state holder: loading from the store and the synchronisation, the unread
// total, deletes protected by 30-second tombstones on the fake clock, incoming messages, and
// background prefetch runs that never overlap.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/managers/subscription_manager.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/support/full_disk_vfs.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::message;
using test::thread;

using test::kNow;

class FakeSyncedOnce final : public MessagesSyncedOnceFlag {
public:
    bool value = false;
    bool isSet() override { return value; }
    void set() override { value = true; }
};

class ThreadListTest : public ::testing::Test {
protected:
    test::MessageWorld w;
    SubscriptionManager subs;
    std::shared_ptr<FakeSyncedOnce> syncedOnce = std::make_shared<FakeSyncedOnce>();
    std::vector<int64_t> reported;
    std::shared_ptr<IncomingSms> incoming = std::make_shared<IncomingSms>(IncomingSms::Dependencies{
        .feed = &subs.messageStream,
        .store = incomingSmsStoreOf(w.repository()),
        .clock = &w.clock,
        .isOnScreen = [this](const std::string& id) { return w.open.isOpen(id); },
    });
    std::unique_ptr<SmsThreadsBloc> bloc = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps{
        .repository = w.repository(),
        .local = w.local,
        .subscriptions = &subs,
        .clock = &w.clock,
        .syncedOnce = syncedOnce,
        .incoming = incoming,
        .reportUnread = [this](int64_t total) { reported.push_back(total); },
    });
    std::vector<SmsThreadsState> states;
    Subscription listening =
        bloc->listen([this](const SmsThreadsState& s) { states.push_back(s); });

    // The holder's own waits are on the fake clock: once it is gone, time moves past them so
    // that each ends as it would in the application, seeing its holder closed, instead of
    // staying suspended for ever.
    void TearDown() override {
        listening.cancel();
        bloc.reset();
        w.clock.runOutTimers();
        settle();
    }
    const SmsThreadsState& st() const { return bloc->state(); }
    void settle() { test::drainLoop(); }
    void finishPrefetch() {
        for (int i = 0; i < 50 && bloc->prefetchRunning(); ++i) {
            w.clock.advance(200ms);
            settle();
        }
    }
};

TEST_F(ThreadListTest, EmptyStoreShowsLoadingUntilTheFirstSyncedPageThenReportsUnread) {
    w.remote->threads = {thread("a", kNow - 10, 2), thread("b", kNow - 5, 1)};
    bloc->add(LoadThreadsEvent{});
    settle();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0].status, SmsThreadsStatus::loading);
    EXPECT_EQ(st().status, SmsThreadsStatus::loaded);
    EXPECT_EQ(st().threads.size(), 2u);
    EXPECT_EQ(st().totalUnreadCount, 3);
    EXPECT_FALSE(st().hasNextPage);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 3);
}

TEST_F(ThreadListTest, AFailingSyncWithAnEmptyStoreShowsOneError) {
    w.remote->failing = {"listThreads"};
    settle();  // the change feed's first list, as right after start-up
    bloc->add(LoadThreadsEvent{});
    settle();
    EXPECT_EQ(st().status, SmsThreadsStatus::error);
    EXPECT_EQ(st().errorMessage, "Conversations could not be loaded, try again later.");
    EXPECT_EQ(st().errorNonce, 1);
}

TEST_F(ThreadListTest, ADeletedThreadStaysOutForThirtySecondsWhateverArrives) {
    w.remote->threads = {thread("a", kNow - 10), thread("b", kNow - 5)};
    bloc->add(LoadThreadsEvent{});
    settle();
    finishPrefetch();
    bloc->add(DeleteThreadEvent{"a"});
    EXPECT_EQ(st().threads.size(), 1u);
    // The service's echo of the delete is ignored; an SMS for it is dropped without a sync.
    graphql::MutationDeleteThreadResult echo;
    echo.id = "a";
    subs.threadDeletedStream.add(echo);
    const auto statsBefore = w.remote->statsAfterDates.size();
    const auto pagesBefore = w.remote->listOffsets.size();
    w.clock.advance(11s);
    subs.messageStream.add(test::inboundMessage("a", "x1", "hello"));
    settle();
    EXPECT_EQ(w.remote->statsAfterDates.size() + w.remote->listOffsets.size(),
              statsBefore + pagesBefore);
    EXPECT_TRUE(w.local->getMessages("a").empty());
    EXPECT_TRUE(bloc->isTombstoned("a"));
    w.clock.advance(20s);
    EXPECT_FALSE(bloc->isTombstoned("a"));
}

TEST_F(ThreadListTest, AFailedDeleteBringsTheRowBackWithTheError) {
    w.remote->threads = {thread("a", kNow - 10)};
    bloc->add(LoadThreadsEvent{});
    settle();
    finishPrefetch();
    w.remote->failing = {"deleteThread"};
    bloc->add(DeleteThreadEvent{"a"});
    settle();
    EXPECT_EQ(st().threads.size(), 1u);
    EXPECT_FALSE(bloc->isTombstoned("a"));
    EXPECT_EQ(st().errorMessage, "Your conversation could not be deleted, try again later.");
}

// A search answered after the user emptied the box, or typed another text, leaves the list as
// the user has it now: the whole list, or the newer search's results.
TEST_F(ThreadListTest, ASearchAnsweredAfterTheUserMovedOnIsDropped) {
    Thread bo = thread("bo", kNow - 10);
    bo.name = "Bo Lin";
    Thread ann = thread("ann", kNow - 5);
    ann.name = "Ann Lee";
    w.remote->threads = {bo, ann};
    bloc->add(LoadThreadsEvent{});
    settle();
    finishPrefetch();
    ASSERT_EQ(st().threads.size(), 2u);
    test::Gate service;
    w.remote->searchGate = &service;
    // The box is emptied while the service still searches; then it answers.
    const auto emptiedThenAnswered = [&](const char* what) {
        bloc->add(ClearSearchEvent{});
        settle();
        service.releaseWaiting();
        settle();
        EXPECT_FALSE(st().isSearching) << what;
        EXPECT_EQ(st().searchQuery, "") << what;
        EXPECT_EQ(st().threads.size(), 2u) << what << ": the old hits replaced the whole list";
    };

    bloc->add(SearchThreadsEvent{"Bo"});
    settle();
    emptiedThenAnswered("a search");

    // Typed past: the older answer, arriving last, does not replace the newer one's.
    test::Gate later;
    bloc->add(SearchThreadsEvent{"Bo"});
    settle();
    w.remote->searchGate = &later;
    bloc->add(SearchThreadsEvent{"Ann"});
    settle();
    ASSERT_EQ(w.remote->searches.size(), 3u);
    later.releaseWaiting();
    settle();
    service.releaseWaiting();
    settle();
    EXPECT_EQ(st().searchQuery, "Ann");
    ASSERT_EQ(st().threads.size(), 1u);
    EXPECT_EQ(st().threads[0].id, "ann");

    // A sync's re-search answered after the box was emptied leaves the whole list too.
    w.remote->searchGate = &service;
    w.clock.advance(11s);
    bloc->add(SyncThreadsEvent{});
    settle();
    emptiedThenAnswered("a sync's re-search");
    w.remote->searchGate = nullptr;
}

TEST_F(ThreadListTest, AnIncomingSmsUpdatesAKnownThreadHereAndOnlyAnUnknownOneSyncs) {
    w.remote->threads = {thread("a", kNow - 10, 1)};
    bloc->add(LoadThreadsEvent{});
    settle();
    finishPrefetch();
    w.clock.advance(11s);
    const auto asked = [&] {
        return w.remote->statsAfterDates.size() + w.remote->listOffsets.size();
    };
    const auto before = asked();
    const auto row = [&](const std::string& id) -> std::optional<Thread> {
        for (const auto& t : st().threads)
            if (t.id == id)
                return t;
        return std::nullopt;
    };

    subs.messageStream.add(test::inboundMessage("a", "x1", "hello"));
    settle();
    EXPECT_EQ(w.local->getMessages("a").size(), 1u);
    ASSERT_TRUE(row("a"));
    EXPECT_EQ(row("a")->lastMessage, "hello");
    EXPECT_EQ(row("a")->unreadCount, 2);
    EXPECT_EQ(reported.back(), 2);

    // The conversation on screen gains the message, read.
    int token = 0;
    w.open.open("a", &token);
    subs.messageStream.add(test::inboundMessage("a", "x2", "on screen"));
    settle();
    EXPECT_EQ(w.local->getMessages("a").size(), 2u);
    EXPECT_EQ(row("a")->lastMessage, "on screen");
    EXPECT_EQ(row("a")->unreadCount, 2);
    EXPECT_EQ(asked(), before) << "a message of a known thread asked the service";

    // A conversation the store does not know comes from the service.
    w.remote->threads.insert(w.remote->threads.begin(), thread("b", kNow + 20, 1));
    subs.messageStream.add(test::inboundMessage("b", "y1", "new here"));
    settle();
    EXPECT_GT(asked(), before);
    EXPECT_TRUE(row("b"));
    EXPECT_EQ(w.local->getMessages("b").size(), 1u);
}

TEST_F(ThreadListTest, FeedsBackAfterACutSyncALoadedListOnceAndANeverLoadedOneNotAtAll) {
    w.remote->threads = {thread("a", kNow - 10)};
    subs.feedsReopenedStream.add("reconnect:connectivity");
    settle();
    EXPECT_EQ(st().status, SmsThreadsStatus::initial);
    EXPECT_TRUE(w.remote->statsAfterDates.empty());
    bloc->add(LoadThreadsEvent{});
    settle();
    finishPrefetch();
    ASSERT_EQ(st().status, SmsThreadsStatus::loaded);
    const auto stats = w.remote->statsAfterDates.size();
    w.clock.advance(11s);
    // What the message and deletion feeds pushed meanwhile is asked for since the last sync.
    subs.feedsReopenedStream.add("reconnect:socket-ended:message");
    settle();
    EXPECT_EQ(w.remote->statsAfterDates.size(), stats + 1);
    EXPECT_EQ(st().status, SmsThreadsStatus::loaded);
}

TEST_F(ThreadListTest, PrefetchRunsOneAtATimeAndMarksTheFirstFullRun) {
    for (int i = 0; i < 7; ++i) {
        const std::string id = "t" + std::to_string(i);
        w.local->saveThreads({toRThread(thread(id, kNow - i))});
        w.remote->chats[id] = {message(id + "-m", id, kNow - i)};
    }
    bloc->add(BackgroundPrefetchMessagesEvent{});
    bloc->add(BackgroundPrefetchMessagesEvent{});  // during the first run: waits for it
    EXPECT_TRUE(bloc->prefetchRunning());
    EXPECT_LE(w.remote->chatsRunningMax, 3);
    finishPrefetch();
    EXPECT_FALSE(bloc->prefetchRunning());
    EXPECT_TRUE(syncedOnce->value);
    EXPECT_LE(w.remote->chatsRunningMax, 3);
    // The second request ran after the first, as a top-up run with nothing pending: each
    // history was fetched once.
    EXPECT_EQ(w.remote->chatQueries.size(), 7u);
}

TEST_F(ThreadListTest, AFirstMessageSyncCutShortGoesOnAtTheNextSignInAndOneNeverBegunWaits) {
    std::vector<Thread> threads;
    for (int i = 0; i < 7; ++i) {
        const std::string id = "t" + std::to_string(i);
        threads.push_back(thread(id, kNow - i));
        w.remote->chats[id] = {message(id + "-m", id, kNow - i)};
    }
    w.remote->threads = threads;
    for (const auto& t : threads)
        w.local->saveThreads({toRThread(t)});
    const auto storedHistories = [&] {
        int n = 0;
        for (const auto& t : threads)
            n += !w.local->getMessages(t.id).empty();
        return n;
    };
    // Never begun: signing in asks nothing; the list's first opening starts it.
    bloc->add(ResumeInterruptedMessageSyncEvent{});
    settle();
    EXPECT_TRUE(w.remote->chatQueries.empty());

    // The first run ends with its process after its first batch.
    bloc->add(BackgroundPrefetchMessagesEvent{});
    settle();
    listening.cancel();
    bloc.reset();
    w.clock.runOutTimers();
    settle();
    ASSERT_FALSE(syncedOnce->value);
    ASSERT_GT(storedHistories(), 0);
    ASSERT_LT(storedHistories(), 7);

    // The next run's holder, at sign-in, with the list never opened.
    bloc = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps{
        .repository = w.repository(),
        .local = w.local,
        .subscriptions = &subs,
        .clock = &w.clock,
        .syncedOnce = syncedOnce,
        .incoming = incoming,
        .reportUnread = [this](int64_t total) { reported.push_back(total); },
    });
    bloc->add(ResumeInterruptedMessageSyncEvent{});
    settle();
    finishPrefetch();
    EXPECT_EQ(storedHistories(), 7);
    EXPECT_TRUE(syncedOnce->value);

    // Once it has finished, a sign-in starts no full run again.
    const auto queries = w.remote->chatQueries.size();
    bloc->add(ResumeInterruptedMessageSyncEvent{});
    settle();
    finishPrefetch();
    EXPECT_EQ(w.remote->chatQueries.size(), queries);
}

// A full disk fails every history's save: the first sync is not marked done, and once space is
// freed the next start runs it again in full and stores every history.
TEST_F(ThreadListTest, AFirstMessageSyncOnAFullDiskIsNotDoneAndCompletesAtTheNextStart) {
    listening.cancel();
    bloc.reset();
    test::FullDisk disk;  // before the files open: they write through it
    disk.free();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    storage::DatabaseConfig threadsFile{dir + "/threads.db", {&RThread::schema().info()}};
    storage::DatabaseConfig messagesFile{dir + "/messages.db", {&RMessage::schema().info()}};
    w.local = std::make_shared<MessageLocalDataSourceImpl>(
        storage::Database::open(threadsFile), storage::Database::open(messagesFile), w.clock);
    std::vector<Thread> threads;
    for (int i = 0; i < 7; ++i) {
        const std::string id = "t" + std::to_string(i);
        threads.push_back(thread(id, kNow - i));
        w.local->saveThreads({toRThread(threads.back())});
        w.remote->chats[id] = {message(id + "-m", id, kNow - i)};
    }
    const auto storedHistories = [&] {
        int n = 0;
        for (const auto& t : threads)
            n += !w.local->getMessages(t.id).empty();
        return n;
    };
    const auto start = [&] {
        bloc = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps{
            .repository = w.repository(),
            .local = w.local,
            .subscriptions = &subs,
            .clock = &w.clock,
            .syncedOnce = syncedOnce,
            .incoming = incoming,
            .reportUnread = [this](int64_t total) { reported.push_back(total); },
        });
        bloc->add(BackgroundPrefetchMessagesEvent{});
        settle();
        finishPrefetch();
    };

    disk.fill();
    const int failedBefore = test::FullDisk::failedWrites();
    start();
    EXPECT_GT(test::FullDisk::failedWrites(), failedBefore);
    EXPECT_EQ(storedHistories(), 0);
    EXPECT_FALSE(syncedOnce->value);
    EXPECT_EQ(w.remote->chatQueries.size(), 7u);

    disk.free();
    bloc.reset();
    w.clock.runOutTimers();
    settle();
    start();
    EXPECT_EQ(storedHistories(), 7);
    EXPECT_TRUE(syncedOnce->value);
}

}  // namespace
}  // namespace vennari
