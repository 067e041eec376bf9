// The application state holder: the states it emits for panels, connectivity and counters,
// its sign-out, and the links of the URL scheme, over fakes of the subsystems around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>

#include "app/bloc/kestra_panel_visibility.h"
#include "app/services/client.h"
#include "tests/app/bloc/app_bloc_fakes.h"

namespace vennari {
namespace {

using test::AppBlocFixture;
using K = AppStateKind;

// Events are identified by their variant index, so what is checked is which event arrived and in
// what order. The payloads "Pro" and 3 are not compared, and default-constructed events are enough
// to give the expected indexes.
TEST(AppBlocEvents, EveryEventReachesTheStreamOnceAlsoWithoutAHandlerOfItsOwn) {
    AppBlocFixture f;
    std::vector<size_t> seen;
    auto sub = f->listenEvents([&](const AppEvent& e) { seen.push_back(e.index()); });
    f->add(AppProductTypeChangedEvent{"Pro"});
    f->add(AppStartContactSyncEvent{});
    f->add(AppMessageUnreadCountEvent{3});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], AppEvent(AppProductTypeChangedEvent{}).index());
    EXPECT_EQ(seen[1], AppEvent(AppStartContactSyncEvent{}).index());
    EXPECT_EQ(seen[2], AppEvent(AppMessageUnreadCountEvent{}).index());
    // The listener is still subscribed at this point, so the count staying at 3 shows that closing
    // the holder ends the stream. Adding an event to a closed holder has to be harmless: it must
    // neither throw nor reach a listener.
    f->close();
    f->add(AppStartContactSyncEvent{});
    EXPECT_EQ(seen.size(), 3u) << "nothing after close";
}

// The bridge's state holder is handed over once; a second hand-over is a programming error.
TEST(AppBlocBridge, TheBrowserExtensionHolderIsSetOnlyOnce) {
    AppBlocFixture f;
    EXPECT_EQ(f->browserExtensionBloc(), nullptr);
    // Any distinct non-null address serves here, because the test only compares pointers. The
    // fixture's own address is handy since it lives as long as the test.
    auto* bridge = reinterpret_cast<BrowserExtensionBloc*>(&f);  // never dereferenced
    f->setBrowserExtensionBloc(bridge);
    EXPECT_EQ(f->browserExtensionBloc(), bridge);
    // Even the very same pointer is refused the second time, so the rule is one hand-over, not one
    // distinct holder. The check after it shows that the refused call leaves the first holder in
    // place.
    EXPECT_THROW(f->setBrowserExtensionBloc(bridge), std::logic_error);
    EXPECT_EQ(f->browserExtensionBloc(), bridge);
}

// A panel request for another call replaces the panel of the call shown before: DTMF or a
// transfer always goes to the call it was asked for.
struct PanelCase {
    // The name becomes the suffix of the generated test name, so it has to be unique within the
    // suite and made of letters and digits; GoogleTest refuses names with blanks or punctuation.
    const char* name;
    // Takes the call id as an argument so that one case can ask for the same panel for two
    // different calls.
    std::function<void(AppBloc&, const std::string&)> open;
    AppStateKind kind;
};

// GoogleTest finds this overload by argument-dependent lookup, which is why it sits in the same
// namespace as the struct. Without it a failing case would be reported as the raw bytes of the
// struct, including those of the function object.
void PrintTo(const PanelCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelForCall : public ::testing::TestWithParam<PanelCase> {};

// Three requests go through the same panel: for call-a, for call-b while call-a is still live, and
// for call-b again. The second must replace the call and the third must emit nothing.
TEST_P(PanelForCall, ARequestForAnotherCallShowsThatCall) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f.calls.calls = {"call-a"};
    c.open(*f, "call-a");
    ASSERT_EQ(f->state().kind, c.kind);
    EXPECT_EQ(f->state().callId(), "call-a");

    // call-a stays in the list, so the switch to call-b cannot be explained by the earlier call
    // having ended.
    f.calls.calls = {"call-a", "call-b"};
    c.open(*f, "call-b");
    EXPECT_EQ(f->state().kind, c.kind);
    EXPECT_EQ(f->state().callId(), "call-b");

    // Listening starts after the second request, so only the repeated one can raise the count. The
    // expected zero also relies on a new listener not being handed the current state at once.
    int emitted = 0;
    auto sub = f->listen([&](const AppState&) { ++emitted; });
    c.open(*f, "call-b");
    EXPECT_EQ(emitted, 0) << "the same panel for the same call is no new state";
}

// Each case wraps one event type in a lambda and pairs it with the state kind it must lead to. A
// new panel that belongs to a call can be covered by adding a case here, without touching the test
// body.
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
                                           PanelCase{"Transfer",
                                                     [](AppBloc& b, const std::string& id) {
                                                         b.add(AppShowTransferCallEvent{id});
                                                     },
                                                     K::ShowTransferCall}),
                         [](const auto& info) { return std::string(info.param.name); });

// A call that rang in since becomes the last live call: the transfer panel still acts on the
// call the tile was tapped for; only a request without a call falls back to the last one.
TEST(AppBlocPanels, TheTransferPanelIsForTheCallItWasAskedFor) {
    AppBlocFixture f;
    // The order matters: call-b is the last entry and therefore the fallback, while the requests
    // name call-a. With a single call in the list, the named call and the fallback could not be
    // told apart.
    f.calls.calls = {"call-a", "call-b"};
    f->add(AppShowTransferCallEvent{"call-a"});
    EXPECT_EQ(f->state().callId(), "call-a");
    // The same request now comes from the call layer's stream instead of being added directly. It
    // also carries an id, and that id must win over the last live call.
    f.callEvents.stream.add(
        {.kind = appbloc::CallLayerEvent::Kind::openTransfer, .callId = "call-a"});
    EXPECT_EQ(f->state().callId(), "call-a");
    // No id is given this time, so the panel moves from call-a to call-b, the last entry of the
    // list.
    f->add(AppShowTransferCallEvent{});
    EXPECT_EQ(f->state().callId(), "call-b");
}

struct CounterCase {
    const char* name;
    // Unlike the per-call cases above, the opener needs no call id, because this suite looks at
    // the counters and not at whose panel is shown.
    std::function<void(AppBloc&)> open;
    AppStateKind kind;
};

void PrintTo(const CounterCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelKeepsCounters : public ::testing::TestWithParam<CounterCase> {};

// The three counters get different values, so a swapped or dropped one shows up. UnreadCounts
// lists voicemail, message and missed calls in that order, which is why events with 4, 2 and 1 are
// expected as {2, 4, 1}.
TEST_P(PanelKeepsCounters, OpeningThePanelLeavesTheTabDots) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f->add(AppMessageUnreadCountEvent{4});
    f->add(AppVoicemailUnreadCountEvent{2});
    f->add(AppMissedCallCountUpdateEvent{1});
    c.open(*f);
    EXPECT_EQ(f->state().kind, c.kind);
    EXPECT_EQ(f->state().counts, (UnreadCounts{2, 4, 1}));
}

// Two of the panels belong to a call and two are filters with no call at all, so the rule is
// checked for both sorts. A panel state built from scratch instead of from the current one would
// reset the dots to zero.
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
    // Brings the holder into the starting state. It runs before the event under test, and the
    // state it leaves is not asserted separately.
    std::function<void(AppBloc&)> before;
    std::function<void(AppBloc&)> event;
    AppStateKind after;
};

void PrintTo(const ConnectivityCase& c, std::ostream* out) {
    *out << c.name;
}

class Connectivity : public ::testing::TestWithParam<ConnectivityCase> {};

// The comparison is made on state names rather than on the enum values, so a mismatch prints two
// readable names instead of two numbers.
TEST_P(Connectivity, TheStateAfterTheEvent) {
    const auto& c = GetParam();
    AppBlocFixture f;
    c.before(*f);
    c.event(*f);
    EXPECT_EQ(f->state().name(), std::string(appStateName(c.after)));
}

// These lambdas capture nothing and act on the holder they are given, so several cases can share
// them without carrying state from one test to the next.
auto rating = [](AppBloc& b) { b.add(AppShowCallRatingSlidingBoxEvent{"call-1", "{}", false}); };
auto keypad = [](AppBloc& b) { b.add(AppShowSlidingBoxKeyboardEvent{"call-1"}); };
auto ready = [](AppBloc& b) { b.add(AppDismissModalEvent{}); };
auto online = [](AppBloc& b) { b.add(AppOnlineModeEvent{}); };
auto offline = [](AppBloc& b) { b.add(AppOfflineModeEvent{}); };

