// The SMS transcript: the holder's load, its classification of failures (a missing channel, or
// a plain line whatever the service said) and its one-shot navigation, as a table; and the
// panel drawn offscreen over the real holder with a store and service in memory: loading, a
// window's messages with a reaction folded onto its bubble, an empty window, the not-found and
// failure views, and "New Conversation" (tests/screenshots/sms_transcript_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQuickItem>
#include <QTest>

#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/bloc/sms_transcription_bloc.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/managers/subscription_manager.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::kNow;
using test::message;

// Reports the first sync as done and ignores being set, so the thread holder behind the panel
// starts from the same state in each test.
class SyncedOnce final : public MessagesSyncedOnceFlag {
public:
    bool isSet() override { return true; }
    void set() override {}
};

TEST(SmsTranscriptionBloc, LoadsTheWindowAndClassifiesFailures) {
    struct Case {
        const char* what;
        // No value lets the load succeed; a text is what the service call fails with.
        std::optional<std::string> failure;
        SmsTranscriptionStatus status;
        bool notFound;
        std::optional<std::string> error;
    };
    // The failure's text decides between two outcomes. The last two rows set the border:
    // threadMessages together with INTERNAL_SERVER_ERROR counts as a missing conversation, while
    // the query's name alone is a plain failure. The last text also carries a host and port, which
    // must not turn up in the message shown.
    const Case cases[] = {
        {"loaded", std::nullopt, SmsTranscriptionStatus::loaded, false, std::nullopt},
        {"a missing channel", "GraphQL: Channel not found", SmsTranscriptionStatus::error, true,
         SmsTranscriptionBloc::kNotFoundText},
        {"channel details", "Failed to fetch Channel Details (x)", SmsTranscriptionStatus::error,
         true, SmsTranscriptionBloc::kNotFoundText},
        {"an internal error of the query", "threadMessages: INTERNAL_SERVER_ERROR",
         SmsTranscriptionStatus::error, true, SmsTranscriptionBloc::kNotFoundText},
        {"the query named alone", "threadMessages timed out at db-7.internal:5432",
         SmsTranscriptionStatus::error, false, SmsTranscriptionBloc::kFailedText},
    };
    for (const auto& c : cases) {
        // A new world for each case keeps a scripted failure and the recorded queries from leaking
        // into the next. It is declared before the holder, so it also outlives it.
        test::MessageWorld world;
        world.remote->chats["ch"] = {message("m1", "ch", kNow, "hi")};
        world.remote->recipients["ch"] = MemberInfo{std::nullopt, "c7", "Ann Lee", "+14155550123"};
        if (c.failure) {
            // failing names the call that breaks and failureTexts the words it breaks with; both
            // are set before the load event is added.
            world.remote->failing = {"getThreadChats"};
            world.remote->failureTexts["getThreadChats"] = *c.failure;
        }
        SmsTranscriptionBloc bloc(world.repository());
        bloc.add(LoadSmsTranscriptionEvent{"ch", "1700000000000", ""});
        ASSERT_TRUE(test::waitUntil([&] { return bloc.state().status == c.status; })) << c.what;
        EXPECT_EQ(bloc.state().conversationNotFound, c.notFound) << c.what;
        EXPECT_EQ(bloc.state().errorMessage, c.error) << c.what << ": the service's text stays out";
        // Stops the case here if no query was made, since back() on an empty list is undefined.
        ASSERT_FALSE(world.remote->chatQueries.empty());
        EXPECT_EQ(world.remote->chatQueries.back().startDateInMs,
                  std::optional<std::string>("1700000000000"));
        EXPECT_FALSE(world.remote->chatQueries.back().endDateInMs) << "an open end stays open";
        // Navigation is tried only after a successful load, which is what fills in the recipient's
        // number and contact id.
        if (c.status == SmsTranscriptionStatus::loaded) {
            EXPECT_EQ(bloc.state().navigationPhoneNumber,
                      std::optional<std::string>("+14155550123"));
            // A request shows once: the next state clears it.
            bloc.add(NewConversationEvent{});
            ASSERT_TRUE(test::waitUntil([&] {
                return bloc.state().navigation == SmsTranscriptionNavigation::newConversation;
            }));
            EXPECT_EQ(bloc.state().navigationContactId, std::optional<std::string>("c7"));
            // A second load of the same channel serves as "the next state": it puts navigation
            // back to none, so one click can't open the conversation twice.
            bloc.add(LoadSmsTranscriptionEvent{"ch", "", ""});
            ASSERT_TRUE(test::waitUntil(
                [&] { return bloc.state().navigation == SmsTranscriptionNavigation::none; }));
        }
        bloc.close();
    }
}

