// The MESSAGES tab: the row texts (time by age, the unread badge, reaction previews, the search
// mark) as a table, and the page drawn offscreen over the real thread list holder and a store
// and service in memory: loading, the list, a search without hits, the delete question, and the
// page's controls reaching the holder (tests/screenshots/messages_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTest>

#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/features/messages/presentation/thread_rows.h"
#include "app/managers/subscription_manager.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// Builds a time from wall-clock fields with the seconds and the last field left at zero, so the
// table below can be written in the hours a person reads on screen.
DateTime local(int year, int month, int day, int hour, int minute) {
    return fromLocalCivil({year, month, day, hour, minute, 0, 0});
}

TEST(ThreadRows, TheTimeTextFollowsTheAge) {
    const DateTime now = local(2026, 12, 16, 10, 0);
    struct Row {
        const char* name;
        std::optional<DateTime> at;
        std::string shown;
    };
    // The rows sit on both sides of each boundary, against a now of Dec 16, 2026, 10:00. 17:08
    // less 12 hours is 5:08 the same morning, so the clock time shows; one minute before midnight
    // already gives a date. The year appears by age and not by calendar year: Dec 16, 2025 still
    // shows without it, Dec 15, 2025 with it. A missing time gives an empty text.
    const Row rows[] = {
        {"today", local(2026, 12, 16, 17, 8) - std::chrono::hours(12), "5:08 AM"},
        {"this morning just after midnight", local(2026, 12, 16, 0, 0), "12:00 AM"},
        {"yesterday just before midnight", local(2026, 12, 15, 23, 59), "Dec 15"},
        {"a year ago to the day", local(2025, 12, 16, 0, 0), "Dec 16"},
        {"a year and a day ago", local(2025, 12, 15, 12, 0), "Dec 15, 2025"},
        {"no time", std::nullopt, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(messages::threadTimeText(row.at, now), row.shown) << row.name;
}

TEST(ThreadRows, BadgePreviewAndSearchMark) {
    // Nothing unread gives an empty text instead of "0"; 99 is the last count shown exactly, and
    // 100 is the first one capped.
    EXPECT_EQ(messages::unreadBadgeText(0), "");
    EXPECT_EQ(messages::unreadBadgeText(99), "99");
    EXPECT_EQ(messages::unreadBadgeText(100), "99+");

    struct Row {
        const char* name;
        std::string last;
        std::string contactName;
        std::string shown;
        bool reaction;
    };
    // Curly quotes in the stored message come out as straight ones. "Loved" holds neither an emoji
    // nor a name, so the heart stands for the word and the contact's name fills in as reactor.
    // With no quoted text the names are dropped and only the emoji and fixed words remain.
    const Row rows[] = {
        {"a plain text", "see you at 5", "", "see you at 5", false},
        {"a reaction names its reactor", "Ann reacted 👍 to “see you at 5”", "",
         "Ann reacted 👍 to \"see you at 5\"", true},
        {"without a reactor the contact", "Loved “see you at 5”", "Bo Lin",
         "Bo Lin reacted ❤️ to \"see you at 5\"", true},
        {"no quote: the emoji and the words", "Alice sent 👍 to Bob", "", "👍 Reacted to a message",
         true},
        {"nothing", "", "", "", false},
    };
    for (const auto& row : rows) {
        Thread t;
        t.id = "t";
        t.lastMessage = row.last;
        // An empty cell in the table leaves the contact name untouched, so those rows test a
        // thread that never had one set.
        if (!row.contactName.empty())
            t.contactName = row.contactName;
        const auto preview = messages::threadPreview(t);
        EXPECT_EQ(preview.text, row.shown) << row.name;
        EXPECT_EQ(preview.isReaction, row.reaction) << row.name;
    }

    // The match ignores case but keeps the text's own letters. Searching "ann" in "Anna and ANN"
    // splits it into "", "Ann" and "a and ANN", so the second hit stays unmarked in the rest.
    const auto marked = messages::markFirstMatch("Anna and ANN", "ann");
    EXPECT_EQ(marked.before, "");
    EXPECT_EQ(marked.match, "Ann") << "the first hit, in its own letters";
    EXPECT_EQ(marked.after, "a and ANN");
    // Without a hit the whole text lands in the first part, so joining the three parts still gives
    // the full text.
    EXPECT_EQ(messages::markFirstMatch("Bo", "x").before, "Bo");
    EXPECT_EQ(messages::markFirstMatch("Bo", "x").match, "");
}

// Answers that the first sync has already happened and ignores being set, so the tests begin as on
// a later start and keep no flag between them.
class FakeSyncedOnce final : public MessagesSyncedOnceFlag {
public:
    bool isSet() override { return true; }
    void set() override {}
};

// Holds one page with its bloc, fake world and engine. The constructor only wires them; a test
// fills the remote's threads first and then calls load(), so the page finds its data from the
// start. The hooks capture this, so the object has to stay where it was built.
class ThreadsPage {
public:
    ThreadsPage() {
        MessagesHooks hooks;
        // Writes the thread's id, then a space and the query if there is one: "a lin" is thread a
        // opened with the search "lin", and a plain "a" would be an opening without a search.
        hooks.open = [this](const Thread& t, std::optional<std::string> query) {
            opened.push_back(t.id + (query ? " " + *query : ""));
        };
        hooks.newMessage = [this] { opened.push_back("new"); };
        hooks.track = [this](const std::string& event) { tracked.push_back(event); };
        // The scope is attached to the engine before load() creates the page, so it is in place
        // when the QML starts.
        MessagesScope::attach(harness.engine(), std::make_unique<MessagesScope>(world.clock, *bloc,
                                                                                std::move(hooks)));
    }
    // The bloc is closed and freed while the world it uses is still alive; the timers left on the
    // fake clock are run out last.
    ~ThreadsPage() {
        bloc->close();
        bloc.reset();
        world.clock.runOutTimers();
    }
    bool load() {
        return harness.load(QUrl("qrc:/qt/qml/Vennari/Messages/ThreadsPage.qml"), {390, 720});
    }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool shows(const char* name) {
        // The item is looked up again on each try, because it may not exist yet when the wait
        // begins.
        return test::waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    bool hidden(const char* name) { return harness.hidden(QString::fromLatin1(name)); }
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("messages_") + name)));
    }
    // Finds the page's face by its properties: a property that an object lacks reads as an invalid
    // QVariant, so only a child with both status and model passes. Just the root's direct children
    // are searched, and null comes back when none fits, which the tests assert on.
    QObject* face() {
        auto* page = harness.root();
        for (QObject* child : page->children())
            if (child->property("status").isValid() && child->property("model").isValid())
                return child;
        return nullptr;
    }
    // Moves the fake clock past the face's 400 ms waits, letting the loop run.
    void passWaits() {
        world.clock.advance(450ms);
        test::drainLoop();
    }

    test::MessageWorld world;
    SubscriptionManager subs;
    // Built from the world and the subscriptions, so it must stay declared after both: members are
    // constructed in the order of declaration.
    std::unique_ptr<SmsThreadsBloc> bloc = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps{
        .repository = world.repository(),
        .local = world.local,
        .subscriptions = &subs,
        .clock = &world.clock,
        .syncedOnce = std::make_shared<FakeSyncedOnce>(),
        .reportUnread = [](int64_t) {},
    });
    test::QuickHarness harness;
    std::vector<std::string> opened, tracked;
};

