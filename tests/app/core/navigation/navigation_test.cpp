// The route table and the navigation helpers: which paths are the shell's, where go() leaves
// the stack, and how tab switches wait for frames so the bottom tab and the location agree.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>

#include "app/bloc/app_bloc.h"
#include "app/core/navigation/router.h"
#include "app/features/home/presentation/bloc/bottom_nav_cubit.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

TEST(RouteTable, EveryShellRouteBelongsToTheTabOfItsRoot) {
    for (const auto& route : routeTable()) {
        auto root = shellTabRootForPath(route.path);
        EXPECT_EQ(route.navigator == RouteNavigator::Shell, root.has_value()) << route.path;
        EXPECT_EQ(route.tab, root ? shellTabIndex(*root) : -1) << route.path;
    }
    EXPECT_EQ(findRoute("/nowhere"), nullptr);
    EXPECT_EQ(findRoute("/vuruzev")->view, "VuruZevRoot");
}

struct PathCase {
    const char* path;
    const char* root;  // "" for none
    bool nested;
};

void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.path;
}

class ShellPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ShellPaths, RootAndNesting) {
    const auto& c = GetParam();
    auto root = shellTabRootForPath(c.path);
    EXPECT_EQ(root ? std::string(*root) : std::string(), c.root);
    EXPECT_EQ(isNestedShellPath(c.path), c.nested);
}

INSTANTIATE_TEST_SUITE_P(Paths, ShellPaths,
                         ::testing::Values(PathCase{"/calls", "/calls", false},
                                           PathCase{"/calls/call-details", "/calls", true},
                                           // A prefix that is not a path segment.
                                           PathCase{"/callsx", "", false},
                                           PathCase{"/messages/message-details", "/messages", true},
                                           PathCase{"/settings/call-settings", "", false},
                                           PathCase{"/", "", false}));

// The router and the helpers, with frames run by the test.
struct Nav {
    FakeClock clock;
    Router router{clock};
    BottomNavCubit tabs;
    std::deque<std::function<void()>> frames;
    bool smsAllowed = true;
    std::vector<std::string> toasts;
    ShellNavigation navigation{
        router, tabs,
        ShellNavigation::Hooks{
            [this](std::function<void()> f) { frames.push_back(std::move(f)); },
            [this] { return smsAllowed; },
            [this](const std::string& text, const std::string&) { toasts.push_back(text); },
            {},
            {},
            {}}};

    // Runs what was waiting for the next frame (not what those schedule in turn).
    void frame() {
        auto due = std::move(frames);
        frames.clear();
        for (auto& f : due)
            f();
    }
};

TEST(Router, StartsOnTheSplashAndGoStacksTheSubPageOverItsTab) {
    Nav nav;
    EXPECT_EQ(nav.router.currentPath(), "/splash");
    nav.router.go("/calls/call-details", {{"id", "c1"}});
    ASSERT_EQ(nav.router.state().stack.size(), 2u);
    EXPECT_EQ(nav.router.state().stack[0].path, "/calls");
    EXPECT_EQ(nav.router.current().extra["id"], "c1");
    nav.router.go("/calls?selectedTab=3");
    EXPECT_EQ(nav.router.current().query, "selectedTab=3");
    EXPECT_FALSE(nav.router.canPop());
}

TEST(Router, LeavingMessageDetailsForgetsItsSignature) {
    Nav nav;
    nav.router.go("/messages/message-details");
    nav.router.lastMessageDetailsSignature = "t1|0|||||||";
    nav.router.replace("/messages/message-details");
    EXPECT_TRUE(nav.router.lastMessageDetailsSignature.has_value());
    nav.router.go("/calls");
    EXPECT_FALSE(nav.router.lastMessageDetailsSignature.has_value());
}

struct TabCase {
    const char* name;
    const char* from;
    int tabBefore;
    int index;
    const char* to;
    // The location right away, after one frame and after two.
    std::array<const char*, 3> locations;
};

