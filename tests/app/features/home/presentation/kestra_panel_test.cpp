// The assistant panel's open and close sequences over a fake window: the window widens to 838
// only during a call or when asked to stay open, comes back to its width afterwards, and a
// dismissal that arrives mid-sequence reverses it; and the two automatic openings over fake
// call facts: a saved plan once recording starts on an outbound call, a merged conference once
// its recording runs, each at most once per call or conference.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/state/delay.h"
#include "app/features/home/bloc/kestra_panel_controller.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/idle_window_control.h"

namespace vennari {
namespace {

using namespace std::chrono;

// Drives the panel controller with bloc events, call states and recording signals, and checks its
// phase and what it did to a window that only stores numbers. Panel wires up the manual openings
// and closings; AutoPanel adds call facts, so that the controller can raise the show event itself.
// A test sends its input, advances the fake clock by the length of the steps it wants to see, and
// then reads the result, so the order of inputs and advances is what is being tested. Opening
// means a 120 ms divider fade and then, if needed, a widening; closing runs these the other way
// round.
class FakeWindow final : public test::IdleWindowControl {
public:
    WindowSize current{390, 780};
    WindowSize minimum{390, 700}, maximum{390, 10000};
    int resizes = 0;
    std::set<std::string> failing;  // of "size", "max", "min", "resize": these calls throw
    bool isPreventClose() const override { return true; }
    void setMinimumSize(WindowSize s) override {
        failIf("min");
        // A real window refuses a minimum above its maximum (unless raising that failed).
        if (!failed.count("max")) {
            EXPECT_LE(s.width, maximum.width) << "the minimum never exceeds the maximum";
        }
        minimum = s;
    }
    void setMaximumSize(WindowSize s) override {
        failIf("max");
        maximum = s;
    }
    WindowSize size() const override {
        // failIf() comes first in each of these methods, so a call that throws leaves the stored
        // size and limits untouched.
        failIf("size");
        return current;
    }
    // The size is stored as given and not clamped to the limits. That is why the failure table can
    // expect a width of 838 even where raising the maximum failed.
    void setSize(WindowSize s) override {
        failIf("resize");
        current = s;
        // Reached only when the resize did not throw, so refused resizes are not counted.
        ++resizes;
    }

private:
    // The calls that have thrown so far; entries are not removed. After a failed raise the maximum
    // is still 390, so a minimum of 838 is above it and the check in setMinimumSize() has to be
    // left out. Mutable because the const size() can fail too.
    mutable std::set<std::string> failed;
    void failIf(const char* call) const {
        if (failing.count(call)) {
            failed.insert(call);
            throw std::runtime_error("no window manager");
        }
    }
};

// The order of the members matters: the controller is built from the bloc, clock and window
// declared above it, and is destroyed before them.
struct Panel {
    FakeClock clock;
    FakeWindow window;
    bool inCall = false;
    AppBloc bloc{clock, {}};
    // The lambda reads inCall whenever it is asked, so a test can start or end the call after the
    // controller is built.
    KestraPanelController panel{bloc, clock, &window, [this] { return inCall; }};
    // keepOpen has two effects: the window widens even without a call, and a call that becomes
    // engaged does not dismiss the panel.
    void show(bool keepOpen = false) { bloc.add(AppShowKestraInsightsEvent{"c1", "+1", keepOpen}); }
    void dismiss() { bloc.add(AppDismissKestraInsightsEvent{}); }
};

TEST(KestraPanel, DuringACallTheWindowWidensTo838AndComesBack) {
    Panel p;
    p.inCall = true;
    p.show();
    EXPECT_EQ(p.panel.state().phase, KestraPhase::opening);
    // The flag is static, so it belongs to the process and not to one controller. It is already
    // true while the panel is still opening.
    EXPECT_TRUE(KestraPanelController::panelVisible());
    p.clock.advance(milliseconds(120));
    EXPECT_TRUE(p.panel.state().contentVisible);
    // Both limits are at 838 by the end of the fade, before the widening needs the room. The
    // heights 700 and 10000 are carried over unchanged.
    EXPECT_EQ(p.window.minimum, (WindowSize{838, 700}));
    EXPECT_EQ(p.window.maximum, (WindowSize{838, 10000}));
    // 320 ms in all: 200 ms into the widening, which is therefore still between 390 and 838.
    p.clock.advance(milliseconds(200));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::opening) << "open once the window is wide";
    EXPECT_GT(p.window.current.width, 390);
    EXPECT_LT(p.window.current.width, 838);
    // 620 ms in all, so the 120 ms fade leaves 500 ms, enough for the widening to finish.
    p.clock.advance(milliseconds(300));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    EXPECT_EQ(p.window.current, (WindowSize{838, 780}));
    EXPECT_GT(p.window.resizes, 10) << "widened smoothly, not in one jump";