// The panel over a real transcript holder and the in-memory world.
class TranscriptPanel {
public:
    // Builds the hooks the panel talks to and attaches them before load() creates it. They capture
    // this, so the object has to stay in place while the panel lives.
    explicit TranscriptPanel(nlohmann::ordered_json inputs) : _inputs(std::move(inputs)) {
        MessagesHooks hooks;
        // Reads _inputs at the time of the call, so the panel gets the new window when it asks
        // again after link().
        hooks.transcriptInputs = [this] { return _inputs; };
        // Hands a new holder to the caller, which then owns it. It reads from the repository of
        // the same world the test scripts.
        hooks.newTranscription = [this] {
            return std::make_unique<SmsTranscriptionBloc>(world.repository());
        };
        hooks.currentUserId = [this] { return userId; };
        // Keeps the panel's callback for link() to call. The Subscription returned is a default
        // one, so a later call simply replaces the stored callback.
        hooks.watchTranscriptInputs = [this](std::function<void()> changed) {
            inputsChanged = std::move(changed);
            return Subscription();
        };
        // Counts instead of setting a flag, so a test can require exactly one dismissal.
        hooks.dismissPanel = [this] { ++dismissed; };
        hooks.newConversationTo = [this](const std::string& id, const std::string& name,
                                         const std::string& phone) {
            // Joins the three arguments with bars, so one comparison checks them all, as in
            // "c7|Ann Lee|+14155550123".
            opened.push_back(id + "|" + name + "|" + phone);
        };
        MessagesScope::attach(harness.engine(), std::make_unique<MessagesScope>(
                                                    world.clock, *threads, std::move(hooks)));
    }
    ~TranscriptPanel() {
        // The panel goes first, while everything its hooks reach still exists. Left to the
        // members' own destruction it would outlive _inputs and inputsChanged, which are declared
        // after harness and so destroyed before it.
        harness.view().setSource({});
        threads->close();
        threads.reset();
        // Lets work that the closing has queued run while the world is still there.
        test::drainLoop();
    }
    bool load() {
        return harness.load(QUrl("qrc:/qt/qml/Vennari/Messages/SmsTranscriptionPanel.qml"),
                            {390, 560});
    }
    // Finds the item anew on each poll, since the panel creates its views and bubbles as its state
    // changes; a missing one counts as not shown.
    bool shows(const QString& name) {
        return test::waitUntil([&] {
            auto* found = harness.find(name);
            return found && found->isVisible();
        });
    }
    // The item must already exist, so call this after shows() has found the view it belongs to.
    QString text(const QString& name) { return harness.find(name)->property("text").toString(); }
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("sms_transcript_") + name)));
    }

    test::MessageWorld world;
    SubscriptionManager subs;
    // Takes the address of subs and of the world's clock, so both have to be declared above this
    // member.
    std::unique_ptr<SmsThreadsBloc> threads = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps{
        .repository = world.repository(),
        .local = world.local,
        .subscriptions = &subs,
        .clock = &world.clock,
        .syncedOnce = std::make_shared<SyncedOnce>(),
        .reportUnread = [](int64_t) {},
    });
    test::QuickHarness harness;
    // Read by the hook on each call. A message with the same userId, like m2 below, is the user's
    // own.
    std::optional<std::string> userId = "me";
    int dismissed = 0;
    std::vector<std::string> opened;
    std::function<void()> inputsChanged;
    // Another link replaces the panel's inputs while it shows.
    void link(nlohmann::ordered_json inputs) {
        // The new inputs are stored before the callback runs, because the panel reads them back
        // through transcriptInputs.
        _inputs = std::move(inputs);
        // Empty until the panel has asked to watch its inputs; calling an empty std::function
        // would throw.
        if (inputsChanged)
            inputsChanged();
    }

private:
    nlohmann::ordered_json _inputs;
};

// The inputs of one link. The two times are milliseconds and lie 3,600,000 apart, so the window is
// one hour long.
nlohmann::ordered_json window(const std::string& channel) {
    return {{"channelId", channel},
            {"startDateInMs", "1700000000000"},
            {"endDateInMs", "1700003600000"},
            {"messageFrom", "From +1 (415) 555-0123"}};
}

