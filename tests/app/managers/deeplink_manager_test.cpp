// Links of the URL scheme from the text to the event: which event each link names, the values a
// link may carry, repeats inside 500 ms, the window shown for every link, analytics, and links
// handed over through the runner's plug-in reaching the application state holder only while a
// user is signed in.
#include <gtest/gtest.h>

#include <QUrl>
#include <deque>
#include <memory>

#include "app/bloc/app_bloc.h"
#include "app/managers/deeplink_manager.h"
#include "platform/deep_links/deep_links.h"
#include "platform/embedder/engine.h"
#include "tests/app/bloc/app_bloc_fakes.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/managers/manager_logs.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// Prints a link's event for a failing expectation.
std::string describe(const std::optional<AppRouteDeepLinkEvent>& event) {
    // index() tells only the kind of the event, so two events of one kind that differ in a field
    // print alike; the link in the failure message then says which case it was.
    return event ? "event #" + std::to_string(event->index()) : "no event";
}

// An empty `event` means that the link must give no event. Otherwise the whole event is compared,
// so a field the link should not have filled fails the case too.
struct LinkCase {
    const char* link;
    std::optional<AppRouteDeepLinkEvent> event;
};

// Starts from a default event and lets `fill` set what the link should carry. What `fill` leaves
// alone is expected to keep its default: for number=123&executeCallPlan=TRUE only the number is
// set, as "TRUE" does not count as true.
AppRouteDeepLinkDialEvent dial(std::function<void(AppRouteDeepLinkDialEvent&)> fill) {
    AppRouteDeepLinkDialEvent e;
    fill(e);
    return e;
}

