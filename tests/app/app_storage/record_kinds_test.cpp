// Every record kind of the store: saved by one process, read back by another, equal entities
// (or records, for the kinds without an entity). The writer is a copy of this binary whose
// helper case does nothing unless the environment names it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/generated/records/call_summary_feedback.h"
#include "app/app_storage/generated/records/kestra_ai_insights.h"
#include "app/app_storage/generated/records/user_phone_numbers.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/cache/product_cache.h"
#include "app/graphql/generated/schema_types.h"
#include "tests/app/app_storage/sample_records.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::at;

// Checks that records survive the trip through the files on disk, not merely the memory of one
// process. A table pairs a save step with a read-back step for a kind of record, and both
// processes build that same table from the same sample functions, so only the files and one
// printed key pass between them. The reading test starts this binary again with a private data
// folder, waits for it to end, plants the key in its own keyring and then opens the same folder.
// The store is a single instance per process, so it has to be reset, configured and started before
// use.
RVoicemail sampleVoicemail() {
    return RVoicemail{"vm-1",  "user-1", "cust-1", true,   false,  "+1555", "Caller",
                      "+1556", "Main",   1,        0,      "key",  "st-1",  true,
                      2048,    33,       "Hi",     at(10), at(20), "c-1",   "Name"};
}
RCampaign sampleCampaign() {
    RCampaign c{.campaignId = "camp-1", .campaignName = "Spring"};
    c.groupId = "g";
    c.active = true;
    // The fraction is deliberate to the check: a column that kept whole numbers would return 15 or
    // 16 and fail the equality.
    c.wrapUpTime = 15.5;
    c.maxBusyRetries = 3;
    c.ddi = "+1555";
    c.startDate = "2024-01-01";
    c.priority = 2;
    c.createdAt = at(1'700'000'000'000'000);
    // Differs from createdAt only in the last three digits, so a store that rounded instants to
    // thousands would turn 999 into something else and be caught.
    c.deletedAt = at(1'700'000'000'000'999);
    return c;
}

// One kind: how the writer saves it and what the reader must find.
struct Kind {
    // Label for the trace in the reading test, so a failure names its kind.
    const char* name;
    // Runs in the writer process. It returns nothing because the fatal ASSERT macros can only be
    // used in functions returning void.
    std::function<void(AppStorage&)> save;
    // Runs in the reading process against a store that has saved nothing itself, so whatever it
    // finds came from the files.
    std::function<void(AppStorage&)> expectReadBack;
};

// A new kind needs both halves here: the writer test walks the save steps and the reading test
// walks the checks. The expected values are built afresh from the samples, never handed over by
// the writer.
std::vector<Kind> kinds() {
    return {
        {"user", [](AppStorage& s) { s.saveUser(users::toRUser(test::fullUser())); },
         [](AppStorage& s) {
             const auto stored = s.getUser();
             ASSERT_TRUE(stored);
             EXPECT_EQ(stored->toEntity(), test::fullUser());
         }},
        {"user phone numbers",
         [](AppStorage& s) {
             user_phone_numbers::RUserPhoneNumbers list{.userId = "user-1"};
             list.phoneNumbers = {{.id = "p1",
                                   .number = "+1555",
                                   .routingType = "QUEUE",
                                   .createdAt = at(5),
                                   .active = false,
                                   .name = "Queue",
                                   .ownershipType = "SHARED"}};
             s.saveUserPhoneNumbers(list);
         },
         [](AppStorage& s) {
             auto found = s.userPhoneNumbersDatabase()->find<user_phone_numbers::RUserPhoneNumbers>(
                 std::string("user-1"));
             ASSERT_TRUE(found);
             ASSERT_EQ(found->phoneNumbers.size(), 1u);
             const auto& n = found->phoneNumbers[0];
             // The record holds the routing type as the text "QUEUE"; converting it shows that the
             // stored text still maps to the enum value.
             EXPECT_EQ(n.toSchemaPhoneNumber().routingType, graphql::PhoneNumberRoutingType::QUEUE);
             EXPECT_EQ(n.name, "Queue");
             EXPECT_FALSE(n.active);
             EXPECT_EQ(n.createdAt, at(5));
         }},
        {"company", [](AppStorage& s) { s.saveCompany(toRCompany(test::fullCompany())); },
         [](AppStorage& s) {
             const auto stored = s.getCompany();
             ASSERT_TRUE(stored);
             // Compared twice as JSON: first the stored record with its settings tree, then the
             // entity made from it, which tells a storage fault from a conversion fault.
             EXPECT_EQ(stored->toJson(), toRCompany(test::fullCompany()).toJson());
             EXPECT_EQ(stored->toEntity().toJson(), test::fullCompany().toJson());
         }},
        {"calls",
         [](AppStorage& s) {
             // Saved oldest first, 100 before 200, so the reader's newest-first order cannot come
             // from the order of insertion.
             s.saveCalls({toRCall(test::fullCall("c1", 100)), toRCall(test::fullCall("c2", 200))});
         },
         [](AppStorage& s) {
             const auto calls = s.getCalls().toVector();
             ASSERT_EQ(calls.size(), 2u);
             EXPECT_EQ(calls[0].toEntity(), test::fullCall("c2", 200));  // newest first
             EXPECT_EQ(calls[1].toEntity(), test::fullCall("c1", 100));
         }},
        {"queue calls",
         [](AppStorage& s) { s.saveQueueCalls({toRQueueCall(test::fullQueueCall("i1", 300))}); },
         [](AppStorage& s) {
             const auto calls = s.getQueueCalls().toVector();
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].toEntity(), test::fullQueueCall("i1", 300));
         }},
        {"threads",
         [](AppStorage& s) {
             auto& db = *s.threadsDatabase();
             // Records added directly need an explicit transaction; the entity is turned into its
             // record on the way in and back on the way out.
             db.write([&] { db.add(toRThread(test::fullThread())); });
         },
         [](AppStorage& s) {
             const auto found = s.threadsDatabase()->find<RThread>(std::string("th-1"));
             ASSERT_TRUE(found);
             EXPECT_EQ(found->toEntity(), test::fullThread());
         }},
        {"messages",
         [](AppStorage& s) {
             auto& db = *s.messagesDatabase();
             db.write([&] { db.add(toRMessage(test::fullMessage("m1", "Hello", 1000))); });
         },
         [](AppStorage& s) {
             const auto found = s.messagesDatabase()->find<RMessage>(std::string("m1"));
             ASSERT_TRUE(found);
             EXPECT_EQ(found->toEntity(), test::fullMessage("m1", "Hello", 1000));
         }},
        {"assistant insights",
         [](AppStorage& s) {
             s.upsertKestraAiInsight({"cdr-1", "session", "contact", "+1555", at(42)});
         },
         [](AppStorage& s) {
             // The result is an optional, so a missing record compares unequal and fails without
             // being dereferenced. The extra parentheses keep the preprocessor from splitting the
             // braced list at its commas.
             EXPECT_EQ(s.getKestraAiInsightByCdrCallId("cdr-1"),
                       (RKestraAiInsight{"cdr-1", "session", "contact", "+1555", at(42)}));
         }},
        {"summary ratings",
         [](AppStorage& s) {
             // The store reports whether it took the rating. In the writer's new folder this is
             // the first one for the call, so a refusal fails the writer and, through its exit
             // code, the reading test.
             ASSERT_TRUE(
                 s.addCallSummaryFeedback({"cdr-1", "positive", "call", "u", "c", "i", at(43)}));
         },
         [](AppStorage& s) {
             EXPECT_EQ(s.getCallSummaryFeedbackByCdrCallId("cdr-1"),
                       (RCallSummaryFeedback{"cdr-1", "positive", "call", "u", "c", "i", at(43)}));
         }},
        {"voicemails",
         [](AppStorage& s) {
             auto& db = *s.voicemailsDatabase();
             // Two record types live in the voicemails file; both are added in one transaction and
             // read back separately below.
             db.write([&] {
                 db.add(sampleVoicemail());
                 db.add(RContactMapping{"c-1", "Name"});
             });
         },
         [](AppStorage& s) {
             EXPECT_EQ(s.voicemailsDatabase()->find<RVoicemail>(std::string("vm-1")),
                       sampleVoicemail());
             EXPECT_EQ(s.voicemailsDatabase()->all<RContactMapping>().toVector(),
                       (std::vector<RContactMapping>{{"c-1", "Name"}}));
         }},
        {"notes",
         [](AppStorage& s) {
             auto& db = *s.notesDatabase();
             db.write([&] {
                 db.add(RNote{"s-1", "call", "cat", "p", "text", "+1", "subj", "Call", "2024-01-01",
                              "me", "c"});
             });
         },
         [](AppStorage& s) {
             EXPECT_EQ(s.notesDatabase()->find<RNote>(std::string("s-1")),
                       (RNote{"s-1", "call", "cat", "p", "text", "+1", "subj", "Call", "2024-01-01",
                              "me", "c"}));
         }},
        {"campaigns",
         [](AppStorage& s) {
             auto& db = *s.campaignsDatabase();
             db.write([&] { db.add(sampleCampaign()); });
         },
         [](AppStorage& s) {
             EXPECT_EQ(s.campaignsDatabase()->find<RCampaign>(std::string("camp-1")),
                       sampleCampaign());
         }},
        {"call plans",
         [](AppStorage& s) {
             auto& db = *s.callPlansDatabase();
             db.write([&] { db.add(RCallPlan{"c-1", "sales", "t", "l", "o", "tpl", at(7)}); });
         },
         [](AppStorage& s) {
             EXPECT_EQ(s.callPlansDatabase()->find<RCallPlan>(std::string("c-1")),
                       (RCallPlan{"c-1", "sales", "t", "l", "o", "tpl", at(7)}));
         }},
    };
}