    p.dismiss();
    // The flag drops at the dismissal itself, well before the phase reaches closed.
    EXPECT_FALSE(KestraPanelController::panelVisible());
    // The minimum comes down first, because at 838 it would forbid the narrowing. The maximum has
    // to wait, because at 390 it would be below the current width.
    EXPECT_EQ(p.window.minimum, (WindowSize{390, 700}));
    EXPECT_EQ(p.window.maximum, (WindowSize{838, 10000})) << "lowered after the narrowing";
    p.clock.advance(milliseconds(500));
    EXPECT_EQ(p.window.current, (WindowSize{390, 780}));
    EXPECT_EQ(p.window.maximum, (WindowSize{390, 10000}));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::closing) << "then the divider fades";
    p.clock.advance(milliseconds(120));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::closed);
    EXPECT_FALSE(p.panel.state().shown.has_value());
}

TEST(KestraPanel, ADismissDuringTheWideningNarrowsBackFromWhereTheWindowIs) {
    Panel p;
    p.inCall = true;
    p.show();
    // The 120 ms fade plus 150 ms of widening, which stops the clock with the window between its
    // two widths.
    p.clock.advance(milliseconds(120 + 150));
    auto midway = p.window.current.width;
    ASSERT_GT(midway, 390);
    ASSERT_LT(midway, 838);
    p.dismiss();
    p.clock.advance(milliseconds(20));
    // A widening step left running would have taken the window past midway within these 20 ms.
    EXPECT_LE(p.window.current.width, midway) << "the widening stopped";
    p.clock.advance(seconds(1));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::closed);
    EXPECT_EQ(p.window.current, (WindowSize{390, 780}));
    EXPECT_EQ(p.window.minimum, (WindowSize{390, 700}));
    EXPECT_EQ(p.window.maximum, (WindowSize{390, 10000}));
    EXPECT_FALSE(KestraPanelController::panelVisible());
}

TEST(KestraPanel, AShowDuringTheNarrowingWidensAgainAndKeepsTheWideLimits) {
    Panel p;
    p.inCall = true;
    p.show();
    p.clock.advance(seconds(1));
    p.dismiss();
    // After 60 ms the window is still narrowing and the maximum has not been lowered yet, so the
    // second show interrupts a close with steps left to run.
    p.clock.advance(milliseconds(60));
    p.show();
    // Long enough for a left-over step of the interrupted close to do harm: it would bring the
    // limits back to 390 under an open panel.
    p.clock.advance(seconds(2));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    EXPECT_EQ(p.window.current, (WindowSize{838, 780}));
    EXPECT_EQ(p.window.maximum, (WindowSize{838, 10000}));
    EXPECT_EQ(p.window.minimum, (WindowSize{838, 700}));
    p.dismiss();
    p.clock.advance(seconds(1));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::closed);
    EXPECT_EQ(p.window.maximum, (WindowSize{390, 10000}));
    EXPECT_EQ(p.window.minimum, (WindowSize{390, 700}));
    // The second show captured a width from the middle of the narrowing, so there is no round
    // number to expect, only something below 838. The limits, however, return exactly to the
    // original ones.
    EXPECT_LT(p.window.current.width, 838) << "back towards the width captured on reopening";
}

TEST(KestraPanel, ADismissDuringTheDividerFadeReversesWithoutResizing) {
    Panel p;
    p.inCall = true;
    p.show();
    // Half of the 120 ms fade: the widening has not begun, so the dismissal has only the fade to
    // undo.
    p.clock.advance(milliseconds(60));
    p.dismiss();
    p.clock.advance(milliseconds(300));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::closed);
    EXPECT_EQ(p.window.resizes, 0);
    EXPECT_FALSE(KestraPanelController::panelVisible());
}

