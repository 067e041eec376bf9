/*
 * Checks that the fake clock fires timers by deadline and then by start order, and that suspending
 * it moves boot time without firing timers or moving monotonic time.
 */
#include <gtest/gtest.h>

#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, FiresTimersAtTheirDeadlinesInOrder) {
    FakeClock clock;
    std::vector<std::pair<std::string, int64_t>> fired;
    // The name is captured by value because the parameter ends with this call. Times are recorded
    // in microseconds, so 10 ms reads 10'000.
    auto at = [&](const char* name) {
        return [&, name] { fired.emplace_back(name, clock.monotonic().count()); };
    };
    clock.startTimer(20ms, at("b"));
    clock.startTimer(10ms, at("a"));
    clock.startTimer(20ms, at("b2"));  // same deadline: in start order
    auto cancelled = clock.startTimer(15ms, at("x"));
    clock.cancelTimer(cancelled);
    clock.cancelTimer(cancelled);                                           // twice is harmless
    // Fires at 5 ms and sets a timer for 15 ms, which the same advance must still reach, before b
    // at 20 ms.
    clock.startTimer(5ms, [&] { clock.startTimer(10ms, at("chained")); });  // started by a callback
    clock.advance(30ms);
    using P = std::pair<std::string, int64_t>;
    EXPECT_EQ(fired,
              (std::vector<P>{{"a", 10'000}, {"chained", 15'000}, {"b", 20'000}, {"b2", 20'000}}));
    EXPECT_EQ(clock.monotonic(), MonotonicTime(30'000));
}

TEST(FakeClock, SuspendMovesOnlyTheBootClock) {
    FakeClock clock;
    int fired = 0;
    clock.startTimer(1s, [&] { ++fired; });
    auto wall = clock.now();
    clock.suspend(10min);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.monotonic(), MonotonicTime(0));
    EXPECT_EQ(clock.boottime(), std::chrono::duration_cast<MonotonicTime>(10min));
    clock.setWallOffset(10min);
    EXPECT_EQ(clock.now() - wall, 10min);
}

}  // namespace
}  // namespace vennari
