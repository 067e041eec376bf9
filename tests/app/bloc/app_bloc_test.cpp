// The application state holder: the states it emits for panels, connectivity and counters,
// its sign-out, and the links of the URL scheme, over fakes of the subsystems around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>

#include "app/services/client.h"
#include "tests/app/bloc/app_bloc_fakes.h"

namespace vennari {
namespace {

using test::AppBlocFixture;
using K = AppStateKind;

TEST(AppBlocEvents, EveryEventReachesTheStreamOnceAlsoWithoutAHandlerOfItsOwn) {
    AppBlocFixture f;
    std::vector<size_t> seen;
    auto sub = f->listenEvents([&](const AppEvent& e) { seen.push_back(e.index()); });
    f->add(AppProductTypeChangedEvent{"Pro"});
    f->add(AppStartContactSyncEvent{});
    f->add(AppEventMessageUnreadCount{3});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], AppEvent(AppProductTypeChangedEvent{}).index());
    EXPECT_EQ(seen[1], AppEvent(AppStartContactSyncEvent{}).index());
    EXPECT_EQ(seen[2], AppEvent(AppEventMessageUnreadCount{}).index());
    f->close();
    f->add(AppStartContactSyncEvent{});
    EXPECT_EQ(seen.size(), 3u) << "nothing after close";
}

// A panel request for another call replaces the panel of the call shown before: DTMF or a
// transfer always goes to the call it was asked for.
struct PanelCase {
    const char* name;
    std::function<void(AppBloc&, const std::string&)> open;
    AppStateKind kind;
};