// The cases are best read in pairs. From the same rating panel, going online or having
// registration restored keeps the panel, while going offline replaces it. The keypad panel stays
// even on a registration failure, which is bad news too, so the result depends on both the event
// and the panel.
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

// The first notice stays as it is, so a run of failures does not keep changing the text shown.
// Anyone who makes the message count as a change will see "second" here.
TEST(AppBlocConnectivity, ASecondRegistrationFailureWithAnotherMessageChangesNothing) {
    AppBlocFixture f;
    f->add(AppRegistrationFailedEvent{"first"});
    f->add(AppRegistrationFailedEvent{"second"});
    // as returns a null pointer when the state holds another payload type, so this has to stop the
    // test before the next line dereferences the result.
    ASSERT_NE(f->state().as<appstate::Notice>(), nullptr);
    EXPECT_EQ(f->state().as<appstate::Notice>()->message, "first");
}

TEST(AppBlocConnectivity, OfflineWithoutARegisteredSocketRestartsTheCallLayerLater) {
    AppBlocFixture f;
    // The missing registration is set before the event, since the handler decides on it while
    // going offline.
    f.calls.registered = false;
    f->add(AppOfflineModeEvent{});
    // The clock is never advanced, so the journal entry has to be there as soon as the offline
    // event has been handled.
    EXPECT_TRUE(f.journal.has("notStarted"));
}

// Sign-out never stops half-way: whichever teardown step fails, the ones after it still run.
struct SignOutCase {
    const char* name;
    // Receives the whole fixture rather than the holder, because the failures are switched on in
    // the fakes around it.
    std::function<void(AppBlocFixture&)> inject;
};

void PrintTo(const SignOutCase& c, std::ostream* out) {
    *out << c.name;
}

class SignOut : public ::testing::TestWithParam<SignOutCase> {};

// Signing out has two phases. AppLogoutEvent tears the session down and opens the sign-out screen,
// with the signed-in marks and the user's data still in place. AppLoggedOutCompleteEvent then
// clears both and goes to the login page. Moving a step from one phase to the other breaks the
// checks between the two events.
TEST_P(SignOut, EveryLaterStepStillRuns) {
    AppBlocFixture f;
    // The failure is armed before sign-in, so the sign-in has to work with the broken fake as
    // well.
    GetParam().inject(f);
    f->add(AppLoggedInEvent{});
    EXPECT_TRUE(f.journal.has("uploadPendingLogs")) << "a sign-in sends the logs left over";
    f->add(AppLogoutEvent{});
    // The same steps are expected in every case, whichever fake fails. Only their presence is
    // checked, not their order, so steps may be rearranged without breaking this loop.
    for (const char* step : {"clearCredentials", "notStarted", "messageSync.reset",
                             "client.clearUserId", "client.resetCache", "setFetchedUserValue",
                             "resetTab", "go /logout", "resetToDefaultSize"})
        EXPECT_TRUE(f.journal.has(step)) << step;
    // Both marks are static and not part of a holder, so they are shared by the tests of one
    // process. That is why they are checked through the class and why a test that signs in can
    // affect a later one unless they are reset.
    EXPECT_TRUE(AppBloc::isLoggedIn()) << "cleared only when the sign-out screen has finished";
    EXPECT_TRUE(ServiceClient::isLoggedIn) << "the service client's requests still go out";
    EXPECT_FALSE(f.journal.has("clearUserData")) << "the sign-out screen may still need them";
    f->add(AppLoggedOutCompleteEvent{});
    EXPECT_TRUE(f.journal.has("clearUserData"));
    EXPECT_FALSE(AppBloc::isLoggedIn());
    EXPECT_FALSE(ServiceClient::isLoggedIn);
    EXPECT_TRUE(f.journal.has("go /login"));
}