// The tab tells the shell where its title and search box end: a card over the window (the
// desk-phone call's) starts below them instead of covering the search field.
TEST(ThreadsPageView, SaysWhereItsTitleAndSearchBoxEnd) {
    ThreadsPage page;
    ASSERT_TRUE(page.load());
    auto* root = page.harness.root();
    auto* search = page.item("threadsSearch");
    ASSERT_NE(search, nullptr);
    // The search box's lower edge is mapped into the page's coordinates before comparing, since
    // its own y counts from its parent. Ending further down is allowed, ending higher is not.
    EXPECT_GE(root->property("controlsBottom").toDouble(),
              search->mapToItem(root, QPointF(0, search->height())).y());
}

TEST(ThreadsPageView, ListsSearchesOpensAndAsksBeforeADelete) {
    ThreadsPage page;
    page.world.remote->threads = {test::thread("a", test::kNow - 10, 2),
                                  test::thread("b", test::kNow - 5, 0)};
    ASSERT_TRUE(page.load());
    page.screenshot("loading");
    ASSERT_TRUE(page.shows("threadsList"));
    QObject* face = page.face();
    ASSERT_TRUE(face);
    auto* model = qvariant_cast<QAbstractItemModel*>(face->property("model"));
    ASSERT_TRUE(model);
    // The tester stays on the model to the end of the test, so the row changes from the search,
    // its clearing and the delete are checked as the model signals them.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 2; }));
    page.screenshot("list");

    // A search with no hit: "No results found" without "New message".
    QMetaObject::invokeMethod(face, "search", Q_ARG(QString, QStringLiteral("zzz")));
    // The search waits on the fake clock, which moves only when told, so without this step the
    // empty view would not come.
    page.passWaits();
    ASSERT_TRUE(page.shows("threadsEmpty"));
    EXPECT_EQ(face->property("emptyTitle").toString(), "No results found");
    EXPECT_FALSE(page.item("threadsNewMessage")->isVisible());
    page.screenshot("no_results");
    // Emptying the box brings the whole list back at once, without waiting.
    QMetaObject::invokeMethod(face, "search", Q_ARG(QString, QString()));
    // The clock is not moved before this check. If clearing the box went through the same wait as
    // typing, the list would not come back here.
    ASSERT_TRUE(page.shows("threadsList"));

    // A row opens its conversation with the trimmed search; right-click asks, Cancel keeps it.
    QMetaObject::invokeMethod(face, "open", Q_ARG(QString, QStringLiteral("a")),
                              Q_ARG(QString, QStringLiteral("  lin ")));
    ASSERT_TRUE(test::waitUntil([&] { return !page.opened.empty(); }));
    EXPECT_EQ(page.opened.back(), "a lin");
    QMetaObject::invokeMethod(face, "askDelete", Q_ARG(QString, QStringLiteral("a")));
    ASSERT_TRUE(page.shows("threadsDeleteDialog"));
    // Only the fixed start and end are compared; the part between them depends on the thread.
    EXPECT_TRUE(face->property("deleteQuestion")
                    .toString()
                    .startsWith("Are you sure you want to delete conversation with "));
    EXPECT_TRUE(
        face->property("deleteQuestion").toString().endsWith("? This action cannot be undone."));
    page.screenshot("delete_question");
    ASSERT_TRUE(page.harness.click(QStringLiteral("threadsDeleteCancel")));
    EXPECT_TRUE(page.hidden("threadsDeleteDialog"));
    // Cancel must not reach the service at all, so the remote's record of deletes is checked and
    // not just the dialog.
    EXPECT_TRUE(page.world.remote->deletedThreads.empty());
    QMetaObject::invokeMethod(face, "askDelete", Q_ARG(QString, QStringLiteral("a")));
    ASSERT_TRUE(page.harness.click(QStringLiteral("threadsDeleteConfirm")));
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 1; }));

    // The compose button tracks, reloads and opens a new message.
    ASSERT_TRUE(page.harness.click(QStringLiteral("threadsCompose")));
    EXPECT_EQ(page.opened.back(), "new");
    // The whole list is compared, so this also proves that the search, the opening and the delete
    // before it tracked nothing.
    EXPECT_EQ(page.tracked, std::vector<std::string>{"Click OnComposeMessage"});
}

