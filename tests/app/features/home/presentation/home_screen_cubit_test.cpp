// What the home screen draws around the page, as the application state holder moves: the
// slide-up panel up and down with its delayed dismissal, its height, the network assessment.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>

#include "app/features/home/bloc/home_screen_cubit.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using namespace std::chrono;
using K = AppStateKind;

// A real state holder and cubit on one hand-moved clock, so delays pass only when a test advances
// it. Member order matters: the clock and bloc are built before the cubit that takes them. The
// listener holds `this`, so a copied or moved Screen would leave it counting in the old object.
struct Screen {
    FakeClock clock;
    AppBloc bloc{clock, {}};
    HomeScreenCubit screen{bloc, clock};
    int dismissals = 0;
    // Declared last, so it is destroyed first, before the counter it writes to and the bloc it
    // listens to.
    Subscription events = bloc.listenEvents([this](const AppEvent& e) {
        if (std::holds_alternative<AppDismissSlidingBoxEvent>(e))
            ++dismissals;
    });
};

// Two results are told apart: `slideUpVisible` drops at once, while the dismissal event waits.
// Stepping 399 ms and then 1 ms pins the delay to exactly 400.
TEST(HomeScreenPanel, HidingSendsTheDismissalFourHundredMillisecondsLater) {
    Screen s;
    s.bloc.add(AppShowAudioSettingSlidingBoxEvent{});
    ASSERT_TRUE(s.screen.state().slideUpVisible);
    s.screen.hideSlideUp();  // a tab tap
    EXPECT_FALSE(s.screen.state().slideUpVisible) << "at once";
    s.clock.advance(milliseconds(399));
    EXPECT_EQ(s.dismissals, 0);
    s.clock.advance(milliseconds(1));
    EXPECT_EQ(s.dismissals, 1);
}

// The dismissal would be due at 400 ms. The new panel comes at 200 ms, and the clock then runs to
// 1200 ms, so an uncancelled one would have been counted.
TEST(HomeScreenPanel, APanelShownSoonAfterAHideCancelsThePendingDismissal) {
    Screen s;
    s.bloc.add(AppShowAudioSettingSlidingBoxEvent{});
    s.screen.hideSlideUp();
    s.clock.advance(milliseconds(200));
    s.bloc.add(AppShowSlidingBoxKeyboardEvent{"c1"});
    s.clock.advance(seconds(1));
    EXPECT_EQ(s.dismissals, 0);
    EXPECT_TRUE(s.screen.state().slideUpVisible);
}

// The AutoNote panel closed and asked for again before its dismissal went out: it rises again
// and stays up.
TEST(HomeScreenPanel, TheAutoNoteAskedForAgainWhileSlidingAwayRisesAgain) {
    Screen s;
    s.bloc.add(AppShowAiAutoNoteSlidingBoxEvent{"cdr-1"});
    s.screen.hideSlideUp();
    s.clock.advance(milliseconds(200));
    // Identical to the first request, so dropping it as a repeat would leave the panel down.
    s.bloc.add(AppShowAiAutoNoteSlidingBoxEvent{"cdr-1"});
    s.clock.advance(seconds(1));
    EXPECT_TRUE(s.screen.state().slideUpVisible);
    EXPECT_EQ(s.screen.state().panel, K::AiAutonoteSlidingBox);
    EXPECT_EQ(s.dismissals, 0);
}

// No hide comes between the requests and both ask for the same kind of panel, so the call id alone
// shows that the content changed.
TEST(HomeScreenPanel, ASecondPanelSwapsTheContentInPlace) {
    Screen s;
    s.bloc.add(AppShowSlidingBoxKeyboardEvent{"c1"});
    s.bloc.add(AppShowSlidingBoxKeyboardEvent{"c2"});
    EXPECT_TRUE(s.screen.state().slideUpVisible);
    EXPECT_EQ(s.screen.state().panelCallId, "c2") << "the keypad of the call asked for";
}

TEST(HomeScreenPanel, ACounterChangeAloneDoesNotMoveThePanel) {
    Screen s;
    s.bloc.add(AppShowSlidingBoxKeyboardEvent{"c1"});
    s.screen.hideSlideUp();
    // Short of the 400 ms, so the dismissal has not gone out when the counter changes.
    s.clock.advance(milliseconds(100));
    s.bloc.add(AppMessageUnreadCountEvent{5});  // same state class, new counters
    EXPECT_FALSE(s.screen.state().slideUpVisible);
}