TEST(KestraPanel, WithoutACallTheWindowKeepsItsSizeUnlessAskedToStayOpen) {
    Panel p;
    p.show();
    p.clock.advance(milliseconds(120));
    // Open right after the fade, since there is no widening to wait for.
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    EXPECT_EQ(p.window.resizes, 0);
    p.dismiss();
    p.clock.advance(milliseconds(120));

    // inCall is still false here, so the widening comes from keepOpen alone.
    p.show(true);
    p.clock.advance(milliseconds(120 + 500));
    EXPECT_EQ(p.window.current.width, 838);
}

TEST(KestraPanel, AWindowAlready838WideIsNotResized) {
    Panel p;
    p.inCall = true;
    // 900 is more than the 838 the panel needs. The maximum is raised as well, so that the window
    // starts within its own limits.
    p.window.current = {900, 800};
    p.window.maximum = {10000, 10000};
    p.show();
    p.clock.advance(milliseconds(120));
    EXPECT_EQ(p.window.resizes, 0);
    p.dismiss();
    p.clock.advance(milliseconds(120));
    EXPECT_EQ(p.window.resizes, 0) << "back to the captured width, which it still has";
}

TEST(KestraPanel, ASecondShowWhileOpenSwapsTheContextWithoutANewSequence) {
    Panel p;
    p.show();
    p.clock.advance(milliseconds(120));
    // The clock is not advanced after this event, so the checks below also show that the new
    // context is in place as soon as add() returns.
    p.bloc.add(AppShowKestraInsightsEvent{"c2", "+2", false});
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    ASSERT_TRUE(p.panel.state().shown.has_value());
    EXPECT_EQ(p.panel.state().shown->as<appstate::Assistant>()->contactId, "c2");
}

// Each failing window call of the open or the close sequence is logged and skipped; the
// sequence goes on to the end.
class KestraWindowFailures : public test::LogFixture {};

// Each case makes one kind of window call throw, then compares the width after opening, the width
// after closing and the exact log lines. A call that fails from the opening on keeps failing
// during the closing: for "max" only the push line is expected, so the closing must not add a
// restore line.
TEST_F(KestraWindowFailures, AreLoggedAndSkipped) {
    struct Case {
        const char* failingCall;
        // True lets the call fail from the opening on, false only from the closing on.
        bool onOpen;
        std::vector<std::string> lines;
        // A failed resize leaves the window where it was: 390 and 390 when it fails from the
        // opening on, 838 and 838 when it fails only on closing.
        double openWidth, closedWidth;
    } cases[] = {
        {"size",
         true,
         {"Kestra window size capture failed: no window manager",
          "Kestra window resize (open) failed: no window manager"},
         390,
         390},
        {"max", true, {"Kestra window max push failed: no window manager"}, 838, 390},
        {"min", true, {"Kestra window min push failed: no window manager"}, 838, 390},
        {"resize", true, {}, 390, 390},
        {"size", false, {"Kestra window resize (close) failed: no window manager"}, 838, 838},
        {"min", false, {"Kestra window min restore failed: no window manager"}, 838, 390},
        {"max", false, {"Kestra window max restore failed: no window manager"}, 838, 390},
        {"resize", false, {}, 838, 838},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.failingCall) + (c.onOpen ? " on opening" : " on closing"));
        // Lines still on their way are written out before the count is taken; otherwise a late
        // line of the previous case would be counted as one of this case.
        drain();
        const auto earlier = consoleLines().size();
        // A new window for each case also starts with an empty record of failures, so the check of
        // minimum against maximum is active again.
        FakeWindow window;
        AppBloc bloc{clock, {}};
        KestraPanelController panel{bloc, clock, &window, [] { return true; }};
        if (c.onOpen)
            window.failing = {c.failingCall};
        bloc.add(AppShowKestraInsightsEvent{"c1", "+1", false});
        advance(seconds(1));
        EXPECT_EQ(panel.state().phase, KestraPhase::open);
        EXPECT_EQ(window.current.width, c.openWidth);
        // For the opening cases this changes nothing; for the closing cases the failures begin
        // here.
        window.failing = {c.failingCall};
        bloc.add(AppDismissKestraInsightsEvent{});
        advance(seconds(1));
        EXPECT_EQ(panel.state().phase, KestraPhase::closed);
        EXPECT_EQ(window.current.width, c.closedWidth);
        // Left out for "max": when its restore throws on closing, the maximum stays at 838.
        if (std::string(c.failingCall) != "max") {
            EXPECT_EQ(window.maximum.width, 390) << "the maximum still comes down";
        }
        drain();
        // Lines are cut at "Kestra window ", which drops whatever the logger puts in front, and
        // lines without it are ignored. The comparison below also fixes their order.
        std::vector<std::string> failureLines;
        auto lines = consoleLines();
        for (auto i = earlier; i < lines.size(); ++i)
            if (auto at = lines[i].find("Kestra window "); at != std::string::npos)
                failureLines.push_back(lines[i].substr(at));
        EXPECT_EQ(failureLines, c.lines);
        // The clock is shared by the cases, while the window, bloc and controller end with this
        // iteration, so its timers run out while those still exist.
        clock.runOutTimers();
    }
}

