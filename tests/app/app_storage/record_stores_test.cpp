// The store's operations on calls, queue calls, the company, assistant markers and summary
// ratings, and the SMS feature's queries on the threads and messages files: upserts, live
// result sets and their change deliveries, the searches and the record conversions.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/generated/records/call_summary_feedback.h"
#include "app/app_storage/generated/records/kestra_ai_insights.h"
#include "tests/app/app_storage/sample_records.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using storage::Query;
using storage::StorageError;
using test::at;

// Exercises the store on real files in a temporary folder, with the single store instance reset
// around the tests. Tests write through the store's own methods or through transactions on one
// database, then read back by key, by query or through a listener. Listener deliveries come from
// the Qt event loop, so tests wait for them or flush pending events to show that none came. SetUp
// may be called again inside a test to reopen the same folder, which is how damaged and older
// files are tried out.
class RecordStoresTest : public ::testing::Test {
protected:
    // Lives as long as the fixture object, so files written before a second SetUp are still there
    // after it.
    QTemporaryDir home;
    // Lines the store sends to its print output; it keeps growing across a second SetUp.
    std::vector<std::string> printed;

    // The folder variable, the output and the keyring are all set before createDatabases opens the
    // files. The keyring is a new one at each call, so a second call carries no keys over from the
    // first.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        StorageOutput out;
        // Only print is collected for checking; log and mute lines are dropped. The lambda holds
        // this, so the store must not use it after the fixture is gone.
        out.print = [this](const std::string& line) { printed.push_back(line); };
        out.log = out.mute = [](const std::string&) {};
        store().setOutput(out);
        store().setSecureStorage(std::make_shared<test::FakeSecureStorage>());
        test::runTask(store().createDatabases(), 10s);
    }
    // Resets the store first, while the folder and the fixture its output writes to still exist.
    void TearDown() override {
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
    // Asks for the instance at each call, so code after a reset does not go on with an old
    // reference.
    static AppStorage& store() { return AppStorage::instance(); }
    // Path of a database file in the store's data folder: "venn_messages" gives
    // Vennari/VennariDS93/venn_messages.db below home. It has to match where the store puts its
    // files, since tests replace and edit them by this path.
    std::string file(const std::string& name) const {
        return home.filePath("Vennari/VennariDS93/").toStdString() + name + ".db";
    }
    // Handles the events already pending and returns; unlike waitUntil it does not wait for later
    // ones, which suits checks that nothing arrives.
    static void flush() { QCoreApplication::processEvents(); }
};

std::vector<std::string> callIds(const std::vector<RCall>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        out.push_back(c.callId);
    return out;
}

TEST_F(RecordStoresTest, CallResultsDeliverAfterCommitOncePerTransaction) {
    // One entry per delivery, so its size counts the deliveries. Declared before the subscription,
    // and therefore destroyed after it, because the listener writes into it.
    std::vector<std::vector<std::string>> seen;
    auto subscription =
        store().getCalls().listen([&](const std::vector<RCall>& c) { seen.push_back(callIds(c)); });
    // Listening alone brings a first delivery of the current result, here an empty list.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen[0].empty());

    auto& db = *store().callsDatabase();
    db.write([&] {
        db.add(toRCall(test::fullCall("a", 100)));
        flush();  // nothing is delivered while the transaction is open
        EXPECT_EQ(seen.size(), 1u);
        db.add(toRCall(test::fullCall("b", 300)));
        db.add(toRCall(test::fullCall("c", 200)));
    });
    EXPECT_EQ(seen.size(), 1u);  // not on the committing turn either
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    // Added as a, b, c with times 100, 300, 200; newest first makes that b, c, a.
    EXPECT_EQ(seen[1], (std::vector<std::string>{"b", "c", "a"}));

    // A failed transaction and an empty save deliver nothing; a list save delivers once.
    EXPECT_THROW(db.write([&] {
        db.add(toRCall(test::fullCall("d", 400)));
        throw StorageError("stop");
    }),
                 StorageError);
    store().saveCalls({});
    // The call a is saved again with 500 in place of 100, so it moves from last to first, while e
    // at 50 goes to the end. The missing d shows that the failed transaction left nothing behind.
    store().saveCalls({toRCall(test::fullCall("e", 50)), toRCall(test::fullCall("a", 500))});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 3; }));
    // Gives a surplus delivery the chance to arrive; without this turn the count of 3 would be
    // checked too early.
    flush();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (std::vector<std::string>{"a", "b", "c", "e"}));
}

