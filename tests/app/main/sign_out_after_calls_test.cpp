// A refused session renewal signs out at once without a call, and never during one: the
// sign-out waits for the last call's end and runs once for the session, however often it was
// asked for.
#include <gtest/gtest.h>

#include "app/main/sign_out_after_calls.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

TEST(SignOutAfterCalls, WaitsForTheLastCallAndSignsOutOnce) {
    struct Case {
        const char* name;
        bool liveAtRequest;
        int requests;
        // Seconds after the request at which the last call ends (0: none was live).
        int endsAfter;
    };
    const Case cases[] = {
        {"no call", false, 1, 0},
        {"asked again and again during a call", true, 5, 3},
        {"a long call", true, 1, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        bool live = c.liveAtRequest;
        int signedOut = 0;
        SignOutAfterCalls deferred(
            clock, [&] { return live; }, [&] { ++signedOut; });
        for (int i = 0; i < c.requests; ++i) {
            deferred.request();
            clock.advance(200ms);
        }
        if (!c.liveAtRequest) {
            EXPECT_EQ(signedOut, 1);
            EXPECT_FALSE(deferred.waiting());
            deferred.request();
            EXPECT_EQ(signedOut, 1) << "a late refusal signed out again";
            deferred.rearm();
            deferred.request();
            EXPECT_EQ(signedOut, 2) << "the next session's refusal did not sign out";
            continue;
        }
        clock.advance(std::chrono::seconds(c.endsAfter) - 1s);
        EXPECT_EQ(signedOut, 0) << "signed out during the call";
        EXPECT_TRUE(deferred.waiting());
        live = false;
        clock.advance(SignOutAfterCalls::kCheckEvery + 200ms);
        EXPECT_EQ(signedOut, 1);
        EXPECT_FALSE(deferred.waiting());
        deferred.request();
        clock.advance(10s);
        EXPECT_EQ(signedOut, 1);
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
    FakeClock clock;
    int signedOut = 0;
    {
        SignOutAfterCalls gone(
            clock, [] { return true; }, [&] { ++signedOut; });
        gone.request();
    }
    clock.advance(5s);
    EXPECT_EQ(signedOut, 0);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "its timer outlived it";
}

}  // namespace
}  // namespace vennari