using CallKind = callbloc::CallState::Kind;

// Builds the state for a phase of one call, "s1". Initial and Ended carry no call at all. With the
// defaults the call is outgoing and unanswered, so Connecting alone means dialling out.
callbloc::CallState callState(CallKind kind, bool incoming = false, bool answered = false) {
    callbloc::CallState state;
    state.kind = kind;
    if (kind != CallKind::Initial && kind != CallKind::Ended) {
        callbloc::CallInfo call;
        call.id = "s1";
        call.direction =
            incoming ? sip::CallDirectionEnum::INBOUND : sip::CallDirectionEnum::OUTBOUND;
        // An incoming call is Connecting both while it rings and once it is answered; this flag is
        // the only difference between the two.
        call.isEstablished = answered;
        state.call = call;
    }
    return state;
}

// Which call states close an open panel as the call becomes engaged: a ringing incoming call
// does not; answering it, connecting out, connected, accepted, confirmed and conference do.
TEST(KestraPanel, ACallThatBecomesEngagedDismissesAnOpenPanel) {
    struct Case {
        const char* name;
        callbloc::CallState state;
        bool dismisses;
    } cases[] = {
        {"ringing in", callState(CallKind::Connecting, true, false), false},
        {"answered in", callState(CallKind::Connecting, true, true), true},
        {"connecting out", callState(CallKind::Connecting), true},
        {"connected", callState(CallKind::Connected), true},
        {"accepted", callState(CallKind::Accepted), true},
        {"confirmed", callState(CallKind::Confirmed), true},
        {"conference", callState(CallKind::Conference), true},
        {"ended", callState(CallKind::Ended), false},
    };
    for (const auto& c : cases) {
        // A new controller has seen no call yet, so an engaged state counts as a move into one.
        Panel p;
        p.show();
        p.clock.advance(milliseconds(120));
        ASSERT_EQ(p.panel.state().phase, KestraPhase::open) << c.name;
        p.panel.callStateChanged(c.state);
        // Nothing was widened without a call, so closing is just the 120 ms fade and 300 ms covers
        // it.
        p.clock.advance(milliseconds(300));
        EXPECT_EQ(p.panel.state().phase, c.dismisses ? KestraPhase::closed : KestraPhase::open)
            << c.name;
    }
}

TEST(KestraPanel, OnlyTheMoveIntoAnEngagedCallDismisses) {
    Panel p;
    // The call is engaged before the panel opens, so the later Confirmed is no new move into a
    // call.
    p.panel.callStateChanged(callState(CallKind::Connected));
    p.show();
    p.clock.advance(milliseconds(120));
    p.panel.callStateChanged(callState(CallKind::Confirmed));
    p.clock.advance(milliseconds(300));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open) << "still the same engaged call";

    // Ringing, then answered: the answer is the move into an engaged call.
    p.panel.callStateChanged(callState(CallKind::Ended));
    // The Ended before this cleared the engaged state. Ringing does not set it again, which leaves
    // the answer to do so.
    p.panel.callStateChanged(callState(CallKind::Connecting, true, false));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    p.panel.callStateChanged(callState(CallKind::Connecting, true, true));
    p.clock.advance(milliseconds(300));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::closed);
}

TEST(KestraPanel, APanelAskedToStayOpenOrClosedIsLeftByAnEngagedCall) {
    Panel p;
    p.show(true);
    p.clock.advance(milliseconds(120));
    p.panel.callStateChanged(callState(CallKind::Connected));
    // A dismissal would have taken the phase out of open by now.
    p.clock.advance(milliseconds(600));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open) << "keepOpenOnCallStart";

    Panel closed;
    int dismissals = 0;
    // The events are counted because the phase would prove nothing: a closed panel stays closed
    // whether or not it is sent a dismissal.
    auto events = closed.bloc.listenEvents([&](const AppEvent& e) {
        dismissals += std::holds_alternative<AppDismissKestraInsightsEvent>(e) ? 1 : 0;
    });
    closed.panel.callStateChanged(callState(CallKind::Connected));
    EXPECT_EQ(dismissals, 0) << "a closed panel is sent nothing";
}