TEST_F(RecordStoresTest, CallAndQueueCallConversionRules) {
    // A call with an id but no name of its contact: no mapping, the plain fields kept.
    RCall partial = toRCall(test::fullCall("c", 1));
    partial.contactName.reset();
    const Call call = partial.toEntity();
    EXPECT_EQ(call.contactMapping, std::nullopt);
    EXPECT_EQ(call.contactId, "contact-9");

    Call noDuration = test::fullCall("c", 1);
    // An entity without a duration is stored as 0.0, so the record cannot tell an unknown length
    // from a zero one.
    noDuration.duration.reset();
    noDuration.contactMapping = ContactMapping{"x", std::nullopt};
    const RCall stored = toRCall(noDuration);
    EXPECT_EQ(stored.duration, 0.0);
    EXPECT_EQ(stored.contactId, "x");
    EXPECT_EQ(stored.contactName, "Dana Scully");  // the mapping has none: the entity's own

    RQueueCall queue = toRQueueCall(test::fullQueueCall("i", 1));
    // The entity's length is a whole number and the fraction is cut off, not rounded: 59.99 reads
    // as 59.
    queue.length = 59.99;
    queue.isRecorded.reset();
    queue.contactName.reset();
    queue.callRecordingUrl = "https://rec";
    const QueueCall read = queue.toEntity();
    EXPECT_EQ(read.length, 59);
    EXPECT_EQ(read.isRecorded, false);
    // Unlike a call, which drops the mapping when the name is missing, a queue call here yields a
    // mapping whose two parts are both empty.
    EXPECT_EQ(read.contactMapping, (ContactMapping{std::nullopt, std::nullopt}));
    // The recording URL set on the record is not carried over to the entity.
    EXPECT_EQ(read.callRecordingUrl, std::nullopt);

    // Two queue calls of one interaction under two keys are two records; the same key twice in
    // one list is one record holding the later values.
    RQueueCall first = toRQueueCall(test::fullQueueCall("k1", 10));
    RQueueCall second = toRQueueCall(test::fullQueueCall("k2", 20));
    // Sharing the interaction id must not merge the two: the record's key decides, and it still
    // differs.
    second.interactionId = first.interactionId;
    RQueueCall later = first;
    later.status = "COMPLETED";
    store().saveQueueCalls({first, second, later});
    store().saveQueueCalls({});
    const auto all = store().getQueueCalls().toVector();
    ASSERT_EQ(all.size(), 2u);
    // Newest first puts k2 with 20 at index 0 and k1 with 10 at index 1, where the later status
    // has won over the first one.
    EXPECT_EQ(all[1].status, "COMPLETED");

    // A local-time instant reads back as the same instant.
    store().saveCalls({toRCall(test::fullCall("z", 1'700'000'000'000'000))});
    EXPECT_EQ(store().getCalls().first()->createdAt, at(1'700'000'000'000'000));
}

TEST_F(RecordStoresTest, CompanyIsReplacedByIdAndItsTreeDoesNotPileUp) {
    EXPECT_EQ(store().getCompany(), std::nullopt);
    store().saveCompany(toRCompany(test::fullCompany()));
    Company changed = test::fullCompany();
    changed.settings->ifBusyForward->waitingTime = 99;
    changed.settings->soundNotifications.reset();
    // Repeated saves would leave more settings rows at each round if the old tree were not removed
    // with its company.
    for (int i = 0; i < 5; ++i)
        store().saveCompany(toRCompany(changed));
    auto& db = *store().companyDatabase();
    EXPECT_EQ(db.count<RCompany>(), 1);
    EXPECT_EQ(db.count<RSettings>(), 1);
    // The first save had sound notifications and the later ones have none, so the old child row
    // must be gone and not just unlinked.
    EXPECT_EQ(db.count<RSoundNotifications>(), 0);
    EXPECT_EQ(store().getCompany()->toEntity().settings->ifBusyForward->waitingTime, 99);

    // A null id is a key like any other.
    RCompany noId{.name = "Other", .timezone = "UTC"};
    store().saveCompany(noId);
    noId.name = "Other again";
    store().saveCompany(noId);
    // One company with an id and one without. In SQL a plain unique column lets several nulls
    // stand side by side, so the second save without an id is the case to watch.
    EXPECT_EQ(db.count<RCompany>(), 2);
    // A default-built QueryValue is the null key.
    EXPECT_EQ(db.find<RCompany>(storage::QueryValue())->name, "Other again");

    // An unset id is left out of the JSON, whereas unset settings are written as null.
    EXPECT_EQ(noId.toJson().dump(), R"({"name":"Other again","timezone":"UTC","settings":null})");
    const Settings empty = RSettings{}.toEntity();
    EXPECT_EQ(empty.syncThresholdDuration, 0);
    EXPECT_EQ(RSettings{}.toJson().dump(), "{}");
    // A default-built setting holds false and is written; one built from nullopt holds nothing and
    // gives an empty object.
    EXPECT_EQ(RCompanySetting{}.toJson().dump(), R"({"enabled":false})");
    EXPECT_EQ(RCompanySetting{std::nullopt}.toJson().dump(), "{}");
    EXPECT_EQ(RCompanySetting{std::nullopt}.toEntity().enabled, std::nullopt);
    EXPECT_EQ(RSoundNotifications{}.toJson().dump(),
              R"({"missedCalls":false,"voicemails":false,"messages":false})");
    EXPECT_EQ(RCompanySettingForward{.enabled = true}.toJson().dump(), R"({"enabled":true})");
}

TEST_F(RecordStoresTest, SummaryRatingsAreKeptOnceAndInsightsReplaced) {
    // Saved at instant 1, which is checked after the loop to show that the refused second rating
    // changed nothing.
    const RCallSummaryFeedback first{"cdr", "negative", {}, {}, {}, {}, at(1)};
    struct Case {
        const char* what;
        RCallSummaryFeedback given;
        // Expected return value: whether the store took the rating.
        bool added;
        // Feedback text expected in the store after the attempt; empty when no record is found.
        std::string stored;
    };
    // A stored text that is no rating (read as none by the details screen) must not block the
    // first real rating; a real one is never replaced.
    const Case cases[] = {
        {"empty id", {"", "positive", {}, {}, {}, {}, at(1)}, false, ""},
        {"first rating", first, true, "negative"},
        {"second rating", {"cdr", "positive", {}, {}, {}, {}, at(2)}, false, "negative"},
    };
    // The rows run in order against one store: the second rating is refused only because the row
    // before it was accepted.
    for (const auto& c : cases) {
        EXPECT_EQ(store().addCallSummaryFeedback(c.given), c.added) << c.what;
        const auto stored = store().getCallSummaryFeedbackByCdrCallId(c.given.cdrCallId);
        EXPECT_EQ(stored ? stored->feedback : "", c.stored) << c.what;
    }
    EXPECT_EQ(store().getCallSummaryFeedbackByCdrCallId("cdr")->savedAt, at(1));

    auto& db = *store().callSummaryFeedbackDatabase();
    for (const char* unreadable : {"thumbs-up", "", " "}) {
        // Adds the record directly, past the check in addCallSummaryFeedback. The key "old" is
        // reused, so each round first overwrites the real rating left by the round before.
        db.write([&] { db.add(RCallSummaryFeedback{"old", unreadable, {}, {}, {}, {}, at(1)}); });
        EXPECT_TRUE(store().addCallSummaryFeedback({"old", "positive", {}, {}, {}, {}, at(5)}))
            << unreadable;
        EXPECT_EQ(store().getCallSummaryFeedbackByCdrCallId("old")->feedback, "positive");
    }
    // The surrounding blank and newline do not make a rating unreadable: " positive\n" counts as a
    // real one, so the negative that follows is refused.
    db.write([&] { db.add(RCallSummaryFeedback{"trim", " positive\n", {}, {}, {}, {}, at(1)}); });
    EXPECT_FALSE(store().addCallSummaryFeedback({"trim", "negative", {}, {}, {}, {}, at(5)}));

    store().upsertKestraAiInsight({"cdr", "s1", "c1", "+1", at(1)});
    // The second marker replaces the first as a whole. Its empty fields clear "s1" and "+1"
    // instead of letting the old values through.
    store().upsertKestraAiInsight({"cdr", {}, "c2", {}, at(2)});
    EXPECT_EQ(store().getKestraAiInsightByCdrCallId("cdr"),
              (RKestraAiInsight{"cdr", {}, "c2", {}, at(2)}));
    EXPECT_EQ(store().getKestraAiInsightByCdrCallId(""), std::nullopt);
    EXPECT_TRUE(printed.empty());
}

// Files that cannot be opened run on stand-ins in memory with the files' own record types: what
// is saved meanwhile is found again until the application closes, and nothing prints an error.
TEST_F(RecordStoresTest, AFileThatCannotBeOpenedKeepsWhatIsSavedInMemory) {
    // Resets the store before its files are swapped on disk.
    AppStorage::resetInstanceForTests();
    std::filesystem::remove(file("venn_call_summary_feedback"));
    // A folder under the file's name cannot be opened as a database. The file has to be removed
    // first, because a folder cannot be made where a regular file stands.
    std::filesystem::create_directories(file("venn_call_summary_feedback"));
    std::filesystem::remove(file("venn_kestra_ai_insights"));
    std::filesystem::create_directories(file("venn_kestra_ai_insights"));
    // Starts the store again on the same folder, now with the two paths blocked.
    SetUp();
    EXPECT_TRUE(store().callSummaryFeedbackDatabase()->inMemory());
    EXPECT_TRUE(store().kestraAiInsightsDatabase()->inMemory());
    EXPECT_TRUE(store().addCallSummaryFeedback({"cdr", "positive", {}, {}, {}, {}, at(1)}));
    EXPECT_NE(store().getCallSummaryFeedbackByCdrCallId("cdr"), std::nullopt);
    EXPECT_EQ(store().getKestraAiInsightByCdrCallId("cdr"), std::nullopt);
    store().upsertKestraAiInsight({"cdr", {}, {}, {}, at(1)});
    EXPECT_NE(store().getKestraAiInsightByCdrCallId("cdr"), std::nullopt);
    // Other lines may be printed; rfind with position 0 tests only whether a line begins with
    // "Error ".
    for (const auto& line : printed)
        EXPECT_EQ(line.rfind("Error ", 0), std::string::npos) << line;
}

std::vector<std::string> messageIds(const storage::Results<RMessage>& results) {
    std::vector<std::string> out;
    for (const auto& m : results.toVector())
        out.push_back(m.messageId);
    return out;
}

// Covers the search in three steps: which texts match, whether matches follow later writes, and
// whether the query plan really uses the index.
TEST_F(RecordStoresTest, MessageSearchFindsSubstringsInAnyCaseThroughItsIndex) {
    auto& db = *store().messagesDatabase();
    db.write([&] {
        // The times 100, 300, 200 and 400 do not follow the order of adding, so newest first shows
        // in results with two hits.
        db.add(toRMessage(test::fullMessage("m1", "Meet me at the harbour", 100)));
        db.add(toRMessage(test::fullMessage("m2", "HARBOUR closed today", 300)));
        db.add(toRMessage(test::fullMessage("m3", "It's 50% off_now", 200)));
        db.add(toRMessage(test::fullMessage("m4", "Say \"hi\" to Ann", 400)));
    });
    using Ids = std::vector<std::string>;
    struct Case {
        const char* text;
        Ids found;
    };
    // The text must occur as one piece: "harbour closed x" shares two words with m2 but matches
    // nothing. The letter "e" is found in m1 and m2 only, and m2 comes first with 300 against 100.
    const Case cases[] = {
        {"harbour", {"m2", "m1"}},  // any case, newest first
        {"ARBOU", {"m2", "m1"}},    // inside a word
        {"it's", {"m3"}},           // an apostrophe is matched as it is
        {"0% o", {"m3"}},           // so are the wildcards of LIKE
        {"%", {"m3"}},              // short texts are searched without the index
        {"_", {"m3"}},
        {"\"hi\"", {"m4"}},  // quotes are no query syntax
        {"e", {"m2", "m1"}},
        {"harbour closed x", {}},
        {"' OR 1=1 --", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageIds(db.query<RMessage>(messageSearchQuery(c.text))), c.found) << c.text;

    // The index follows updates and deletes.
    db.write([&] {
        // Keeps the id m1, so adding it replaces the old text. Together with the removal of m2, no
        // message with "harbour" is left, and a stale index entry would show up below.
        auto m = toRMessage(test::fullMessage("m1", "Moved to the station", 100));
        db.add(m);
        db.removeByKey<RMessage>(std::string("m2"));
    });
    EXPECT_EQ(messageIds(db.query<RMessage>(messageSearchQuery("harbour"))), Ids{});
    EXPECT_EQ(messageIds(db.query<RMessage>(messageSearchQuery("station"))), Ids{"m1"});

    // The search reads candidates from the index, never every message.
    const auto rendered = messageSearchQuery("harbour").render(RMessage::schema().info());
    QProcess cli;
    // Needs the sqlite3 command line tool on the path; it reads the file while the store has it
    // open.
    cli.start("sqlite3", {QString::fromStdString(file("venn_messages")),
                          QString::fromStdString("EXPLAIN QUERY PLAN " +
                                                 RMessage::schema().info().sql.selectAll +
                                                 rendered.where + rendered.order)});
    ASSERT_TRUE(cli.waitForFinished(10000));
    const std::string plan = cli.readAllStandardOutput().toStdString();
    EXPECT_NE(plan.find("VIRTUAL TABLE INDEX"), std::string::npos) << plan;
    // The newline matters: a full scan of the table ends right after its name, while a scan
    // through an index has more text on that line.
    EXPECT_EQ(plan.find("SCAN RMessage\n"), std::string::npos) << plan;
}

TEST_F(RecordStoresTest, AnOlderMessagesFileGetsItsIndexWithTheMessagesItHolds) {
    auto& db = *store().messagesDatabase();
    // Written while the index exists, so the row itself is an ordinary one; the index is taken
    // away afterwards.
    db.write([&] { db.add(toRMessage(test::fullMessage("m1", "Old harbour text", 1))); });
    // Resets the store before another process changes the file's schema.
    AppStorage::resetInstanceForTests();
    // As a file written before the index existed: no index, an older schema fingerprint.
    QProcess cli;
    // Removes the three triggers that keep the index up to date and the index table, then alters
    // the fingerprint so that the next start sees a different schema. The message row stays.
    cli.start("sqlite3", {QString::fromStdString(file("venn_messages")),
                          "DROP TRIGGER \"RMessage.message.fts.insert\"; DROP TRIGGER "
                          "\"RMessage.message.fts.delete\"; DROP TRIGGER "
                          "\"RMessage.message.fts.update\"; DROP TABLE \"RMessage.message.fts\"; "
                          "UPDATE _schema SET fingerprint = 'older';"});
    ASSERT_TRUE(cli.waitForFinished(10000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    SetUp();
    // Finding m1 shows that the index was not only created again but also filled from the rows
    // already in the file.
    EXPECT_EQ(
        messageIds(store().messagesDatabase()->query<RMessage>(messageSearchQuery("HARBOUR"))),
        std::vector<std::string>{"m1"});
}

TEST_F(RecordStoresTest, ConversationsComeInOrderAndFollowWrites) {
    auto& db = *store().messagesDatabase();
    // Builds a message with date and time set apart, since the conversation order depends on both.
    auto message = [](const char* id, const char* thread, int64_t date, int64_t time) {
        auto m = toRMessage(test::fullMessage(id, "text", 0));
        m.threadId = thread;
        m.messageDate = at(date);
        m.messageTime = at(time);
        return m;
    };
    std::vector<std::vector<std::string>> seen;
    auto subscription =
        db.query<RMessage>(conversationQuery("t1")).listen([&](const std::vector<RMessage>& all) {
            std::vector<std::string> ids;
            for (const auto& m : all)
                ids.push_back(m.messageId);
            seen.push_back(ids);
        });
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen[0].empty());
    db.write([&] {
        db.addAll(std::vector<RMessage>{message("b", "t1", 10, 2), message("a", "t1", 10, 1),
                                        message("c", "t1", 5, 9), message("x", "ghost", 1, 1)});
    });
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    // The date comes before the time: c has date 5 and leads despite its time 9, then a and b
    // share date 10 and follow by times 1 and 2. The message x belongs to another thread and is
    // left out.
    EXPECT_EQ(seen[1], (std::vector<std::string>{"c", "a", "b"}));
    // Passing false turns the order round, so the first result is the latest message.
    EXPECT_EQ(db.query<RMessage>(conversationQuery("t1", false)).first()->messageId, "b");
    // No thread record is added for "ghost"; the query goes by the id held in the message and
    // finds it all the same.
    EXPECT_EQ(db.query<RMessage>(conversationQuery("ghost")).size(), 1);

    // An upsert replaces every property, the reactions included.
    auto plain = message("a", "t1", 10, 1);
    plain.reactionsJson.reset();
    db.write([&] { db.add(plain); });
    EXPECT_EQ(db.find<RMessage>(std::string("a"))->reactionsJson, std::nullopt);
    // Absent reactions JSON becomes an empty list in the entity.
    EXPECT_TRUE(db.find<RMessage>(std::string("a"))->toEntity().reactions.empty());
}

}  // namespace
}  // namespace vennari