// NoFailure is the baseline: it shows that the expected steps run at all, so a failure in another
// case points to the injected error and not to the list.
INSTANTIATE_TEST_SUITE_P(
    Failures, SignOut,
    ::testing::Values(
        SignOutCase{"NoFailure", [](AppBlocFixture&) {}},
        SignOutCase{"CallLayerFails", [](AppBlocFixture& f) { f.calls.throwOnStop = true; }},
        SignOutCase{"SubscriptionManagerFails",
                    [](AppBlocFixture& f) { f.subscriptions.fail = true; }},
        SignOutCase{"ClientSubscriptionsFail", [](AppBlocFixture& f) { f.client.fail = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A sign-out asked for again while one runs (the token holder giving up as a refused request
// asks too) is the same sign-out: its steps run once. A later one runs again.
// A completed sign-in marks the user signed in before the user's data is read and then starts a
// log upload, which needs that mark; nothing else uploads on the way.
TEST(AppBlocSignIn, MarksTheUserSignedInStartsTheUserAndThenOneLogUpload) {
    AppBlocFixture f;
    // The mark is static, so this also confirms that nothing is left over from an earlier test
    // before the sign-in is judged.
    EXPECT_FALSE(AppBloc::isLoggedIn());
    f->add(AppLoggedInEvent{});
    EXPECT_TRUE(AppBloc::isLoggedIn());
    EXPECT_TRUE(ServiceClient::isLoggedIn);
    // Other steps may lie between the two, so the journal is first reduced to the pair of
    // interest. Comparing whole vectors then checks the order and also that each of them ran
    // exactly once.
    std::vector<std::string> order;
    for (const auto& step : f.journal.steps)
        if (step == "startUserInit" || step == "uploadPendingLogs")
            order.push_back(step);
    EXPECT_EQ(order, (std::vector<std::string>{"startUserInit", "uploadPendingLogs"}));
    // Readiness follows a sign-in and is a likely place for a second upload. The count staying at
    // 1 shows that it does not start one.
    f->add(AppReadyToDialEvent{});
    EXPECT_EQ(std::count(f.journal.steps.begin(), f.journal.steps.end(), "uploadPendingLogs"), 1);
}

// The user and call holders are built over the application holder and attach themselves: only
// an attached holder is asked, the one attached last counts, and a holder detached (or never
// attached) is asked nothing, also when the application holder has gone before its attachment.
TEST(AppBlocAttachments, OnlyTheHoldersAttachedLastAreAsked) {
    AppBlocFixture f;
    // The call named by the link exists, so when "accept 7" is missing below, the absent call
    // holder is the reason and not an unknown call.
    f.calls.calls = {"7"};
    // The fixture has already attached its own holders. Cancelling both handles gives an
    // application holder that has nobody to ask, and the sign-in and the link must then pass
    // without a crash.
    f.userAttached.cancel();
    f.callsAttached.cancel();
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkCallAcceptEvent{"7"});
    EXPECT_FALSE(f.journal.has("startUserInit")) << "no user holder attached";
    EXPECT_FALSE(f.journal.has("accept 7")) << "no call holder attached";

    // The earlier holders write to a journal of their own, so a step that reaches the wrong holder
    // can be told from one that reaches the right one. They are declared before their attachment
    // handles, so the handles are destroyed first.
    test::Journal earlier;
    test::FakeUserBloc earlierUser{earlier};
    test::FakeCallBloc earlierCalls{earlier};
    test::FakeDeskPhone earlierDeskPhone;
    auto earlierUserAttached = f->attachUser(earlierUser);
    auto earlierCallsAttached = f->attachCalls(earlierCalls, earlierDeskPhone);
    // The fixture's holders are attached again after the earlier ones, and this order makes them
    // the current ones.
    f.userAttached = f->attachUser(f.userBloc);
    f.callsAttached = f->attachCalls(f.callBloc, f.deskPhone);
    // Detaching one attached before leaves the last one attached.
    earlierUserAttached.cancel();
    // A handle may clear the attachment only while its own holder is the current one. If
    // cancelling simply emptied the slot, the two steps expected below would be missing.
    earlierCallsAttached.cancel();
    // The holder already counts as signed in here, yet a further sign-in event still starts the
    // user, which is how the new attachment becomes visible.
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkCallAcceptEvent{"7"});
    EXPECT_TRUE(f.journal.has("startUserInit"));
    EXPECT_TRUE(f.journal.has("accept 7"));
    EXPECT_TRUE(earlier.steps.empty());

    // This handle is kept past the life of the application holder. Its cancel has to notice that
    // the holder has gone and do nothing, rather than write into a destroyed object.
    auto outlived = f->attachUser(earlierUser);
    f.bloc.reset();
    outlived.cancel();  // the application holder has gone: nothing to detach from
}

TEST(AppBlocSignOut, ASecondRequestWhileSigningOutIsTheSameSignOut) {
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    // Holding the subscription manager keeps the first sign-out unfinished while the second
    // request comes in. Without the hold the first would already be over, and the second would
    // count as a new sign-out, as the last request of this test does.
    f.subscriptions.held = true;
    f->add(AppLogoutEvent{});
    f->add(AppLogoutEvent{});
    // Lets the held step finish, so the rest of the first sign-out can run. All the counts below
    // are taken after this point.
    f.subscriptions.release();
    // Captures by reference and counts again at each call, so it can be used both before and after
    // the last sign-out request.
    const auto count = [&](const char* step) {
        return std::count(f.journal.steps.begin(), f.journal.steps.end(), step);
    };
    EXPECT_EQ(count("clearCredentials"), 1);
    EXPECT_EQ(count("subscriptions.dispose"), 1);
    EXPECT_EQ(count("go /logout"), 1);
    // The guard has to be lifted once a sign-out has ended. If it stayed set, a user who signs in
    // again could not sign out, and this count would remain 1.
    f->add(AppLogoutEvent{});
    EXPECT_EQ(count("clearCredentials"), 2);
}

// Readiness synchronises the threads only with an access token, and in either case hands the
// registration manager's events to the holder after switching to the dial pad.
class StaticToken final : public AccessTokenSource {
public:
    // Public and plain, so a test can choose the token before it registers the source.
    std::string value;
    std::string accessToken() const override { return value; }
    // The value is fixed by the test, so there is nothing to refresh. The override exists because
    // the interface demands it.
    void forceRefreshTokenInBackground() override {}
};

// Two complete runs, with and without a token, differ only in whether the eager sync takes place.
// The ready state and the hand-over of registration events are expected in both, so a missing
// token must not end readiness early.
TEST(AppBlocReadiness, EagerSyncNeedsATokenAndRegistrationEventsAreTargetedEitherWay) {
    for (const bool withToken : {false, true}) {
        SCOPED_TRACE(withToken ? "with a token" : "without a token");
        // The source is registered by address, so the token is declared before the fixture and
        // outlives it within each round.
        StaticToken token;
        token.value = withToken ? "header.payload.signature" : "";
        ServiceClient::setAccessTokenSource(&token);
        AppBlocFixture f;
        f->add(AppLoggedInEvent{});
        f->add(AppReadyToDialEvent{});
        EXPECT_EQ(f.journal.has("messageSync.eagerSync"), withToken);
        EXPECT_EQ(f->state().kind, K::ReadyToDial);
        // This has to hold before the order is compared. For a missing step std::find returns the
        // end, and any step that was found would count as being earlier than that.
        ASSERT_TRUE(f.journal.has("registrationTarget"));
        const auto& steps = f.journal.steps;
        // Iterators into the same vector are compared, so a smaller one means an earlier step.
        // Were the tab change missing, its iterator would be the end and the check would fail, so
        // presence is covered too.
        EXPECT_LT(std::find(steps.begin(), steps.end(), "changeTab 2 /vuruzev"),
                  std::find(steps.begin(), steps.end(), "registrationTarget"));
        // The registration is static, so it is withdrawn before the local token goes out of scope.
        // Otherwise the next round or test would be left with a dangling pointer.
        ServiceClient::clearAccessTokenSource(&token);
    }
}

// After the bare ready state, readiness fetches the first unread voicemail count and ends
// offline when there is no connection; it asks the connectivity watcher again in every case.
struct ReadinessCase {
    const char* name;
    // No value stands for a fetch that answered without a count, which is different from an answer
    // of 0 and from a failed fetch. All three are expected to leave the counter at zero.
    std::optional<int> voicemail;
    bool fail;
    bool online;
    AppStateKind kind;
    int voicemailCount;
    // The number of states emitted from the readiness event on, including the first bare ready
    // state. It therefore can never be less than 1.
    int emissions;
};

void PrintTo(const ReadinessCase& c, std::ostream* out) {
    *out << c.name;
}

class Readiness : public ::testing::TestWithParam<ReadinessCase> {};

TEST_P(Readiness, TheStatesAfterTheVoicemailCountAndTheConnectivityCheck) {
    const auto& c = GetParam();
    AppBlocFixture f;
    // The old count of 5 must not survive: the message counter is expected to be 0 at the end in
    // all the cases.
    f->add(AppMessageUnreadCountEvent{5});  // a count from before: readiness starts from zero
    f.voicemail.count = c.voicemail;
    f.voicemail.fail = c.fail;
    f.connection.online = c.online;
    std::vector<AppState> states;
    // Subscribed after the counter event above, so the state with the 5 is not among those
    // collected and the first entry is the one readiness emits.
    auto sub = f->listen([&](const AppState& s) { states.push_back(s); });
    f->add(AppReadyToDialEvent{});
    EXPECT_EQ(f->state().kind, c.kind);
    EXPECT_EQ(f->state().counts, (UnreadCounts{c.voicemailCount, 0, 0}));
    EXPECT_EQ(int(states.size()), c.emissions);
    ASSERT_FALSE(states.empty());
    // The bare ready state has to come out before the voicemail answer is used, so the dial pad
    // does not wait for the fetch. Checking the last state alone would not show this.
    EXPECT_EQ(states.front().kind, K::ReadyToDial);
    EXPECT_EQ(states.front().counts, UnreadCounts{});
    EXPECT_TRUE(f.journal.has("checkConnection"));
}

// The emission counts show which steps changed something. A count of 3 while online gives the bare
// ready state and then one with {3, 0, 0}, so 2. A count of 0 gives an equal second state, which
// is not emitted, so 1. Offline, the last of 3 states has zero counters, so the fetched 3 does not
// outlive the connectivity check.
INSTANTIATE_TEST_SUITE_P(
    Cases, Readiness,
    ::testing::Values(
        ReadinessCase{"NoUnreadVoicemailGivesNoSecondState", 0, false, true, K::ReadyToDial, 0, 1},
        ReadinessCase{"UnreadVoicemailsReachTheCounter", 3, false, true, K::ReadyToDial, 3, 2},
        ReadinessCase{"AMissingCountLeavesZero", std::nullopt, false, true, K::ReadyToDial, 0, 1},
        ReadinessCase{"AFailedCountLeavesZero", 3, true, true, K::ReadyToDial, 0, 1},
        ReadinessCase{"OfflineEndsOfflineWithZeroCounters", 3, false, false, K::OfflineMode, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppBlocReadiness, ACounterThatArrivesDuringTheVoicemailWaitIsKept) {
    AppBlocFixture f;
    f.voicemail.count = 2;
    // The wait runs on the fixture's clock, so the answer stays outstanding until the clock is
    // advanced by hand and no real time passes.
    f.voicemail.wait = std::chrono::seconds(1);
    f->add(AppReadyToDialEvent{});
    // Arrives between the start of the fetch and its answer. The answer must be merged into the
    // state current at that moment. If it were merged into the state from before the wait, the 4
    // would be lost and the result would be {2, 0, 0}.
    f->add(AppMessageUnreadCountEvent{4});
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(f->state().kind, K::ReadyToDial);
    EXPECT_EQ(f->state().counts, (UnreadCounts{2, 4, 0}));
}

TEST(AppBlocConnectivity, TheWatcherReachesTheHolderUntilItCloses) {
    AppBlocFixture f;
    // The holder registers itself with the connectivity watcher when it is built. This is asserted
    // first because the next lines call the target directly, in place of the watcher.
    ASSERT_TRUE(f.connection.target);
    f.connection.target(false);
    EXPECT_EQ(f->state().kind, K::OfflineMode);
    f.connection.target(true);
    EXPECT_EQ(f->state().kind, K::OnlineMode);
    f->close();
    EXPECT_FALSE(f.connection.target) << "a closed holder is no target";
}

// The counter rises by one for each message and not for each conversation: two messages in
// thread-other take it from 0 to 1 and then to 2, while the one in the thread on screen leaves it
// at 0.
TEST(AppBlocCounters, AChannelMessageRaisesTheCounterUnlessItsConversationIsOnScreen) {
    AppBlocFixture f;
    f.messageSync.active = "thread-open";
    f.channelMessages.stream.add(std::optional<std::string>("thread-open"));
    EXPECT_EQ(f->state().counts.message, 0);
    f.channelMessages.stream.add(std::optional<std::string>("thread-other"));
    EXPECT_EQ(f->state().counts.message, 1);
    f.channelMessages.stream.add(std::optional<std::string>("thread-other"));
    EXPECT_EQ(f->state().counts.message, 2);
    // The state stays readable after closing, so the last value can still be compared. What has to
    // end is the subscription to the message stream.
    f->close();
    f.channelMessages.stream.add(std::optional<std::string>("thread-other"));
    EXPECT_EQ(f->state().counts.message, 2) << "nothing after close";
}

// SMS links open the thread of the number with the names the link gives.
struct SmsLinkCase {
    const char* name;
    AppRouteDeepLinkSmsEvent link;
    // Compared as text, so it has to match the serialised navigation data exactly, including the
    // order of the keys and the absence of fields that the link does not give.
    const char* data;  // what the navigation is asked to open; "" for nothing
};

void PrintTo(const SmsLinkCase& c, std::ostream* out) {
    *out << c.name;
}

class SmsLink : public ::testing::TestWithParam<SmsLinkCase> {};

// A panel is opened first so that its dismissal can be seen. The dismissal is expected in all the
// cases, also when the link then opens nothing, so it has to happen before or apart from the check
// of the number.
TEST_P(SmsLink, DismissesThePanelAndOpensTheThread) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    f->add(AppShowAudioSettingSlidingBoxEvent{});
    f->addDeepLink(c.link);
    EXPECT_EQ(f->state().kind, K::DismissSlidingBox);
    if (std::string(c.data).empty()) {
        EXPECT_TRUE(f.shell.smsThreads.empty());
        return;
    }
    ASSERT_EQ(f.shell.smsThreads.size(), 1u);
    EXPECT_EQ(f.shell.smsThreads[0].dump(), c.data);
}

// Worked through: the first name "  Ada  " is trimmed to "Ada". With " " as first name and a blank
// last name, the full name is used and trimmed to "Ada Lovelace". "Ada" and " Byron" are trimmed
// one by one and joined with a single blank. The contact id " c-7 " is trimmed as well, and a link
// without one leaves the key out.
INSTANTIATE_TEST_SUITE_P(
    Links, SmsLink,
    ::testing::Values(
        SmsLinkCase{"AnEmptyNumberNavigatesNowhere", {.number = ""}, ""},
        SmsLinkCase{"ATrimmedFirstNameWithoutALastName",
                    {.number = "+15550100", .contactFirstName = "  Ada  "},
                    R"({"messageFrom":"+15550100","contactName":"Ada"})"},
        SmsLinkCase{
            "TheFullNameWhenFirstAndLastAreBlank",
            {.number = "+15550100",
             .contactId = " c-7 ",
             .contactFullName = " Ada Lovelace ",
             .contactFirstName = " ",
             .contactLastName = ""},
            R"({"messageFrom":"+15550100","contactId":"c-7","contactName":"Ada Lovelace"})"},
        SmsLinkCase{"FirstAndLastJoined",
                    {.number = "2001", .contactFirstName = "Ada", .contactLastName = " Byron"},
                    R"({"messageFrom":"2001","contactName":"Ada Byron"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppBlocLinks, AnSmsLinkWithoutThePermissionOnlyToasts) {
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    f->add(AppShowAudioSettingSlidingBoxEvent{});
    // Turned off before either link arrives. The permission has to be checked ahead of the
    // dismissal, since the audio panel is expected to be still open afterwards.
    f.shell.smsAllowed = false;
    f->addDeepLink(AppRouteDeepLinkSmsEvent{.number = "+15550100"});
    f->addDeepLink(AppRouteDeepLinkConversationEvent{.channelId = "ch-1"});
    EXPECT_EQ(f->state().kind, K::ShowAudioSetting);
    EXPECT_TRUE(f.shell.smsThreads.empty());
    EXPECT_TRUE(f.shell.conversations.empty());
    // One toast for each refused link. The conversation link is refused in the same way as the
    // number link.
    EXPECT_EQ(f.shell.toasts.size(), 2u);
}

// Conversation links: the owned thread or a new one, with the link's names; a time window of
// a thread that is not the user's opens its transcript over the shell instead.
struct ConversationCase {
    const char* name;
    AppRouteDeepLinkConversationEvent link;
    bool allowed;
    // The threads that the message service reports as the user's own. The link's channel id is
    // looked up among these to tell an owned thread from another one.
    std::vector<Thread> owned;
    // Expected: the conversation opened (id, contact name, phone, dates), or none.
    std::optional<std::string> thread;
    // The expected name and number matter only when a conversation is expected. The test returns
    // before reading them otherwise.
    std::optional<std::string> contactName;
    std::optional<std::string> phone;
    // Tells whether the opened conversation has a start date. The end date is not checked by this
    // suite.
    bool dates;
    AppStateKind kind;
};

void PrintTo(const ConversationCase& c, std::ostream* out) {
    *out << c.name;
}

class ConversationLink : public ::testing::TestWithParam<ConversationCase> {};

// The audio panel is opened first, so the final kind tells three outcomes apart: unchanged when
// the link is ignored, dismissed when a conversation opens, and replaced when a dialog or a
// transcript is shown.
TEST_P(ConversationLink, OpensWhatTheLinkNames) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    f->add(AppShowAudioSettingSlidingBoxEvent{});
    f.messages.allowed = c.allowed;
    f.messages.owned = c.owned;
    f->addDeepLink(c.link);
    EXPECT_EQ(f->state().kind, c.kind);
    if (!c.thread) {
        EXPECT_TRUE(f.shell.conversations.empty());
        return;
    }
    ASSERT_EQ(f.shell.conversations.size(), 1u);
    const auto& opened = f.shell.conversations[0];
    EXPECT_EQ(opened.thread.id, *c.thread);
    EXPECT_EQ(opened.thread.contactName, c.contactName);
    EXPECT_EQ(opened.thread.phoneNumber, c.phone);
    EXPECT_EQ(opened.start.has_value(), c.dates);
}

// The id matches the channel of most links below, so the thread is found as owned. Contact name
// and number are parameters because they are the fields a link may fill in; the rest is fixed.
Thread ownedThread(std::optional<std::string> contactName, std::optional<std::string> phone) {
    Thread t;
    t.id = "ch-1";
    t.name = "Owned";
    t.unreadCount = 2;
    t.contactName = std::move(contactName);
    t.phoneNumber = std::move(phone);
    return t;
}

// The link fills gaps but never overwrites. An owned thread without name and number gets
// "+15550100" for both, while one with "Ada" and "+15550199" keeps them. A thread that is not
// owned gets the number only, and its contact name stays unset. With a time window, ch-1 is owned
// and opens with the dates, and ch-9 is not and opens the transcript.
INSTANTIATE_TEST_SUITE_P(
    Links, ConversationLink,
    ::testing::Values(ConversationCase{"OnlyAConversationIdDoesNothing",
                                       {.conversationId = "conv-1"},
                                       true,
                                       {},
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt,
                                       false,
                                       K::ShowAudioSetting},
                      ConversationCase{"NotAllowedShowsTheDialogOnly",
                                       {.channelId = "ch-1"},
                                       false,
                                       {},
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt,
                                       false,
                                       K::ShowModal},
                      ConversationCase{"ANewThreadNamedAfterTheSender",
                                       {.channelId = "ch-1", .messageFrom = "+15550100"},
                                       true,
                                       {},
                                       "ch-1",
                                       std::nullopt,
                                       "+15550100",
                                       false,
                                       K::DismissSlidingBox},
                      ConversationCase{"AnOwnedThreadWithoutNameOrNumberTakesTheLinks",
                                       {.channelId = "ch-1", .messageFrom = "+15550100"},
                                       true,
                                       {ownedThread(std::nullopt, std::nullopt)},
                                       "ch-1",
                                       "+15550100",
                                       "+15550100",
                                       false,
                                       K::DismissSlidingBox},
                      ConversationCase{"AnOwnedThreadKeepsItsOwnName",
                                       {.channelId = "ch-1", .messageFrom = "+15550100"},
                                       true,
                                       {ownedThread("Ada", "+15550199")},
                                       "ch-1",
                                       "Ada",
                                       "+15550199",
                                       false,
                                       K::DismissSlidingBox},
                      ConversationCase{"AWindowOfAnOwnedThreadOpensItWithTheDates",
                                       {.channelId = "ch-1", .startDateInMs = "1700000000000"},
                                       true,
                                       {ownedThread("Ada", std::nullopt)},
                                       "ch-1",
                                       "Ada",
                                       std::nullopt,
                                       true,
                                       K::DismissSlidingBox},
                      ConversationCase{
                          "AWindowOfAnotherThreadOpensTheTranscript",
                          {.channelId = "ch-9", .startDateInMs = "1", .endDateInMs = "2"},
                          true,
                          {ownedThread("Ada", std::nullopt)},
                          std::nullopt,
                          std::nullopt,
                          std::nullopt,
                          false,
                          K::ShowSmsTranscriptionSlidingBox}),
    [](const auto& info) { return std::string(info.param.name); });

// The assertions are stacked so that each one guards the next access: the kind, then the payload,
// then the modal itself and the number of its buttons. The fixture's user is signed in, so the
// refusal comes from the message permission and not from the gate for signed-out users.
TEST(AppBlocLinks, AConversationLinkRefusedShowsAccessDenied) {
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    f.messages.allowed = false;
    f->addDeepLink(AppRouteDeepLinkConversationEvent{.channelId = "ch-1"});
    ASSERT_EQ(f->state().kind, K::ShowModal);
    ASSERT_NE(f->state().as<appstate::Modal>(), nullptr);
    const AppModalView& modal = f->state().as<appstate::Modal>()->modal;
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->view, AppModal::View::alert);
    EXPECT_EQ(modal->title, "Access denied");
    EXPECT_EQ(modal->text, "You do not have permissions to view details for this SMS.");
    ASSERT_EQ(modal->buttons.size(), 1u);
    EXPECT_EQ(modal->buttons[0].label, "OK");
    EXPECT_TRUE(f.shell.conversations.empty()) << "no navigation";
    EXPECT_TRUE(f.shell.smsThreads.empty()) << "no navigation";
}

TEST(AppBlocLinks, ATranscriptWindowPopsToTheShellAndNamesItsWindow) {
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkConversationEvent{
        .channelId = "ch-9", .startDateInMs = "1", .endDateInMs = "2", .messageFrom = "+1555"});
    EXPECT_TRUE(f.journal.has("popToShellRoute"));
    // The request is compared whole: channel, start, end and sender in this order. The bounds are
    // passed on as the link's text, without being converted to numbers.
    EXPECT_EQ(f->state().request,
              appstate::Request(appstate::SmsWindow{"ch-9", "1", "2", "+1555"}));
}

// The two rounds differ in one flag. Both open the details of call-7, but with the auto note the
// audio panel stays, so the dismissal depends on the flag while the navigation does not.
TEST(AppBlocLinks, ACallDetailsLinkOpensTheDetailsAndKeepsThePanelForAutoNotes) {
    for (const bool autoNote : {false, true}) {
        SCOPED_TRACE(autoNote ? "auto note" : "details");
        AppBlocFixture f;
        f->add(AppLoggedInEvent{});
        f->add(AppShowAudioSettingSlidingBoxEvent{});
        f->addDeepLink(AppRouteDeepLinkCallDetailsEvent{
            .id = "call-7", .loadSummary = true, .aiAutonote = autoNote});
        EXPECT_EQ(f->state().kind, autoNote ? K::ShowAudioSetting : K::DismissSlidingBox);
        ASSERT_EQ(f.shell.callDetails.size(), 1u);
        // The text is put together from the flag and compared exactly. loadTranscription is not
        // set by the link and still appears as false, and isDeepLink is added by the holder as the
        // link has no such field.
        EXPECT_EQ(f.shell.callDetails[0].dump(),
                  std::string(R"({"id":"call-7","loadTranscription":false,"loadSummary":true,)") +
                      R"("isDeepLink":true,"aiAutonote":)" + (autoNote ? "true" : "false") + "}");
    }
}

// The call layer's events become the holder's: a new call's badge or the dial pad, the end of
// the badge request, and the panels a call control asks for.
struct CallEventCase {
    const char* name;
    appbloc::CallLayerEvent event;
    // The tab the shell shows when the event comes in. Tab 2 is the dial pad, where an inbound
    // call needs no badge.
    int tab;
    AppStateKind kind;
    const char* step;  // a shell step it takes; "" for none
};

void PrintTo(const CallEventCase& c, std::ostream* out) {
    *out << c.name;
}

class CallEvents : public ::testing::TestWithParam<CallEventCase> {};

using CK = appbloc::CallLayerEvent::Kind;

// The user is signed in because an inbound badge is ignored before that. The tab and the live call
// are set before the event is sent, since the handler looks at them when the event arrives.
TEST_P(CallEvents, BecomeTheHoldersEvents) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    f.shell.tab = c.tab;
    f.calls.calls = {"call-1"};
    f.callEvents.stream.add(c.event);
    EXPECT_EQ(f->state().kind, c.kind);
    if (std::string(c.step).empty())
        return;
    EXPECT_TRUE(f.journal.has(c.step)) << c.step;
}

// Initial as the expected kind means that no new state was emitted, for signing in leaves the
// state as it was. An outbound call is such a case: it acts through navigation alone. The ended
// and failed events carry no id and still end the badge request, and the transfer event without an
// id relies on the fallback to the last call.
INSTANTIATE_TEST_SUITE_P(
    Events, CallEvents,
    ::testing::Values(
        CallEventCase{"InboundOnAnotherTabAsksForTheBadge",
                      {.kind = CK::inbound, .callId = "call-1", .participant = "{}"},
                      1,
                      K::BadgeDialog,
                      ""},
        CallEventCase{"InboundOnTheDialPadChangesNothing",
                      {.kind = CK::inbound, .callId = "call-1"},
                      2,
                      K::Initial,
                      ""},
        CallEventCase{"OutboundShowsTheDialPad",
                      {.kind = CK::outbound, .callId = "call-1"},
                      1,
                      K::Initial,
                      "navigateToKeypad"},
        CallEventCase{
            "EndedEndsTheBadgeRequest", {.kind = CK::ended}, 1, K::BadgeDismissDialog, ""},
        CallEventCase{
            "FailedEndsTheBadgeRequest", {.kind = CK::failed}, 1, K::BadgeDismissDialog, ""},
        CallEventCase{"KeypadPanel",
                      {.kind = CK::openKeypad, .callId = "call-1"},
                      2,
                      K::ShowKeyboardCall,
                      ""},
        CallEventCase{"TransferPanel", {.kind = CK::openTransfer}, 2, K::ShowTransferCall, ""},
        CallEventCase{"NotesPanel",
                      {.kind = CK::openNotePanel, .lumoraCallId = "l-1", .cdrCallId = "cdr-1"},
                      2,
                      K::ShowAddNote,
                      ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppBlocCallEvents, TheAssistantPanelAlsoAsksForTheEarlierSummaries) {
    AppBlocFixture f;
    std::vector<AppEvent> republished;
    // The event stream shows the holder's own follow-up events too, and this makes the chain from
    // the panel through the request to the answer visible in order.
    auto sub = f->listenEvents([&](const AppEvent& e) { republished.push_back(e); });
    // There is no phone number field set here: the number of the panel and of the request is taken
    // from the remote identity.
    appbloc::CallLayerEvent assist{
        .kind = CK::openAiAssist, .contactId = "c-1", .remoteIdentity = "+15550100"};
    f.callEvents.stream.add(assist);
    EXPECT_EQ(f->state().kind, K::ShowAiAssistCall);
    ASSERT_NE(f->state().as<appstate::ForParty>(), nullptr);
    EXPECT_EQ(f->state().as<appstate::ForParty>()->phoneNumber, "+15550100");
    // The panel, the request, and the request's answer.
    ASSERT_EQ(republished.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<AppResultHistoricalSummaryEvent>(republished[2]));
    // Points into the vector, so it is valid only until the vector grows. It is read in full
    // before anything else is sent.
    const auto* request = std::get_if<AppRequestHistoricalSummaryEvent>(&republished[1]);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->contactId, "c-1");
    EXPECT_EQ(request->phoneNumber, "+15550100");
    f->close();
    f.callEvents.stream.add({.kind = CK::ended});
    EXPECT_EQ(republished.size(), 3u) << "nothing after close";
}

// The desk-phone notes are for the live feed's record of the call (the softphone has no call of
// its own for it): its ids, number, queue interaction and consent answer reach the panel.
TEST(AppBlocPanels, TheDeskPhoneNotesPanelIsForTheLiveFeedsCall) {
    AppBlocFixture f;
    // Each field gets a value of its own, so an id that ends up in the wrong place is noticed, for
    // instance the record id in place of the call id.
    LiveFeed call;
    call.callId = "desk-1";
    call.cdrCallId = "cdr-desk-1";
    call.contactId = "k-9";
    call.calleePhoneNumber = "+15550101";
    call.interactionId = "qi-7";
    f->add(AppShowDeskPhoneNoteSlidingBoxEvent{call, std::string("Lead"), true});
    ASSERT_EQ(f->state().kind, K::ShowDeskPhoneNotePanel);
    // The state's call id is the live feed's callId, "desk-1", and not its record id,
    // "cdr-desk-1".
    EXPECT_EQ(f->state().callId(), "desk-1");
    const auto* p = f->state().as<appstate::DeskPhoneNote>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->call, call) << "the entry whole: its ids, number and queue interaction";
    EXPECT_EQ(p->entity, "Lead");
    EXPECT_EQ(p->isRecording, true);
}

// The rating offer after a call: the company's and the user's switches, the long-call rule.
struct RatingCase {
    const char* name;
    // The switches stand in the order company, user, long calls only, as the cases below show.
    appbloc::CallFeedbackSettings settings;
    int duration;
    bool offered;
};

void PrintTo(const RatingCase& c, std::ostream* out) {
    *out << c.name;
}

class RatingOffer : public ::testing::TestWithParam<RatingCase> {};

// The JSON says a duration of 1 while the event carries its own, and the event's value has to
// decide. Otherwise the case with 180 would be turned down as a short call.
TEST_P(RatingOffer, IsMadeWhenTheSettingsAndTheDurationAllow) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f.userBloc.feedback = c.settings;
    f->add(AppMaybeShowCallRatingEvent{"call-1", R"({"callDurationSec":1})", c.duration});
    EXPECT_EQ(f->state().kind == K::ShowCallRating, c.offered);
}

// The limit is inclusive: for a user who wants long calls only, 179 is refused and 180 is offered.
// With that switch off, 179 is offered too. The last two use 600, far above the limit, so only the
// switch that is off can be the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, RatingOffer,
    ::testing::Values(
        RatingCase{"AShortCallForALongCallsOnlyUser", {true, true, true}, 179, false},
        RatingCase{"ExactlyThreeMinutesQualifies", {true, true, true}, 180, true},
        RatingCase{"AShortCallForAUserWhoWantsEveryCall", {true, true, false}, 179, true},
        RatingCase{"TheCompanySwitchOffSuppressesIt", {false, true, false}, 600, false},
        RatingCase{"TheUserSwitchOffSuppressesIt", {true, false, false}, 600, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppBlocRating, ADelayedOfferComesASecondLaterWithTheCallsData) {
    AppBlocFixture f;
    // The long-calls switch is off, so the 30 seconds qualify and the delay is the one thing that
    // holds the offer back.
    f.userBloc.feedback = {true, true, false};
    f->add(AppMaybeShowCallRatingEvent{"call-1", "{}", 30, true, true});
    EXPECT_NE(f->state().kind, K::ShowCallRating);
    // The offer is made from what the event carried and not from the current state, so the call id
    // and the origin have to be kept through the wait.
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(f->state().kind, K::ShowCallRating);
    EXPECT_EQ(f->state().callId(), "call-1");
    ASSERT_NE(f->state().as<appstate::Rating>(), nullptr);
    EXPECT_TRUE(f->state().as<appstate::Rating>()->fromCallDetails);
}

// Sets just the two fields the ordering test needs: the date that decides the order and the id
// that shows the result.
HistoricalSummary summaryAt(const char* id, const char* createdAt) {
    HistoricalSummary s;
    s.id = id;
    s.createdAt = createdAt;
    return s;
}

// The earlier-summary request always gets an answer: the list newest first with the undated
// ones last in the order they came, or an empty one when the query fails.
TEST(AppBlocSummaries, TheRequestIsAnsweredNewestFirstAndAFailedQueryGivesAnEmptyList) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing query" : "answered");
        AppBlocFixture f;
        f.userBloc.userIds = {"user-1"};
        f.summaries.fail = fails;
        // The undated entries are mixed in between the dated ones and carry either "null" or
        // nothing as their date. They must come out last as 1, 2, 3, which needs a stable sort or
        // an equal treatment of both forms; comparing the texts directly would place "null" before
        // the dates when sorting downwards.
        f.summaries.list = {
            summaryAt("undated-1", "null"), summaryAt("old", "2024-01-01T10:00:00.000Z"),
            summaryAt("undated-2", ""),     summaryAt("new", "2024-03-01T10:00:00.000Z"),
            summaryAt("undated-3", "null"), summaryAt("mid", "2024-02-01T10:00:00.000Z")};
        std::vector<AppEvent> answers;
        auto sub = f->listenEvents([&](const AppEvent& e) {
            // The stream also republishes the request itself, so it is filtered out to leave the
            // answers alone.
            if (!std::holds_alternative<AppRequestHistoricalSummaryEvent>(e))
                answers.push_back(e);
        });
        // A copy, so the comparison at the end is with the state before the request. The answer
        // travels as an event and must not touch the state.
        const auto before = f->state();
        f->add(AppRequestHistoricalSummaryEvent{"c-1", "+15550100"});
        ASSERT_EQ(f.summaries.asked.size(), 1u);
        // The fake records the contact, the number and the user id in one text, so the query is
        // shown to be made for the signed-in user's id as well. It is expected in both rounds,
        // since a failing query is still asked.
        EXPECT_EQ(f.summaries.asked[0], "c-1 +15550100 user-1");
        ASSERT_EQ(answers.size(), 1u);
        const auto* result = std::get_if<AppResultHistoricalSummaryEvent>(&answers[0]);
        ASSERT_NE(result, nullptr) << "a failed query is an empty result, not an error";
        std::vector<std::string> order;
        for (const auto& s : result->summaries)
            order.push_back(s.id.value_or(""));
        const std::vector<std::string> expected =
            fails ? std::vector<std::string>{}
                  : std::vector<std::string>{"new",       "mid",       "old",
                                             "undated-1", "undated-2", "undated-3"};
        EXPECT_EQ(order, expected);
        EXPECT_EQ(f->state(), before) << "the state does not change";
    }
}