// Starts the store alike in both processes. XDG_DATA_HOME must already name the right folder, and
// the keyring must be set before createDatabases, since the user file's key comes from it. The
// pointer is shared so that the caller can still look at the keyring afterwards.
void startStore(const std::shared_ptr<test::FakeSecureStorage>& keyring) {
    AppStorage::resetInstanceForTests();
    AppStorage::instance().setSecureStorage(keyring);
    AppStorage::instance().setOutput(StorageOutput{
        [](const std::string&) {}, [](const std::string&) {}, [](const std::string&) {}});
    test::runTask(AppStorage::instance().createDatabases(), 20s);
}

TEST(RecordKindsWriter, SavesEveryKind) {
    // In an ordinary run this case has no private folder prepared for it, so it must leave before
    // the store is started.
    if (qEnvironmentVariableIsEmpty("VENNARI_RECORD_KINDS_WRITER"))
        GTEST_SKIP() << "runs only as the writer process";
    // Starts empty, so the entry read at the end was put there by the store; at() throws if there
    // is none, which fails the writer.
    auto keyring = std::make_shared<test::FakeSecureStorage>();
    startStore(keyring);
    for (const auto& kind : kinds())
        kind.save(AppStorage::instance());
    // The user file's key reaches the reader as a keyring would keep it: outside the files.
    std::printf("key=%s\n", keyring->entries.at(AppStorage::kUserKeyEntry).c_str());
}

