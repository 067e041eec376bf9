// The assistant panel's open and close sequences over a fake window: the window widens to 838
// only during a call or when asked to stay open, comes back to its width afterwards, and a
// dismissal that arrives mid-sequence reverses it.
#include <gtest/gtest.h>

#include <chrono>

#include "app/features/home/presentation/bloc/kestra_panel_controller.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using namespace std::chrono;

class FakeWindow final : public WindowControl {
public:
    WindowSize current{390, 780};
    WindowSize minimum{390, 700}, maximum{390, 10000};
    int resizes = 0;
    QCoro::Task<> waitUntilReadyToShow() override { co_return; }
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return true; }
    void setCloseListener(std::function<void()>) override {}
    void setMinimumSize(WindowSize s) override {
        // A real window refuses a minimum above its maximum.
        EXPECT_LE(s.width, maximum.width) << "the minimum never exceeds the maximum";
        minimum = s;
    }
    void setMaximumSize(WindowSize s) override { maximum = s; }
    WindowSize size() const override { return current; }
    void setSize(WindowSize s) override {
        current = s;
        ++resizes;
    }
    void centre() override {}
    void setTitleBarHidden(bool) override {}
    void leaveFullScreenAndMaximised() override {}
    void setAlwaysOnTop(bool) override {}
    void setBackgroundWhite() override {}
    void setTitle(const std::string&) override {}
    void setResizable(bool) override {}
    bool isMinimised() const override { return false; }
    void restore() override {}
    void show() override {}
    void hide() override {}
    void focus() override {}
};

struct Panel {
    FakeClock clock;
    FakeWindow window;
    bool inCall = false;
    AppBloc bloc{clock, {}};
    KestraPanelController panel{bloc, clock, &window, [this] { return inCall; }};
    void show(bool keepOpen = false) { bloc.add(AppShowKestraInsightsEvent{"c1", "+1", keepOpen}); }
    void dismiss() { bloc.add(AppDismissKestraInsightsEvent{}); }
};

TEST(KestraPanel, DuringACallTheWindowWidensTo838AndComesBack) {
    Panel p;
    p.inCall = true;
    p.show();
    EXPECT_EQ(p.panel.state().phase, KestraPhase::opening);
    EXPECT_TRUE(KestraPanelController::panelVisible());
    p.clock.advance(milliseconds(120));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    EXPECT_EQ(p.window.current, (WindowSize{838, 780}));
    EXPECT_EQ(p.window.minimum, (WindowSize{838, 700}));
    EXPECT_EQ(p.window.maximum, (WindowSize{838, 10000}));

    p.dismiss();
    EXPECT_FALSE(KestraPanelController::panelVisible());
    EXPECT_EQ(p.window.current, (WindowSize{390, 780}));
    EXPECT_EQ(p.window.minimum, (WindowSize{390, 700}));
    EXPECT_EQ(p.window.maximum, (WindowSize{390, 10000}));
    p.clock.advance(milliseconds(120));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::closed);
    EXPECT_FALSE(p.panel.state().shown.has_value());
}

TEST(KestraPanel, ADismissDuringTheDividerFadeReversesWithoutResizing) {
    Panel p;
    p.inCall = true;
    p.show();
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
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    EXPECT_EQ(p.window.resizes, 0);
    p.dismiss();
    p.clock.advance(milliseconds(120));

    p.show(true);
    p.clock.advance(milliseconds(120));
    EXPECT_EQ(p.window.current.width, 838);
}

TEST(KestraPanel, AWindowAlready838WideIsNotResized) {
    Panel p;
    p.inCall = true;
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
    p.bloc.add(AppShowKestraInsightsEvent{"c2", "+2", false});
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open);
    ASSERT_TRUE(p.panel.state().shown.has_value());
    EXPECT_EQ(p.panel.state().shown->payload.contactId, "c2");
}

using CallKind = callbloc::CallState::Kind;

callbloc::CallState callState(CallKind kind, bool incoming = false, bool answered = false) {
    callbloc::CallState state;
    state.kind = kind;
    if (kind != CallKind::Initial && kind != CallKind::Ended) {
        callbloc::CallInfo call;
        call.id = "s1";
        call.direction =
            incoming ? sip::CallDirectionEnum::INBOUND : sip::CallDirectionEnum::OUTBOUND;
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
        Panel p;
        p.show();
        p.clock.advance(milliseconds(120));
        ASSERT_EQ(p.panel.state().phase, KestraPhase::open) << c.name;
        p.panel.callStateChanged(c.state);
        p.clock.advance(milliseconds(300));
        EXPECT_EQ(p.panel.state().phase, c.dismisses ? KestraPhase::closed : KestraPhase::open)
            << c.name;
    }
}

TEST(KestraPanel, OnlyTheMoveIntoAnEngagedCallDismisses) {
    Panel p;
    p.panel.callStateChanged(callState(CallKind::Connected));
    p.show();
    p.clock.advance(milliseconds(120));
    p.panel.callStateChanged(callState(CallKind::Confirmed));
    p.clock.advance(milliseconds(300));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open) << "still the same engaged call";

    // Ringing, then answered: the answer is the move into an engaged call.
    p.panel.callStateChanged(callState(CallKind::Ended));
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
    p.clock.advance(milliseconds(300));
    EXPECT_EQ(p.panel.state().phase, KestraPhase::open) << "keepOpenOnCallStart";

    Panel closed;
    int dismissals = 0;
    auto events = closed.bloc.listenEvents([&](const AppEvent& e) {
        dismissals += std::holds_alternative<AppDismissKestraInsightsEvent>(e) ? 1 : 0;
    });
    closed.panel.callStateChanged(callState(CallKind::Connected));
    EXPECT_EQ(dismissals, 0) << "a closed panel is sent nothing";
}

}  // namespace
}  // namespace vennari