// The calls, the user and the assistant's records as the openings read them. The plan look-up
// answers after `lookupTime` on the fake clock, or throws when `lookupFails`.
class FakeFacts final : public callbloc::KestraCallFacts {
public:
    explicit FakeFacts(FakeClock& clock) : _clock(clock) {}
    std::vector<callbloc::CallInfo> calls;
    bool enabled = true;
    std::string c2cContactId, ongoingCallId;
    // Both sets hold CDR ids, not call ids, and are separate from the recording and consent fields
    // of the call itself.
    std::set<std::string> recordingStarted, consentDenied;
    bool hasPlan = true, lookupFails = false;
    Microseconds lookupTime{0};
    // Look-ups are pairs of contact id and phone number, tracked openings pairs of CDR id and
    // contact id, both in the order of the calls.
    std::vector<std::pair<std::string, std::string>> lookups, tracked;
    // The controller's listener, which a test calls to report that a recording began. It is empty
    // while nobody is subscribed.
    std::function<void()> recordingBegan;

    std::vector<callbloc::CallInfo> liveCalls() const override { return calls; }
    bool isKestraCallEnabled() const override { return enabled; }
    std::string clickToCallContactId() const override { return c2cContactId; }
    std::string ongoingOutboundCallId() const override { return ongoingCallId; }
    bool wasRecordingStartedForCall(const std::string& cdr) const override {
        return recordingStarted.count(cdr) != 0;
    }
    bool wasRecordingConsentDeniedForCall(const std::string& cdr) const override {
        return consentDenied.count(cdr) != 0;
    }
    // The strings are taken by value, so the coroutine keeps its own copies while it is suspended.
    QCoro::Task<bool> hasActiveCallPlan(std::string contactId, std::string phone) override {
        // Noted before the wait, so a look-up that fails or answers too late is counted as well.
        lookups.emplace_back(contactId, phone);
        co_await delay(_clock, lookupTime);
        if (lookupFails)
            throw std::runtime_error("service unreachable");
        co_return hasPlan;
    }
    void trackOpenedForConference(const std::string& cdr, const std::string& contact) override {
        tracked.emplace_back(cdr, contact);
    }
    Subscription onRecordingBegan(std::function<void()> listener) override {
        recordingBegan = std::move(listener);
        // The release function uses this object, so the fake has to outlive the subscription.
        return Subscription([this] { recordingBegan = nullptr; });
    }

private:
    FakeClock& _clock;
};

// The tests use two types: "Contact" for an outside party and "Teammate" for a colleague. The
// conference rules turn on that difference.
callbloc::Json party(const std::string& id, const std::string& number, const char* type) {
    return {{"number", number}, {"participantType", type}, {"id", id}, {"data", nullptr}};
}

callbloc::CallInfo liveCall(const std::string& id, sip::CallDirectionEnum direction,
                            std::vector<callbloc::Json> parties, const std::string& cdr = "") {
    callbloc::CallInfo call;
    call.id = id;
    call.direction = direction;
    // The same for each call built here, so a test that needs a call without a number has to blank
    // it.
    call.remoteIdentity = "+15550100";
    call.cdrCallId = cdr;
    call.participants = std::move(parties);
    return call;
}

constexpr auto kOut = sip::CallDirectionEnum::OUTBOUND;
constexpr auto kIn = sip::CallDirectionEnum::INBOUND;