// Runs the writer to its end before opening anything here, so the two processes never hold the
// files at the same time.
TEST(RecordKinds, SavedByOneProcessReadBackEqualByAnother) {
    QTemporaryDir home;
    QProcess writer;
    // Copied from this process because setProcessEnvironment replaces the child's whole
    // environment; only the two variables below are changed.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VENNARI_RECORD_KINDS_WRITER", "1");
    env.insert("XDG_DATA_HOME", home.path());
    writer.setProcessEnvironment(env);
    // The filter keeps the child to the writer case. Without it the child would run this test too
    // and start a further child.
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=RecordKindsWriter.*")});
    ASSERT_TRUE(writer.waitForFinished(60000));
    const QByteArray output = writer.readAllStandardOutput();
    // A failed expectation in the writer gives a nonzero exit code; its output is then shown as
    // the message.
    ASSERT_EQ(writer.exitCode(), 0) << output.toStdString();
    const auto keyAt = output.indexOf("key=");
    // A skipped writer also exits with 0 but prints no key, so the exit code alone is not enough.
    ASSERT_GE(keyAt, 0) << output.toStdString();
    // Takes the text between "key=" and the line's end. For "key=abc" at position 0 the newline is
    // at 7, and 7 - 0 - 4 gives the 3 characters of the key.
    const QByteArray key = output.mid(keyAt + 4, output.indexOf('\n', keyAt) - keyAt - 4);

    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    auto keyring = std::make_shared<test::FakeSecureStorage>();
    // Must be there before the store starts, or the store would have no key for the existing user
    // file.
    keyring->entries[AppStorage::kUserKeyEntry] = key.toStdString();
    startStore(keyring);
    EXPECT_EQ(keyring->writes, 0);  // the writer's key opened the user file
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        kind.expectReadBack(AppStorage::instance());
    }
    // The store is closed while its folder still exists; the temporary folder is deleted when home
    // goes out of scope.
    AppStorage::resetInstanceForTests();
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vennari