TEST(DeepLinkEvents, EachLinkNamesItsEventWithTheFieldsItCarries) {
    AppRouteDeepLinkConversationEvent channel;
    // The link has an empty channelId and messageId=M. The channelId is still taken as given, and
    // M leaves no trace in the expected event.
    channel.channelId = "";
    AppRouteDeepLinkConversationEvent conversation;
    conversation.conversationId = "C1";
    conversation.messageFrom = "+1 555";
    AppRouteDeepLinkCallDetailsEvent details;
    details.id = "X";
    // This link has both call_summary=1 and autoplay=1, and only autoplay takes "1" as true. The
    // summary flag is expected just for call_summary=true, as in the next event.
    details.autoplay = true;
    AppRouteDeepLinkCallDetailsEvent summary;
    summary.id = "X";
    summary.loadSummary = true;
    summary.aiAutonote = true;
    summary.callRecording = "https://r.example/1";
    AppRouteDeepLinkSmsEvent sms;
    sms.number = "+15550100";
    sms.contactFirstName = "Ann Marie";
    // Both the dial and the SMS link carry the contact's names and CRM ids.
    AppRouteDeepLinkSmsEvent smsNamed;
    smsNamed.number = "1";
    smsNamed.contactFullName = "Ann Lee";
    smsNamed.contactLastName = "Lee";
    smsNamed.bullhornContactId = "b1";
    smsNamed.vincereContactId = "v1";
    smsNamed.salesForceContactId = "s1";
    const LinkCase cases[] = {
        {"vennari://dial?callPlanId=P1&executeCallPlan=1", dial([](auto& e) {
             // With no contactId in the link, the call plan's id fills both fields. A link that
             // has both, such as contactId=c&callPlanId=p below, keeps them apart.
             e.contactId = "P1";
             e.callPlanId = "P1";
             e.executeCallPlan = true;
         })},
        {"vennari://dial?number=123&executeCallPlan=TRUE", dial([](auto& e) { e.number = "123"; })},
        {"vennari://dial?number=%2B44%2020%207946%200000&contactId=c&callPlanId=p"
         "&openInsightSummary=true&contactDeepLinkUrl=https%3A%2F%2Fcrm.example%2Fc%2F1",
         dial([](auto& e) {
             // Values are compared after percent-decoding: %2B44%2020 becomes "+44 20", and the
             // blanks stay in the number.
             e.number = "+44 20 7946 0000";
             e.contactId = "c";
             e.callPlanId = "p";
             e.openInsightSummary = true;
             e.contactDeepLinkUrl = "https://crm.example/c/1";
         })},
        {"vennari://DIAL?number=1", dial([](auto& e) { e.number = "1"; })},
        // A query is not a form: "+" is a plus wherever it stands; blanks come as %20.
        {"vennari://dial?number=+15550100", dial([](auto& e) { e.number = "+15550100"; })},
        {"vennari://dial?number=%2B1%20555-0100", dial([](auto& e) { e.number = "+1 555-0100"; })},
        {"vennari://sms?number=+15550100&contactFirstName=Ann%20Marie", sms},
        {"vennari://sms?number=%2B15550100&contactFirstName=Ann%20Marie", sms},
        {"vennari://sms?number=1&contactFullName=Ann%20Lee&contactLastName=Lee"
         "&bullhornContactId=b1&vincereContactId=v1&salesForceContactId=s1",
         smsNamed},
        {"vennari://dial?number=1&contactFirstName=Ann&vincereContactId=v1&crmContactId=c1",
         dial([](auto& e) {
             e.number = "1";
             e.contactFirstName = "Ann";
             e.vincereContactId = "v1";
             e.crmContactId = "c1";
         })},
        {"vennari://conversations?channelId=&messageId=M", channel},
        {"vennari://conversations?conversationId=C1&messageFrom=%2B1%20555", conversation},
        {"vennari://call_details?id=X&call_summary=1&autoplay=1", details},
        {"vennari://call_details?id=X&call_summary=true&ai_autonote=true"
         "&call_recording=https://r.example/1",
         summary},
        {"vennari://calls/abc", std::nullopt},
        {"vennari://calls/abc/accept/extra", AppRouteDeepLinkCallAcceptEvent{"abc"}},
        {"vennari://calls/abc/decline", AppRouteDeepLinkCallDeclineEvent{"abc"}},
        {"vennari://calls/abc/end", AppRouteDeepLinkCallEndEvent{"abc"}},
        {"vennari://calls/abc/Accept", std::nullopt},
        {"vennari://missed_calls", AppRouteDeepLinkMissedCallsEvent{}},
        {"vennari://voicemail", AppRouteDeepLinkVoicemailEvent{}},
        {"vennari://ui_foreground", AppRouteDeepLinkForegroundEvent{}},
        {"vennari://unknown", std::nullopt},
        // Values that do not hold what their field names: the link does nothing.
        {"vennari://dial?number=1%3Bdrop", std::nullopt},
        {"vennari://dial?number=", std::nullopt},
        {"vennari://dial?number=12%2B3", std::nullopt},
        {"vennari://dial?number=123456789012345678901", std::nullopt},
        {"vennari://sms?number=abc", std::nullopt},
        {"vennari://dial?number=1&contactDeepLinkUrl=file%3A%2F%2F%2Fetc%2Fpasswd", std::nullopt},
        {"vennari://dial?number=1&contactFullName=a%0Ab", std::nullopt},
        {"vennari://calls/a%20b/accept", std::nullopt},
        {"vennari://call_details?id=..%2F..%2Fx%20y", std::nullopt},
        {"vennari://conversations?channelId=c&startDateInMs=yesterday", std::nullopt},
    };
    // eventFor needs no manager, so the table checks the reading of links alone: no clock, repeat
    // check or window plays a part, and the cases may stand in any order.
    for (const auto& c : cases) {
        // A new string for each case, so a reason left by an earlier link cannot show up in this
        // one's message.
        std::string why;
        const auto event = DeeplinkManager::eventFor(QUrl(c.link), &why);
        EXPECT_EQ(event, c.event) << c.link << ": got " << describe(event) << " " << why;
    }
}

// Joins a real manager to the fixture's clock and records its three effects: windows shown,
// analytics calls and published events. Tests move `clock` themselves, so the 500 ms rule is
// checked without waiting.
struct Manager : test::LogFixture {
    int shown = 0;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> tracked;
    std::vector<AppRouteDeepLinkEvent> events;
    std::unique_ptr<DeeplinkManager> manager;
    // Members are destroyed in reverse order, so the subscription goes before the manager whose
    // stream it listens to, and `events`, which its callback fills, outlives both.
    Subscription subscription;

