// The SMS repository over in-memory stores and a scripted service: thread synchronisation
// (single flight, debounce, delta against full, watermark, merge rules), conversation pages
// (store, prune, repair), deletions that stick, and the contact mapping of bare-number threads.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::at;
using test::message;
using test::thread;

using test::kNow;

// Fixture of one fresh world and one repository for each test. The flight and its pause are asked
// about through static functions of MessageRepositoryImpl, so they belong to no single repository:
// a second repository taken from the same world meets the same flight. Time comes from the world's
// clock, which the tests move by hand.
class RepositoryTest : public ::testing::Test {
protected:
    test::MessageWorld w;
    std::shared_ptr<MessageRepositoryImpl> repo = w.repository();

    // Runs one synchronisation to its end and hands back its answer, which tells which path ran:
    // no value after a full synchronisation, the set of refreshed ids after a delta, and an empty
    // set when the call fell within the pause or the delta had nothing to refresh.
    std::optional<std::set<std::string>> sync(std::set<std::string> protectedIds = {},
                                              std::function<void()> onFirst = {}) {
        return test::runTask(repo->syncAllThreads(std::move(protectedIds), std::move(onFirst)));
    }
    // Sorted, so that a comparison does not depend on the order in which the store lists its
    // threads.
    std::vector<std::string> storedIds() {
        std::vector<std::string> ids;
        for (const auto& t : w.local->getThreads())
            ids.push_back(t.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(RepositoryTest, ConcurrentCallsShareOneFlightAndOnlyTheFirstCallbackRuns) {
    // The gate holds the first page back. Without it the first call would be over before the
    // second one started, and there would be no flight to share.
    test::Gate gate;
    w.remote->listGate = &gate;
    w.remote->threads = {thread("a", kNow - 60)};
    int firstCalls = 0, secondCalls = 0;
    // Two layers of optional: the outer one is filled when the coroutine has finished, the inner
    // one is the synchronisation's own answer, which is empty after a full run.
    std::optional<std::optional<std::set<std::string>>> one, two;
    // The coroutines' lambdas are named: a temporary one would end before its coroutine.
    auto firstBody = [&]() -> QCoro::Task<> {
        auto syncing = repo->syncAllThreads({}, [&] { ++firstCalls; });
        one = co_await std::move(syncing);
    };
    // A QCoro task starts running when it is called, so on return this one has already asked for
    // its page and is waiting at the gate.
    auto first = firstBody();
    auto other = w.repository();  // another owner's repository shares the flight
    auto secondBody = [&]() -> QCoro::Task<> {
        auto syncing = other->syncAllThreads({}, [&] { ++secondCalls; });
        two = co_await std::move(syncing);
    };
    auto second = secondBody();
    EXPECT_TRUE(MessageRepositoryImpl::syncInFlight());
    EXPECT_EQ(w.remote->listOffsets.size(), 1u);
    gate.open();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, *two);
    EXPECT_FALSE(one->has_value());  // a full synchronisation answers none
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(w.remote->listOffsets.size(), 1u);
    EXPECT_FALSE(MessageRepositoryImpl::syncInFlight());
}

TEST_F(RepositoryTest, DebounceTenSecondsAfterSuccessOnlyAndNotAfterFailure) {
    w.remote->threads = {thread("a", kNow - 60)};
    // Nothing has been synchronised yet, so this is a full run. It sets the watermark, which is
    // why the later calls in this test go by channel stats instead of by pages.
    sync();
    w.clock.advance(5s);
    int called = 0;
    // 5 s after the success is within the ten: the call answers an empty set and asks the service
    // nothing, yet it still runs its first-page callback, so a caller waiting for that signal is
    // not left hanging.
    EXPECT_EQ(sync({}, [&] { ++called; }), std::set<std::string>{});
    EXPECT_EQ(called, 1);
    EXPECT_EQ(w.remote->statsAfterDates.size(), 0u);
    // 5 s and 6 s make 11 s since the first success, just past the pause.
    w.clock.advance(6s);
    sync();
    EXPECT_EQ(w.remote->statsAfterDates.size(), 1u);  // past the window: a delta ran

    // A failed run starts no window: the next call synchronises at once.
    w.clock.advance(11s);
    // Both calls have to fail. With the stats alone failing, the run would fall back to a full
    // synchronisation and succeed.
    w.remote->failing = {"channelStats", "listThreads"};
    EXPECT_TRUE(test::failureOf(repo->syncAllThreads()));
    w.remote->failing.clear();
    // Counts are taken after the failed run, as that run may have added requests of its own. The
    // clock stands still from here, so a pause started by the failure would show as a missing
    // stats request.
    const auto pagesBefore = w.remote->listOffsets.size();
    const auto statsBefore = w.remote->statsAfterDates.size();
    sync();
    EXPECT_EQ(w.remote->statsAfterDates.size(), statsBefore + 1);
    EXPECT_EQ(w.remote->listOffsets.size(), pagesBefore);
}

// A sign-out ends the last user's synchronisation: the next user's first one neither waits out
// the pause nor joins the flight still running, and that flight's pages reach no store.
TEST_F(RepositoryTest, ASignOutStopsTheSyncInProgressAndTheNextOneRunsAtOnce) {
    w.remote->threads = {thread("a", kNow - 60)};
    sync();
    // Only 1 s passes before the next call, far less than the pause, so the stats request counted
    // below is possible only because this dropped the pause.
    MessageRepositoryImpl::forgetSyncState();
    w.clock.advance(1s);
    sync();  // within the pause, and yet it asks the service
    EXPECT_EQ(w.remote->statsAfterDates.size(), 1u);

    w.local->deleteThread("a");  // the stores are emptied at sign-out
    // With the flag down the next run is a full one. That matters here: a full run asks for pages,
    // and the page is what the gate below can hold.
    w.watermark->syncedOnce = false;
    test::Gate gate;  // the next full synchronisation waits for its first page
    w.remote->listGate = &gate;
    // Moves past the pause left by the second synchronisation, or the next call would answer at
    // once and never reach the gate.
    w.clock.advance(11s);
    std::optional<std::string> leaving;
    bool left = false;
    auto leavingBody = [&]() -> QCoro::Task<> {
        // The failure is caught inside the coroutine and kept as text, so the test can tell a run
        // stopped by the sign-out from one that ended normally, where the text would stay unset.
        try {
            auto syncing = repo->syncAllThreads();
            co_await std::move(syncing);
        } catch (const std::exception& e) {
            leaving = e.what();
        }
        left = true;
    };
    auto running = leavingBody();
    // The coroutine is still suspended at the gate, but the flight is forgotten at once, as the
    // next check shows. A new caller therefore has nothing to join.
    MessageRepositoryImpl::forgetSyncState();
    EXPECT_FALSE(MessageRepositoryImpl::syncInFlight());
    w.remote->threads = {thread("b", kNow - 30)};
    gate.releaseOne();  // the leaving user's page answers after the sign-out
    ASSERT_TRUE(left);
    EXPECT_EQ(leaving, "signed out during the synchronisation");
    EXPECT_EQ(storedIds(), std::vector<std::string>{});
    // Takes the gate away before the next run, which would otherwise wait for its page with nobody
    // to release it. The clock is not moved either: the stopped run must have left no pause
    // behind.
    w.remote->listGate = nullptr;
    sync();
    EXPECT_EQ(storedIds(), std::vector<std::string>{"b"});
}

TEST_F(RepositoryTest, FullSyncPagesPrunesUnprotectedStaleThreadsAndSavesNewestUpdate) {
    for (int i = 0; i < 250; ++i)
        w.remote->threads.push_back(thread("t" + std::to_string(i), kNow - 1000 + i));
    // Neither thread is known to the service. One is named as protected in the call below and the
    // other is not, which is the only difference between them.
    w.local->saveThreads({toRThread(thread("stale", kNow)), toRThread(thread("kept", kNow))});
    int firstPage = 0;
    auto answer = sync({"kept"}, [&] {
        ++firstPage;
        // 100 threads of the first page and the 2 stored before make 102. Pruning has to wait for
        // the last page, since until then a thread missing from the answer may still be on a later
        // one.
        EXPECT_EQ(w.local->getThreads().size(), 102u);  // first page stored, nothing pruned yet
    });
    EXPECT_FALSE(answer.has_value());
    // 250 threads come as 100, 100 and 50. The third page is short, which marks the end, so no
    // fourth is asked for.
    EXPECT_EQ(w.remote->listOffsets, (std::vector<int64_t>{0, 100, 200}));
    EXPECT_EQ(firstPage, 1);
    // The 250 listed threads and the protected one.
    EXPECT_EQ(w.local->getThreads().size(), 251u);
    EXPECT_FALSE(w.local->getThread("stale"));
    EXPECT_TRUE(w.local->getThread("kept"));
    ASSERT_EQ(w.watermark->saves.size(), 1u);
    // The newest update among the service's threads, kNow - 751, and not the time of the run. The
    // protected local thread is dated kNow and does not count.
    EXPECT_EQ(w.watermark->saves[0], at(kNow - 1000 + 249));
}

TEST_F(RepositoryTest, ExactlyOneHundredThreadsAskForASecondPage) {
    // A page of exactly 100 is full and so cannot prove that the list has ended. It takes a
    // second, empty page to show that.
    for (int i = 0; i < 100; ++i)
        w.remote->threads.push_back(thread("t" + std::to_string(i), kNow - 1000 + i));
    sync();
    EXPECT_EQ(w.remote->listOffsets, (std::vector<int64_t>{0, 100}));
}

TEST_F(RepositoryTest, DeltaSendsWatermarkPlusOneSecondAndRefreshesInGroupsOfThree) {
    w.watermark->syncedOnce = true;
    // The fraction is there to be cut off: 0.9 s plus the added second gives 1.9 s after kNow -
    // 3600, which is sent as kNow - 3600 + 1.
    w.watermark->last = at(kNow - 3600) + 900ms;
    for (int i = 0; i < 7; ++i) {
        const std::string id = "c" + std::to_string(i);
        w.remote->stats.updatedChannels.push_back(id);
        w.remote->chats[id] = {message(id + "-m", id, kNow - 100 + i)};
    }
    w.remote->stats.updatedChannels.push_back("c0");  // a duplicate is fetched once
    w.remote->stats.updatedChannels.push_back("guarded");
    w.remote->stats.deletedChannels = {"gone", "guarded-deleted"};
    w.local->saveThreads(
        {toRThread(thread("gone", kNow)), toRThread(thread("guarded-deleted", kNow))});
    w.local->saveMessages({toRMessage(message("g1", "gone", kNow))});
    test::Gate gate;
    w.remote->chatGate = &gate;
    std::optional<std::optional<std::set<std::string>>> answer;
    const std::set<std::string> guarded{"guarded", "guarded-deleted"};
    auto body = [&]() -> QCoro::Task<> { answer = co_await repo->syncAllThreads(guarded); };
    auto running = body();
    std::vector<size_t> groups;
    // The size of the group is read before anything is released. Releasing the last fetch of a
    // group lets the delta start the next group at once, and a loop on the live count would run
    // the groups together.
    while (gate.waiting() > 0) {
        const size_t group = gate.waiting();
        groups.push_back(group);
        for (size_t i = 0; i < group; ++i)
            gate.releaseOne();
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(groups, (std::vector<size_t>{3, 3, 1}));
    EXPECT_EQ(w.remote->chatsRunningMax, 3);
    EXPECT_EQ(w.remote->statsAfterDates,
              (std::vector<std::string>{
                  MessageRepositoryImpl::formatChannelStatsAfterDate(at(kNow - 3600 + 1))}));
    ASSERT_TRUE(answer->has_value());
    // Nine entries were reported: c0 to c6, c0 once more, and the protected channel. The duplicate
    // and the protected one fall away, leaving 7.
    EXPECT_EQ((*answer)->size(), 7u);
    EXPECT_FALSE((*answer)->count("guarded"));
    // Deleted channels go, protected or not, with their messages.
    EXPECT_FALSE(w.local->getThread("gone"));
    EXPECT_FALSE(w.local->getThread("guarded-deleted"));
    EXPECT_TRUE(w.local->getMessages("gone").empty());
    // New channels are stored from their newest message; the watermark is the delta's start.
    auto c6 = w.local->getThread("c6");
    ASSERT_TRUE(c6);
    EXPECT_EQ(c6->lastMessage, "text c6-m");
    EXPECT_EQ(w.watermark->last, at(kNow));
    for (const auto& q : w.remote->chatQueries)
        EXPECT_EQ(q.limit, 50);
}

TEST_F(RepositoryTest, FormatsTheLowerBoundInUtcWithoutFraction) {
    // 09:08:07.900 plus one second is 09:08:08.900. The fraction is dropped, not rounded up, so
    // the text ends in 08.
    const DateTime old =
        DateTime(std::chrono::sys_days(std::chrono::year{2024} / 3 / 5)) + 9h + 8min + 7s + 900ms;
    EXPECT_EQ(MessageRepositoryImpl::formatChannelStatsAfterDate(old + 1s), "2024-03-05 09:08:08");
}

TEST_F(RepositoryTest, DeltaWithOnlyProtectedChannelsOrAFailedRefreshKeepsTheWatermark) {
    w.watermark->syncedOnce = true;
    w.watermark->last = at(kNow - 3600);
    w.remote->stats.updatedChannels = {"p"};
    // The protected channel was reported but not refreshed. Had the watermark moved on, its change
    // would lie before the next lower bound and not be reported again.
    EXPECT_EQ(sync({"p"}), std::set<std::string>{});
    EXPECT_EQ(w.watermark->last, at(kNow - 3600));

    w.clock.advance(11s);
    w.remote->stats.updatedChannels = {"ok", "broken"};
    w.remote->chats["ok"] = {message("m", "ok", kNow)};
    w.remote->failing = {"getThreadChats:broken"};
    // The answer names the channel whose refresh failed as well. The failure shows in the pending
    // top-up ids and in the watermark, not in the answer.
    EXPECT_EQ(sync(), (std::set<std::string>{"ok", "broken"}));
    EXPECT_EQ(MessageRepositoryImpl::takePendingMessageTopUpIds(), std::set<std::string>{"broken"});
    // Taking the ids also empties the set, so each failed channel is handed out once.
    EXPECT_TRUE(MessageRepositoryImpl::takePendingMessageTopUpIds().empty());
    // The failed channel is asked for again by the next start's delta: the watermark waits.
    EXPECT_EQ(w.watermark->last, at(kNow - 3600));
}

TEST_F(RepositoryTest, DeltaFailureFallsBackToFullSyncAndTheWatermarkNeverMovesBack) {
    w.watermark->syncedOnce = true;
    w.watermark->last = at(kNow - 10);
    w.remote->failing = {"channelStats"};
    // The newest update a full run can find here is kNow - 5000, far behind the stored kNow - 10.
    // Saving it would make the next delta ask for well over an hour of changes again.
    w.remote->threads = {thread("old", kNow - 5000)};
    auto answer = sync();
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(w.remote->listOffsets.size(), 1u);
    EXPECT_EQ(w.watermark->last, at(kNow - 10));  // the service's newest is older: keep ours
}

TEST_F(RepositoryTest, PageMergeKeepsLocalPreviewPhoneNumberAndClearedUnread) {
    // Preview from the newest stored message; a preview cleared on the device stays cleared.
    Thread withMessages = thread("a", kNow - 100);
    withMessages.lastMessage = "service preview";
    // This message is newer than the service's thread, kNow - 50 against kNow - 100, so both the
    // preview and the time of the thread are taken from it.
    w.local->saveMessages({toRMessage(message("a1", "a", kNow - 50, "stored newest"))});
    Thread cleared = thread("b", kNow - 100);
    cleared.lastMessage = "old preview";
    Thread storedB = thread("b", kNow - 900);
    // An empty stored preview counts as cleared on the device. The merge keeps it along with the
    // stored time, kNow - 900, so the thread does not jump up the list with nothing to show.
    storedB.lastMessage = "";
    storedB.phoneNumber = "+15550100";
    w.local->saveThreads({toRThread(storedB)});
    // Cleared at now; no activity since: unread stays 0. Activity after: unread comes back.
    w.sync.noteUnreadCleared("c");
    Thread quiet = thread("c", kNow - 60, 4);
    Thread busy = thread("d", kNow + 60, 2);
    w.sync.noteUnreadCleared("d");
    Thread open = thread("e", kNow + 60, 3);
    // An open conversation shows 0 unread even though its activity, kNow + 60, is later than now.
    // The thread before it has the same time but is not open, and keeps its 2.
    w.open.open("e", &w);
    w.remote->threads = {withMessages, cleared, quiet, busy, open};
    auto page = test::runTask(repo->syncThreads(0));
    EXPECT_EQ(page.size(), 5u);
    EXPECT_EQ(w.local->getThread("a")->lastMessage, "stored newest");
    EXPECT_EQ(w.local->getThread("a")->updatedAt, at(kNow - 50));
    EXPECT_EQ(w.local->getThread("b")->lastMessage, "");
    EXPECT_EQ(w.local->getThread("b")->updatedAt, at(kNow - 900));
    EXPECT_EQ(w.local->getThread("b")->phoneNumber, "+15550100");
    EXPECT_EQ(w.local->getThread("c")->unreadCount, 0);
    EXPECT_EQ(w.local->getThread("d")->unreadCount, 2);
    EXPECT_EQ(w.local->getThread("e")->unreadCount, 0);
}

TEST_F(RepositoryTest, DeletedMessagesStayDeletedForTwoMinutes) {
    w.local->saveThreads({toRThread(thread("t", kNow))});
    w.local->saveMessages({toRMessage(message("m1", "t", kNow - 20, "first")),
                           toRMessage(message("m2", "t", kNow - 10, "second"))});
    // With the newest message gone, the thread's preview and time fall back to the one before it,
    // m1 at kNow - 20.
    repo->deleteLocalMessages({"m2"});
    EXPECT_EQ(w.local->getThread("t")->lastMessage, "first");
    EXPECT_EQ(w.local->getThread("t")->updatedAt, at(kNow - 20));
    w.clock.advance(119s);
    // 119 s after the deletion the store still turns the message away, as a late answer from the
    // service could bring it back. At 121 s, below, the same save goes through.
    w.local->saveMessages({toRMessage(message("m2", "t", kNow - 10, "second"))});
    EXPECT_EQ(w.local->getMessages("t").size(), 1u);
    w.clock.advance(2s);
    w.local->saveMessages({toRMessage(message("m2", "t", kNow - 10, "second"))});
    EXPECT_EQ(w.local->getMessages("t").size(), 2u);
}

TEST_F(RepositoryTest, AnEmptyOrFailedFirstPageNeverDeletesStoredMessages) {
    std::vector<RMessage> stored;
    for (int i = 0; i < 150; ++i)
        stored.push_back(toRMessage(message("m" + std::to_string(i), "t", kNow - 1000 + i)));
    w.local->saveMessages(stored);
    // Empty answer: everything stays, nothing is tombstoned.
    auto page = test::runTask(repo->getThreadMessages("t", {.limit = 100}));
    EXPECT_TRUE(page.messages.empty());
    EXPECT_EQ(w.local->getMessages("t").size(), 150u);
    EXPECT_FALSE(w.local->isTombstoned("t", "m149"));
    // Failed answer: the failure reaches the caller and nothing is deleted.
    w.remote->failing = {"getThreadChats"};
    EXPECT_TRUE(test::failureOf(repo->getThreadMessages("t", {.limit = 100})));
    EXPECT_EQ(w.local->getMessages("t").size(), 150u);
    w.remote->failing.clear();
    // A page with rows prunes the stored newest it no longer lists; an older page prunes none.
    w.remote->chats["t"] = {message("m149", "t", kNow - 1000 + 149)};
    // A page with a cursor covers older messages, so the absence of the newest stored ones proves
    // nothing about them.
    test::runTask(repo->getThreadMessages("t", {.limit = 10, .before = std::string("x")}));
    EXPECT_EQ(w.local->getMessages("t").size(), 150u);
    test::runTask(repo->getThreadMessages("t", {.limit = 10}));
    // The limit of 10 sets how far the pruning reaches: the ten newest stored are m140 to m149,
    // the page lists m149 alone, and the other nine go. 150 - 9 = 141.
    EXPECT_EQ(w.local->getMessages("t").size(), 141u);
    EXPECT_TRUE(w.local->isTombstoned("t", "m148"));
}

// A page asked for a time window proves gone only the stored rows inside that window; a bound
// that is not a whole number of milliseconds bounds nothing.
TEST(RepositoryWindowTest, APageOfAWindowPrunesOnlyTheStoredRowsInsideIt) {
    // A bound as the service takes it: whole milliseconds as text, counted here in seconds from
    // kNow so that ms(3) falls exactly on m3.
    const auto ms = [](int64_t offset) { return std::to_string((kNow + offset) * 1000); };
    struct Case {
        const char* title;
        std::optional<std::string> start, end;
        std::vector<std::string> kept;
    };
    // Rows m0 to m9 lie one second apart and the service lists m5 alone. Bounds are inclusive:
    // from 3 to 7, the rows m3, m4, m6 and m7 go. With the start unreadable the end still holds,
    // so m0 to m4, m6 and m7 go. An empty end acts like no end, and everything from m3 on goes
    // except m5.
    const std::vector<Case> cases = {
        {"both bounds", ms(3), ms(7), {"m0", "m1", "m2", "m5", "m8", "m9"}},
        {"a start alone", ms(3), std::nullopt, {"m0", "m1", "m2", "m5"}},
        {"a start with a tail", ms(3) + "x", ms(7), {"m5", "m8", "m9"}},
        {"an empty end", ms(3), std::string(), {"m0", "m1", "m2", "m5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new world for each case, since the rows pruned by one case would be missing from the
        // next.
        test::MessageWorld w;
        auto repo = w.repository();
        std::vector<RMessage> stored;
        for (int i = 0; i < 10; ++i)
            stored.push_back(toRMessage(message("m" + std::to_string(i), "t", kNow + i)));
        w.local->saveMessages(stored);
        w.remote->chats["t"] = {message("m5", "t", kNow + 5)};
        test::runTask(repo->getThreadMessages(
            "t", {.limit = 100, .startDateInMs = c.start, .endDateInMs = c.end}));
        std::vector<std::string> kept;
        for (const auto& m : w.local->getMessages("t"))
            kept.push_back(m.messageId);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(RepositoryTest, ReactionsKeptOnDeviceSurviveARefreshWithoutThem) {
    auto withReaction = message("m1", "t", kNow);
    withReaction.reactions = {MessageReaction{"👍", "u1", std::nullopt, at(kNow)}};
    w.local->saveMessages({toRMessage(withReaction)});
    // The same message again without reactions, as a refresh would bring it. The empty list does
    // not overwrite the stored one.
    w.local->saveMessages({toRMessage(message("m1", "t", kNow))});
    EXPECT_EQ(w.local->getMessages("t").front().reactions.size(), 1u);
}

TEST_F(RepositoryTest, ContactLookupMergesIntoTheThreadAsStoredWhenItAnswers) {
    test::Gate gate;
    w.contacts->lookupGate = &gate;
    w.contacts->byNumber["+15551234567"] = LookedUpContact{"contact-1", "Ada", "Lovelace"};
    Thread bare = thread("t", kNow - 100);
    bare.name = "+15551234567";
    bare.lastMessage = "before";
    Thread shortNumber = thread("s", kNow - 100);
    shortNumber.name = "12345";
    Thread spaced = thread("x", kNow - 100);
    spaced.name = "+1 555 123 4567";
    w.remote->threads = {bare, shortNumber, spaced};
    test::runTask(repo->syncThreads(0));
    // Of the three names only the full number without spaces is looked up. The five-digit one and
    // the one written with spaces are left alone.
    EXPECT_EQ(w.contacts->lookups, std::vector<std::string>{"+15551234567"});
    // The conversation changes while the lookup runs.
    auto changed = *w.local->getThread("t");
    changed.lastMessage = "newer";
    changed.unreadCount = 3;
    // Saved while the lookup is still held. A merge into a copy taken when the lookup began would
    // bring back the preview "before" and lose the 3 unread.
    w.local->saveThreads({toRThread(changed)});
    gate.open();
    auto stored = *w.local->getThread("t");
    EXPECT_EQ(stored.contactId, "contact-1");
    EXPECT_EQ(stored.contactName, "Ada Lovelace");
    EXPECT_EQ(stored.lastMessage, "newer");
    EXPECT_EQ(stored.unreadCount, 3);
    ASSERT_EQ(w.contacts->mappings.size(), 1u);

    // A conversation deleted while its lookup runs stays deleted.
    test::Gate second;
    w.contacts->lookupGate = &second;
    w.remote->threads = {bare};
    test::runTask(repo->syncThreads(0));
    // The thread goes while the gate is shut, so an answer arriving after it finds nothing to
    // merge into and must not store the thread anew.
    w.local->deleteThread("t");
    second.open();
    EXPECT_FALSE(w.local->getThread("t"));
}

TEST_F(RepositoryTest, UnreadCountRetriesTwiceThenGivesUpKeepingTheLocalCount) {
    w.local->saveThreads({toRThread(thread("t", kNow, 5))});
    // Enough failures for the first attempt and both retries, so no attempt succeeds.
    w.remote->unreadFailures = 3;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await repo->updateUnreadCount(0, "t");
        done = true;
    };
    auto running = body();
    EXPECT_EQ(w.remote->unreadUpdates.size(), 1u);
    // The waits are checked from both sides: nothing at 499 ms and the first retry at 500, then
    // nothing at 999 ms more and the second retry at 1000.
    w.clock.advance(499ms);
    EXPECT_EQ(w.remote->unreadUpdates.size(), 1u);
    w.clock.advance(1ms);
    EXPECT_EQ(w.remote->unreadUpdates.size(), 2u);
    w.clock.advance(999ms);
    EXPECT_EQ(w.remote->unreadUpdates.size(), 2u);
    w.clock.advance(1ms);
    EXPECT_EQ(w.remote->unreadUpdates.size(), 3u);
    // The call ends normally after the last failure; the error is not passed to the caller.
    EXPECT_TRUE(done);
    EXPECT_EQ(w.local->getThread("t")->unreadCount, 0);
    // The clearing is dated at the call itself, 500 + 1000 ms ago, and the retries do not move it.
    // Messages that arrived during the retries therefore still count as later activity.
    EXPECT_EQ(w.sync.unreadClearedAt("t"), w.clock.now() - 1500ms);
}

TEST_F(RepositoryTest, DeletesGoToTheServiceFirstAndLeaveLocalDataOnFailure) {
    w.local->saveThreads({toRThread(thread("t", kNow))});
    w.local->saveMessages({toRMessage(message("m1", "t", kNow))});
    w.remote->failing = {"deleteMessages", "deleteThread"};
    EXPECT_TRUE(test::failureOf(repo->deleteMessages({"m1"}, "t")));
    EXPECT_TRUE(test::failureOf(repo->deleteThread("t")));
    EXPECT_EQ(w.local->getMessages("t").size(), 1u);
    EXPECT_TRUE(w.local->getThread("t"));
    w.remote->failing.clear();
    // A refusal is not a failure: the call returns false without throwing, and the local message
    // stays all the same.
    w.remote->deleteAnswer = false;
    EXPECT_FALSE(test::runTask(repo->deleteMessages({"m1"}, "t")));
    EXPECT_EQ(w.local->getMessages("t").size(), 1u);
    w.remote->deleteAnswer = true;
    EXPECT_TRUE(test::runTask(repo->deleteMessages({"m1"}, "t")));
    EXPECT_TRUE(w.local->getMessages("t").empty());
    test::runTask(repo->deleteThread("t"));
    EXPECT_FALSE(w.local->getThread("t"));
}

TEST_F(RepositoryTest, SearchMergesNamesContentAndServiceNewestFirst) {
    Thread byName = thread("a", kNow - 10);
    byName.name = "Dinner club";
    byName.lastMessage = "dinner at 8";
    Thread byContent = thread("b", kNow);
    byContent.lastMessage = "see you";
    w.local->saveThreads({toRThread(byName), toRThread(byContent)});
    // The match is in a message of kNow - 500, and in capitals. The thread is still ranked by its
    // own time, kNow, which puts it first, while its preview is replaced by the matching text.
    w.local->saveMessages({toRMessage(message("m1", "b", kNow - 500, "what's for DINNER?"))});
    w.remote->searchResults = {thread("remote", kNow - 5)};
    auto found = test::runTask(repo->searchThreads("dinner"));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id, "b");
    EXPECT_EQ(found[0].lastMessage, "what's for DINNER?");
    EXPECT_EQ(found[1].id, "remote");
    EXPECT_EQ(found[2].id, "a");
    EXPECT_EQ(found[2].lastMessage, "dinner at 8");
}

// The watermark over the real sync-status file: nothing before the first save, the UTC text with
// milliseconds (and microseconds only when there are some), and the other kinds' bookkeeping left
// as stored.
TEST(ThreadWatermarkStore, KeepsTheUtcTimeAndLeavesTheOtherKindsAsStored) {
    QTemporaryDir home;
    // Set before the instance is reset and asked for again, so that the storage is created under
    // the temporary folder and not in the user's own data.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    AppStorage::resetInstanceForTests();
    auto& storage = AppStorage::instance();
    storage.setSecureStorage(std::make_shared<test::FakeSecureStorage>());
    test::runTask(storage.createDatabases(), 20s);
    AppStorageThreadSyncWatermarkStore store(storage);
    EXPECT_FALSE(store.isSyncedOnce());
    EXPECT_FALSE(store.lastSyncedUtc());

    // The other kinds are filled in before the watermark is first saved. A save that wrote a whole
    // new record instead of changing the stored one would wipe them.
    RSyncStatus others;
    others.id = AppStorage::syncStatusId();
    others.isTeammateSyncedOnce = true;
    others.teammateLastSyncTimestamp = "2024-01-01T00:00:00.000Z";
    others.isMessagesSyncedOnce = true;
    storage.saveSyncStatus(others);

    const DateTime half =
        DateTime(std::chrono::sys_days(std::chrono::year{2024} / 3 / 5)) + 9h + 500ms;
    store.save(half);
    EXPECT_TRUE(store.isSyncedOnce());
    EXPECT_EQ(store.lastSyncedUtc(), half);
    EXPECT_EQ(storage.getSyncStatus().threadLastSyncTimestamp, "2024-03-05T09:00:00.500Z");
    // 500 ms and 250 µs are written as six digits, .500250, and read back without loss.
    store.save(half + 250us);
    EXPECT_EQ(storage.getSyncStatus().threadLastSyncTimestamp, "2024-03-05T09:00:00.500250Z");
    EXPECT_EQ(store.lastSyncedUtc(), half + 250us);
    const RSyncStatus after = storage.getSyncStatus();
    EXPECT_EQ(after.teammateLastSyncTimestamp, "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(after.isTeammateSyncedOnce, true);
    EXPECT_EQ(after.isMessagesSyncedOnce, true);

    // The instance is dropped while its folder still exists; the folder is removed when the test
    // returns.
    AppStorage::resetInstanceForTests();
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vennari
