/*
 * Fixes the delivery rules of the broadcast and replaying streams and of the debouncer, using
 * plain vectors and counters as the record of what ran. Values reach listeners inside add(), so
 * the stream tests check results at once without waiting. A listener lasts as long as its
 * Subscription, which is why the tests keep each one in a variable even when they never use it
 * again. The debouncer takes its time from a fake clock that the test moves forward by hand.
 */
#include <gtest/gtest.h>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/debouncer.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

TEST(BroadcastStream, DeliversInOrderAndSurvivesChangesDuringDelivery) {
    BroadcastStream<int> stream;
    std::vector<std::string> log;
    // Both are declared ahead of the first listener because its callback assigns to them. Being
    // declared after the stream, they are also destroyed before it.
    Subscription second;
    Subscription late;
    auto first = stream.listen([&](const int& v) {
        log.push_back("first " + std::to_string(v));
        // Only the value 1 triggers the changes; on 2 the assignment would run again and replace
        // the late subscription.
        if (v == 1) {
            second.cancel();  // cancel a later listener mid-delivery
            late = stream.listen([&](const int& w) { log.push_back("late " + std::to_string(w)); });
        }
    });
    second = stream.listen([&](const int& v) { log.push_back("second " + std::to_string(v)); });
    stream.add(1);
    stream.add(2);
    // second was cancelled before its turn came, so it does not even log 1. late joined while 1
    // was being delivered and therefore starts with 2.
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "first 2", "late 2"}));
}

TEST(BroadcastStream, CloseEndsListenersOnceAndDropsLaterValues) {
    BroadcastStream<int> stream;
    int done = 0, values = 0;
    auto a = stream.listen([&](const int&) { ++values; }, [&] { ++done; });
    stream.close();
    // Closing twice must not call the done callback of a again.
    stream.close();
    stream.add(1);
    auto b = stream.listen([&](const int&) { ++values; }, [&] { ++done; });  // already closed
    // One call comes from a at the first close and one from b, which learns on listening that the
    // stream has ended.
    EXPECT_EQ(done, 2);
    EXPECT_EQ(values, 0);
    EXPECT_FALSE(b.active());
}

TEST(BroadcastStream, DroppingTheSubscriptionStopsDelivery) {
    BroadcastStream<int> stream;
    int values = 0;
    {
        // Nothing cancels this explicitly; the end of the block destroys the subscription.
        auto sub = stream.listen([&](const int&) { ++values; });
        stream.add(1);
    }
    stream.add(2);
    EXPECT_EQ(values, 1);
    EXPECT_FALSE(stream.hasListeners());
}

TEST(ReplayLatestStream, NewListenersGetTheLatestValueFirst) {
    ReplayLatestStream<std::string> stream;
    std::vector<std::string> early, late;
    auto a = stream.listen([&](const std::string& v) { early.push_back(v); });
    stream.add("one");
    stream.add("two");
    // Only the latest value is kept, so b receives "two" right here and never sees "one".
    auto b = stream.listen([&](const std::string& v) { late.push_back(v); });
    stream.add("three");
    EXPECT_EQ(early, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(late, (std::vector<std::string>{"two", "three"}));

    // A seeded stream has a latest value before the first add, so listening alone delivers 5.
    ReplayLatestStream<int> seeded(5);
    int got = 0;
    auto c = seeded.listen([&](const int& v) { got = v; });
    EXPECT_EQ(got, 5);
}

// A state watcher sees changes only; each listener has its own last value, so one that comes
// late starts from its first value, and a replaying stream's latest counts as that first value.
TEST(BroadcastStream, ListenChangesDropsRepeatsPerListener) {
    BroadcastStream<bool> stream;
    std::vector<bool> early, late;
    auto a = stream.listenChanges([&](const bool& v) { early.push_back(v); });
    stream.add(true);
    stream.add(true);
    // A plain stream replays nothing, so late takes the next true as its first value while early
    // drops it as a repeat.
    auto b = stream.listenChanges([&](const bool& v) { late.push_back(v); });
    stream.add(true);
    stream.add(false);
    stream.add(false);
    stream.add(true);
    EXPECT_EQ(early, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(late, (std::vector<bool>{true, false, true}));

    ReplayLatestStream<int> replaying(7);
    std::vector<int> seen;
    auto c = replaying.listenChanges([&](const int& v) { seen.push_back(v); });
    // The replayed 7 is already the last value seen, so this one is dropped.
    replaying.add(7);
    replaying.add(8);
    EXPECT_EQ(seen, (std::vector<int>{7, 8}));
}

TEST(Debouncer, RunsOncePerQuietPeriodPerName) {
    FakeClock clock;
    Debouncer debouncer(clock);
    std::vector<std::string> ran;
    debouncer.run("search", 300ms, [&] { ran.push_back("search a"); });
    clock.advance(200ms);
    debouncer.run("search", 300ms,
                  [&] { ran.push_back("search ab"); });  // replaces the pending one
    debouncer.run("resize", 100ms, [&] { ran.push_back("resize"); });
    // The clock now stands at 499 ms. resize was due at 300 ms, and search at 500 ms, counted from
    // its second call at 200 ms and not from its first.
    clock.advance(299ms);
    EXPECT_EQ(ran, std::vector<std::string>{"resize"});
    EXPECT_TRUE(debouncer.isPending("search"));
    clock.advance(1ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"resize", "search ab"}));
    debouncer.run("search", 10ms, [&] { ran.push_back("cancelled"); });
    debouncer.cancel("search");
    // Goes far past the 10 ms delay, so an action that was not really cancelled would show up.
    clock.advance(1s);
    EXPECT_EQ(ran.size(), 2u);
    // Cancelling must also leave no timer behind on the clock.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace vennari