void PrintTo(const PanelCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelForCall : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelForCall, ARequestForAnotherCallShowsThatCall) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f.calls.calls = {"call-a"};
    c.open(*f, "call-a");
    ASSERT_EQ(f->state().kind, c.kind);
    EXPECT_EQ(f->state().payload.callId, "call-a");

    f.calls.calls = {"call-a", "call-b"};
    c.open(*f, "call-b");
    EXPECT_EQ(f->state().kind, c.kind);
    EXPECT_EQ(f->state().payload.callId, "call-b");

    int emitted = 0;
    auto sub = f->listen([&](const AppState&) { ++emitted; });
    c.open(*f, "call-b");
    EXPECT_EQ(emitted, 0) << "the same panel for the same call is no new state";
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelForCall,
                         ::testing::Values(PanelCase{"Keypad",
                                                     [](AppBloc& b, const std::string& id) {
                                                         b.add(AppShowSlidingBoxKeyboardEvent{id});
                                                     },
                                                     K::ShowKeyboardCall},
                                           PanelCase{"AddToCall",
                                                     [](AppBloc& b, const std::string& id) {
                                                         b.add(AppShowAdd2CallSlidingBoxEvent{id});
                                                     },
                                                     K::ShowAdd2Call},
                                           PanelCase{"Participants",
                                                     [](AppBloc& b, const std::string& id) {
                                                         b.add(AppShowSlidingParticipantsEvent{id});
                                                     },
                                                     K::ShowParticipantsCall},
                                           // The transfer panel is for the newest live call.
                                           PanelCase{"Transfer",
                                                     [](AppBloc& b, const std::string&) {
                                                         b.add(AppShowTransferCallEvent{});
                                                     },
                                                     K::ShowTransferCall}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CounterCase {
    const char* name;
    std::function<void(AppBloc&)> open;
    AppStateKind kind;
};

void PrintTo(const CounterCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelKeepsCounters : public ::testing::TestWithParam<CounterCase> {};

TEST_P(PanelKeepsCounters, OpeningThePanelLeavesTheTabDots) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f->add(AppEventMessageUnreadCount{4});
    f->add(AppEventVoicemailUnreadCount{2});
    f->add(AppMissedCallCountUpdateEvent{1});
    c.open(*f);
    EXPECT_EQ(f->state().kind, c.kind);
    EXPECT_EQ(f->state().counts, (UnreadCounts{2, 4, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PanelKeepsCounters,
    ::testing::Values(CounterCase{"Transfer", [](AppBloc& b) { b.add(AppShowTransferCallEvent{}); },
                                  K::ShowTransferCall},
                      CounterCase{"ContactFilter",
                                  [](AppBloc& b) { b.add(OnOpenContactFilterEvent{}); },
                                  K::ShowSlidingBoxContact},
                      CounterCase{"TeamFilter", [](AppBloc& b) { b.add(OnOpenTeamFilterEvent{}); },
                                  K::ShowSlidingBoxTeam},
                      CounterCase{"Keypad",
                                  [](AppBloc& b) { b.add(AppShowSlidingBoxKeyboardEvent{"c"}); },
                                  K::ShowKeyboardCall}),
    [](const auto& info) { return std::string(info.param.name); });

// Connectivity and registration over the current state: panels stay, the kept panels stay on
// the good news, and anything else gives way.
struct ConnectivityCase {
    const char* name;
    std::function<void(AppBloc&)> before;
    std::function<void(AppBloc&)> event;
    AppStateKind after;
};

void PrintTo(const ConnectivityCase& c, std::ostream* out) {
    *out << c.name;
}

class Connectivity : public ::testing::TestWithParam<ConnectivityCase> {};

TEST_P(Connectivity, TheStateAfterTheEvent) {
    const auto& c = GetParam();
    AppBlocFixture f;
    c.before(*f);
    c.event(*f);
    EXPECT_EQ(f->state().name(), std::string(appStateName(c.after)));
}

auto rating = [](AppBloc& b) { b.add(AppShowCallRatingSlidingBoxEvent{"call-1", "{}", false}); };
auto keypad = [](AppBloc& b) { b.add(AppShowSlidingBoxKeyboardEvent{"call-1"}); };
auto ready = [](AppBloc& b) { b.add(AppDismissModalEvent{}); };
auto online = [](AppBloc& b) { b.add(AppOnlineModeEvent{}); };
auto offline = [](AppBloc& b) { b.add(AppOfflineModeEvent{}); };

INSTANTIATE_TEST_SUITE_P(
    Cases, Connectivity,
    ::testing::Values(
        ConnectivityCase{"OnlineKeepsTheRatingPanel", rating, online, K::ShowCallRating},
        ConnectivityCase{"OfflineReplacesTheRatingPanel", rating, offline, K::OfflineMode},
        ConnectivityCase{"RegistrationFailureLeavesTheKeypadPanel", keypad,
                         [](AppBloc& b) { b.add(AppRegistrationFailedEvent{}); },
                         K::ShowKeyboardCall},
        ConnectivityCase{"OnlineReplacesReadyToDial", ready, online, K::OnlineMode},
        ConnectivityCase{"RestoredKeepsTheRatingPanel", rating,
                         [](AppBloc& b) { b.add(AppRegistrationRestoredEvent{}); },
                         K::ShowCallRating}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppBlocConnectivity, ASecondRegistrationFailureWithAnotherMessageChangesNothing) {
    AppBlocFixture f;
    f->add(AppRegistrationFailedEvent{"first"});
    f->add(AppRegistrationFailedEvent{"second"});
    EXPECT_EQ(f->state().payload.message, "first");
}

TEST(AppBlocConnectivity, OfflineWithoutARegisteredSocketRestartsTheCallLayerLater) {
    AppBlocFixture f;
    f.calls.registered = false;
    f->add(AppOfflineModeEvent{});
    EXPECT_TRUE(f.journal.has("notStarted"));
}

// Sign-out never stops half-way: whichever teardown step fails, the ones after it still run.
struct SignOutCase {
    const char* name;
    std::function<void(AppBlocFixture&)> inject;
};

void PrintTo(const SignOutCase& c, std::ostream* out) {
    *out << c.name;
}

class SignOut : public ::testing::TestWithParam<SignOutCase> {};

TEST_P(SignOut, EveryLaterStepStillRuns) {
    AppBlocFixture f;
    GetParam().inject(f);
    f->add(AppLoggedInEvent{});
    f->add(AppLogoutEvent{});
    for (const char* step : {"clearCredentials", "notStarted", "messageSync.reset",
                             "client.clearUserId", "client.resetCache", "setFetchedUserValue",
                             "resetTab", "go /logout", "resetToDefaultSize"})
        EXPECT_TRUE(f.journal.has(step)) << step;
    EXPECT_TRUE(AppBloc::isLoggedIn()) << "cleared only when the sign-out screen has finished";
    EXPECT_TRUE(ServiceClient::isLoggedIn) << "the service client's requests still go out";
    f->add(AppLoggedOutCompleteEvent{});
    EXPECT_FALSE(AppBloc::isLoggedIn());
    EXPECT_FALSE(ServiceClient::isLoggedIn);
    EXPECT_TRUE(f.journal.has("go /login"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SignOut,
    ::testing::Values(
        SignOutCase{"NoFailure", [](AppBlocFixture&) {}},
        SignOutCase{"CallLayerFails", [](AppBlocFixture& f) { f.calls.throwOnStop = true; }},
        SignOutCase{"SubscriptionManagerFails",
                    [](AppBlocFixture& f) { f.subscriptions.fail = true; }},
        SignOutCase{"ClientSubscriptionsFail", [](AppBlocFixture& f) { f.client.fail = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Readiness synchronises the threads only with an access token, and in either case hands the
// registration manager's events to the holder after switching to the dial pad.
class StaticToken final : public AccessTokenSource {
public:
    std::string value;
    std::string accessToken() const override { return value; }
    void forceRefreshTokenInBackground() override {}
};

TEST(AppBlocReadiness, EagerSyncNeedsATokenAndRegistrationEventsAreTargetedEitherWay) {
    for (const bool withToken : {false, true}) {
        SCOPED_TRACE(withToken ? "with a token" : "without a token");
        StaticToken token;
        token.value = withToken ? "header.payload.signature" : "";
        ServiceClient::setAccessTokenSource(&token);
        AppBlocFixture f;
        f->add(AppLoggedInEvent{});
        f->add(AppReadyToDialEvent{});
        EXPECT_EQ(f.journal.has("messageSync.eagerSync"), withToken);
        EXPECT_EQ(f->state().kind, K::ReadyToDial);
        ASSERT_TRUE(f.journal.has("registrationTarget"));
        const auto& steps = f.journal.steps;
        EXPECT_LT(std::find(steps.begin(), steps.end(), "navigateToKeypad"),
                  std::find(steps.begin(), steps.end(), "registrationTarget"));
        ServiceClient::clearAccessTokenSource(&token);
    }
}

TEST(AppBlocSignOut, AFailedCallLayerStopStillDisposesTheSubscriptions) {
    AppBlocFixture f;
    f.calls.throwOnStop = true;
    f->add(AppLogoutEvent{});
    EXPECT_TRUE(f.journal.has("subscriptions.dispose"));
    EXPECT_TRUE(f.journal.has("client.disposeSubscriptions"));
}

// Links that act on calls: only for a signed-in user, and only on a call that exists.
struct CallLinkCase {
    const char* name;
    std::function<void(AppBloc&)> link;
    const char* action;
};

void PrintTo(const CallLinkCase& c, std::ostream* out) {
    *out << c.name;
}

class CallLink : public ::testing::TestWithParam<CallLinkCase> {};

TEST_P(CallLink, ActsOnlyWhileSignedIn) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f.calls.calls = {"7"};
    c.link(*f);
    EXPECT_FALSE(f.journal.has(c.action)) << "before sign-in";

    f->add(AppLoggedInEvent{});
    c.link(*f);
    EXPECT_TRUE(f.journal.has(c.action));

    f.journal.steps.clear();
    f->add(AppLoggedOutCompleteEvent{});
    c.link(*f);
    EXPECT_FALSE(f.journal.has(c.action)) << "after sign-out";
}

INSTANTIATE_TEST_SUITE_P(
    Links, CallLink,
    ::testing::Values(
        CallLinkCase{"Accept",
                     [](AppBloc& b) { b.addDeepLink(AppRouteDeepLinkCallAcceptEvent{"7"}); },
                     "accept 7"},
        CallLinkCase{"Decline",
                     [](AppBloc& b) { b.addDeepLink(AppRouteDeepLinkCallDeclineEvent{"7"}); },
                     "decline 7"},
        CallLinkCase{"End", [](AppBloc& b) { b.addDeepLink(AppRouteDeepLinkCallEndEvent{"7"}); },
                     "hangUp 7 deeplink.end"},
        // Handed to the holder directly, past the gate: the handler itself checks too.
        CallLinkCase{"EndPastTheGate", [](AppBloc& b) { b.add(AppRouteDeepLinkCallEndEvent{"7"}); },
                     "hangUp 7 deeplink.end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppBlocLinks, ACallActionForAnUnknownCallOnlyToasts) {
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkCallAcceptEvent{"nope"});
    ASSERT_EQ(f.shell.toasts.size(), 1u);
    EXPECT_EQ(f.shell.toasts[0], "Can not complete operation, Call not found");
}

TEST(AppBlocLinks, ADialLinkWaitsForRegistrationAndPlacesTheCall) {
    AppBlocFixture f;
    f.calls.registered = false;
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkDialEvent{"+15550100"});
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(f.journal.has("call +15550100"));
    f.calls.registered = true;
    f.clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(f.journal.has("call +15550100"));
}

TEST(AppBlocLinks, ASignOutDuringTheRegistrationWaitPlacesNoCall) {
    AppBlocFixture f;
    f.calls.registered = false;
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkDialEvent{"+15550100"});
    f->add(AppLoggedOutCompleteEvent{});
    f.calls.registered = true;
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(f.journal.has("call +15550100"));
}

TEST(AppBlocLinks, RegistrationAfterTheLastLookIsNotSeen) {
    AppBlocFixture f;
    f.calls.registered = false;
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkDialEvent{"+15550100"});
    f.clock.advance(std::chrono::milliseconds(14600));
    f.calls.registered = true;
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(f.journal.has("call +15550100"));
}

TEST(AppBlocStates, CopyingCountersOfAnAssistantStateGivesReadyToDialWithTheBadge) {
    AppBlocFixture f;
    f->add(AppStoreCallBadgeEvent{"c", "{}", "ringing", 9});
    f->add(AppShowKestraInsightsEvent{"contact", "+1"});
    auto copy = AppBloc::copyWithUnreadCounts(f->state(), 1, std::nullopt, std::nullopt);
    EXPECT_EQ(copy.kind, K::ReadyToDial);
    EXPECT_EQ(copy.callBadgeDialog, 9u);
    EXPECT_EQ(copy.counts.voicemail, 1);
}

TEST(AppBlocStates, TwoIdenticalAssistantRequestsEachGiveANewState) {
    AppBlocFixture f;
    int emitted = 0;
    auto sub = f->listen([&](const AppState&) { ++emitted; });
    f->add(AppShowKestraInsightsEvent{"contact", "+1"});
    f->add(AppShowKestraInsightsEvent{"contact", "+1"});
    EXPECT_EQ(emitted, 2);
}

TEST(AppBlocStates, ADismissedPanelKeepsAModalThatIsShown) {
    AppBlocFixture f;
    f->add(AppShowModalEvent{1});
    f->add(AppDismissSlidingBoxEvent{});
    EXPECT_EQ(f->state().kind, K::ShowModal);
}

TEST(AppBlocBadges, AnInboundBadgeOnTheDialPadOrBeforeSignInChangesNothing) {
    AppBlocFixture f;
    f.shell.tab = 1;
    f->add(AppShowInboundBadgeEvent{"c", "{}", "ringing"});
    EXPECT_EQ(f->state().kind, K::Initial) << "not signed in";
    f->add(AppLoggedInEvent{});
    f.shell.tab = 2;
    f->add(AppShowInboundBadgeEvent{"c", "{}", "ringing"});
    EXPECT_EQ(f->state().kind, K::Initial) << "the dial pad shows the call itself";
    f.shell.tab = 1;
    f->add(AppShowInboundBadgeEvent{"c", "{}", "ringing"});
    EXPECT_EQ(f->state().kind, K::BadgeDialog);
    EXPECT_FALSE(f->state().callBadgeDialog.has_value());
}

}  // namespace
}  // namespace vennari