// Reaching the end of the list must not drop a search that is still waiting. No fake time passes
// between the two calls, so the scroll is sure to fall inside the wait.
TEST(ThreadsPageView, ScrollingWhileASearchWaitsKeepsTheSearch) {
    ThreadsPage page;
    page.world.remote->threads = {test::thread("a", test::kNow - 10, 2),
                                  test::thread("b", test::kNow - 5, 0)};
    ASSERT_TRUE(page.load());
    QObject* face = page.face();
    ASSERT_TRUE(face);
    auto* model = qvariant_cast<QAbstractItemModel*>(face->property("model"));
    ASSERT_TRUE(test::waitUntil([&] { return model && model->rowCount() == 2; }));
    // A typed search, then the list reaches its end before the search's wait is over.
    QMetaObject::invokeMethod(face, "search", Q_ARG(QString, QStringLiteral("zzz")));
    QMetaObject::invokeMethod(face, "scrolled", Q_ARG(double, 1000.0), Q_ARG(double, 1000.0),
                              Q_ARG(bool, true));
    page.passWaits();
    ASSERT_TRUE(page.shows("threadsEmpty")) << "the search ran";
    EXPECT_EQ(face->property("emptyTitle").toString(), "No results found");
}

// An error shows as a notice over the list, once, and goes by itself instead of staying over
// the list for good.
TEST(ThreadsPageView, AnErrorShowsForAWhileThenGoes) {
    ThreadsPage page;
    page.world.remote->threads = {test::thread("a", test::kNow - 10, 2)};
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("threadsList"));
    QObject* face = page.face();
    ASSERT_TRUE(face);
    // Set after the list has loaded and naming just the delete, so loading works and only the
    // confirmed delete fails.
    page.world.remote->failing = {"deleteThread"};
    QMetaObject::invokeMethod(face, "askDelete", Q_ARG(QString, QStringLiteral("a")));
    ASSERT_TRUE(page.harness.click(QStringLiteral("threadsDeleteConfirm")));
    ASSERT_TRUE(page.shows("threadsError"));
    EXPECT_EQ(page.item("threadsError")->property("text").toString(),
              "Your conversation could not be deleted, try again later.");
    page.screenshot("error_notice");
    // Moved only after the notice was seen and drawn; its time runs on the fake clock, so the test
    // does not really wait four seconds.
    page.world.clock.advance(4100ms);
    test::drainLoop();
    EXPECT_TRUE(page.hidden("threadsError"));
}

TEST(ThreadsPageView, AnEmptyStoreShowsNewMessage) {
    ThreadsPage page;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("threadsEmpty"));
    QObject* face = page.face();
    ASSERT_TRUE(face);
    // An empty store has its own title and offers a new message, unlike a search without hits,
    // where the title is "No results found" and the button stays hidden.
    EXPECT_EQ(face->property("emptyTitle").toString(), "No messages Found");
    EXPECT_TRUE(page.item("threadsNewMessage")->isVisible());
    page.screenshot("empty");
}

}  // namespace
}  // namespace vennari