TEST(SmsTranscriptionPanelView, TheWindowsMessagesAndANewConversation) {
    TranscriptPanel panel(window("ch"));
    test::Gate gate;
    // Holds the chat reply back until gate.open(), so the spinner and the hidden button can be
    // checked without racing the load.
    panel.world.remote->chatGate = &gate;
    auto mine = message("m2", "ch", kNow - 50, "On my way, see you at the front desk");
    mine.userId = "me";
    // Listed newest first, as the times show: r1 at kNow, then m3, m2 and m1 at 10, 50 and 100
    // before it. The text quoted in r1 is that of m2, which is how the reaction finds its bubble.
    panel.world.remote->chats["ch"] = {
        message("r1", "ch", kNow, "Loved \u201COn my way, see you at the front desk\u201D"),
        message("m3", "ch", kNow - 10, "Great, thanks!"), mine,
        message("m1", "ch", kNow - 100, "Are you coming to the meeting?")};
    panel.world.remote->recipients["ch"] =
        MemberInfo{std::nullopt, "c7", "Ann Lee", "+14155550123"};
    ASSERT_TRUE(panel.load());
    ASSERT_TRUE(panel.shows("smsTranscriptionSpinner"));
    EXPECT_FALSE(panel.harness.find("smsTranscriptionNewConversation")->isVisible());
    panel.screenshot("loading");
    gate.open();
    ASSERT_TRUE(panel.shows("smsTranscriptionList"));
    EXPECT_EQ(panel.text("smsTranscriptionFrom"), "From +1 (415) 555-0123");
    EXPECT_TRUE(panel.shows("smsTranscriptionMessage_m3"));
    // Checked after m3 has shown, so the list is filled and r1 is missing because it was folded,
    // not because it is still to come.
    EXPECT_FALSE(panel.harness.find("smsTranscriptionMessage_r1")) << "a reaction text is folded";
    ASSERT_TRUE(panel.shows("smsTranscriptionReactions_m2"));
    panel.screenshot("messages");

    ASSERT_TRUE(panel.harness.click(QStringLiteral("smsTranscriptionNewConversation")));
    ASSERT_TRUE(test::waitUntil([&] { return !panel.opened.empty(); }));
    // One click must both close the panel and pass on the recipient that came with the loaded
    // window, not anything from the link's inputs.
    EXPECT_EQ(panel.dismissed, 1);
    EXPECT_EQ(panel.opened, std::vector<std::string>{"c7|Ann Lee|+14155550123"});
}

TEST(SmsTranscriptionPanelView, ASecondLinkLoadsItsOwnWindow) {
    TranscriptPanel panel(window("ch"));
    panel.world.remote->chats["ch"] = {message("m1", "ch", kNow, "First window")};
    panel.world.remote->chats["ch2"] = {message("n1", "ch2", kNow, "Second window")};
    ASSERT_TRUE(panel.load());
    ASSERT_TRUE(panel.shows("smsTranscriptionMessage_m1"));
    // Counted once the first window is on screen, so its own load is already included.
    const size_t queries = panel.world.remote->chatQueries.size();
    // The same inputs again load nothing; another window loads in place of the first.
    panel.link(window("ch"));
    // link() calls the panel back even when nothing differs, so the panel itself has to notice
    // that the inputs are equal.
    EXPECT_EQ(panel.world.remote->chatQueries.size(), queries);
    auto second = window("ch2");
    // Moves the start 7,200,000 ms, two hours, past the first window's, so the last recorded query
    // can be told from the earlier one.
    second["startDateInMs"] = "1700007200000";
    second["messageFrom"] = "From +1 (415) 555-0199";
    panel.link(second);
    ASSERT_TRUE(panel.shows("smsTranscriptionMessage_n1"));
    // The new bubble is up by now, so the old one must have been replaced, not left beside it.
    EXPECT_FALSE(panel.harness.find("smsTranscriptionMessage_m1"));
    EXPECT_EQ(panel.world.remote->chatQueries.back().startDateInMs,
              std::optional<std::string>("1700007200000"));
    EXPECT_EQ(panel.text("smsTranscriptionFrom"), "From +1 (415) 555-0199");
    panel.screenshot("second_link");
}

TEST(SmsTranscriptionPanelView, AnEmptyWindowAndTheFailureViews) {
    {
        // No chats are set for this channel, so the load succeeds with an empty list. The braces
        // end this panel before the next one is built.
        TranscriptPanel panel(window("quiet"));
        ASSERT_TRUE(panel.load());
        ASSERT_TRUE(panel.shows("smsTranscriptionEmpty"));
        // An empty window still offers a new conversation, while the failure views below hide the
        // button.
        EXPECT_TRUE(panel.harness.find("smsTranscriptionNewConversation")->isVisible());
        panel.screenshot("empty");
    }
    // Each row pairs the service's raw failure with the title and text the user sees instead. The
    // second has a status code and a service name that must stay out of the panel.
    const struct {
        const char* failure;
        const char* title;
        const char* text;
        const char* shot;
    } cases[] = {
        {"Channel not found", "Conversation not found", "It may have been deleted or moved.",
         "not_found"},
        {"upstream 502 from sms-gateway", "Couldn\u2019t load transcription",
         "Please try again in a moment.", "error"},
    };
    for (const auto& c : cases) {
        TranscriptPanel panel(window("ch"));
        // Set before load(), because the panel starts its query as soon as it is created.
        panel.world.remote->failing = {"getThreadChats"};
        panel.world.remote->failureTexts["getThreadChats"] = c.failure;
        ASSERT_TRUE(panel.load());
        ASSERT_TRUE(panel.shows("smsTranscriptionError")) << c.failure;
        // Decoded as UTF-8 because the second title has a curly apostrophe. Comparing the whole
        // text also proves that none of the raw failure was added to it.
        EXPECT_EQ(panel.text("smsTranscriptionErrorTitle"), QString::fromUtf8(c.title));
        EXPECT_EQ(panel.text("smsTranscriptionErrorText"), QString::fromUtf8(c.text));
        EXPECT_FALSE(panel.harness.find("smsTranscriptionNewConversation")->isVisible());
        panel.screenshot(c.shot);
    }
}

}  // namespace
}  // namespace vennari