// One row: the event to send to an open panel, wrapped in a function because each row adds a
// different event type, and whether the panel is still up afterwards.
struct LowerCase {
    const char* name;
    std::function<void(AppBloc&)> event;
    bool staysUp;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LowerCase; without it a failure prints the struct's raw bytes.
void PrintTo(const LowerCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelAfterState : public ::testing::TestWithParam<LowerCase> {};

TEST_P(PanelAfterState, WhetherAnOpenPanelStaysUp) {
    const auto& c = GetParam();
    Screen s;
    // The rating panel: connectivity news leave the in-call panels alone, not this one.
    s.bloc.add(AppShowCallRatingSlidingBoxEvent{"c1", "{}", false});
    // Without this check the rows that expect a lowered panel would also pass if it had never
    // risen.
    ASSERT_TRUE(s.screen.state().slideUpVisible);
    // The clock is not advanced, so the check below sees the immediate effect of the event.
    c.event(s.bloc);
    EXPECT_EQ(s.screen.state().slideUpVisible, c.staysUp);
}

INSTANTIATE_TEST_SUITE_P(
    States, PanelAfterState,
    ::testing::Values(
        LowerCase{"ReadyToDial", [](AppBloc& b) { b.add(AppDismissModalEvent{}); }, true},
        LowerCase{"Online", [](AppBloc& b) { b.add(AppOnlineModeEvent{}); }, true},
        LowerCase{"Offline", [](AppBloc& b) { b.add(AppOfflineModeEvent{}); }, false},
        LowerCase{"Modal",
                  [](AppBloc& b) { b.add(AppShowModalEvent{AppModal::alert("", "Delete?", {})}); },
                  false},
        LowerCase{"CallFailed", [](AppBloc& b) { b.add(AppShowCallFailedEvent{"busy"}); }, false},
        LowerCase{"Badge",
                  [](AppBloc& b) {
                      b.add(AppStoreCallBadgeEvent{"c", "{}", "ringing", 4});
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Order matters here: the assessment is shown first, then a panel over it, and its own dismissal
// is sent only after the panel's 400 ms have run out.
TEST(HomeScreenPanel, TheNetworkAssessmentSurvivesPanelsAndGoesOnlyWithThePanelDown) {
    Screen s;
    s.bloc.add(AppShowNetworkAssessmentOverlayEvent{"{}"});
    EXPECT_TRUE(s.screen.state().networkAssessmentHeld);
    s.bloc.add(AppShowAudioSettingSlidingBoxEvent{});
    s.bloc.add(OnAppDismissSlidingBoxEvent{});  // the panel was up: the assessment stays
    EXPECT_TRUE(s.screen.state().networkAssessmentHeld);
    s.clock.advance(milliseconds(400));  // the panel's own dismissal
    s.bloc.add(AppDismissNetworkAssessmentOverlayEvent{});
    EXPECT_FALSE(s.screen.state().networkAssessmentHeld);
}

// `inset` is the height taken by the keyboard, 0 when there is none.
struct HeightCase {
    AppStateKind kind;
    double inset;
    double expected;
};

class SliderHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(SliderHeight, FromTheShareOrTheKeyboard) {
    const auto& c = GetParam();
    // The share is taken of 1000 and the result may not exceed 900. The keypad's 0.8 gives 800 +
    // 0.65 = 800.65; the audio settings' 0.9 gives 900.65, cut to 900.
    EXPECT_DOUBLE_EQ(HomeScreenCubit::sliderHeight(c.kind, 1000, c.inset, 900), c.expected);
}

// The first and last rows differ only in the inset: 300 brings the keypad panel from 800.65 down
// to 650. OnlineMode stands for a state without a panel.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliderHeight,
    ::testing::Values(HeightCase{K::ShowKeyboardCall, 0, 800.65},
                      HeightCase{K::ShowAudioSetting, 0, 900},  // 900.65 capped by the room
                      HeightCase{K::ShowCallRating, 0, 700.65}, HeightCase{K::OnlineMode, 0, 1.25},
                      HeightCase{K::ShowKeyboardCall, 300, 650}));

}  // namespace
}  // namespace vennari