// Two separate disposals are checked, the subscription manager's and the service client's. The
// sign-out is requested here without a sign-in before it, and the teardown still runs.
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
    // The exact journal entry that the link leaves when it is carried out.
    const char* action;
};

void PrintTo(const CallLinkCase& c, std::ostream* out) {
    *out << c.name;
}

class CallLink : public ::testing::TestWithParam<CallLinkCase> {};

// The same link is sent three times with call 7 present throughout, so the sign-in mark is the one
// thing that changes its effect.
TEST_P(CallLink, ActsOnlyWhileSignedIn) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f.calls.calls = {"7"};
    c.link(*f);
    EXPECT_FALSE(f.journal.has(c.action)) << "before sign-in";

    f->add(AppLoggedInEvent{});
    c.link(*f);
    EXPECT_TRUE(f.journal.has(c.action));

    // Cleared because the entry from the signed-in phase would otherwise still be found by the
    // last check.
    f.journal.steps.clear();
    f->add(AppLoggedOutCompleteEvent{});
    c.link(*f);
    EXPECT_FALSE(f.journal.has(c.action)) << "after sign-out";
}

// The first three go through addDeepLink, and the last adds the same end event directly. Both ways
// must refuse a signed-out user and leave the same journal entry, so neither check can be dropped
// in favour of the other.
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