struct AutoPanel {
    FakeClock clock;
    FakeWindow window;
    // Declared before the controller, which subscribes to it, and therefore destroyed after it.
    FakeFacts facts{clock};
    bool inCall = true;
    AppBloc bloc{clock, {}};
    KestraPanelController panel{bloc, clock, &window, [this] { return inCall; }, &facts};
    // Counts the show events on the bloc whoever sends them, including those a test adds itself.
    int shows = 0;
    std::optional<AppShowKestraInsightsEvent> lastShow;
    Subscription events = bloc.listenEvents([this](const AppEvent& e) {
        if (auto* show = std::get_if<AppShowKestraInsightsEvent>(&e)) {
            ++shows;
            lastShow = *show;
        }
    });
    // One second is more than the 120 ms fade and the 500 ms allowed for the widening together.
    void settle() { clock.advance(seconds(1)); }
    // Hands over the conference in the call state only. A test that also needs it among the live
    // calls sets facts.calls itself.
    void conference(const callbloc::CallInfo& call) {
        callbloc::CallState state;
        state.kind = callbloc::CallState::Kind::Conference;
        state.call = call;
        panel.followCallState(state);
        settle();
    }
};

// Which calls count as outbound for a saved plan: dialled out, a campaign call, a desk-phone
// click-to-call, the live feed's ongoing outbound call; an inbound call of none of these is
// skipped without a look-up.
TEST(KestraAutoOpen, ASavedPlanOpensThePanelForALogicallyOutboundCall) {
    struct Case {
        const char* name;
        sip::CallDirectionEnum direction;
        bool campaign;
        // The ongoing id counts only if it equals the call's lumoraCallId, which is "L1" in each
        // case: "L1" opens the panel, "L2" does not. A click-to-call contact made of spaces counts
        // as none.
        std::string c2c, ongoing;
        bool opens;
    } cases[] = {
        {"dialled out", kOut, false, "", "", true},
        {"inbound", kIn, false, "", "", false},
        {"inbound campaign call", kIn, true, "", "", true},
        {"inbound with a click-to-call contact", kIn, false, "c9", "", true},
        {"inbound, the live feed's outbound call", kIn, false, "", "L1", true},
        {"inbound, another live-feed call", kIn, false, "", "L2", false},
        {"inbound, blank click-to-call contact", kIn, false, "  ", "", false},
    };
    for (const auto& c : cases) {
        AutoPanel p;
        auto call = liveCall("s1", c.direction, {party("c1", "+15550100", "Contact")});
        call.isCampaignCall = c.campaign;
        call.lumoraCallId = "L1";
        p.facts.calls = {call};
        p.facts.c2cContactId = c.c2c;
        p.facts.ongoingCallId = c.ongoing;
        p.panel.recordingStarted("s1");
        p.settle();
        // The direction is settled before the service is asked, so a call that does not count as
        // outbound causes no look-up.
        EXPECT_EQ(p.facts.lookups.size(), c.opens ? 1u : 0u) << c.name;
        EXPECT_EQ(p.shows, c.opens ? 1 : 0) << c.name;
        if (c.opens) {
            EXPECT_EQ(p.panel.state().phase, KestraPhase::open) << c.name;
            // The panel is for the call's participant. In the click-to-call case "c9" only makes
            // the call count as outbound, and the panel still opens for "c1".
            EXPECT_EQ(p.lastShow->contactId, "c1") << c.name;
            EXPECT_EQ(p.lastShow->phoneNumber, "+15550100") << c.name;
            EXPECT_TRUE(p.lastShow->keepOpenOnCallStart) << c.name;
        }
    }
}

TEST(KestraAutoOpen, TheSavedPlanIsAskedOncePerCall) {
    AutoPanel p;
    // With no plan the panel stays closed, so an open panel cannot be the reason why the second
    // signal causes no look-up.
    p.facts.hasPlan = false;
    p.facts.calls = {liveCall("s1", kOut, {party("c1", "+15550100", "Contact")})};
    p.panel.recordingStarted("s1");
    p.settle();
    p.panel.recordingStarted("s1");  // recording resumed on the same call
    p.settle();
    EXPECT_EQ(p.facts.lookups.size(), 1u);
    EXPECT_EQ(p.shows, 0) << "no active plan: the panel stays closed";

    // The first call stays in the list, so the id passed below has to pick out the second.
    p.facts.calls.push_back(liveCall("s2", kOut, {party("c2", "+15550101", "Contact")}));
    p.panel.recordingStarted("s2");
    p.settle();
    EXPECT_EQ(p.facts.lookups.size(), 2u) << "another call is asked again";
}

