// The route table and the navigation helpers: which paths are the shell's, where go() leaves
// the stack, and how tab switches wait for frames so the bottom tab and the location agree.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/core/navigation/router.h"
#include "app/features/home/bloc/bottom_nav_cubit.h"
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
            {},
            [this](std::string number) -> QCoro::Task<std::optional<Thread>> {
                if (!finder)
                    co_return std::nullopt;
                co_return co_await finder(std::move(number));
            },
            [this](const Thread& t) { saved.push_back(t); }}};

    std::vector<Thread> saved;
    std::function<QCoro::Task<std::optional<Thread>>(std::string)> finder;

    // Runs what was waiting for the next frame (not what those schedule in turn).
    void frame() {
        auto due = std::move(frames);
        frames.clear();
        for (auto& f : due)
            f();
    }
};

// How each kind of page comes and goes, by its location.
struct MotionCase {
    const char* path;
    nlohmann::ordered_json extra;
    PageMotion motion;
};

std::ostream& operator<<(std::ostream& os, const MotionCase& c) {
    return os << c.path << " " << c.extra.dump();
}

class PageMotions : public ::testing::TestWithParam<MotionCase> {};

TEST_P(PageMotions, KindAndDurations) {
    const auto& c = GetParam();
    const PageMotion motion = pageMotion(Location{c.path, "", c.extra});
    EXPECT_EQ(motion.kind, c.motion.kind);
    EXPECT_EQ(motion.enterMs, c.motion.enterMs);
    EXPECT_EQ(motion.leaveMs, c.motion.leaveMs);
}

using T = RouteTransition;
INSTANTIATE_TEST_SUITE_P(
    Routes, PageMotions,
    ::testing::Values(
        MotionCase{"/login", nullptr, {T::Fade, 300, 300}},
        MotionCase{"/logout", nullptr, {T::Fade, 300, 300}},
        MotionCase{"/splash", nullptr, {T::Platform, 0, 0}},
        MotionCase{"/settings/call-settings", nullptr, {T::Slide, 250, 300}},
        MotionCase{"/calls/call-details", {{"id", "c1"}}, {T::Slide, 250, 300}},
        MotionCase{"/vuruzev", nullptr, {T::Slide, 250, 300}},
        MotionCase{"/vuruzev", {{"animate", true}}, {T::Slide, 250, 300}},
        // Shown at once, gone after the usual time.
        MotionCase{"/vuruzev", {{"animate", false}}, {T::None, 0, 300}},
        // Only a boolean false stops the slide; another page's "animate" means nothing.
        MotionCase{"/vuruzev", {{"animate", "no"}}, {T::Slide, 250, 300}},
        MotionCase{"/settings", {{"animate", false}}, {T::Slide, 250, 300}},
        // The error page of a path no route matches is shown at once.
        MotionCase{"/nowhere", nullptr, {T::None, 0, 0}}));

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

// A link to the call shown changes no state when it is the very same one; the page still hears
// that it was asked for. A way back asks for nothing.
TEST(Router, TellsEachLocationAskedForAlsoTheOneShown) {
    Nav nav;
    std::vector<std::string> asked;
    auto watch = nav.router.listenAsked([&](const Location& l) { asked.push_back(pageKey(l)); });
    int changes = 0;
    auto states = nav.router.listen([&](const RouterState&) { ++changes; });
    const nlohmann::ordered_json link{{"id", "c1"}, {"isDeepLink", true}};
    nav.router.go("/calls/call-details", link);
    nav.router.go("/calls/call-details", link);
    EXPECT_EQ(changes, 1);
    nav.router.push("/contacts/contacts-details", {{"contactId", "k1"}});
    nav.router.pop();
    nav.router.replace("/calls/call-details", {{"id", "c2"}});
    EXPECT_EQ(asked, (std::vector<std::string>{"/calls/call-details#c1", "/calls/call-details#c1",
                                               R"(/contacts/contacts-details?#{"contactId":"k1"})",
                                               "/calls/call-details#c2"}));
}