// Which links close an open assistant panel as they come in: all but a dial link that runs a
// plan or asks for the summary; a closed panel is never sent a dismissal.
struct PanelLinkCase {
    const char* name;
    AppRouteDeepLinkEvent link;
    bool dismisses;
};

void PrintTo(const PanelLinkCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkClosesThePanel : public ::testing::TestWithParam<PanelLinkCase> {};

// Each link is tried with the panel open and closed, in a fresh fixture. Exactly one dismissal is
// expected when the panel is open and the link is of a kind that closes it, and none in the other
// three combinations.
TEST_P(LinkClosesThePanel, UnlessTheDialLinkWantsIt) {
    const auto& c = GetParam();
    for (bool open : {true, false}) {
        AppBlocFixture f;
        f.calls.calls = {"7"};
        int dismissals = 0;
        auto events = f->listenEvents([&](const AppEvent& e) {
            dismissals += std::holds_alternative<AppDismissKestraInsightsEvent>(e) ? 1 : 0;
        });
        f->add(AppLoggedInEvent{});
        // The visibility is kept outside the holder and shared by the whole process. It is set
        // just before the link and put back right after it, so it cannot leak into the next round
        // or another test.
        kestra_panel_visibility::setVisible(open);
        f->addDeepLink(c.link);
        kestra_panel_visibility::setVisible(false);
        EXPECT_EQ(dismissals, open && c.dismisses ? 1 : 0) << (open ? "open" : "closed");
        events.cancel();
    }
}

// The plan id, the execute flag and the summary flag are the parameters because they decide
// whether the panel stays. The number is fixed and plays no part in that.
AppRouteDeepLinkDialEvent dialLink(LinkText plan, bool execute, bool summary) {
    AppRouteDeepLinkDialEvent link;
    link.number = "+15550100";
    link.callPlanId = std::move(plan);
    link.executeCallPlan = execute;
    link.openInsightSummary = summary;
    return link;
}

// Any one of the three wishes is enough to keep the panel: "plan-1" without the execute flag, the
// execute flag without a plan id, or the summary flag. A plan id of blanks counts as none, so that
// link closes the panel like a plain dial link.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkClosesThePanel,
    ::testing::Values(PanelLinkCase{"PlainDial", dialLink(std::nullopt, false, false), true},
                      PanelLinkCase{"DialWithBlankPlan", dialLink("   ", false, false), true},
                      PanelLinkCase{"DialWithPlan", dialLink("plan-1", false, false), false},
                      PanelLinkCase{"DialExecutingPlan", dialLink(std::nullopt, true, false),
                                    false},
                      PanelLinkCase{"DialForSummary", dialLink(std::nullopt, false, true), false},
                      PanelLinkCase{"Sms", AppRouteDeepLinkSmsEvent{"+15550100"}, true},
                      PanelLinkCase{"CallEnd", AppRouteDeepLinkCallEndEvent{"7"}, true},
                      PanelLinkCase{"Foreground", AppRouteDeepLinkForegroundEvent{}, true},
                      PanelLinkCase{"Voicemail", AppRouteDeepLinkVoicemailEvent{}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The assistant step of a dial link: a plan opens the panel on the keypad (kept open once the
// call starts) with the plan's executed mark cleared; a summary request only resets an open
// panel; nothing opens while the assistant is off or with neither a key nor a number.
struct DialAssistantCase {
    const char* name;
    AppRouteDeepLinkDialEvent link;
    bool enabled;
    bool panelOpen;
    std::vector<std::string> steps;  // what the shell and the assistant were asked, in order
    // A null pointer and an empty text mean different things here: with null no show event is
    // expected, while with an empty text one is expected that carries no contact key.
    const char* shownContact;        // nullptr: no show event
};

void PrintTo(const DialAssistantCase& c, std::ostream* out) {
    *out << c.name;
}

class DialLinkAssistant : public ::testing::TestWithParam<DialAssistantCase> {};

// Whatever the assistant does, the call itself has to be placed, so the assistant step must not
// stop the dial link. The show events, the recorded steps and the final state are then checked
// against each other.
TEST_P(DialLinkAssistant, OpensThePanelOnlyForAPlanOrAnOpenPanelsSummary) {
    const auto& c = GetParam();
    AppBlocFixture f;
    f.userBloc.kestraEnabled = c.enabled;
    std::vector<AppShowKestraInsightsEvent> shows;
    auto events = f->listenEvents([&](const AppEvent& e) {
        if (auto* show = std::get_if<AppShowKestraInsightsEvent>(&e))
            shows.push_back(*show);
    });
    f->add(AppLoggedInEvent{});
    // Drops what the sign-in recorded, so the steps collected below come from the link alone.
    f.journal.steps.clear();
    kestra_panel_visibility::setVisible(c.panelOpen);
    f->addDeepLink(c.link);
    kestra_panel_visibility::setVisible(false);
    std::vector<std::string> steps;
    // Only the assistant's steps are kept, in their order, so the entry for the placed call does
    // not disturb the comparison. The prefix is cut short so that other ways of recording an
    // opening would be caught too.
    for (const auto& step : f.journal.steps)
        if (step.starts_with("navigateToKeypad") || step.starts_with("clearExecutedPlan") ||
            step.starts_with("trackOpened"))
            steps.push_back(step);
    EXPECT_EQ(steps, c.steps);
    EXPECT_TRUE(f.journal.has("call +15550100")) << "the call is placed in every case";
    if (!c.shownContact) {
        EXPECT_TRUE(shows.empty());
        return;
    }
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].contactId, c.shownContact);
    EXPECT_EQ(shows[0].phoneNumber, "+15550100");
    EXPECT_TRUE(shows[0].keepOpenOnCallStart);
    // A call placed with its plan opens afresh, forgetting the contact's ended call.
    const bool planned = std::any_of(steps.begin(), steps.end(), [](const std::string& step) {
        return step.starts_with("trackOpenedFromClickToCall");
    });
    EXPECT_EQ(shows[0].freshCallOpen, planned);
    EXPECT_EQ(f->state().kind, K::ShowKestraInsights);
}

// Builds on the plain dial link and adds the contact, which together with the plan id decides the
// key the panel is opened under.
AppRouteDeepLinkDialEvent assistantLink(LinkText contact, LinkText plan, bool execute, bool summary,
                                        LinkText number = "+15550100") {
    auto link = dialLink(std::move(plan), execute, summary);
    link.contactId = std::move(contact);
    link.number = std::move(number);
    return link;
}

// The key is the trimmed contact, or the trimmed plan id when there is no contact: " c-1 " gives
// c-1, and " plan-9 " gives plan-9. With neither, there is no key and so no mark to clear, but the
// number alone still opens the panel, and the tracking entry ends in a blank. A summary request on
// an open panel moves to the keypad without clearing or tracking anything.
INSTANTIATE_TEST_SUITE_P(
    Links, DialLinkAssistant,
    ::testing::Values(DialAssistantCase{"PlanIdForAContact",
                                        assistantLink(" c-1 ", "plan-9", false, false),
                                        true,
                                        false,
                                        {"clearExecutedPlan c-1", "navigateToKeypad",
                                         "trackOpenedFromClickToCall c-1"},
                                        "c-1"},
                      DialAssistantCase{"PlanIdWithoutAContactKeysByThePlan",
                                        assistantLink(std::nullopt, " plan-9 ", false, false),
                                        true,
                                        false,
                                        {"clearExecutedPlan plan-9", "navigateToKeypad",
                                         "trackOpenedFromClickToCall plan-9"},
                                        "plan-9"},
                      DialAssistantCase{"ExecuteWithOnlyANumber",
                                        assistantLink(std::nullopt, std::nullopt, true, false),
                                        true,
                                        false,
                                        {"navigateToKeypad", "trackOpenedFromClickToCall "},
                                        ""},
                      DialAssistantCase{"BlankPlanIdRunsNoPlan",
                                        assistantLink("c-1", "   ", false, false),
                                        true,
                                        false,
                                        {},
                                        nullptr},
                      DialAssistantCase{"AssistantOff",
                                        assistantLink("c-1", "plan-9", false, false),
                                        false,
                                        false,
                                        {},
                                        nullptr},
                      DialAssistantCase{"SummaryWhileOpenResets",
                                        assistantLink("c-1", std::nullopt, false, true),
                                        true,
                                        true,
                                        {"navigateToKeypad"},
                                        "c-1"},
                      DialAssistantCase{"SummaryWhileClosedIsIgnored",
                                        assistantLink("c-1", std::nullopt, false, true),
                                        true,
                                        false,
                                        {},
                                        nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The sign-in check comes before the dismissal: a link that is not carried out must not close a
// panel either.
TEST(AppBlocLinks, ALinkBeforeSignInLeavesTheOpenPanel) {
    AppBlocFixture f;
    int dismissals = 0;
    auto events = f->listenEvents([&](const AppEvent& e) {
        dismissals += std::holds_alternative<AppDismissKestraInsightsEvent>(e) ? 1 : 0;
    });
    kestra_panel_visibility::setVisible(true);
    f->addDeepLink(AppRouteDeepLinkSmsEvent{"+15550100"});
    kestra_panel_visibility::setVisible(false);
    EXPECT_EQ(dismissals, 0);
}

TEST(AppBlocLinks, ACallActionForAnUnknownCallOnlyToasts) {
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    // The user is signed in, so the link passes the gate and fails on the lookup of the call. The
    // outcome is a message to the user instead of an exception or silence.
    f->addDeepLink(AppRouteDeepLinkCallAcceptEvent{"nope"});
    ASSERT_EQ(f.shell.toasts.size(), 1u);
    EXPECT_EQ(f.shell.toasts[0], "Can not complete operation, Call not found");
}

TEST(AppBlocLinks, ADialLinkWaitsForRegistrationAndPlacesTheCall) {
    AppBlocFixture f;
    f.calls.registered = false;
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkDialEvent{"+15550100"});
    // Two seconds without registration must not place the call, and must not give up on it either.
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(f.journal.has("call +15550100"));
    f.calls.registered = true;
    // Registration is noticed by looking again at intervals, so the call may follow with a short
    // delay. Half a second has to be enough for the next look.
    f.clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(f.journal.has("call +15550100"));
}

// The desk phone is offered every dial link, with the link's contact and CRM fields: also when
// the softphone never registered, and not when the root view has gone.
TEST(AppBlocLinks, ADialLinkIsOfferedToTheDeskPhoneWithItsFields) {
    AppBlocFixture f;
    f.calls.registered = false;
    f->add(AppLoggedInEvent{});
    // The fields are given by position, so their order is that of the struct's declaration.
    // Inserting a field in the middle would shift the values after it.
    AppRouteDeepLinkDialEvent link{"+15550100", "c1",   "Ann Lee",
                                   "Ann",       "Lee",  "bh1",
                                   "vi1",       "sf1",  "https://crm/candidate/7",
                                   "C2C",       "crm1", "plan-1",
                                   true};
    f->addDeepLink(link);
    // Sixteen seconds outlast the whole wait for registration, so what is found afterwards is what
    // happens once the softphone has been given up.
    f.clock.advance(std::chrono::seconds(16));
    EXPECT_FALSE(f.journal.has("call +15550100")) << "timed out: no softphone call";
    ASSERT_EQ(f.deskPhone.calls.size(), 1u);
    // The last two fields stand in the opposite order from the link, "crm1" before "C2C", so the
    // values have to be copied by name and not by position. The plan id and the execute flag have
    // no place in the desk-phone event.
    EXPECT_EQ(f.deskPhone.calls[0], (appbloc::DeskPhoneC2CCallEvent{
                                        "+15550100", "c1", "Ann Lee", "Ann", "Lee", "bh1", "vi1",
                                        "sf1", "https://crm/candidate/7", "crm1", "C2C"}));

    // The root view goes away before the second link, and registration is then allowed to succeed.
    // The desk phone's count staying at 1 is therefore due to the missing view and not to a
    // timeout.
    f.shell.isMounted = false;
    f->addDeepLink(AppRouteDeepLinkDialEvent{"+15550101"});
    f.calls.registered = true;
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(f.deskPhone.calls.size(), 1u) << "no root view, no desk-phone request";
}

// The softphone gets every field of the link, the plan fields included: the call state holder
// sets the plan up for the recording start and names the party from the link's names.
TEST(AppBlocLinks, ADialLinkHandsTheCallStateHolderAllItsFields) {
    AppBlocFixture f;
    f->add(AppLoggedInEvent{});
    AppRouteDeepLinkDialEvent link{"+15550100", "c1",   "Ann Lee",
                                   "Ann",       "Lee",  "bh1",
                                   "vi1",       "sf1",  "https://crm/candidate/7",
                                   "C2C",       "crm1", "plan-1",
                                   true};
    f->addDeepLink(link);
    f.clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(f.callBloc.clickToCalls.size(), 1u);
    // Here the order is the same as in the link, with "C2C" before "crm1", unlike the desk-phone
    // event. All thirteen values must arrive, the plan id and its flag among them.
    EXPECT_EQ(f.callBloc.clickToCalls[0],
              (appbloc::C2CSoftPhoneCallEvent{"+15550100", "c1", "Ann Lee", "Ann", "Lee", "bh1",
                                              "vi1", "sf1", "https://crm/candidate/7", "C2C",
                                              "crm1", "plan-1", true}));

    // Only the number is set, and it has to arrive as written, without a country prefix being
    // added. The comparison with an event built from the number alone shows that no field is
    // filled with a made-up default.
    AppRouteDeepLinkDialEvent bare{"5550101"};
    f->addDeepLink(bare);
    f.clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(f.callBloc.clickToCalls.size(), 2u);
    EXPECT_EQ(f.callBloc.clickToCalls[1], (appbloc::C2CSoftPhoneCallEvent{"5550101"}))
        << "missing fields stay missing, no plan";
}

TEST(AppBlocLinks, ASignOutDuringTheRegistrationWaitPlacesNoCall) {
    AppBlocFixture f;
    f.calls.registered = false;
    f->add(AppLoggedInEvent{});
    f->addDeepLink(AppRouteDeepLinkDialEvent{"+15550100"});
    // Comes while the link is still waiting. The sign-in mark must be checked again after the
    // wait, since the check made when the link came in no longer holds.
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
    // At 14.6 seconds the last look has already been taken, so a registration from then on is too
    // late. The two further seconds give any later look time to show itself.
    f.clock.advance(std::chrono::milliseconds(14600));
    f.calls.registered = true;
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(f.journal.has("call +15550100"));
}

TEST(AppBlocStates, CopyingCountersOfAnAssistantStateGivesReadyToDialWithTheBadge) {
    AppBlocFixture f;
    // Stores the badge value 9 before the assistant panel opens, so the copy can show that the
    // panel's state has carried it along.
    f->add(AppStoreCallBadgeEvent{"c", "{}", "ringing", 9});
    f->add(AppShowKestraInsightsEvent{"contact", "+1"});
    // The counters are given in the order voicemail, message, missed, and the ones without a value
    // are not set by this call. The 1 is therefore the voicemail count.
    auto copy = AppBloc::copyWithUnreadCounts(f->state(), 1, std::nullopt, std::nullopt);
    EXPECT_EQ(copy.kind, K::ReadyToDial);
    EXPECT_EQ(copy.callBadgeDialog, 9u);
    EXPECT_EQ(copy.counts.voicemail, 1);
}

// This is the opposite of the call panels, where repeating a request emits nothing. Each assistant
// request has to be seen by the listeners even if all its fields are equal, so two such states
// must not compare as equal.
TEST(AppBlocStates, TwoIdenticalAssistantRequestsEachGiveANewState) {
    AppBlocFixture f;
    int emitted = 0;
    auto sub = f->listen([&](const AppState&) { ++emitted; });
    f->add(AppShowKestraInsightsEvent{"contact", "+1"});
    f->add(AppShowKestraInsightsEvent{"contact", "+1"});
    EXPECT_EQ(emitted, 2);
}

// Each AutoNote opening is a state of its own; a counter update that changes no counter keeps
// the one that is current.
TEST(AppBlocStates, EachAutoNoteRequestGivesANewStateAndAnUnchangedCounterNone) {
    AppBlocFixture f;
    int emitted = 0;
    auto sub = f->listen([&](const AppState&) { ++emitted; });
    f->add(AppShowAiAutoNoteSlidingBoxEvent{"cdr-1"});
    f->add(AppShowAiAutoNoteSlidingBoxEvent{"cdr-1"});
    EXPECT_EQ(emitted, 2);
    // The counter is already 0, so this must not emit. The state has to be kept as it is, because
    // building a fresh AutoNote state, even with equal contents, would count as another opening.
    f->add(AppMessageUnreadCountEvent{0});
    EXPECT_EQ(emitted, 2);
    // A real change does emit, and the kind checked afterwards shows that the AutoNote panel
    // survives the counter update.
    f->add(AppMessageUnreadCountEvent{4});
    EXPECT_EQ(emitted, 3);
    EXPECT_EQ(f->state().kind, K::AiAutonoteSlidingBox);
}

// Dismissing a panel and dismissing a modal are separate events. A late panel dismissal must not
// take away a question the user has yet to answer.
TEST(AppBlocStates, ADismissedPanelKeepsAModalThatIsShown) {
    AppBlocFixture f;
    f->add(AppShowModalEvent{AppModal::alert("", "Delete?", {})});
    f->add(AppDismissSlidingBoxEvent{});
    EXPECT_EQ(f->state().kind, K::ShowModal);
}

TEST(AppBlocBadges, AnInboundBadgeOnTheDialPadOrBeforeSignInChangesNothing) {
    AppBlocFixture f;
    // The shell is on another tab than the dial pad, so the first request is turned down for the
    // missing sign-in alone.
    f.shell.tab = 1;
    f->add(AppShowInboundBadgeEvent{"c", "{}", "ringing"});
    EXPECT_EQ(f->state().kind, K::Initial) << "not signed in";
    f->add(AppLoggedInEvent{});
    // Now signed in, but on the dial pad, so the tab is the one remaining reason for the refusal.
    f.shell.tab = 2;
    f->add(AppShowInboundBadgeEvent{"c", "{}", "ringing"});
    EXPECT_EQ(f->state().kind, K::Initial) << "the dial pad shows the call itself";
    // Both conditions are met at last, and the same event that was refused twice now changes the
    // state. This shows that the earlier refusals were not caused by the event's contents.
    f.shell.tab = 1;
    f->add(AppShowInboundBadgeEvent{"c", "{}", "ringing"});
    EXPECT_EQ(f->state().kind, K::BadgeDialog);
    // The inbound event brings no stored badge value, so this field stays unset, unlike after
    // AppStoreCallBadgeEvent.
    EXPECT_FALSE(f->state().callBadgeDialog.has_value());
}

}  // namespace
}  // namespace vennari