    void SetUp() override {
        test::LogFixture::SetUp();
        DeeplinkManager::Environment environment;
        environment.clock = &clock;
        environment.showWindow = [this] { ++shown; };
        environment.track = [this](const std::string& event, nlohmann::ordered_json properties) {
            // Published before it is tracked.
            EXPECT_FALSE(events.empty());
            tracked.emplace_back(event, std::move(properties));
        };
        manager = std::make_unique<DeeplinkManager>(std::move(environment));
        // Listening starts before a test opens its first link, so `events` counts from the first
        // one published.
        subscription = manager->deepLinkStream().listen(
            [this](const AppRouteDeepLinkEvent& e) { events.push_back(e); });
    }
    std::vector<std::string> lines() {
        drain();
        return test::linesFrom(consoleLines(), "DeeplinkManager: ");
    }
};

TEST_F(Manager, ARepeatWithinHalfASecondIsDroppedButStillShowsTheWindow) {
    manager->openAppLink("vennari://voicemail");
    clock.advance(300ms);
    manager->openAppLink("vennari://voicemail");
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(shown, 2);
    const auto logged = lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "DeeplinkManager: duplicate deeplink suppressed host=voicemail path="),
              logged.end());

    // Every arrival renews the window: a stream of repeats is handled once.
    for (int i = 0; i < 12; ++i) {
        // Each step is under 500 ms, but the twelve add up to 4.8 s. If time were counted from the
        // last handled link instead of the last arrival, some of these repeats would be handled.
        clock.advance(400ms);
        manager->openAppLink("vennari://voicemail");
    }
    EXPECT_EQ(events.size(), 1u);

    struct Gap {
        // Time since the previous arrival, handled or not. The limit itself is outside the window:
        // 499999 us is still a repeat, exactly 500 ms is not.
        Microseconds after;
        size_t handled;
    } gaps[] = {{499999us, 0}, {500ms, 1}, {2s, 1}};
    for (const auto& gap : gaps) {
        // `events` keeps growing through the test, so each gap is judged by the difference.
        const size_t before = events.size();
        clock.advance(gap.after);
        manager->openAppLink("vennari://voicemail");
        EXPECT_EQ(events.size() - before, gap.handled) << gap.after.count();
    }
}

// The clock does not move between the two links, so only their difference saves the second from
// the repeat check. The same parameters in another order make a different link.
TEST_F(Manager, LinksThatDifferOnlyInTheirParametersOrderAreBothHandled) {
    manager->openAppLink("vennari://dial?number=1&contactId=2");
    manager->openAppLink("vennari://dial?contactId=2&number=1");
    EXPECT_EQ(events.size(), 2u);
}

// The clock stands still here as well; the three links differ, so none is dropped as a repeat. The
// voicemail link publishes its event but adds no analytics call, which leaves two.
TEST_F(Manager, DialAndSmsLinksAreTrackedAfterTheirEvent) {
    manager->openAppLink("vennari://dial?number=1");
    manager->openAppLink("vennari://sms?number=1");
    manager->openAppLink("vennari://voicemail");
    ASSERT_EQ(tracked.size(), 2u);
    EXPECT_EQ(tracked[0].first, "ClicktoCall");
    // A dial link is tracked with an empty object, not with null.
    EXPECT_EQ(tracked[0].second, nlohmann::ordered_json::object());
    EXPECT_EQ(tracked[1].first, "ClicktoSMS");
    EXPECT_EQ(tracked[1].second.dump(), R"({"pageSource":"click2smsPageSource"})");
}