// A call's details page is its call's: other inputs for the same id keep the page. Any other
// page of a path is told apart by its query and extra data.
TEST(PageKey, ACallsDetailsPageIsItsCallsOtherPagesTheirInputs) {
    struct Case {
        const char* what;
        Location location;
        const char* key;
    };
    const Case cases[] = {
        {"a call's details",
         {"/calls/call-details", "", {{"id", "c1"}, {"isQueueCall", false}}},
         "/calls/call-details#c1"},
        {"the same call from a link",
         {"/calls/call-details", "", {{"id", "c1"}, {"isDeepLink", true}, {"loadSummary", true}}},
         "/calls/call-details#c1"},
        {"a numeric id", {"/calls/call-details", "", {{"id", 42}}}, "/calls/call-details#42"},
        {"no id", {"/calls/call-details", "", {{"isDeepLink", true}}}, "/calls/call-details#no-id"},
        {"a null id", {"/calls/call-details", "", {{"id", nullptr}}}, "/calls/call-details#no-id"},
        {"no map", {"/calls/call-details", "", nullptr}, "/calls/call-details#no-id"},
        {"a plain page", {"/calls", "", nullptr}, "/calls"},
        {"an empty map", {"/calls", "", nlohmann::ordered_json::object()}, "/calls"},
        {"a query", {"/calls", "selectedTab=3", nullptr}, "/calls?selectedTab=3#null"},
        {"a conversation",
         {"/messages/message-details", "", {{"thread", {{"id", "t1"}}}}},
         R"(/messages/message-details?#{"thread":{"id":"t1"}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageKey(c.location), c.key) << c.what;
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

// A switch still waiting for its frame never lands after a later navigation: the later one is
// where the window ends up (a tab tapped just before the window was hidden, then the ringing
// call that brings it back on the keypad).
TEST(ChangeTab, ALaterNavigationWinsOverASwitchStillWaitingForItsFrame) {
    struct Case {
        const char* name;
        const char* from;
        std::function<void(Nav&)> later;
        const char* arrives;
        int tab;
    };
    const Case cases[] = {
        {"back to the tab it left", "/vuruzev", [](Nav& nav) { nav.navigation.navigateToKeypad(); },
         "/vuruzev", 2},
        {"from a sub-page, back to its own tab", "/calls/call-details",
         [](Nav& nav) { nav.navigation.changeTab(1, "/calls"); }, "/calls", 1},
        {"another tab", "/vuruzev", [](Nav& nav) { nav.navigation.changeTab(0, "/contacts"); },
         "/contacts", 0},
        {"a page the router went to itself", "/vuruzev",
         [](Nav& nav) { nav.router.go("/voicemail"); }, "/voicemail", 3},
    };
    for (const auto& c : cases) {
        Nav nav;
        nav.router.go(c.from);
        nav.navigation.changeTab(3, "/messages");
        c.later(nav);
        for (int i = 0; i < 3; ++i)
            nav.frame();
        EXPECT_EQ(nav.router.currentPath(), c.arrives) << c.name;
        EXPECT_EQ(nav.tabs.state(), c.tab) << c.name;
    }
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

// A page's Back goes one page back; without history a page outside the shell (a link, a restart
// on it) leads to the keypad tab, and a tab of the shell stays.
TEST(PageBack, GoesOnePageBackOrOutToTheShell) {
    struct Case {
        const char* name;
        std::vector<std::string> opened;  // the first gone to, the rest pushed
        std::string arrives;
    };
    const Case cases[] = {
        {"pushed over the shell", {"/contacts", "/voicemail"}, "/contacts"},
        {"two pages deep", {"/vuruzev", "/settings", "/settings/call-settings"}, "/settings"},
        {"no history, outside the shell", {"/voicemail"}, "/vuruzev"},
        {"a tab of the shell stays", {"/contacts"}, "/contacts"},
    };
    for (const auto& c : cases) {
        Nav nav;
        nav.router.go(c.opened.front());
        for (size_t i = 1; i < c.opened.size(); ++i)
            nav.router.push(c.opened[i]);
        nav.navigation.back();
        EXPECT_EQ(nav.router.currentPath(), c.arrives) << c.name;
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

TEST(CallDetails, TheArgumentsNameADirectCallByItsIdAndAQueueCallByItsInteraction) {
    using namespace std::chrono;
    const WallTime now{sys_days{2026y / 3 / 4} + hours(15) + minutes(6) + seconds(7)};
    EXPECT_EQ(buildCallDetailsNavArgs("c1", "+15550100", "", now).dump(),
              R"({"id":"c1","isQueueCall":false})")
        << "exactly two keys";

    auto queue = buildCallDetailsNavArgs("c1", "+15550100", "i-7", now);
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue["isQueueCall"], true);
    EXPECT_EQ(queue["id"], "i-7");
    const auto& data = queue["call_data"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : data.items())
        keys.push_back(key);
    // Every field of the queue call, in declaration order.
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "createdAtId",
                                              "queueId",
                                              "interactionId",
                                              "queueName",
                                              "queueNumber",
                                              "status",
                                              "waitTime",
                                              "agentName",
                                              "agentNumber",
                                              "contactId",
                                              "contactName",
                                              "contactNumber",
                                              "length",
                                              "contactMapping",
                                              "callId",
                                              "userId",
                                              "createdAt",
                                              "isRecorded",
                                              "recordingDuration",
                                              "callRecordingUrl",
                                              "storageId",
                                              "callType",
                                              "totalAgents",
                                              "callTime",
                                              "dateTime",
                                              "voicemailData",
                                              "categoryId",
                                              "category",
                                              "consentGranted"}));
    EXPECT_EQ(data["interactionId"], "i-7");
    EXPECT_EQ(data["status"], "COMPLETED");
    EXPECT_EQ(data["contactNumber"], "+15550100");
    EXPECT_EQ(data["isRecorded"], false);
    EXPECT_EQ(data["recordingDuration"], 0.0);
    for (const char* empty : {"createdAtId", "queueId", "queueName", "queueNumber"})
        EXPECT_EQ(data[empty], "") << empty;
    for (const char* absent : {"id", "waitTime", "agentName", "contactId", "length",
                               "contactMapping", "callId", "voicemailData", "consentGranted"})
        EXPECT_TRUE(data[absent].is_null()) << absent;
    ASSERT_TRUE(data["createdAt"].is_string());
    EXPECT_TRUE(data["createdAt"].get<std::string>().starts_with("2026-03-04T15:06:07"))
        << data["createdAt"];
}

Thread thread(std::string id) {
    Thread t;
    t.id = std::move(id);
    t.name = "+15550100";
    return t;
}

TEST(MessageDetails, TheSameConversationTwiceOpensOnceUntilThePageIsLeft) {
    Nav nav;
    nav.router.go("/messages");
    nav.navigation.navigateToMessageDetails({.thread = thread("t1")});
    ASSERT_EQ(nav.router.currentPath(), "/messages/message-details");
    const auto depth = nav.router.state().stack.size();
    nav.navigation.navigateToMessageDetails({.thread = thread("t1")});
    EXPECT_EQ(nav.router.state().stack.size(), depth) << "the second does nothing";

    nav.navigation.navigateToMessageDetails({.thread = thread("t1"), .replace = true});
    EXPECT_EQ(nav.router.state().stack.size(), depth) << "replaced, not stacked";

    nav.router.go("/calls");
    nav.navigation.navigateToMessageDetails({.thread = thread("t1")});
    EXPECT_EQ(nav.router.currentPath(), "/messages/message-details") << "opens again";
}

struct DetailsCase {
    const char* name;
    const char* from;
    int tabBefore;
    bool anotherOpen;
    // The stack's paths afterwards, and the bottom tab.
    std::vector<std::string> stack;
    int tab;
};

void PrintTo(const DetailsCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageDetailsFrom : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(MessageDetailsFrom, WhereThePageGoes) {
    const auto& c = GetParam();
    Nav nav;
    nav.router.go(c.from);
    nav.tabs.select(c.tabBefore);
    if (c.anotherOpen)
        nav.navigation.navigateToMessageDetails({.thread = thread("other")});
    nav.navigation.navigateToMessageDetails({.thread = thread("t1")});
    std::vector<std::string> paths;
    for (const auto& location : nav.router.state().stack)
        paths.push_back(location.path);
    EXPECT_EQ(paths, c.stack);
    EXPECT_EQ(nav.tabs.state(), c.tab);
    EXPECT_EQ(nav.router.current().extra["thread"]["id"], "t1");
    EXPECT_EQ(nav.router.current().extra["isNewThread"], false);
}

INSTANTIATE_TEST_SUITE_P(Places, MessageDetailsFrom,
                         ::testing::Values(DetailsCase{"OutsideTheShellGoesThereOnTheMessagesTab",
                                                       "/settings/call-settings",
                                                       2,
                                                       false,
                                                       {"/messages", "/messages/message-details"},
                                                       3},
                                           DetailsCase{"AnotherConversationIsReplaced",
                                                       "/messages",
                                                       3,
                                                       true,
                                                       {"/messages", "/messages/message-details"},
                                                       3},
                                           DetailsCase{"FromContactsItIsPushedAndTheTabStays",
                                                       "/contacts",
                                                       0,
                                                       false,
                                                       {"/contacts", "/messages/message-details"},
                                                       0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageDetails, WithoutAThreadItIsANewOneAndEmptyTextsAreLeftOut) {
    Nav nav;
    nav.router.go("/messages");
    nav.navigation.navigateToMessageDetails(
        {.searchQuery = "", .recipientPhoneNumber = "+15550100", .focusMessageId = "m1"});
    const auto& extra = nav.router.current().extra;
    EXPECT_EQ(extra.dump(),
              R"({"isNewThread":true,"recipientPhoneNumber":"+15550100","focusMessageId":"m1"})");
    EXPECT_EQ(nav.router.lastMessageDetailsSignature, "|0||||+15550100|||m1");
}

TEST(MessageDetails, WithoutPermissionNothingOpens) {
    Nav nav;
    nav.router.go("/messages");
    nav.smsAllowed = false;
    nav.navigation.navigateToMessageDetails({.thread = thread("t1")});
    EXPECT_EQ(nav.router.currentPath(), "/messages");
    EXPECT_EQ(nav.toasts.size(), 1u);
}

TEST(SmsThread, AConversationIdWithoutANumberGivesANamelessThreadWithoutPhone) {
    Nav nav;
    nav.router.go("/messages");
    nav.navigation.navigateToSmsThread(
        {{"conversationId", " conv-1 "}, {"messageFrom", ""}, {"messageId", "m9"}});
    const auto& extra = nav.router.current().extra;
    EXPECT_EQ(extra["thread"]["id"], "conv-1");
    EXPECT_EQ(extra["thread"]["name"], "");
    EXPECT_TRUE(extra["thread"]["phoneNumber"].is_null());
    EXPECT_EQ(extra["focusMessageId"], "m9");
}

TEST(SmsThread, AFoundThreadTakesTheNotificationsNameIsSavedAndOpened) {
    Nav nav;
    nav.router.go("/messages");
    nav.finder = [](std::string number) -> QCoro::Task<std::optional<Thread>> {
        EXPECT_EQ(number, "+15550100");
        co_return thread("t4");
    };
    nav.navigation.navigateToSmsThread({{"messageFrom", "+15550100"}, {"contactName", "Ada"}});
    ASSERT_EQ(nav.saved.size(), 1u);
    EXPECT_EQ(nav.saved[0].contactName, "Ada");
    EXPECT_EQ(nav.router.current().extra["thread"]["id"], "t4");
    EXPECT_EQ(nav.router.current().extra["thread"]["contactName"], "Ada");
}

TEST(SmsThread, NoThreadOrAFailingLookUpOpensANewConversationWithTheNumber) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing look-up" : "nothing found");
        Nav nav;
        nav.router.go("/messages");
        nav.finder = [fails](std::string) -> QCoro::Task<std::optional<Thread>> {
            if (fails)
                throw std::runtime_error("store closed");
            co_return std::nullopt;
        };
        nav.navigation.navigateToSmsThread(
            {{"messageFrom", "+15550100"}, {"contactId", "c1"}, {"contactName", "Ada"}});
        EXPECT_EQ(nav.router.current().extra.dump(),
                  R"({"isNewThread":true,"recipientContactId":"c1","recipientName":"Ada",)"
                  R"("recipientPhoneNumber":"+15550100"})");
        EXPECT_TRUE(nav.saved.empty());
    }
}

// The calls tab comes up from anywhere in the shell, the menu closed; a page open over the shell
// (a form the user is filling in) is not taken away.
TEST(NavigateToCalls, ShowsTheCallsTabFromTheShellAndLeavesAPageOverIt) {
    const struct {
        const char* from;
        bool drawer;
        const char* after;
    } cases[] = {
        {"/vuruzev", true, "/calls"},
        {"/messages/message-details", false, "/calls"},
        {"/calls/call-details", false, "/calls"},
        {"/settings/call-settings", false, "/settings/call-settings"},
        {"/add-edit-contact", false, "/add-edit-contact"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        Nav nav;
        nav.router.go(c.from);
        if (c.drawer)
            nav.navigation.openDrawer();
        nav.navigation.navigateToCalls();
        nav.frame();
        nav.frame();
        EXPECT_EQ(nav.router.currentPath(), c.after);
        EXPECT_FALSE(nav.navigation.drawerOpen());
    }
}

TEST(Drawer, NavigationsCloseTheDrawerAndTheProfileSheet) {
    Nav nav;
    nav.router.go("/contacts");
    nav.navigation.openDrawer();
    nav.navigation.setProfileSheetOpen(true);
    nav.navigation.navigateToKeypad();
    EXPECT_FALSE(nav.navigation.drawerOpen());
    EXPECT_FALSE(nav.navigation.profileSheetOpen());
    nav.navigation.openDrawer();
    nav.navigation.navigateToCallDetailsFromDeeplink({{"id", "c1"}});
    EXPECT_FALSE(nav.navigation.drawerOpen());
}

// A keypad navigation on the keypad tab (a dial link, a call begun with the menu open) moves no
// page, so the menu learns of its closing from the drawer's own changes.
TEST(Drawer, AKeypadNavigationOnTheKeypadTabTellsTheMenuItClosed) {
    Nav nav;
    nav.router.go("/vuruzev");
    std::vector<bool> seen;
    auto changes =
        nav.navigation.drawerChanges([&] { seen.push_back(nav.navigation.drawerOpen()); });
    nav.navigation.openDrawer();
    nav.navigation.openDrawer();  // no change, no word
    const auto path = nav.router.currentPath();
    nav.navigation.navigateToKeypad();
    EXPECT_EQ(nav.router.currentPath(), path);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    changes.cancel();
    nav.navigation.openDrawer();
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace vennari
