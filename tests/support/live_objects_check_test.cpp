// The test mains' check of what a case leaves alive: this executable runs itself again on helper
// cases that each keep one object past their teardown (the helpers do nothing in a normal run),
// and reads the child's verdict as ctest does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/state/subscription.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/rtc_session/session_rig.h"
#include "tests/support/run_self.h"

namespace vennari::sip::test {
namespace {

constexpr const char* kHelperVariable = "VENNARI_LIVE_OBJECTS_HELPER";

bool helperRun() {
    return std::getenv(kHelperVariable) != nullptr;
}

// What outlives a case in the product: a process-wide clock and a process-wide stream's hold.
FakeClock& processClock() {
    static FakeClock clock;
    return clock;
}
Subscription& processSubscription() {
    static Subscription held;
    return held;
}

TEST(LeakHelper, KeepsASession) {
    if (!helperRun())
        GTEST_SKIP() << "runs only as the child process";
    SessionRig rig;
    // Never destroyed: its user agent is gone when the case ends.
    new std::shared_ptr<RTCSession>(RTCSession::create(*rig.ua));
}

TEST(LeakHelper, KeepsATimer) {
    if (!helperRun())
        GTEST_SKIP() << "runs only as the child process";
    processClock().startTimer(std::chrono::seconds(30), [] {});
}

TEST(LeakHelper, KeepsASubscription) {
    if (!helperRun())
        GTEST_SKIP() << "runs only as the child process";
    processSubscription() = Subscription([] {});
}

// Makes and ends one of each: nothing is left, so the case passes.
TEST(LeakHelper, EndsWhatItMade) {
    if (!helperRun())
        GTEST_SKIP() << "runs only as the child process";
    {
        SessionRig rig;
        auto session = RTCSession::create(*rig.ua);
    }
    const Clock::TimerId timer = processClock().startTimer(std::chrono::seconds(30), [] {});
    processClock().cancelTimer(timer);
    processClock().startTimer(std::chrono::seconds(1), [] {});
    processClock().advance(std::chrono::seconds(1));
    Subscription held([] {});
    processSubscription() = Subscription([] {});
    processSubscription().cancel();
}

TEST(LiveObjectsCheck, ACaseThatKeepsAnObjectFailsNamingIt) {
    struct Case {
        const char* filter;
        const char* mustShow;  // empty: the case passes
    };
    const Case cases[] = {
        {"LeakHelper.KeepsASession",
         "LeakHelper.KeepsASession left 1 call session (sip::RTCSession) alive after its "
         "teardown"},
        {"LeakHelper.KeepsATimer",
         "LeakHelper.KeepsATimer left 1 pending timer (Clock::startTimer) alive"},
        {"LeakHelper.KeepsASubscription",
         "LeakHelper.KeepsASubscription left 1 subscription (vennari::Subscription) alive"},
        {"LeakHelper.EndsWhatItMade", ""},
    };
    for (const Case& c : cases) {
        const vennari::test::Child child = vennari::test::runSelf(kHelperVariable, c.filter);
        const std::string mustShow = c.mustShow;
        EXPECT_EQ(child.status != 0, !mustShow.empty()) << c.filter << "\n" << child.output;
        if (mustShow.empty()) {
            EXPECT_EQ(child.output.find("alive after its teardown"), std::string::npos)
                << child.output;
        } else {
            EXPECT_NE(child.output.find(mustShow), std::string::npos) << c.filter << "\n"
                                                                      << child.output;
            EXPECT_NE(child.output.find(std::string("[  FAILED  ] ") + c.filter), std::string::npos)
                << child.output;
        }
    }
}

// In report mode (the end-to-end cases) the leak is told and the case passes.
TEST(LiveObjectsCheck, InReportModeALeakIsToldAndTheCasePasses) {
    ::setenv("VENNARI_LIVE_OBJECTS", "report", 1);
    const vennari::test::Child child =
        vennari::test::runSelf(kHelperVariable, "LeakHelper.KeepsATimer");
    ::unsetenv("VENNARI_LIVE_OBJECTS");
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("live objects: LeakHelper.KeepsATimer left 1 pending timer"),
              std::string::npos)
        << child.output;
}

}  // namespace
}  // namespace vennari::sip::test