TEST_F(Manager, ARefusedOrUnknownLinkLogsWhyPublishesNothingAndShowsTheWindow) {
    // The refusal is logged with the host and the reason. The token is there to prove that the
    // link's query does not get into the log.
    manager->openAppLink("vennari://dial?number=1;DROP&token=secret");
    // Action names are case-sensitive: "Accept" is logged as a call action and then as an unknown
    // one.
    manager->openAppLink("vennari://calls/abc/Accept");
    manager->openAppLink("vennari://nowhere");
    // The open bracket makes the address invalid for QUrl, so the logged refusal has no host to
    // name. The window is shown even so, which makes four.
    manager->openAppLink("vennari://[dial?number=1");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(tracked.empty());
    EXPECT_EQ(shown, 4);
    const auto logged = lines();
    for (const char* line : {
             "DeeplinkManager: link refused host=dial: number is not a dialable number",
             "DeeplinkManager: call action deeplink action=Accept callId=abc",
             "DeeplinkManager: Unknown call action: Accept",
             "DeeplinkManager: handleDeepLinkRequest host=nowhere path=",
             "DeeplinkManager: link refused: not a valid address",
         })
        EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
    for (const auto& line : logged)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// The runner's plug-in (which holds the start link and takes the links that later starts hand
// over) and the application's receiver over a real engine, into the manager and the state holder.
struct HandedOverLinks : Manager {
    // The engine's tasks wait here until run() takes them, so messages between the runner's side
    // and the application move only when the test lets them.
    std::deque<embedder::Engine::Task> tasks;
    std::unique_ptr<embedder::Engine> engine = std::make_unique<embedder::Engine>(
        [this](embedder::Engine::Task task) { tasks.push_back(std::move(task)); });
    channels::EmbedderMessenger appMessenger{engine->messenger()};
    // Not owned here: the fixture only calls it and never deletes it.
    platform::DeepLinkPlugin* runner = nullptr;
    std::unique_ptr<platform::DeepLinkReceiver> receiver;
    std::unique_ptr<test::AppBlocFixture> app;
    std::vector<std::string> observed;

    // The plug-in gets the start link first, and the state holder listens to the manager before
    // initDeepLinks. The start link therefore has its listener in place when run() lets it
    // through.
    void start(std::optional<std::string> startLink) {
        runner = platform::registerDeepLinkPlugin(
            engine->registrarForPlugin(platform::kDeepLinkRegistrarName), std::move(startLink));
        receiver = std::make_unique<platform::DeepLinkReceiver>(&appMessenger);
        app = std::make_unique<test::AppBlocFixture>();
        app->calls.calls = {"abc"};
        (*app)->listenToDeepLinks(manager->deepLinkStream());
        manager->initDeepLinks(*receiver,
                               [this](const std::string& link) { observed.push_back(link); });
        run();
    }
    void run() {
        // The limit of 1000 ends the loop if tasks keep posting new ones, so a test fails instead
        // of hanging.
        for (int i = 0; i < 1000 && !tasks.empty(); ++i) {
            // The task leaves the queue before it runs, because it may post further tasks; those
            // are run by the same loop.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    // A failed assertion leaves only this function, not the calling test, and the queued tasks are
    // then not run.
    void handOver(const std::string& link) {
        ASSERT_TRUE(runner->deliver(link));
        run();
    }
    // The users go before what they use: the state holder first, then the receiver, which talks
    // over the engine's messenger, and the engine last.
    void TearDown() override {
        app.reset();
        receiver.reset();
        engine.reset();
        Manager::TearDown();
    }
};

TEST_F(HandedOverLinks, ActOnlyWhileSignedInAndARepeatWithinHalfASecondActsOnce) {
    start("vennari://calls/abc/accept");
    EXPECT_EQ(observed, std::vector<std::string>{"vennari://calls/abc/accept"});
    EXPECT_FALSE(app->journal.has("accept abc")) << "the start link came before sign-in";

    (*app)->add(AppLoggedInEvent{});
    EXPECT_FALSE(app->journal.has("accept abc")) << "a dropped link is not replayed";

    clock.advance(1s);
    handOver("vennari://calls/abc/decline");
    // The second decline comes 200 ms after the first and is dropped by the manager. The end link
    // is another link, so it would pass at any distance.
    clock.advance(200ms);
    handOver("vennari://calls/abc/decline");
    clock.advance(600ms);
    handOver("vennari://calls/abc/end");
    const auto& steps = app->journal.steps;
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "decline abc"), 1);
    EXPECT_TRUE(app->journal.has("hangUp abc deeplink.end"));
    // The start link, two declines and the end link: neither being signed out nor being a repeat
    // keeps the window from showing.
    EXPECT_EQ(shown, 4);

    (*app)->add(AppLoggedOutCompleteEvent{});
    // Cleared so that the check below sees only what the link after sign-out caused.
    app->journal.steps.clear();
    clock.advance(1s);
    handOver("vennari://calls/abc/accept");
    EXPECT_TRUE(app->journal.steps.empty());
    drain();
    const auto dropped = test::linesFrom(consoleLines(), "AppBloc: link dropped");
    // The two accept links, one before sign-in and one after sign-out. The repeated decline is not
    // among them, as the manager stopped it before the state holder.
    EXPECT_EQ(dropped.size(), 2u);
}

}  // namespace
}  // namespace vennari