// A failed look-up, a call that ended while the look-up ran, an open panel, the assistant
// switched off, a call without party or number: the panel stays as it was.
TEST(KestraAutoOpen, TheSavedPlanOpeningGivesWay) {
    {
        AutoPanel p;
        p.facts.lookupFails = true;
        p.facts.calls = {liveCall("s1", kOut, {party("c1", "+15550100", "Contact")})};
        p.panel.recordingStarted("s1");
        p.settle();
        EXPECT_EQ(p.shows, 0) << "look-up failed";
    }
    {
        AutoPanel p;
        p.facts.lookupTime = seconds(2);
        p.facts.calls = {liveCall("s1", kOut, {party("c1", "+15550100", "Contact")})};
        p.panel.recordingStarted("s1");
        // The look-up is still waiting for its two seconds. Its answer will be that there is a
        // plan, so only a fresh check for a running call can keep the panel closed.
        p.inCall = false;
        p.clock.advance(seconds(3));
        EXPECT_EQ(p.shows, 0) << "the call ended before the answer";
    }
    {
        AutoPanel p;
        p.bloc.add(AppShowKestraInsightsEvent{"other", "+1", false});
        p.settle();
        p.facts.calls = {liveCall("s1", kOut, {party("c1", "+15550100", "Contact")})};
        p.panel.recordingStarted("s1");
        p.settle();
        EXPECT_EQ(p.shows, 1) << "already open: only the first show";
    }
    {
        AutoPanel p;
        p.facts.enabled = false;
        p.facts.calls = {liveCall("s1", kOut, {party("c1", "+15550100", "Contact")})};
        p.panel.recordingStarted("s1");
        p.settle();
        EXPECT_TRUE(p.facts.lookups.empty()) << "assistant off";
    }
    {
        AutoPanel p;
        auto call = liveCall("s1", kOut, {});
        // There are no participants, and the number liveCall() filled in is overwritten; spaces
        // alone count as no number.
        call.remoteIdentity = "  ";
        p.facts.calls = {call};
        p.panel.recordingStarted("s1");
        p.settle();
        EXPECT_TRUE(p.facts.lookups.empty()) << "nobody to ask about";
    }
}

// In a merged call the plan is the outside party's, not the first leg's colleague.
TEST(KestraAutoOpen, AMergedCallAsksForItsOutsideParty) {
    AutoPanel p;
    auto call =
        liveCall("s1", kOut, {party("t1", "204", "Teammate"), party("c7", "+15550177", "Contact")});
    // This flag marks the call as merged. The colleague is first in the list, so taking the first
    // participant would ask about "t1".
    call.isInConference = true;
    p.facts.calls = {call};
    p.panel.recordingStarted("s1");
    p.settle();
    ASSERT_EQ(p.facts.lookups.size(), 1u);
    EXPECT_EQ(p.facts.lookups[0], std::make_pair(std::string("c7"), std::string("+15550177")));
}

// The outside number is written with spaces on purpose: the show event must carry it as written,
// while the check for an already open panel must match it to "+15550177".
callbloc::CallInfo conferenceCall(const std::string& id, const std::string& cdr) {
    auto call = liveCall(
        id, kOut, {party("t1", "204", "Teammate"), party("c7", "+1 555 0177", "Contact")}, cdr);
    call.isInConference = true;
    return call;
}

TEST(KestraConference, AMergedConferenceOpensOnceItsRecordingRuns) {
    AutoPanel p;
    auto call = conferenceCall("s1", "cdr-1");
    p.facts.calls = {call};
    p.conference(call);
    EXPECT_EQ(p.shows, 0) << "deferred until the recording starts";

    // The listener takes no arguments, so the controller has to look up which recording runs; the
    // id must be in the set before the listener is called.
    p.facts.recordingStarted.insert("cdr-1");
    ASSERT_TRUE(p.facts.recordingBegan);
    p.facts.recordingBegan();
    p.settle();
    ASSERT_EQ(p.shows, 1);
    EXPECT_EQ(p.lastShow->contactId, "c7");
    EXPECT_EQ(p.lastShow->phoneNumber, "+1 555 0177");
    // Unlike an opening for a saved plan, this one does not ask to stay open when a call starts.
    EXPECT_FALSE(p.lastShow->keepOpenOnCallStart);
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    ASSERT_EQ(p.facts.tracked.size(), 1u);
    EXPECT_EQ(p.facts.tracked[0], std::make_pair(std::string("cdr-1"), std::string("c7")));

    // Closed by the user: neither the same object nor another leg of the same CDR id reopens.
    p.bloc.add(AppDismissKestraInsightsEvent{});
    p.settle();
    p.conference(call);
    p.facts.recordingBegan();
    // Only the call id differs from the first leg, so this shows that the CDR id is what is
    // remembered.
    p.conference(conferenceCall("s9", "cdr-1"));
    EXPECT_EQ(p.shows, 1);
}

