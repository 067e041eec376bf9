// The call state holder's notices and failures as the application state holder shows them.
#include <gtest/gtest.h>

#include "app/bloc/app_bloc.h"
#include "app/features/dial/bloc/call/app_bindings.h"
#include "platform/clock/fake_clock.h"

namespace vennari::test {
namespace {

// A notice (an unknown extension, a merge that failed) is told over the panel that is open; a
// failed call is the application state holder's failure state.
TEST(AppBlocCallEvents, ANoticeLeavesTheOpenPanelUpAndAFailedCallIsAState) {
    FakeClock clock;
    AppBloc app(clock, appbloc::Ports{});
    std::vector<std::string> told;
    callbloc::AppBlocCallEvents events(app, [&](const std::string& text) { told.push_back(text); });
    app.add(AppShowNoteSlidingBoxEvent{"l-1", "cdr-1", std::string("k-1"), std::nullopt,
                                       std::nullopt, false});
    ASSERT_EQ(app.state().kind, AppStateKind::ShowAddNote);

    events.showToast("Extension does not exist");
    EXPECT_EQ(told, std::vector<std::string>{"Extension does not exist"});
    EXPECT_EQ(app.state().kind, AppStateKind::ShowAddNote) << "the notes panel stays up";

    events.showCallFailed("SIP: 486 Busy Here", "c1", false);
    EXPECT_EQ(app.state().kind, AppStateKind::ShowCallFailed);
    EXPECT_EQ(told.size(), 1u);
    app.close();
}

}  // namespace
}  // namespace vennari::test
