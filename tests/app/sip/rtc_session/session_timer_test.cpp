// The session timer on its own: what a received interval becomes, which side refreshes, and
// which of the two actions runs when.
#include "app/sip/rtc_session/session_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/clock/fake_clock.h"

namespace vennari::sip {
namespace {

using namespace std::chrono_literals;

struct Fired {
    int refreshes = 0;
    int expiries = 0;
};

void startCounting(SessionTimer& timer, Fired& fired) {
    timer.start([&fired] { ++fired.refreshes; }, [&fired] { ++fired.expiries; });
}

TEST(SessionTimer, ReceivedIntervalChoosesTheRefresherAndTheAction) {
    struct Case {
        const char* name;
        bool request;  // received as a request (this side answers) or as an answer
        std::optional<std::int64_t> expires;
        std::optional<std::string> refresher;
        int current;
        bool weRefresh;
        std::string answerHeader;  // the header line a request's answer carries
        std::chrono::milliseconds fires;
    };
    const std::vector<Case> cases{
        {"request without interval", true, std::nullopt, std::nullopt, 90, true,
         "Session-Expires: 90;refresher=uas", 45s},
        {"request below the minimum", true, 30, std::nullopt, 90, true,
         "Session-Expires: 90;refresher=uas", 45s},
        {"request naming the caller", true, 1800, "uac", 1800, false,
         "Session-Expires: 1800;refresher=uac", 1980s},
        {"answer naming the caller", false, 120, "uac", 120, true, "", 60s},
        {"answer naming the callee", false, 300, "uas", 300, false, "", 330s},
        {"answer without refresher", false, 600, std::nullopt, 600, true, "", 300s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        SessionTimer timer(clock, true, SipMethod::UPDATE);
        IncomingMessage message;
        message.session_expires = c.expires;
        message.session_expires_refresher = c.refresher;
        if (c.request)
            EXPECT_EQ(timer.takeRequest(message), c.answerHeader);
        else
            timer.takeResponse(message);
        EXPECT_EQ(timer.currentExpires(), c.current);
        EXPECT_EQ(timer.refresher(), c.weRefresh);
        EXPECT_EQ(timer.refreshHeader(), "Session-Expires: " + std::to_string(c.current) +
                                             ";refresher=" + (c.weRefresh ? "uac" : "uas"));
        Fired fired;
        startCounting(timer, fired);
        EXPECT_TRUE(timer.running());
        clock.advance(c.fires - 1ms);
        EXPECT_EQ(fired.refreshes + fired.expiries, 0);
        clock.advance(1ms);
        EXPECT_EQ(fired.refreshes, c.weRefresh ? 1 : 0);
        EXPECT_EQ(fired.expiries, c.weRefresh ? 0 : 1);
    }
}

// A restart replaces the pending action (a refresh answered re-arms the timer), and a
// cancelled or destroyed timer runs nothing; the agreed interval outlives the cancel.
TEST(SessionTimer, RestartReplacesAndCancelStopsThePendingAction) {
    FakeClock clock;
    Fired fired;
    {
        SessionTimer timer(clock, true, SipMethod::INVITE);
        IncomingMessage answer;
        answer.session_expires = 120;
        answer.session_expires_refresher = "uac";
        timer.takeResponse(answer);
        startCounting(timer, fired);
        clock.advance(50s);
        startCounting(timer, fired);
        clock.advance(50s);
        EXPECT_EQ(fired.refreshes, 0);
        clock.advance(10s);
        EXPECT_EQ(fired.refreshes, 1);

        startCounting(timer, fired);
        timer.cancel();
        EXPECT_FALSE(timer.pending());
        EXPECT_TRUE(timer.running());
        EXPECT_EQ(timer.refreshHeader(), "Session-Expires: 120;refresher=uac");
        clock.advance(1h);
        EXPECT_EQ(fired.refreshes, 1);
        startCounting(timer, fired);
    }
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(1h);
    EXPECT_EQ(fired.refreshes + fired.expiries, 1);
}

// Intervals no timer can count are held to the longest one, so the call is never ended at once.
TEST(SessionTimer, HugeIntervalsAreHeldToTheLongestTimer) {
    FakeClock clock;
    SessionTimer received(clock, true, SipMethod::UPDATE);
    IncomingMessage request;
    request.session_expires = 99'999'999'999;
    request.session_expires_refresher = "uac";
    received.takeRequest(request);
    EXPECT_EQ(received.currentExpires(), kLongestTimerMs / 1100);
    Fired fired;
    startCounting(received, fired);
    clock.advance(24h);
    EXPECT_EQ(fired.expiries, 0);

    SessionTimer asked(clock, true, SipMethod::UPDATE);
    for (const auto& [seconds, header] : std::vector<std::pair<double, std::string>>{
             {45, "Session-Expires: 90"},
             {300, "Session-Expires: 300"},
             {1e12, "Session-Expires: " + std::to_string(kLongestTimerMs / 1100)}}) {
        asked.askFor(seconds);
        EXPECT_EQ(asked.offerHeader(), header) << seconds;
    }
}

}  // namespace
}  // namespace vennari::sip