// A call's own recording flag also counts as started; a refused consent, on this call or on
// the service's record, and an all-internal conference never open the panel.
TEST(KestraConference, WhatKeepsAConferenceFromOpeningThePanel) {
    struct Case {
        const char* name;
        bool recorded;
        // No value means that no answer is known, which does not stop the opening; false does.
        std::optional<bool> consent;
        bool registryDenied;
        bool internalOnly;
        bool opens;
    } cases[] = {
        {"recorded", true, std::nullopt, false, false, true},
        {"consent refused on the call", true, false, false, false, false},
        {"consent refusal recorded", true, std::nullopt, true, false, false},
        {"colleagues only", true, std::nullopt, false, true, false},
    };
    for (const auto& c : cases) {
        AutoPanel p;
        auto call = conferenceCall("s1", "cdr-1");
        call.isRecorded = c.recorded;
        call.recordingConsent = c.consent;
        if (c.internalOnly)
            call.participants = {party("t1", "204", "Teammate"), party("t2", "205", "Teammate")};
        if (c.registryDenied)
            p.facts.consentDenied.insert("cdr-1");
        p.facts.calls = {call};
        p.conference(call);
        EXPECT_EQ(p.shows, c.opens ? 1 : 0) << c.name;
    }
}

// The conference keeps its CDR id while its participants change, so opening at the second attempt
// shows that the first left no record.
TEST(KestraConference, AnAllInternalConferenceIsNotRememberedAndOpensOnceAnOutsiderJoins) {
    AutoPanel p;
    auto call = conferenceCall("s1", "cdr-1");
    call.isRecorded = true;
    auto outsider = call.participants;
    call.participants = {party("t1", "204", "Teammate")};
    // facts.calls stays empty in this test: the conference is taken from the state passed in.
    p.conference(call);
    EXPECT_EQ(p.shows, 0);
    call.participants = outsider;
    p.conference(call);
    EXPECT_EQ(p.shows, 1);
}

TEST(KestraConference, APanelOpenForTheSamePartyIsLeftAndTheConferenceRemembered) {
    AutoPanel p;
    // Without this the conference would be a move into an engaged call, which dismisses an open
    // panel.
    p.panel.followCallState(callState(CallKind::Confirmed));  // the call before the merge
    // The contact id is empty, so the two parties can be matched only by number.
    p.bloc.add(AppShowKestraInsightsEvent{"", "+15550177", false});
    p.settle();
    auto call = conferenceCall("s1", "cdr-1");
    call.isRecorded = true;
    p.conference(call);
    EXPECT_EQ(p.shows, 1) << "the same number, written otherwise: only the first show";

    p.bloc.add(AppDismissKestraInsightsEvent{});
    p.settle();
    // Nothing was opened for this conference, yet it must count as done; otherwise it would bring
    // back the panel the user has just closed.
    p.conference(call);
    EXPECT_EQ(p.shows, 1) << "the conference stays revealed";
}

// An engaged call leaves a panel that belongs to a merged conference still up; once that
// conference has gone, the next engaged call closes it.
TEST(KestraConference, APanelOfALiveMergedConferenceStaysWhenACallIsAnswered) {
    AutoPanel p;
    auto call = conferenceCall("s1", "cdr-1");
    call.isRecorded = true;
    // The later check whether the conference is still up reads the live calls, so it has to be
    // listed there.
    p.facts.calls = {call};
    p.conference(call);
    ASSERT_EQ(p.panel.state().phase, KestraPhase::open);

    // Clears the engaged state, so that the answered call after it is a new move into a call.
    p.panel.followCallState(callState(CallKind::Ended));
    p.panel.followCallState(callState(CallKind::Connecting, true, true));
    p.settle();
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);

    // The call is still listed, but one that is hanging up no longer counts as a live conference
    // and stops protecting the panel.
    p.facts.calls[0].isHangingUp = true;
    p.panel.followCallState(callState(CallKind::Ended));
    p.panel.followCallState(callState(CallKind::Connected));
    p.settle();
    EXPECT_EQ(p.panel.state().phase, KestraPhase::closed);
}

}  // namespace
}  // namespace vennari