void PrintTo(const TabCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangeTab : public ::testing::TestWithParam<TabCase> {};

TEST_P(ChangeTab, TheTabShowsAtOnceAndTheLocationFollowsFrameByFrame) {
    const auto& c = GetParam();
    Nav nav;
    nav.router.go(c.from);
    nav.tabs.select(c.tabBefore);
    nav.navigation.changeTab(c.index, c.to);
    EXPECT_EQ(nav.tabs.state(), c.index);
    EXPECT_EQ(nav.router.currentPath(), c.locations[0]);
    nav.frame();
    EXPECT_EQ(nav.router.currentPath(), c.locations[1]);
    nav.frame();
    EXPECT_EQ(nav.router.currentPath(), c.locations[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ChangeTab,
    ::testing::Values(
        TabCase{"FromASubPageThroughItsRoot",
                "/calls/call-details",
                1,
                2,
                "/vuruzev",
                {"/calls/call-details", "/calls", "/vuruzev"}},
        TabCase{"FromATabRoot", "/calls", 1, 2, "/vuruzev", {"/calls", "/vuruzev", "/vuruzev"}},
        TabCase{"SameLocationOnlySetsTheTab",
                "/vuruzev",
                0,
                2,
                "/vuruzev",
                {"/vuruzev", "/vuruzev", "/vuruzev"}},
        TabCase{"SameTabGoesAtOnce",
                "/calls/call-details",
                1,
                1,
                "/calls",
                {"/calls", "/calls", "/calls"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeTab, MessagesWithoutPermissionToastsAndStays) {
    Nav nav;
    nav.router.go("/calls");
    nav.tabs.select(1);
    nav.smsAllowed = false;
    nav.navigation.changeTab(3, "/messages");
    nav.frame();
    EXPECT_EQ(nav.router.currentPath(), "/calls");
    EXPECT_EQ(nav.tabs.state(), 1);
    ASSERT_EQ(nav.toasts.size(), 1u);
    EXPECT_EQ(nav.toasts[0], "You do not have permission to send messages.");
}

TEST(PopToShellRoute, PopsAtMostTenPagesOutsideTheShell) {
    for (int stacked : {3, 12}) {
        Nav nav;
        nav.router.go("/vuruzev");
        for (int i = 0; i < stacked; ++i)
            nav.router.push("/settings");
        nav.navigation.popToShellRoute();
        if (stacked <= 10)
            EXPECT_EQ(nav.router.currentPath(), "/vuruzev") << stacked;
        else
            EXPECT_EQ(nav.router.state().stack.size(), size_t(1 + stacked - 10)) << stacked;
    }
}

TEST(NavigateToKeypad, DismissesThePanelAndShowsTheDialPad) {
    Nav nav;
    AppBloc bloc(nav.clock, appbloc::Ports{.shell = &nav.navigation});
    nav.navigation.setAppBloc(&bloc);
    bloc.add(AppShowAudioSettingSlidingBoxEvent{});
    nav.router.go("/contacts");
    nav.tabs.select(0);
    nav.navigation.navigateToKeypad();
    nav.frame();
    EXPECT_EQ(bloc.state().kind, AppStateKind::DismissSlidingBox);
    EXPECT_EQ(nav.router.currentPath(), "/vuruzev");
    EXPECT_EQ(nav.tabs.state(), 2);
    nav.navigation.setAppBloc(nullptr);
}

TEST(CallDetails, FromALinkGoesStraightThereOnTheCallsTab) {
    Nav nav;
    nav.router.go("/settings/call-settings");
    nav.navigation.navigateToCallDetailsFromDeeplink({{"id", "c9"}, {"isDeepLink", true}});
    EXPECT_EQ(nav.tabs.state(), 1);
    EXPECT_EQ(nav.router.currentPath(), "/calls/call-details");
    EXPECT_EQ(nav.router.current().extra["isDeepLink"], true);
}

}  // namespace
}  // namespace vennari
