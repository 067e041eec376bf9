/*
 * Checks how a wait with a time limit ends when the answer, a refusal or the limit comes first. A
 * gate holds the answer back and a fake clock drives the limit, so each test fixes the order by
 * opening the one or advancing the other, with no real waiting. The awaiting coroutine writes what
 * it got into an Outcome, which the test reads after each step.
 */
#include "app/services/with_timeout.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock/fake_clock.h"
#include "tests/support/gate.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

QCoro::Task<int> answerAfter(test::Gate& gate, int value, bool fail = false) {
    co_await gate.wait();
    if (fail)
        throw std::runtime_error("refused");
    co_return value;
}

// An empty value alone could mean a wait still going on or one ended by the limit; done tells the
// two apart.
struct Outcome {
    bool done = false;
    std::optional<int> value;
    std::string error;
};

QCoro::Task<> awaitInto(Clock& clock, QCoro::Task<int> task, Outcome& out) {
    try {
        out.value = co_await withTimeout(clock, std::move(task), 5s);
    } catch (const std::exception& e) {
        // Only a refusal that came in time gets here. A passed limit is no error: it yields an
        // empty value.
        out.error = e.what();
    }
    out.done = true;
}

TEST(WithTimeout, TheFirstOfAnswerAndLimitDecidesAndNoTimerIsLeft) {
    struct Case {
        const char* name;
        bool limitFirst;
        bool fail;
        std::optional<int> value;
        std::string error;
    };
    const Case cases[] = {
        {"answer in time", false, false, 7, ""},
        {"limit passes first, late answer dropped", true, false, std::nullopt, ""},
        {"refusal reaches the caller", false, true, std::nullopt, "refused"},
        {"limit passes first, late refusal dropped", true, true, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        test::Gate gate;
        Outcome out;
        auto running = awaitInto(clock, answerAfter(gate, 7, c.fail), out);
        EXPECT_FALSE(out.done);
        if (c.limitFirst) {
            // Exactly the limit given in awaitInto, so reaching it is enough to end the wait.
            clock.advance(5s);
            EXPECT_TRUE(out.done);
        }
        // In the limitFirst cases this is the late answer or refusal, which must not change the
        // recorded outcome.
        gate.open();
        EXPECT_TRUE(out.done);
        EXPECT_EQ(out.value, c.value);
        EXPECT_EQ(out.error, c.error);
        // An answer in time has to cancel the limit's timer, or one would still be pending here.
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
}

// A reply that comes back after the clock it was started with is gone (its holder and world torn
// down) still ends the wait, without cancelling a timer on the dead clock.
TEST(WithTimeout, AnAnswerAfterItsClockIsGoneEndsTheWaitWithoutTouchingTheClock) {
    test::Gate gate;
    Outcome out;
    auto clock = std::make_unique<FakeClock>();
    auto running = awaitInto(*clock, answerAfter(gate, 3), out);
    clock.reset();
    gate.open();
    EXPECT_TRUE(out.done);
    EXPECT_EQ(out.value, 3);
}

}  // namespace
}  // namespace vennari
