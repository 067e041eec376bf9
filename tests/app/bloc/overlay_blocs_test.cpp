// The modal layer and the two status bars over every page, as the application state holder's
// states drive them.
#include <gtest/gtest.h>

#include <chrono>

#include "app/bloc/modal_overlay_bloc.h"
#include "tests/app/bloc/app_bloc_fakes.h"

namespace vennari {
namespace {

using namespace std::chrono;
using test::AppBlocFixture;

TEST(ModalOverlayBloc, ShowsReplacesAndHidesTheModal) {
    AppBlocFixture f;
    ModalOverlayBloc modal(*f);
    int emitted = 0;
    auto sub = modal.listen([&](const ModalOverlayState&) { ++emitted; });

    f->add(AppOnlineModeEvent{});
    // Zero also shows that subscribing does not replay the current state to the listener.
    EXPECT_EQ(emitted, 0) << "nothing to hide";

    // Two requests that read the same are two modals.
    const auto first = AppModal::alert("", "Delete?", {});
    const auto second = AppModal::alert("", "Delete?", {});
    f->add(AppShowModalEvent{first});
    EXPECT_EQ(modal.state(), (ModalOverlayState{first, true}));
    // No dismissal comes in between: the second request takes the first one's place while the
    // layer stays visible.
    f->add(AppShowModalEvent{second});
    EXPECT_EQ(modal.state(), (ModalOverlayState{second, true})) << "replaced in place";

    // Dismissing clears only the visible flag, so code reading this state must check the flag and
    // not whether a modal is present.
    f->add(AppDismissModalEvent{});
    EXPECT_EQ(modal.state(), (ModalOverlayState{second, false})) << "the modal stays in the state";
}

// Badge events pass through the same application bloc that drives the modal, and must not be
// mistaken for a dismissal.
TEST(ModalOverlayBloc, ACallsRecordedBadgeLeavesTheModalUp) {
    AppBlocFixture f;
    ModalOverlayBloc modal(*f);
    const auto question = AppModal::alert("", "Delete?", {});
    f->add(AppShowModalEvent{question});
    // The header records the call's badge as the call is held, then taken back.
    for (const char* callState : {"hold", "unhold"}) {
        f->add(AppStoreCallBadgeEvent{"call-1", "{}", callState, 1});
        EXPECT_EQ(modal.state(), (ModalOverlayState{question, true})) << callState;
    }
    f->add(AppDismissModalEvent{});
    EXPECT_FALSE(modal.state().isVisible);
}

TEST(BadgeOverlay, OfflineThenOnlineShowsBothLooksAndHidesThreeSecondsLater) {
    AppBlocFixture f;
    // The bars share the fixture's clock, so the hide delay runs on test time.
    BadgeOverlayCubit bars(*f, f.clock);
    f->add(AppOfflineModeEvent{});
    EXPECT_TRUE(bars.state().connectionBarVisible);
    EXPECT_TRUE(bars.state().isOffline);
    // 12 s is well past the 3 s delay, so the countdown cannot have begun with the offline event.
    f.clock.advance(seconds(12));
    EXPECT_TRUE(bars.state().connectionBarVisible) << "stays while still offline";

    f->add(AppOnlineModeEvent{});
    EXPECT_TRUE(bars.state().connectionBarVisible);
    EXPECT_FALSE(bars.state().isOffline);
    // 2999 ms after coming online the bar is still up; one more millisecond makes 3000 and hides
    // it.
    f.clock.advance(milliseconds(2999));
    EXPECT_TRUE(bars.state().connectionBarVisible);
    f.clock.advance(milliseconds(1));
    EXPECT_FALSE(bars.state().connectionBarVisible);
}

// The offline bar dismissed by the user, then the connection back: no bar comes for that, and a
// registration failure after it is reported as any other.
TEST(BadgeOverlay, AfterADismissedOfflineBarTheNextRegistrationFailureShows) {
    AppBlocFixture f;
    BadgeOverlayCubit bars(*f, f.clock);
    f->add(AppOfflineModeEvent{});
    bars.dismissConnectionBar();
    f->add(AppOnlineModeEvent{});
    EXPECT_FALSE(bars.state().connectionBarVisible);
    EXPECT_FALSE(bars.state().isOffline);
    f->add(AppRegistrationFailedEvent{"Registration failed"});
    EXPECT_TRUE(bars.state().showsRegistrationBar());
    EXPECT_EQ(bars.state().registrationText(), "Registration failed");
}

// A connection that comes back and is lost again at once: the bar tells the user they are
// offline until the connection is back for good, whichever of the delayed steps comes first.
TEST(BadgeOverlay, AConnectionLostAgainSoonAfterComingBackKeepsTheOfflineBar) {
    AppBlocFixture f;
    BadgeOverlayCubit bars(*f, f.clock);
    f->add(AppOfflineModeEvent{});
    f.clock.advance(seconds(1));
    f->add(AppOnlineModeEvent{});
    f.clock.advance(seconds(1));
    f->add(AppOfflineModeEvent{});
    for (int second = 0; second < 12; ++second) {
        f.clock.advance(seconds(1));
        ASSERT_TRUE(bars.state().connectionBarVisible) << "offline again, " << second + 3 << " s";
        ASSERT_TRUE(bars.state().isOffline);
    }
    f->add(AppOnlineModeEvent{});
    f.clock.advance(seconds(3));
    EXPECT_FALSE(bars.state().connectionBarVisible) << "back for good";
}

TEST(BadgeOverlay, ARegistrationFailureWhileOfflineIsNotShown) {
    AppBlocFixture f;
    BadgeOverlayCubit bars(*f, f.clock);
    f->add(AppOfflineModeEvent{});
    // A failure while offline is discarded, not kept for later, so going online does not bring the
    // bar up.
    f->add(AppRegistrationFailedEvent{});
    EXPECT_FALSE(bars.state().registrationBarVisible);
    f->add(AppOnlineModeEvent{});
    EXPECT_FALSE(bars.state().showsRegistrationBar()) << "only at the next failure";

    f->add(AppRegistrationFailedEvent{});
    EXPECT_TRUE(bars.state().registrationBarVisible);
    EXPECT_EQ(bars.state().registrationText(),
              "Experiencing Unstable Network Connectivity\nAttempting to Reconnect...");
    // Restoring registration hides this bar at once, with no clock step, unlike the connection bar
    // and its 3 s delay.
    f->add(AppRegistrationRestoredEvent{});
    EXPECT_FALSE(bars.state().registrationBarVisible);
}

}  // namespace
}  // namespace vennari
